// What the window's thread publishes for the status answer, and when.
#include "app/status_publisher_win32.h"

#include "clock/wall_time.h"
#include "trigger/trigger_server.h"

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

// Both, in this order; the first may be empty.
template <typename Signature>
std::function<Signature> Then(std::function<Signature> first, std::type_identity_t<std::function<Signature>> second)
{
    if (!first) return second;
    return [first = std::move(first), second = std::move(second)](const auto&... arguments) {
        first(arguments...);
        second(arguments...);
    };
}

}  // namespace

StatusPublisher::StatusPublisher(std::string listenAddress, std::function<std::uint64_t()> linesLost)
    : listenAddress_(std::move(listenAddress)),
      keeper_(DIAL_VERSION_TEXT, CurrentWallTime()),
      board_(std::move(linesLost))
{
}

void StatusPublisher::Watch(FormWatchers& watchers)
{
    // Each with the line as the task saw it, published with the task's
    // start or end.
    watchers.started = Then(std::move(watchers.started), [this](const TaskRecord& record) {
        keeper_.TaskStarted(record);
        keeper_.SetLineSeen(record.lineBefore, GetTickCount64());
        Publish();
    });
    watchers.finished = Then(std::move(watchers.finished), [this](const TaskRecord& record) {
        keeper_.TaskFinished(record);
        keeper_.SetLineSeen(record.lineAfter, GetTickCount64());
        Publish();
    });
    watchers.listenerChanged = Then(std::move(watchers.listenerChanged), [this] { Publish(); });
    watchers.formEdited = Then(std::move(watchers.formEdited), [this] { Publish(); });
}

void StatusPublisher::Start(HWND window, const Ipv4Endpoint& endpoint)
{
    window_ = window;
    Publish();
    // Without its thread the program runs on as without --status.
    responder_ = StatusResponder::Start(endpoint, board_);
}

void StatusPublisher::ShowAddresses(AddressMemory* addresses, bool fromLog, std::optional<std::string> notRead)
{
    addresses_ = addresses;
    keeper_.SetAddressMemory(fromLog && !notRead, std::move(notRead));
}

void StatusPublisher::Publish()
{
    // Nothing before the window is handed over, nothing once it is gone.
    const DialFormWindow* form = DialFormWindow::FromHandle(window_);
    if (!form) return;
    keeper_.SetForm(form->GetText(FormField::EntryName), form->GetText(FormField::UserName),
                    form->GetText(FormField::Password));
    const TriggerServer& server = form->Listener();
    keeper_.SetListener({listenAddress_, server.Port(), server.Listening(), server.Clients().Count(),
                         server.ConnectionsAccepted(), server.ConnectionsRefused()});
    keeper_.SetKeepUp(keepUp_ ? std::optional<KeepUpView>(keepUp_()) : std::nullopt);
    if (addresses_) keeper_.SetAddresses(addresses_->Held(CurrentWallTime()));
    StatusSnapshot snapshot = keeper_.Snapshot();
    if (pool_) snapshot.pool = pool_();
    if (proxy_) snapshot.proxy = proxy_();
    board_.Publish(snapshot);
}
