#pragma once

// Installs the real power control (logind through systemctl) and the runner that hangs
// up dial-up links (poff). Only the program's own main calls this: until then both
// refuse, so tests and libraries never stop the machine or end a real link.
void InstallSystemControls();
