// The handlers of the listener's events, bound through the window's own event
// table and raised by a real TriggerServer over scripted sockets, against a
// form that logs every field operation.
#include "trigger/remote_handlers.h"
#include "app/event_table.h"
#include "tests/support/recording_form.h"
#include "tests/trigger/scripted_sockets.h"
#include "trigger/trigger_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The form the handlers write into; the field reads are not of interest here.
const RecordingForm::Texts kTypedClient = {{FormField::ClientAddress, "typed by the user"}};

const DateTime kNow = DateTimeFromCivil({2031, 2, 3, 4, 5, 6});

// The listener's events dispatched as the window dispatches them: each looked
// up in the event table, so a wrong or missing binding shows in the log.
struct BoundListener {
    Steps log;
    RecordingForm form{log, RecordingForm::Reads::NotLogged, kTypedClient};
    DialServices services{[this](const AnsiText& command) {
                              log.push_back("run " + command);
                              return AnsiText("out;");
                          },
                          [] { return kNow; }};
    ScriptedSockets sockets;
    TriggerServer server{sockets, true, [this](TriggerServer& raising, int index) {
                             if (EventHandler handler = FindEventHandler(FormElement::TriggerServer, index)) {
                                 FormContext context{form, &raising};
                                 handler(context, services);
                             }
                         }};

    BoundListener() { server.StartListening(); }
};

TEST(RemoteHandlers, ClientThatConnectsIsShownWithItsArrivalAndRunsNothing)
{
    BoundListener bound;
    bound.sockets.Arrive(7, Sending("", {"192.168.1.20", 50000}));
    bound.server.AcceptStep();
    EXPECT_EQ(bound.log, (Steps{"set ClientAddress 192.168.1.20:50000", "set StartTime " + TimestampText(kNow)}));
}

TEST(RemoteHandlers, AnyBytesRunTheReconnectSequenceOnceAndLeaveTheClientShown)
{
    BoundListener bound;
    bound.sockets.Arrive(7, Sending("", {"10.0.0.1", 1}));
    bound.sockets.Arrive(8, Sending("", {"10.0.0.2", 2}));
    bound.server.AcceptStep();
    bound.server.AcceptStep();
    bound.log.clear();

    bound.sockets.Send(7, std::string("\0\xFF several sends", 16));
    bound.server.ReadStep(7);
    bound.server.CloseStep(7);
    const std::string stamp = TimestampText(kNow);
    EXPECT_EQ(bound.log, (Steps{"set TaskCode 3", "set StartTime " + stamp, "run cmd /c rasdial Velstrom /disconnect",
                                "set ResultText out;", "run cmd /c rasdial Velstrom QRZT4827 502937",
                                "append ResultText out;", "set FinishTime " + stamp}));
}

// ClientAddress shows the client that came last; the record of a task names
// the client whose bytes started it.
TEST(RemoteHandlers, TheTaskRecordNamesTheSenderNotTheClientShown)
{
    BoundListener bound;
    std::vector<TaskRecord> records;
    bound.services.recordTask = [&records](const TaskRecord& record) { records.push_back(record); };
    bound.sockets.Arrive(7, Sending("", {"10.0.0.1", 1}));
    bound.sockets.Arrive(8, Sending("", {"10.0.0.2", 2}));
    bound.server.AcceptStep();
    bound.server.AcceptStep();

    bound.sockets.Send(7, "x");
    bound.server.ReadStep(7);
    bound.sockets.Send(8, "y");
    bound.server.ReadStep(8);

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].client, "10.0.0.1:1");
    EXPECT_EQ(records[1].client, "10.0.0.2:2");
    EXPECT_EQ(records[0].taskCode, "3");
    EXPECT_EQ(records[0].output, "out;out;");
    EXPECT_EQ(bound.form.Text(FormField::ClientAddress), "10.0.0.2:2");
}

TEST(RemoteHandlers, ClientEnteredOutsideAListenerShowsNoClient)
{
    Steps log;
    RecordingForm form(log, RecordingForm::Reads::NotLogged, kTypedClient);
    FormContext context{form, nullptr};
    OnClientEntered(context, DialServices{nullptr, [] { return kNow; }});
    EXPECT_EQ(log, (Steps{"set ClientAddress ", "set StartTime " + TimestampText(kNow)}));
}

}  // namespace
