// The window's constant event table.
#include "app/event_table.h"

#include "trigger/remote_handlers.h"
#include "trigger/trigger_server.h"

namespace {

// Bound to the window's index-0 event, which Build raises once after every element exists; it does
// nothing.
void OnWindowBuilt(FormContext&, const DialServices&) {}

// The three button handlers pass only the context's form, with the services built for this event,
// to the dial action.
void OnConnectClicked(FormContext& context, const DialServices& services)
{
    Connect(context.form, services);
}

void OnDisconnectClicked(FormContext& context, const DialServices& services)
{
    Disconnect(context.form, services);
}

void OnReconnectClicked(FormContext& context, const DialServices& services)
{
    Reconnect(context.form, services);
}

// ClientLeft has no binding: a client's departure changes nothing.
constexpr EventBinding kEventTable[] = {
    {FormElement::ConnectButton, 0, &OnConnectClicked},
    {FormElement::DisconnectButton, 0, &OnDisconnectClicked},
    {FormElement::ReconnectButton, 0, &OnReconnectClicked},
    {FormElement::TriggerServer, DataArrived, &OnDataArrived},
    {FormElement::TriggerServer, ClientEntered, &OnClientEntered},
    {FormElement::Window, 0, &OnWindowBuilt},
};

}  // namespace

// Linear scan in which buttons match only index 0. An unbound pair, such as TriggerServer with
// ClientLeft, yields null.
EventHandler FindEventHandler(FormElement element, int eventIndex)
{
    for (const EventBinding& binding : kEventTable) {
        if (binding.element == element && binding.eventIndex == eventIndex) return binding.handler;
    }
    return nullptr;
}
