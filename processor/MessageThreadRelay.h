#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace marlquent
{

// Hands a request from any thread, the audio thread included, to the message thread. raise() only sets a
// flag: it takes no lock and allocates nothing, where posting a message would do both. A timer on the
// message thread takes the flag and runs the action; requests raised before one tick run it once.
class MessageThreadRelay : private juce::Timer
{
public:
    static constexpr int tickMilliseconds = 20;

    explicit MessageThreadRelay(std::function<void()> actionToRun) : action(std::move(actionToRun))
    {
        startTimer(tickMilliseconds);
    }
    ~MessageThreadRelay() override { stopTimer(); }

    void raise() noexcept { wanted.store(true, std::memory_order_release); }

    // No action runs after this; for an owner that starts tearing down what the action uses.
    void stop() { stopTimer(); }

private:
    void timerCallback() override
    {
        if (wanted.exchange(false, std::memory_order_acq_rel))
            action();
    }

    const std::function<void()> action;
    std::atomic<bool> wanted{false};

    JUCE_DECLARE_NON_COPYABLE(MessageThreadRelay)
};

} // namespace marlquent
