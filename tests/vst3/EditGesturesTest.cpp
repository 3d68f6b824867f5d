/*
 * Tests EditGestures against scripted sequences of gesture starts, ends, idle moments and handler
 * removals. run() replays each sequence on a fresh instance that knows parameters 0, 1 and 2. It
 * writes every begin or end passed to the send callback as text, and each case compares that text.
 * A second test marks ends as blocked on one thread while another thread keeps sending what is
 * owed. It checks that the begin and end counts match.
 */
#include "platform/vst3/EditGestures.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using marlquent::vst3::EditGestures;

namespace
{
// One step of the plug-in's: a gesture's start or end of a parameter, or a moment the host may be called at
// with nothing of the plug-in's to tell (a timer between the host's calls); `callable`: the host may be
// called at that moment.
struct Step
{
    enum What
    {
        begin,
        end,
        idle,
        // Maps to forget(): whatever end is still owed is dropped.
        handlerTakenBack
    } what;
    EditGestures::ParamId parameter;
    // False means the host may not be called at that moment; the steps call this "blocked".
    bool callable;
};

// What the host heard, "b0" for beginEdit of parameter 0, "e0" for its endEdit.
std::string run(const std::vector<Step>& steps)
{
    EditGestures gestures;
    // Only these ids are known. The last case uses 3 and 0xffffffff and expects nothing to be
    // heard.
    gestures.setParameters({0, 1, 2});
    std::string heard;
    // Entries are joined with single spaces. A begin and then an end of parameter 0 give "b0 e0".
    const auto send = [&](EditGestures::ParamId id, bool starting)
    { heard += (heard.empty() ? "" : " ") + std::string(starting ? "b" : "e") + std::to_string(id); };
    for (const auto& step : steps)
    {
        switch (step.what)
        {
            case Step::begin:
                gestures.begin(step.parameter, step.callable, send);
                break;
            case Step::end:
                gestures.end(step.parameter, step.callable, send);
                break;
            case Step::idle:
                // An idle step that is blocked does nothing at all.
                if (step.callable)
                    gestures.sendOwedEnds(send);
                break;
            case Step::handlerTakenBack:
                gestures.forget();
                break;
        }
    }
    return heard;
}

constexpr bool now = true, blocked = false;

struct Case
{
    const char* what;
    std::vector<Step> steps;
    const char* heard;
};

TEST(EditGestures, EveryEndTheHostHearsFollowsItsBeginAndNoneIsLost)
{
    // Trace of the second case: begin 0 now gives "b0". End 0 blocked is held as owed. The blocked
    // idle step sends nothing. The callable idle step sends the owed end, giving "b0 e0".
    const std::vector<Case> cases{
        {"both ends may reach the host", {{Step::begin, 0, now}, {Step::end, 0, now}}, "b0 e0"},
        {"the end is blocked: it goes out at the next moment the host may be called",
         {{Step::begin, 0, now}, {Step::end, 0, blocked}, {Step::idle, 0, blocked}, {Step::idle, 0, now}},
         "b0 e0"},
        {"the start is blocked: the end that could go out does not",
         {{Step::begin, 0, blocked}, {Step::end, 0, now}, {Step::idle, 0, now}},
         ""},
        {"an owed end goes out before the next gesture of the parameter",
         {{Step::begin, 0, now}, {Step::end, 0, blocked}, {Step::begin, 0, now}, {Step::end, 0, now}},
         "b0 e0 b0 e0"},
        {"a gesture starting while an end is owed and blocked is left out, the owed end is not",
         {{Step::begin, 0, now},
          {Step::end, 0, blocked},
          {Step::begin, 0, blocked},
          {Step::end, 0, now},
          {Step::begin, 0, now},
          {Step::end, 0, now}},
         "b0 e0 b0 e0"},
        {"an owed end goes out before another parameter's gesture",
         {{Step::begin, 0, now}, {Step::end, 0, blocked}, {Step::begin, 1, now}, {Step::end, 1, now}},
         "b0 e0 b1 e1"},
        {"gestures of two parameters overlapping, both ends blocked",
         {{Step::begin, 0, now},
          {Step::begin, 1, now},
          {Step::end, 1, blocked},
          {Step::end, 0, blocked},
          {Step::idle, 0, now}},
         "b0 b1 e0 e1"},
        {"a second start without an end between reaches the host once",
         {{Step::begin, 2, now}, {Step::begin, 2, now}, {Step::end, 2, now}, {Step::end, 2, now}},
         "b2 e2"},
        {"nothing owed to a handler taken back",
         {{Step::begin, 0, now},
          {Step::end, 0, blocked},
          {Step::handlerTakenBack, 0, now},
          {Step::idle, 0, now}},
         "b0"},
        {"parameters the controller does not have are left alone",
         {{Step::begin, 3, now},
          {Step::end, 3, now},
          {Step::begin, 0xffffffff, now},
          {Step::end, 0xffffffff, now}},
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.steps), c.heard);
    }
}

// The audio thread ends gestures where the host may not be called while the host's UI thread sends what is
// owed: every end goes out exactly once.
TEST(EditGesturesThreadSafety, EndsMarkedOnAnotherThreadGoOutOnce)
{
    // Many rounds make the sender thread's calls overlap the ends being marked.
    constexpr int gestures = 20000;
    EditGestures relay;
    relay.setParameters({7});
    std::atomic<int> begins{0}, ends{0};
    // Atomics are needed because both threads call send: begins from this thread, ends from the
    // sender.
    const auto send = [&](EditGestures::ParamId, bool starting) { (starting ? begins : ends).fetch_add(1); };
    std::atomic<bool> done{false};
    std::thread sender(
        [&]
        {
            while (!done.load())
                relay.sendOwedEnds(send);
            // One last pass after done is seen sends ends marked after the loop's final check.
            // Without it the counts could differ.
            relay.sendOwedEnds(send);
        });
    for (int i = 0; i < gestures; ++i)
    {
        // Each begin may reach the host at once. Each end is blocked, so only the sender thread
        // can send it.
        relay.begin(7, true, send);
        relay.end(7, false, send);
    }
    done = true;
    sender.join();
    EXPECT_EQ(begins.load(), ends.load());
    // Guards against the counts matching only because nothing was sent at all.
    EXPECT_GT(begins.load(), 0);
}
} // namespace
