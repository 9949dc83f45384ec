// The two rasdial command lines, built from the field texts as they stand.
#pragma once

#include "text/text_types.h"

#include <string>
#include <vector>

// "cmd /c rasdial <entry> <user> <password>": nothing trimmed, quoted or
// escaped, and an empty field still leaves its blanks.
AnsiText DialCommandLine(const AnsiText& entryName, const AnsiText& userName, const AnsiText& password);

// "cmd /c rasdial <entry> /disconnect".
AnsiText HangUpCommandLine(const AnsiText& entryName);

// The texts of the password field that a dial can bring into its output, in
// UTF-8, to be taken out of every text that leaves the program (HideSecrets):
// the field's text; what each shell passes on of it and each command that a
// shell splits off it at & | < > and runs on its own, as that shell reads
// it (carets outside quotes gone); what rasdial receives of it after both
// shells (quotes gone too), its arguments one by one and joined by a blank;
// and every piece of these texts between
// & | < > ^ " and blanks. Texts shorter than kShortestHiddenSecret
// characters are left out; the entry and user fields are taken to close
// their quotes, as the guide asks.
std::vector<std::string> PasswordSecrets(const AnsiText& passwordField);
