// The system's network adapters, read with GetAdaptersAddresses.
#pragma once

#include "line/line_lookup.h"

#include <vector>

// Every adapter with its IPv4 unicast addresses; empty when the list cannot
// be read.
std::vector<AdapterView> ReadAdapters();

// The line of the entry named in the entry field, as it stands now.
LineState ReadLineState(const AnsiText& entryField);
