#pragma once

#include "processor/MessageThreadTicker.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>

namespace marlquent
{

// Everything an owner has done on the message thread on its behalf (jobs posted once, a repeating job,
// callbacks handed to others), for an owner that may be destroyed before they run: a host can delete a
// plug-in right after MIDI arrived or the gate opened, and while the message thread is calling its timer. A
// job runs only while its owner is alive, and an owner destroyed on another thread waits for a job that is
// running: hosts do not always destroy plug-ins on the message thread. The lock is recursive so that
// cancelling from inside a job (one whose work ends in the owner's destruction) does not deadlock; such a job
// must not touch its owner afterwards.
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
        juce::MessageManager::callAsync(whileAlive(std::forward<Job>(job)));
    }

    // Runs `job` every `periodMs` on the message thread, from the process-wide ticker rather than a timer of
    // the owner's. One repeating job per owner: another call replaces it and starts its period again.
    template<typename Job> void repeat(int periodMs, Job&& job) const
    {
        MessageThreadTicker::repeat(lifetime.get(), periodMs, whileAlive(std::forward<Job>(job)));
    }
    void stopRepeating() const { MessageThreadTicker::stop(lifetime.get()); }
    // 0 while no job repeats.
    int repeatPeriod() const { return MessageThreadTicker::periodOf(lifetime.get()); }

    // `callback` for others to call on the message thread: it does nothing once the owner is gone.
    template<typename Callback> auto whileAlive(Callback&& callback) const
    {
        return [lifetime = lifetime, callback = std::forward<Callback>(callback)](auto&&... args) mutable
        {
            const std::lock_guard<std::recursive_mutex> guard(lifetime->lock);
            if (lifetime->alive)
                callback(std::forward<decltype(args)>(args)...);
        };
    }

    // Jobs posted before or after this never run; one running on the message thread ends first.
    void cancelAll()
    {
        {
            const std::lock_guard<std::recursive_mutex> guard(lifetime->lock);
            lifetime->alive = false;
        }
        stopRepeating();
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
