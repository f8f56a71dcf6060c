#pragma once
#include "records/core/CaptureRules.h"

#include <string>

// The capture decision with the settings and keys of this moment; true only when the
// URL was handed to the program (so the browser may drop the navigation).
bool CatchURL(const std::string& url);

// Where the modifier keys come from. A library cannot read the keyboard on its own,
// so the host that loads it says (WebgripSetKeyStateSource); without one no key is
// held.
extern "C" {
using TKeyStateSource = int (*)(); // bit 0: Ctrl held, bit 1: Alt held
}
void SetKeyStateSource(TKeyStateSource source);
TKeyState CurrentKeyState();
