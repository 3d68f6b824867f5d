#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace marlquent
{

// The one juce::Timer the plug-in's code runs in this binary: it calls the periodic work of every instance,
// and the work that needs no instance, on the message thread. No instance owns a juce::Timer: hosts destroy
// instances on threads of their own, and JUCE calls a timer outside any lock its destruction would wait for,
// so a timer inside an instance can be called while, or after, the instance is destroyed.
//
// The ticker lives as long as JUCE's own timers do: JUCE deletes it at its shutdown, with every object
// deleted at shutdown. The wrappers shut JUCE down once their last instance is gone and after they have
// stopped their message thread (a standalone application does it on that thread), so no tick runs while the
// ticker is deleted, and the ticker is gone before this binary's statics, which its work may touch.
//
// A tick stopped on another thread may still be running, or about to run, on the message thread: work that
// belongs to an instance must find out there whether the instance is alive (MessageThreadJobs does).
class MessageThreadTicker final : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    using Tick = std::function<void()>;

    // Calls `tick` every `periodMs` on the message thread until `stop(key)`. A key already ticking takes the
    // new tick and starts its period again. Any thread.
    static void repeat(const void* key, int periodMs, Tick tick);
    // The same, but a key already ticking keeps its tick and its period.
    static void repeatUnlessTicking(const void* key, int periodMs, Tick tick);
    // Any thread. A call of the key's tick already on its way still comes.
    static void stop(const void* key);
    // The key's period, or 0 when it does not tick.
    static int periodOf(const void* key);

    ~MessageThreadTicker() override;

    JUCE_DECLARE_SINGLETON(MessageThreadTicker, false)

private:
    MessageThreadTicker() = default;

    struct Entry
    {
        const void* key;
        int periodMs;
        int countdownMs;
        std::shared_ptr<const Tick> tick;
    };

    void add(const void* key, int periodMs, Tick tick, bool replace);
    void remove(const void* key);
    int period(const void* key);
    void timerCallback() override;
    // Ticks every period of every entry exactly: at the greatest common divisor of the periods.
    void followPeriods();

    std::mutex entriesLock;
    std::vector<Entry> entries;
    int intervalMs = 0;

    JUCE_DECLARE_NON_COPYABLE(MessageThreadTicker)
};

} // namespace marlquent
