#include "platform/vst3/HostConnection.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

using marlquent::vst3::HostCall;
using marlquent::vst3::HostConnection;

namespace
{
constexpr std::int32_t dirtyFlag = 1 << 16, valuesChanged = 1 << 0, latencyChanged = 1 << 3;

// A host's component handler that notes each call.
struct RecordingHandler
{
    std::vector<std::string> calls;
    int references = 0;

    void note(std::string call) { calls.push_back(std::move(call)); }
    int beginEdit(std::uint32_t id) { return note("begin " + std::to_string(id)), 0; }
    int endEdit(std::uint32_t id) { return note("end " + std::to_string(id)), 0; }
    int restartComponent(std::int32_t flags) { return note("restart " + std::to_string(flags)), 0; }
    int performEdit(std::uint32_t id, double value)
    {
        return note("edit " + std::to_string(id) + " " + std::to_string(value)), 0;
    }
    void addRef() { ++references; }
    void release() { --references; }
};

// Whether the host may be called at this moment: the host's UI thread between its calls.
bool hostCallable = true;
bool mayCallHostNow() { return hostCallable && !HostCall::isInsideOne() && !HostCall::anyUnderWay(); }
void setDirtyOn(RecordingHandler& handler) { handler.note("dirty"); }

// Runs `then` while the host's worker thread is inside a call of the host's into the component.
template<typename Then> void whileAHostCallIsUnderWayElsewhere(Then&& then)
{
    std::promise<void> inside, leave;
    auto worker = std::async(std::launch::async,
                             [&]
                             {
                                 const HostCall call{HostCall::Kind::component};
                                 inside.set_value();
                                 leave.get_future().wait();
                             });
    inside.get_future().wait();
    then();
    leave.set_value();
    worker.get();
}

class HostConnectionTest : public ::testing::Test
{
protected:
    HostConnectionTest() { hostCallable = true; }

    RecordingHandler handler;
    HostConnection<RecordingHandler> connection{dirtyFlag, mayCallHostNow, setDirtyOn};
};

// Inside a call of the host's (its lock may be held across it) nothing goes to the handler; what the call
// changed goes out once, in one restart, at the next turn of the host's run loop.
TEST_F(HostConnectionTest, NothingGoesOutInsideAHostCallAndWhatIsHeldGoesOutOnce)
{
    connection.setHandler(&handler);
    {
        const HostCall call{HostCall::Kind::controller};
        connection.restart(valuesChanged);
        connection.restart(latencyChanged | dirtyFlag);
    }
    // A call under way on another thread (the host's worker) keeps the run loop's turn from sending.
    whileAHostCallIsUnderWayElsewhere(
        [&]
        {
            connection.restart(valuesChanged);
            EXPECT_TRUE(handler.calls.empty());
        });

    connection.sendWhatIsHeld();
    connection.sendWhatIsHeld();
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"dirty", "restart 9"}));
}

// A restart asked for where the host may be called goes out at once.
TEST_F(HostConnectionTest, ARestartWhereTheHostMayBeCalledGoesOutAtOnce)
{
    connection.setHandler(&handler);
    connection.restart(latencyChanged);
    connection.restart(0);
    EXPECT_EQ(handler.calls, std::vector<std::string>{"restart 8"});
}

// Nothing goes to a handler taken back, neither what was held for it nor an owed gesture end; a handler set
// again (some hosts do) still gets what was held.
TEST_F(HostConnectionTest, AHandlerTakenBackGetsNothingAHandlerSetAgainGetsWhatWasHeld)
{
    connection.setParameters({5});
    connection.setHandler(&handler);
    connection.beginGesture(5, true);
    connection.endGesture(5, false);
    connection.holdRestart(valuesChanged);
    connection.setHandler(&handler);
    connection.sendWhatIsHeld();
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 5", "restart 1", "end 5"}));

    connection.beginGesture(5, true);
    connection.endGesture(5, false);
    connection.holdRestart(valuesChanged);
    connection.takeHandlerBack();
    connection.setHandler(&handler);
    connection.sendWhatIsHeld();
    EXPECT_EQ(handler.calls.size(), 4u);
    connection.takeHandlerBack();
    EXPECT_EQ(handler.references, 0);
}

// The handler is called marked as a call of ours into the host: nothing the host does from inside it is
// answered with another call.
TEST_F(HostConnectionTest, TheHandlerIsCalledMarkedAsOurCall)
{
    connection.setHandler(&handler);
    bool markedInside = false;
    connection.call([&](RecordingHandler&) { markedInside = HostCall::isInsideOne(); });
    EXPECT_TRUE(markedInside);
    EXPECT_FALSE(HostCall::isInsideOne());
    connection.takeHandlerBack();
}

// The edit controller's own values, as the host knows them; each taken value is noted in the handler's list,
// so that the order of taking and telling shows.
struct ControllerValues
{
    std::map<std::uint32_t, double> held;
    RecordingHandler& handler;

    bool isHostValue(std::uint32_t id, double value) { return (float)held[id] == (float)value; }
    void takeValue(std::uint32_t id, double value)
    {
        held[id] = value;
        handler.note("take " + std::to_string(id));
    }
};

struct ChangedValueCase
{
    const char* what;
    bool insideControllerCall, hostCallable;
    double value;
    bool passed;
    std::vector<std::string> calls;
    double held;
};

// A changed value goes to the host as an edit where the host may be called (after an owed gesture end), into
// the controller with one restart held inside a host's controller call, and is left to be marked elsewhere;
// a value the host already knows tells it nothing.
TEST_F(HostConnectionTest, AChangedValueGoesWhereTheHostMayHearOfIt)
{
    const std::vector<ChangedValueCase> cases{
        {"host callable", false, true, 0.5, true, {"end 5", "take 5", "edit 5 0.500000"}, 0.5},
        {"host callable, value known", false, true, 0.25, true, {"end 5"}, 0.25},
        {"controller call", true, false, 0.5, false, {"take 5", "restart 1"}, 0.5},
        {"controller call, value known", true, false, 0.25, false, {}, 0.25},
        {"elsewhere", false, false, 0.5, false, {}, 0.25},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RecordingHandler recording;
        HostConnection<RecordingHandler> hostConnection{dirtyFlag, mayCallHostNow, setDirtyOn};
        hostConnection.setParameters({5});
        hostConnection.setHandler(&recording);
        hostConnection.beginGesture(5, true);
        hostCallable = false;
        hostConnection.endGesture(5, false);
        recording.calls.clear();
        ControllerValues values{{{5, 0.25}}, recording};

        hostCallable = c.hostCallable;
        EXPECT_EQ(hostConnection.passChangedValue(values, 5, c.value, c.insideControllerCall, valuesChanged),
                  c.passed);
        if (c.insideControllerCall)
        {
            hostCallable = true;
            hostConnection.sendHeldRestart();
        }
        EXPECT_EQ(recording.calls, c.calls);
        EXPECT_EQ(values.held[5], c.held);
        hostConnection.takeHandlerBack();
    }
}

// The run loop's turn sends what is held only between the host's calls: not from inside one on this thread,
// nor while one is under way on another.
TEST_F(HostConnectionTest, TheRunLoopsTurnSendsNothingWhileAHostCallIsUnderWay)
{
    connection.setHandler(&handler);
    connection.holdRestart(latencyChanged);
    {
        const HostCall call{HostCall::Kind::controller};
        connection.onRunLoopTurn();
    }
    whileAHostCallIsUnderWayElsewhere([&] { connection.onRunLoopTurn(); });
    EXPECT_TRUE(handler.calls.empty());

    connection.onRunLoopTurn();
    EXPECT_EQ(handler.calls, std::vector<std::string>{"restart 8"});
    connection.takeHandlerBack();
}

// The end of a block sends what is held, the gesture ends still owed included, only for a host without a run
// loop, whose timer would send them.
TEST_F(HostConnectionTest, TheBlocksEndSendsWhatIsHeldOnlyWithoutARunLoop)
{
    connection.setParameters({5});
    connection.setHandler(&handler);
    connection.beginGesture(5, true);
    connection.endGesture(5, false);
    connection.holdRestart(latencyChanged);
    connection.sendHeldAtBlockEnd(true);
    EXPECT_EQ(handler.calls, std::vector<std::string>{"begin 5"});
    connection.sendHeldAtBlockEnd(false);
    connection.sendHeldAtBlockEnd(false);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 5", "restart 8", "end 5"}));
    connection.takeHandlerBack();
}

// A gesture the host never heard begin (another call was under way at its start) sends none of its edits
// either: they are left to be marked, and go out with a block. After its end, edits go out again.
TEST_F(HostConnectionTest, TheEditsOfAGestureLeftOutAreNotSentAsEdits)
{
    ControllerValues values{{{5, 0.25}}, handler};
    connection.setParameters({5});
    connection.setHandler(&handler);
    connection.beginGesture(5, false);
    EXPECT_FALSE(connection.passChangedValue(values, 5, 0.5, false, valuesChanged));
    connection.endGesture(5, true);
    EXPECT_TRUE(handler.calls.empty());

    EXPECT_TRUE(connection.passChangedValue(values, 5, 0.75, false, valuesChanged));
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"take 5", "edit 5 0.750000"}));
    connection.takeHandlerBack();
}
} // namespace
