#include "records/core/CaptureRules.h"

#include "records/core/FileMask.h"
#include "records/core/SettingsStore.h"
#include "records/core/UrlSplit.h"

#include <algorithm>

namespace {
constexpr size_t MaxExtensionLength = 255;

bool IsCapturedProtocol(const std::string& protocol)
{
    return protocol == "http" || protocol == "https" || protocol == "ftp";
}
}

bool ShouldCapture(const std::string& url, const TCaptureSettings& settings, TKeyState keys)
{
    if (!settings.Enabled)
        return false;
    const TUrlParts parts = SplitUrl(url, "Unknown");
    if (!IsCapturedProtocol(parts.Protocol) || (parts.FileName.empty() && parts.Query.empty()))
        return false;
    if (keys.Ctrl && keys.Alt)
        return true;
    if (keys.Alt)
        return false;
    if (std::find(settings.IgnoredLinks.begin(), settings.IgnoredLinks.end(), url) != settings.IgnoredLinks.end())
        return false;
    const std::string extension = parts.Extension.substr(0, MaxExtensionLength);
    return MatchesAnyMask(extension, settings.Extensions);
}

TCaptureSettings ReadCaptureSettings()
{
    TCaptureSettings settings;
    settings.Enabled = SettingsStore::ReadBool("Options", "EnableBrowserIntegration", true);
    settings.Extensions = SettingsStore::ReadString("Options", "Extensions", "");
    settings.IgnoredLinks = SettingsStore::ReadIgnoredLinks();
    return settings;
}
