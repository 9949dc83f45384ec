// What a handler bound in the window's event table may touch while it runs.
#pragma once

#include "form/dial_form.h"

class TriggerServer;

// The form's fields and the listener that raised the event (null for the
// events of other elements, and while the window has no listener).
struct FormContext {
    DialForm& form;
    TriggerServer* trigger;
};
