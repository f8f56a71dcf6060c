#pragma once
#include <string>
#include <vector>

// Which links the browser side hands to the program instead of letting the browser
// fetch them. One pure decision for every browser route (the helper object, the
// protocol handler, the native-messaging host), so they all capture alike.

// Written into Options\Extensions when it is empty.
inline constexpr const char* DefaultExtensions =
    "exe arj rar lzh z gz gzip zip tar bin mp3 avi mpg mpeg qt plj asf mov wma wmv r0* r1* a0* a1* tif tiff ogg";

// The settings the decision reads, as they stand at the moment of the navigation.
struct TCaptureSettings {
    bool Enabled = true;                   // Options\EnableBrowserIntegration
    std::string Extensions;                // Options\Extensions: masks separated by blanks
    std::vector<std::string> IgnoredLinks; // IgnoreLinks\1 ... count, exact URL texts
};

// The modifier keys held while the link was followed.
struct TKeyState {
    bool Ctrl = false;
    bool Alt = false;
};

// True when url goes to the program: integration on; an http, https or ftp URL with a
// file name (for http the query counts as part of it); then Ctrl+Alt captures
// whatever the rest says, Alt alone never does; an ignored link (exact, case-
// sensitive) is not captured; else the file name's extension decides against the
// masks, case-insensitively.
bool ShouldCapture(const std::string& url, const TCaptureSettings& settings, TKeyState keys);

// The settings from the hive. The ignore list is read only as far as its stored
// entries go, whatever its count claims.
TCaptureSettings ReadCaptureSettings();
