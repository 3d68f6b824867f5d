/*
 * Tests HeldRestarts, which is built with the flag that stands for "dirty". hold() gathers flags.
 * send() marks the host dirty once if that flag was held, and sends the other flags in one
 * restartComponent call. After that nothing is held until the next hold(). The second test has two
 * threads calling send() while the main thread holds flags, and checks that each hold goes out
 * once.
 */
#include "platform/vst3/HeldRestarts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using marlquent::vst3::HeldRestarts;

namespace
{
// Each constant is a single bit, so holds combine with OR; dirty is passed to the constructor.
constexpr std::int32_t dirty = 1 << 16, latency = 1 << 1, values = 1 << 2;

struct RecordingHost
{
    std::vector<std::int32_t> restarts;
    int dirtyCalls = 0;

    void setDirty() { ++dirtyCalls; }
    void restartComponent(std::int32_t flags) { restarts.push_back(flags); }
};

TEST(HeldRestarts, WhatWasHeldGoesOutOnceInOneRestart)
{
    HeldRestarts held(dirty);
    RecordingHost host;
    held.send(host);
    EXPECT_TRUE(host.restarts.empty());
    EXPECT_EQ(host.dirtyCalls, 0);

    held.hold(values);
    held.hold(latency | dirty);
    // Holding values again adds nothing: one restart still carries latency | values.
    held.hold(values);
    EXPECT_TRUE(held.anyHeld());
    held.send(host);
    held.send(host);
    // The dirty bit is left out of the restart flags and reported through setDirty instead.
    EXPECT_EQ(host.restarts, std::vector<std::int32_t>{latency | values});
    EXPECT_EQ(host.dirtyCalls, 1);
    EXPECT_FALSE(held.anyHeld());

    // Only dirty: no restart without flags.
    held.hold(dirty);
    held.send(host);
    EXPECT_EQ(host.restarts.size(), 1u);
    EXPECT_EQ(host.dirtyCalls, 2);

    held.hold(values);
    // clear() drops what is held without sending it, so no second restart follows.
    held.clear();
    held.send(host);
    EXPECT_EQ(host.restarts.size(), 1u);
}

// The audio thread and the host's UI thread both send what is held; a flag held once goes out once.
TEST(HeldRestartsThreadSafety, TwoSendersNeverSendOneHoldTwice)
{
    constexpr int rounds = 500;
    HeldRestarts held(dirty);
    std::atomic<int> sent{0};
    struct CountingHost
    {
        std::atomic<int>& sent;
        void setDirty() {}
        void restartComponent(std::int32_t) { sent.fetch_add(1); }
    };
    std::atomic<int> round{0};
    std::atomic<bool> done{false};
    const auto sendUntilDone = [&]
    {
        CountingHost host{sent};
        while (!done.load())
        {
            held.send(host);
            std::this_thread::yield();
        }
    };
    std::thread first(sendUntilDone), second(sendUntilDone);
    for (; round < rounds; ++round)
    {
        held.hold(values);
        // Waits until one sender has taken the hold before holding again. Each round is therefore
        // one separate send, and the total must equal rounds.
        while (held.anyHeld())
            std::this_thread::yield();
    }
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(sent.load(), rounds);
}
} // namespace
