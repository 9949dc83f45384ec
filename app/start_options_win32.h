// The start options as this process was given them, and the message box
// that shows their help or a problem with them.
#pragma once

#include "app/start_options.h"

#include <string_view>

// Exit status of a run whose options could not be used.
inline constexpr int kBadStartOptionsStatus = 2;

// The command line split by the system's own rules, the program's name
// dropped; a relative log path made full against the current directory, and
// the log file opened once (created if missing) to show that it can be.
// Call before the program's folder is made current.
ParsedStartOptions ReadStartOptions();

// The help, or a problem, in a message box in front of every other window;
// returns once it is dismissed.
void ShowStartOptionsText(std::u16string_view text, bool problem);
