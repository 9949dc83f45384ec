// The window's constant event table.
#include "app/event_table.h"

#include "clock/timestamp.h"
#include "dial/dial_actions.h"
#include "runner/command_runner.h"
#include "trigger/remote_handlers.h"

#include <iterator>

namespace {

void OnWindowBuilt(FormContext&) {}

// The real shell and the local clock.
DialServices SystemDialServices()
{
    return {&RunCommand, &CurrentDateTime};
}

void OnConnectClicked(FormContext& context)
{
    Connect(context.form, SystemDialServices());
}

void OnDisconnectClicked(FormContext& context)
{
    Disconnect(context.form, SystemDialServices());
}

void OnReconnectClicked(FormContext& context)
{
    Reconnect(context.form, SystemDialServices());
}

constexpr EventBinding kEventTable[] = {
    {FormElement::ConnectButton, 0, &OnConnectClicked},
    {FormElement::DisconnectButton, 0, &OnDisconnectClicked},
    {FormElement::ReconnectButton, 0, &OnReconnectClicked},
    {FormElement::TriggerServer, 0, [](FormContext& context) { OnDataArrived(context, SystemDialServices()); }},
    {FormElement::TriggerServer, 1, [](FormContext& context) { OnClientEntered(context, SystemDialServices()); }},
    {FormElement::Window, 0, &OnWindowBuilt},
};

}  // namespace

EventHandler FindEventHandler(FormElement element, int eventIndex)
{
    for (const EventBinding& binding : kEventTable) {
        if (binding.element == element && binding.eventIndex == eventIndex) return binding.handler;
    }
    return nullptr;
}
