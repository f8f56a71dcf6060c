// The host manifests the integration writes, and the extension they must let in.
#include "integration/BrowserIntegration.h"
#include "integration/NativeHostManifests.h"
#include "records/core/SettingsStore.h"
#include "tests/support/IsolatedHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The manifests' "path" is expected to be this folder plus corvane-native-host.
const std::string ProgramFolder = CORVANE_BIN_DIR "/";

// Unreadable or invalid JSON gives an empty object, so the value checks below fail instead of
// crashing.
QJsonObject ReadJson(const std::string& file)
{
    return QJsonDocument::fromJson(ReadWholeFile(QString::fromStdString(file))).object();
}

bool Exists(const std::string& file)
{
    return QFile::exists(QString::fromStdString(file));
}

class NativeHostManifestsTest : public IsolatedHomeTest {
protected:
    // These helpers expect ChromiumManifestFiles() to hold at least two paths, Chromium first and
    // Chrome second.
    std::string Chromium() const { return ChromiumManifestFiles()[0]; }
    std::string Chrome() const { return ChromiumManifestFiles()[1]; }
    std::string Firefox() const { return FirefoxManifestFile(); }
};
}

TEST_F(NativeHostManifestsTest, EachBrowserGetsAManifestNamingTheHostAndTheExtension)
{
    // Only Chrome's config folder is made here; Chromium's manifest still lands under
    // home/.config/chromium, while the next test shows Chrome's is skipped without its folder.
    ASSERT_TRUE(QDir().mkpath(Path("home/.config/google-chrome")));
    UpdateBrowserIntegrationSettings(ProgramFolder);
    EXPECT_EQ(Chromium(), Local("home/.config/chromium/NativeMessagingHosts/org.example.corvane.json"));
    for (const std::string& file : {Chromium(), Chrome()}) {
        const QJsonObject manifest = ReadJson(file);
        EXPECT_EQ(manifest.value("name").toString(), "org.example.corvane") << file;
        EXPECT_EQ(manifest.value("path").toString().toStdString(), ProgramFolder + "corvane-native-host");
        EXPECT_EQ(manifest.value("type").toString(), "stdio");
        // Only the extension whose ID is checked at the end of this file may start the host.
        EXPECT_EQ(manifest.value("allowed_origins").toArray(),
                  QJsonArray {"chrome-extension://ffpfcmonlaadlkkfbodddbjlpcgkekeb/"});
    }
    const QJsonObject firefox = ReadJson(Firefox());
    EXPECT_EQ(Firefox(), Local("home/.mozilla/native-messaging-hosts/org.example.corvane.json"));
    EXPECT_EQ(firefox.value("allowed_extensions").toArray(), QJsonArray {"handover@corvane"});
    // Firefox's manifest points at an existing executable host program.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(firefox.value("path").toString().toStdString())).isExecutable());
}

TEST_F(NativeHostManifestsTest, SwitchesAndUninstallRemoveThem)
{
    UpdateBrowserIntegrationSettings(ProgramFolder);
    EXPECT_FALSE(Exists(Chrome())) << "no folder is made for a browser never run";
    ASSERT_TRUE(Exists(Chromium()) && Exists(Firefox()));

    // Each browser's switch removes only its own manifest, and switching it back on writes that
    // manifest again.
    SettingsStore::WriteBool("Options", "IntegrateWithFirefox", false);
    UpdateBrowserIntegrationSettings(ProgramFolder);
    EXPECT_TRUE(Exists(Chromium()));
    EXPECT_FALSE(Exists(Firefox()));

    SettingsStore::WriteBool("Options", "IntegrateWithFirefox", true);
    SettingsStore::WriteBool("Options", "IntegrateWithChromium", false);
    UpdateBrowserIntegrationSettings(ProgramFolder);
    EXPECT_FALSE(Exists(Chromium()));
    EXPECT_TRUE(Exists(Firefox()));

    SettingsStore::WriteBool("Options", "IntegrateWithChromium", true);
    SettingsStore::WriteBool("Options", "EnableBrowserIntegration", false);
    UpdateBrowserIntegrationSettings(ProgramFolder);
    // With the master switch off, no manifest is kept, whatever the per-browser switches say.
    EXPECT_FALSE(Exists(Chromium()) || Exists(Firefox())) << "the master switch removes them all";

    SettingsStore::WriteBool("Options", "EnableBrowserIntegration", true);
    UpdateBrowserIntegrationSettings(ProgramFolder);
    ASSERT_TRUE(Exists(Chromium()) && Exists(Firefox()));
    // Uninstall removes the manifests just written again.
    RunUninstall(ProgramFolder);
    EXPECT_FALSE(Exists(Chromium()) || Exists(Firefox()));
}

// The extension's fixed key must give the ID the manifests allow, else the browser
// refuses to start the host for it.
TEST(ExtensionManifests, TheBuiltExtensionsCarryTheAllowedIds)
{
    // Reads the built extension from the folder beside the binaries.
    const QJsonObject chromium = ReadJson(CORVANE_BIN_DIR "/../extension/chromium/manifest.json");
    ASSERT_EQ(chromium.value("manifest_version").toInt(), 3);
    const QByteArray key = QByteArray::fromBase64(chromium.value("key").toString().toLatin1());
    // A Chromium extension ID is the first 32 hex digits of the SHA-256 of the public key.
    QByteArray id = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    // Each hex digit is mapped to a letter from a to p: '0' gives 'a', '9' gives 'j', 'a' gives
    // 'k' and 'f' gives 'p'.
    for (char& c : id)
        c = char('a' + (c <= '9' ? c - '0' : c - 'a' + 10));
    EXPECT_EQ(id, ChromiumExtensionId);

    const QJsonObject firefox = ReadJson(CORVANE_BIN_DIR "/../extension/firefox/manifest.json");
    EXPECT_EQ(firefox.value("manifest_version").toInt(), 2);
    EXPECT_EQ(firefox.value("browser_specific_settings").toObject().value("gecko").toObject().value("id").toString(),
              FirefoxExtensionId);
    // The Firefox manifest must ask for webRequestBlocking.
    EXPECT_TRUE(firefox.value("permissions").toArray().contains("webRequestBlocking"));
}
