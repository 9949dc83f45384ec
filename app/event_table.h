// Which handler runs for which event of which element of the main window.
#pragma once

#include "dial/dial_actions.h"
#include "trigger/form_context.h"

enum class FormElement {
    Window,
    ConnectButton,
    DisconnectButton,
    ReconnectButton,
    TriggerServer,
};

// The window passes every handler the system's shell and clock; the table
// itself holds no system service, so that it builds and is tested natively.
using EventHandler = void (*)(FormContext&, const DialServices&);

struct EventBinding {
    FormElement element;
    int eventIndex;
    EventHandler handler;
};

// The bound handler, or null: an event without a binding does nothing.
EventHandler FindEventHandler(FormElement element, int eventIndex);
