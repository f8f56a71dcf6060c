#pragma once
#include "platform/base/HandOverCodec.h"
#include "records/core/CaptureRules.h"

#include <string>

// One message of the extension to the host, read from its JSON:
//   {"url": "...", "referrer": "...", "cookies": "a=1; b=2", "userAgent": "...",
//    "fileName": "...", "ctrl": false, "alt": false, "force": false}
// Only "url" is required. "force" marks the user's own choice (the link's context
// menu): the capture rules do not apply, the master switch included.
struct THostRequest {
    THandOverFields Fields;
    TKeyState Keys;
    bool Forced = false;
};

// False, with a reason, for text that is no JSON object with a string "url".
bool ParseHostRequest(const std::string& json, THostRequest& request, std::string& error);

// The host's answer: {"taken": true|false, "reason": "..."}; the reason says why a
// download stays with the browser, for the extension's console.
std::string HostAnswerJson(bool taken, const std::string& reason);
