// Start-up steps that talk to the operating system.
#pragma once

#include <cstdint>

// Makes the program's folder the current directory; failure is ignored.
void EnterProgramFolder();

// Version word from the process environment block's version fields.
std::int32_t ReadVersionWord();
