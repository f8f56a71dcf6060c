/*
 * Builds and places the JSON manifests that let the browser extension start the native host, under
 * the user's config folder for the Chromium family and under HOME for Firefox. Manifest makes one
 * JSON object; WriteManifest compares it with the file on disk and writes only when they differ,
 * through QSaveFile. UpdateNativeHostManifests writes or removes each family's files from its two
 * switches, and RemoveNativeHostManifests removes all of them. Both run inside Guarded.
 */
#include "integration/NativeHostManifests.h"

#include "platform/base/Guard.h"
#include "platform/base/Paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
std::string Environment(const char* name)
{
    const char* value = getenv(name);
    return value ? value : "";
}

std::string ConfigFolder()
{
    const std::string config = Environment("XDG_CONFIG_HOME");
    // Any non-empty XDG_CONFIG_HOME is used as it stands; only an empty or unset one falls back to
    // HOME/.config.
    return config.empty() ? JoinPath(Environment("HOME"), ".config") : config;
}

std::string ManifestName()
{
    return std::string(NativeHostName) + ".json";
}

std::string Manifest(const std::string& hostPath, const char* allowedKey, const QString& allowed)
{
    QJsonObject manifest;
    manifest.insert(QLatin1String("name"), QLatin1String(NativeHostName));
    manifest.insert(QLatin1String("description"), QLatin1String("Hands links from the browser to Corvane"));
    manifest.insert(QLatin1String("path"), QString::fromStdString(hostPath));
    manifest.insert(QLatin1String("type"), QLatin1String("stdio"));
    // Chromium and Firefox name the allowed extension under different keys, so the caller passes
    // both the key and its single value.
    manifest.insert(QLatin1String(allowedKey), QJsonArray {allowed});
    // QJsonObject keeps its keys sorted, so equal arguments always give the same text, which
    // WriteManifest's comparison relies on.
    return QJsonDocument(manifest).toJson().toStdString();
}

void WriteManifest(const std::string& file, const std::string& text)
{
    QFile current(QString::fromStdString(file));
    // The file must match byte for byte; any difference, including a moved host path, causes a
    // rewrite.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == QByteArray::fromStdString(text))
        return; // a second run with the same settings changes nothing
    if (!MakeFolders(fs::path(file).parent_path().string()))
        return LogError("procedure WriteNativeHostManifest", ("cannot create the folder of " + file).c_str());
    // QSaveFile writes to a temporary file and commit() moves it into place, so a failed write
    // leaves the old manifest whole.
    QSaveFile out(QString::fromStdString(file));
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !out.commit())
        LogError("procedure WriteNativeHostManifest", out.errorString().toLocal8Bit().constData());
}

void RemoveManifest(const std::string& file)
{
    std::error_code error;
    // A missing file is no error, so removal can run for families never installed.
    fs::remove(file, error);
}
}

std::vector<std::string> ChromiumManifestFiles()
{
    const std::string config = ConfigFolder();
    return {JoinPath(config, "chromium/NativeMessagingHosts/" + ManifestName()),
            JoinPath(config, "google-chrome/NativeMessagingHosts/" + ManifestName())};
}

std::string FirefoxManifestFile()
{
    return JoinPath(Environment("HOME"), ".mozilla/native-messaging-hosts/" + ManifestName());
}

std::string ChromiumHostManifest(const std::string& hostPath)
{
    return Manifest(hostPath, "allowed_origins",
                    QStringLiteral("chrome-extension://%1/").arg(QLatin1String(ChromiumExtensionId)));
}

std::string FirefoxHostManifest(const std::string& hostPath)
{
    return Manifest(hostPath, "allowed_extensions", QLatin1String(FirefoxExtensionId));
}

void UpdateNativeHostManifests(bool chromium, bool firefox, const std::string& hostPath)
{
    Guarded("procedure UpdateNativeHostManifests", [&] {
        for (const std::string& file : ChromiumManifestFiles()) {
            // A browser profile folder: .../<browser>/NativeMessagingHosts/<file>.
            const fs::path browserFolder = fs::path(file).parent_path().parent_path();
            std::error_code error;
            const bool chrome = browserFolder.filename() == "google-chrome";
            // The chromium folder is made when needed, but google-chrome only gets a manifest when
            // its folder already exists. With chromium on and no such folder, its file is neither
            // written nor removed.
            if (chromium && (!chrome || fs::is_directory(browserFolder, error)))
                WriteManifest(file, ChromiumHostManifest(hostPath));
            else if (!chromium)
                RemoveManifest(file);
        }
        firefox ? WriteManifest(FirefoxManifestFile(), FirefoxHostManifest(hostPath))
                : RemoveManifest(FirefoxManifestFile());
    });
}

void RemoveNativeHostManifests()
{
    Guarded("procedure RemoveNativeHostManifests", [&] {
        for (const std::string& file : ChromiumManifestFiles())
            RemoveManifest(file);
        RemoveManifest(FirefoxManifestFile());
    });
}
