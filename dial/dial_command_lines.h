// The two rasdial command lines, built from the field texts as they stand.
#pragma once

#include "text/text_types.h"

// "cmd /c rasdial <entry> <user> <password>": nothing trimmed, quoted or
// escaped, and an empty field still leaves its blanks.
AnsiText DialCommandLine(const AnsiText& entryName, const AnsiText& userName, const AnsiText& password);

// "cmd /c rasdial <entry> /disconnect".
AnsiText HangUpCommandLine(const AnsiText& entryName);
