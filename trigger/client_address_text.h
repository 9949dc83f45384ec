// The text by which a client is shown and named: "address:port".
#pragma once

#include "text/text_types.h"

// "%s:%d" of a dotted-decimal IPv4 address and a port, e.g. 192.168.1.20:50000.
AnsiText ClientAddressText(const AnsiText& address, int port);
