#pragma once

// What every test process has instead of the real power control and hang-up runner:
// ones that fail the running test when called, so no test stops the machine or ends
// a real link by mistake. Tests that expect a call install their own recorder for
// their time. The test mains call this before any test runs.
void InstallFailingSystemControls();
