cmake_minimum_required(VERSION 3.25)
# cmake -DBROWSER=chromium|firefox -DVERSION=x.y.z -DSOURCE=manifest.json -DOUTPUT=file -P GenerateManifest.cmake
# The manifest both browsers share, plus what each needs of its own: Chromium runs a
# Manifest V3 service worker and holds downloads through the downloads API; Firefox
# runs a background page with blocking webRequest (Manifest V2).

# The public half of the key fixes the Chromium extension ID, which the host
# manifests allow (integration/NativeHostManifests.h).
set(CHROMIUM_KEY "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEArpJwLB4LhNhWvHa5O2KxeU5aml17QZS/RVJtzkdw9433zj5l6N7DyXtor3q51eqlDNtZHOlBEJJqCmFldDX59Nwk9mJigZLH2mkAJudMojFdHWXUNr3xgQg8qasKoucLby/IY1cvv5LPnmOwzCqTitBFVEcq/7h9ldDLKKGRhsurK1q0xYNvpVx0/lN7H14TR7UMcU+nT9H91LKDD6ZbYx8qdF5EaQsaNhhmt4kG/VEOCOliLuuUkG0ET7aEA6gExaqA1SyF/pFNpS2PH20isvzj8lkOxGYrqo/V5iferMBhdohwX0MwO61jGl32CUYmc7nqqTPNv99lbRtbj/a2CQIDAQAB")
set(FIREFOX_ID "handover@corvane")

file(READ "${SOURCE}" manifest)
string(JSON manifest SET "${manifest}" version "\"${VERSION}\"")
if(BROWSER STREQUAL "chromium")
  string(JSON manifest SET "${manifest}" manifest_version 3)
  string(JSON manifest SET "${manifest}" key "\"${CHROMIUM_KEY}\"")
  string(JSON manifest SET "${manifest}" permissions
    "[\"downloads\", \"nativeMessaging\", \"contextMenus\", \"cookies\"]")
  string(JSON manifest SET "${manifest}" host_permissions "[\"<all_urls>\"]")
  string(JSON manifest SET "${manifest}" background "{\"service_worker\": \"background.js\"}")
elseif(BROWSER STREQUAL "firefox")
  string(JSON manifest SET "${manifest}" manifest_version 2)
  string(JSON manifest SET "${manifest}" browser_specific_settings
    "{\"gecko\": {\"id\": \"${FIREFOX_ID}\", \"strict_min_version\": \"102.0\"}}")
  string(JSON manifest SET "${manifest}" permissions
    "[\"downloads\", \"nativeMessaging\", \"contextMenus\", \"cookies\", \"webRequest\", \"webRequestBlocking\", \"<all_urls>\"]")
  string(JSON manifest SET "${manifest}" background "{\"scripts\": [\"background.js\"]}")
else()
  message(FATAL_ERROR "BROWSER must be chromium or firefox, not '${BROWSER}'")
endif()
file(WRITE "${OUTPUT}" "${manifest}\n")
