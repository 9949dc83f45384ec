// The window's handlers of the listener's events.
#include "trigger/remote_handlers.h"

#include "clock/timestamp.h"
#include "trigger/trigger_server.h"

void OnClientEntered(FormContext& context, const DialServices& services)
{
    const AnsiText client = context.trigger ? context.trigger->GetClient() : AnsiText{};
    context.form.SetText(FormField::ClientAddress, client);
    context.form.SetText(FormField::StartTime, TimestampText(services.now()));
}

void OnDataArrived(FormContext& context, const DialServices& services)
{
    // The sender names the task in its record; the window shows nothing of it.
    const AnsiText sender = context.trigger ? context.trigger->GetClient() : AnsiText{};
    Reconnect(context.form, services, sender);
}
