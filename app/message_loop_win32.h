// The thread's message loop: everything in the system's own order, except
// the listener's reports, which wait until nothing else does.
#pragma once

// Runs until the quit message is taken (or the queue fails).
void RunMessageLoop();
