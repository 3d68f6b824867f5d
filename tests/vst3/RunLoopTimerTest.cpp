#include "platform/vst3/RunLoopTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using marlquent::vst3::RunLoopTimer;

namespace
{
// A timer's handler: counts its turns until stopped.
struct Turn
{
    int* turns;
    int references = 1;
    bool stopped = false;

    void onTimer()
    {
        if (!stopped)
            ++*turns;
    }
    void stop() { stopped = true; }
    void addRef() { ++references; }
    void release()
    {
        if (--references == 0)
            delete this;
    }
};

// A host's run loop that keeps its own reference to each registered handler, as a host does.
struct FakeRunLoop
{
    std::vector<Turn*> timers;
    int references = 0;
    bool refuses = false;

    int registerTimer(Turn* handler, int milliseconds)
    {
        if (refuses || milliseconds <= 0)
            return 1;
        handler->addRef();
        timers.push_back(handler);
        return 0;
    }
    void unregisterTimer(Turn* handler)
    {
        const auto found = std::find(timers.begin(), timers.end(), handler);
        if (found != timers.end())
        {
            timers.erase(found);
            handler->release();
        }
    }
    // Every registered timer's turn, as the host's UI thread runs them between its calls.
    void turn()
    {
        for (auto* timer : timers)
            timer->onTimer();
    }
    void addRef() { ++references; }
    void release() { --references; }
};

TEST(RunLoopTimer, OneTimerPerRunLoopAndNoTurnAfterDetaching)
{
    int turns = 0;
    const auto makeTurn = [&] { return new Turn{&turns}; };
    FakeRunLoop first, second;
    {
        RunLoopTimer<FakeRunLoop, Turn> timer;
        timer.attach(&first, makeTurn);
        // Asked again whenever the handler is set or a view is asked for: the same run loop keeps its timer.
        timer.attach(&first, makeTurn);
        EXPECT_EQ(first.timers.size(), 1u);
        EXPECT_TRUE(timer.isAttached());
        first.turn();
        EXPECT_EQ(turns, 1);

        // A turn the host still makes with a handler it holds, once detached, sends nothing.
        auto* old = first.timers.front();
        old->addRef();
        timer.attach(&second, makeTurn);
        EXPECT_TRUE(first.timers.empty());
        EXPECT_EQ(second.timers.size(), 1u);
        EXPECT_EQ(first.references, 0);
        old->onTimer();
        EXPECT_EQ(turns, 1);
        old->release();

        // No run loop offered any more: no timer, and what is held goes out with the next block instead.
        timer.attach(nullptr, makeTurn);
        EXPECT_FALSE(timer.isAttached());
        EXPECT_TRUE(second.timers.empty());

        second.refuses = true;
        timer.attach(&second, makeTurn);
        EXPECT_FALSE(timer.isAttached());

        timer.attach(&first, makeTurn);
    }
    EXPECT_TRUE(first.timers.empty());
    EXPECT_EQ(first.references, 0);
    EXPECT_EQ(second.references, 0);
}
} // namespace
