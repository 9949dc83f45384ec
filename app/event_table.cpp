// The window's constant event table.
#include "app/event_table.h"

#include <iterator>

namespace {

void OnWindowBuilt(FormContext&) {}

// Button handlers are bound here once the dial actions exist.
void OnConnectClicked(FormContext&) {}
void OnDisconnectClicked(FormContext&) {}
void OnReconnectClicked(FormContext&) {}

constexpr EventBinding kEventTable[] = {
    {FormElement::ConnectButton, 0, &OnConnectClicked},
    {FormElement::DisconnectButton, 0, &OnDisconnectClicked},
    {FormElement::ReconnectButton, 0, &OnReconnectClicked},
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
