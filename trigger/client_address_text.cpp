// The text by which a client is shown and named.
#include "trigger/client_address_text.h"

#include <string>

AnsiText ClientAddressText(const AnsiText& address, int port)
{
    return address + ":" + std::to_string(port);
}
