#include "platform/vst3/HostConnection.h"

#include <gtest/gtest.h>

#include <future>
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
    void addRef() { ++references; }
    void release() { --references; }
};

// Whether the host may be called at this moment: the host's UI thread between its calls.
bool hostCallable = true;
bool mayCallHostNow() { return hostCallable && !HostCall::isInsideOne() && !HostCall::anyUnderWay(); }
void setDirtyOn(RecordingHandler& handler) { handler.note("dirty"); }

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
    std::promise<void> inside, leave;
    auto worker = std::async(std::launch::async,
                             [&]
                             {
                                 const HostCall call{HostCall::Kind::component};
                                 inside.set_value();
                                 leave.get_future().wait();
                             });
    inside.get_future().wait();
    connection.restart(valuesChanged);
    EXPECT_TRUE(handler.calls.empty());
    leave.set_value();
    worker.get();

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
} // namespace
