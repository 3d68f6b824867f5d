#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>

namespace marlquent
{

// Posts closures to the message thread on behalf of an owner that may be destroyed before they run (a
// host can delete a plug-in right after MIDI arrived). A job runs only while its owner is alive, and the
// owner's destruction waits for a job that is running on another thread.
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
