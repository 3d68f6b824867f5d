#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>

namespace marlquent
{

// Posts closures to the message thread on behalf of an owner that may be destroyed before they run (a
// host can delete a plug-in right after MIDI arrived or the gate opened). A job runs only while its owner
// is alive, and an owner destroyed on another thread waits for a job that is running: hosts do not always
// destroy plug-ins on the message thread. The lock is recursive so that cancelling from inside a
// job (one whose work ends in the owner's destruction) does not deadlock; such a job must not touch its
// owner afterwards.
//
// Posting allocates the queued message, so the audio thread posts only on events (a gate opening or
// closing), never in steady state.
class MessageThreadJobs
{
public:
    MessageThreadJobs() = default;
    ~MessageThreadJobs() { cancelAll(); }

    template<typename Job> void post(Job&& job) const
    {
        juce::MessageManager::callAsync(
            [lifetime = lifetime, job = std::forward<Job>(job)]() mutable
            {
                const std::lock_guard<std::recursive_mutex> guard(lifetime->lock);
                if (lifetime->alive)
                    job();
            });
    }

    // Jobs posted before or after this never run.
    void cancelAll()
    {
        const std::lock_guard<std::recursive_mutex> guard(lifetime->lock);
        lifetime->alive = false;
    }

private:
    struct Lifetime
    {
        std::recursive_mutex lock;
        bool alive = true;
    };
    const std::shared_ptr<Lifetime> lifetime = std::make_shared<Lifetime>();

    JUCE_DECLARE_NON_COPYABLE(MessageThreadJobs)
};

} // namespace marlquent
