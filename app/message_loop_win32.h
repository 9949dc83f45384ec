// The thread's message loop, which serves the person at the window before
// the listener's next report.
#pragma once

// Runs until the quit message is taken (or the queue fails).
void RunMessageLoop();
