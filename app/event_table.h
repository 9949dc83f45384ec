// Which handler runs for which event of which element of the main window.
#pragma once

#include "app/dial_form.h"

class TriggerServer;

enum class FormElement {
    Window,
    ConnectButton,
    DisconnectButton,
    ReconnectButton,
    TriggerServer,
};

// What a handler may touch: the form's fields and the listener that raised
// the event (null while the window has none).
struct FormContext {
    DialForm& form;
    TriggerServer* trigger;
};

using EventHandler = void (*)(FormContext&);

struct EventBinding {
    FormElement element;
    int eventIndex;
    EventHandler handler;
};

// The bound handler, or null: an event without a binding does nothing.
EventHandler FindEventHandler(FormElement element, int eventIndex);
