/*
 * Tests ShouldCapture and ReadCaptureSettings. ShouldCapture decides from a URL, the capture
 * settings and the Ctrl and Alt keys whether a link is taken. ReadCaptureSettings builds those
 * settings from the settings store. The table test runs each case against one settings value and
 * prints the URL and keys of any case that fails.
 */
#include "records/core/CaptureRules.h"
#include "records/core/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {
// One row of the decision table: the URL, the keys held and the expected answer.
struct TCaptureCase {
    const char* Url;
    bool Ctrl, Alt;
    bool Captured;
};
}

TEST(CaptureRules, DecideByProtocolFileNameKeysIgnoreListAndMasks)
{
    // Enabled, then the masks separated by spaces with * as a wildcard, then the list of URLs
    // never captured.
    const TCaptureSettings settings {true, "zip exe r0*", {"http://h/ignored.zip"}};
    const TCaptureCase cases[] = {
        {"http://h/a.zip", false, false, true},
        {"http://h/SETUP.EXE", false, false, true},          // masks ignore case
        {"https://h/a.zip", false, false, true},
        {"ftp://h/pub/a.r01", false, false, true},           // wildcard mask
        {"http://h/page.html", false, false, false},
        {"http://h/noextension", false, false, false},
        {"http://h/dir/", false, false, false},              // no file name
        {"file:///tmp/a.zip", false, false, false},           // not a captured protocol
        {"mailto:a@b.zip", false, false, false},
        {"HTTP://h/a.zip", false, false, true},              // scheme names ignore case
        {"http://h/get?file=a.zip", false, false, true},     // the query is part of the file name
        {"http://h/a.zip#top", false, false, true},
        {"http://h/page.html", true, true, true},            // Ctrl+Alt forces
        {"http://h/ignored.zip", true, true, true},
        {"http://h/dir/", true, true, false},                // ... but not without a file name
        {"http://h/a.zip", false, true, false},              // Alt alone never
        {"http://h/a.zip", true, false, true},               // Ctrl alone changes nothing
        {"http://h/ignored.zip", false, false, false},
        {"http://h/IGNORED.zip", false, false, true},        // the ignore list is exact
    };
    for (const TCaptureCase& c : cases)
        EXPECT_EQ(ShouldCapture(c.Url, settings, {c.Ctrl, c.Alt}), c.Captured)
            << c.Url << " ctrl=" << c.Ctrl << " alt=" << c.Alt;
}

TEST(CaptureRules, SwitchedOffOrWithoutMasksNothingIsCaptured)
{
    // Switched off, not even Ctrl+Alt captures.
    EXPECT_FALSE(ShouldCapture("http://h/a.zip", {false, "zip", {}}, {true, true}));
    EXPECT_FALSE(ShouldCapture("http://h/a.zip", {true, "", {}}, {}));
    const std::string longExtension(300, 'x');
    // The 255-character mask matches the first 255 characters of the 300-character extension, so
    // the rest is never compared.
    EXPECT_TRUE(ShouldCapture("http://h/a." + longExtension, {true, std::string(255, 'x'), {}}, {}))
        << "the extension is compared up to 255 characters";
}

class CaptureSettingsTest : public TempHomeTest {};

TEST_F(CaptureSettingsTest, ADamagedIgnoreCountCostsNothing)
{
    // A count of INT32_MAX with only entries 1 and 7 present stands for a damaged section.
    ASSERT_TRUE(SettingsStore::WriteInteger("IgnoreLinks", "count", INT32_MAX));
    ASSERT_TRUE(SettingsStore::WriteString("IgnoreLinks", "1", "http://h/one.zip"));
    ASSERT_TRUE(SettingsStore::WriteString("IgnoreLinks", "7", "http://h/seven.zip"));
    ASSERT_TRUE(SettingsStore::WriteString("Options", "Extensions", "zip"));
    const auto start = std::chrono::steady_clock::now();
    const TCaptureSettings settings = ReadCaptureSettings();
    // Reading must not spend time on each index up to the stored count; one second is the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(settings.IgnoredLinks, (std::vector<std::string> {"http://h/one.zip", "http://h/seven.zip"}));
    EXPECT_TRUE(settings.Enabled);
    // Entries found past gaps in the numbering still take effect.
    EXPECT_FALSE(ShouldCapture("http://h/seven.zip", settings, {}));
}
