#include "platform/vst3/HostCall.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

using marlquent::vst3::HostCall;

namespace
{
struct Seen
{
    bool insideOne, insideControllerCall, anyUnderWay;
};

Seen seenHere()
{
    return {HostCall::isInsideOne(), HostCall::isInsideControllerCall(), HostCall::anyUnderWay()};
}

Seen seenOnAnotherThread() { return std::async(std::launch::async, seenHere).get(); }

struct Case
{
    const char* what;
    std::optional<HostCall::Kind> kind;
    bool callingHost;
    Seen here, elsewhere;
};

// What the wrapper asks before it calls the host: inside a call of the host's, on this thread or another.
TEST(HostCall, TellsEachThreadWhetherItMayCallTheHost)
{
    const std::vector<Case> cases{
        {"no call", std::nullopt, false, {false, false, false}, {false, false, false}},
        {"the controller called",
         HostCall::Kind::controller,
         false,
         {true, true, true},
         {false, false, true}},
        {"the component called", HostCall::Kind::component, false, {true, false, true}, {false, false, true}},
        // The audio thread never waits on ours: other threads may call the host meanwhile.
        {"process()", HostCall::Kind::process, false, {true, false, false}, {false, false, false}},
        {"our own call into the host", std::nullopt, true, {true, false, false}, {false, false, false}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::optional<HostCall> call;
        if (c.kind)
            call.emplace(*c.kind);
        std::optional<HostCall::CallingHost> callingHost;
        if (c.callingHost)
            callingHost.emplace();
        const auto here = seenHere();
        const auto elsewhere = seenOnAnotherThread();
        EXPECT_EQ(here.insideOne, c.here.insideOne);
        EXPECT_EQ(here.insideControllerCall, c.here.insideControllerCall);
        EXPECT_EQ(here.anyUnderWay, c.here.anyUnderWay);
        EXPECT_EQ(elsewhere.insideOne, c.elsewhere.insideOne);
        EXPECT_EQ(elsewhere.insideControllerCall, c.elsewhere.insideControllerCall);
        EXPECT_EQ(elsewhere.anyUnderWay, c.elsewhere.anyUnderWay);
    }
    const auto after = seenHere();
    EXPECT_FALSE(after.insideOne || after.insideControllerCall || after.anyUnderWay);
}

// A controller call made from inside a component call (a host passes a restore on) ends the inner one only.
TEST(HostCall, NestedCallsEndOneAtATime)
{
    const HostCall outer{HostCall::Kind::component};
    {
        const HostCall inner{HostCall::Kind::controller};
        EXPECT_TRUE(HostCall::isInsideControllerCall());
    }
    EXPECT_FALSE(HostCall::isInsideControllerCall());
    EXPECT_TRUE(HostCall::isInsideOne());
    EXPECT_TRUE(seenOnAnotherThread().anyUnderWay);
}

// The host is called only from its UI thread, outside every call of the host's and of ours there, and while
// no call of the host's is under way on another thread (that thread may wait on ours); process() on the audio
// thread does not keep the UI thread from calling.
TEST(HostCall, MayCallTheHostOnlyFromItsUiThreadWhileNoCallIsUnderWay)
{
    const auto mayCallHereAndElsewhere = []
    {
        EXPECT_FALSE(HostCall::mayCallHost(false));
        auto elsewhere = std::async(std::launch::async, [] { return HostCall::mayCallHost(true); });
        return std::make_pair(HostCall::mayCallHost(true), elsewhere.get());
    };
    const auto insideCall = [&](HostCall::Kind kind)
    {
        const HostCall call{kind};
        return mayCallHereAndElsewhere();
    };
    const auto callingHost = [&]
    {
        const HostCall::CallingHost ours;
        return mayCallHereAndElsewhere();
    };
    EXPECT_EQ(mayCallHereAndElsewhere(), std::make_pair(true, true));
    EXPECT_EQ(insideCall(HostCall::Kind::controller), std::make_pair(false, false));
    EXPECT_EQ(insideCall(HostCall::Kind::component), std::make_pair(false, false));
    EXPECT_EQ(insideCall(HostCall::Kind::process), std::make_pair(false, true));
    EXPECT_EQ(callingHost(), std::make_pair(false, true));
}
} // namespace
