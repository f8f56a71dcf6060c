#pragma once
#include <string>
#include <vector>

// The native-messaging host manifests that let the Corvane extension reach
// corvane-native-host: one file per browser family in the user's own folders.
//   Chromium  $XDG_CONFIG_HOME/chromium/NativeMessagingHosts/
//   Chrome    $XDG_CONFIG_HOME/google-chrome/NativeMessagingHosts/ (only where Chrome
//             has a profile folder, so no folder of a browser never installed is made)
//   Firefox   $HOME/.mozilla/native-messaging-hosts/
// Each file is <NativeHostName>.json naming the host's full path and the one extension
// allowed to start it.

inline constexpr const char* NativeHostName = "org.example.corvane";
// Fixed by the public key in the extension's Chromium manifest.
inline constexpr const char* ChromiumExtensionId = "ffpfcmonlaadlkkfbodddbjlpcgkekeb";
inline constexpr const char* FirefoxExtensionId = "handover@corvane";

// The manifest files of each family, whether present or not.
std::vector<std::string> ChromiumManifestFiles();
std::string FirefoxManifestFile();

// The manifest's JSON for each family.
std::string ChromiumHostManifest(const std::string& hostPath);
std::string FirefoxHostManifest(const std::string& hostPath);

// Writes the manifests of the families switched on (replacing older ones, so a moved
// program is found again) and removes those of the families switched off.
void UpdateNativeHostManifests(bool chromium, bool firefox, const std::string& hostPath);
void RemoveNativeHostManifests();
