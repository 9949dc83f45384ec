// Which handler runs for which event of which element of the main window.
#pragma once

#include "trigger/form_context.h"

enum class FormElement {
    Window,
    ConnectButton,
    DisconnectButton,
    ReconnectButton,
    TriggerServer,
};

using EventHandler = void (*)(FormContext&);

struct EventBinding {
    FormElement element;
    int eventIndex;
    EventHandler handler;
};

// The bound handler, or null: an event without a binding does nothing.
EventHandler FindEventHandler(FormElement element, int eventIndex);
