// The window's handlers of the listener's events: show a client that has
// connected, and reconnect the line whenever any client sends anything.
#pragma once

#include "dial/dial_actions.h"
#include "trigger/form_context.h"

// ClientEntered: ClientAddress shows the new client, StartTime its arrival.
void OnClientEntered(FormContext& context, const DialServices& services);
// DataArrived: the Reconnect sequence, once, its record naming the sender;
// the bytes play no part.
void OnDataArrived(FormContext& context, const DialServices& services);
