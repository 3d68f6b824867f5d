#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>

namespace marlquent
{

// Posts jobs to the message thread that run only while their owner lives. The owner revokes the guard
// first thing in its destructor; a job that runs later finds it revoked and does nothing, and a job
// already running finishes before the revoke returns.
class AsyncJobGuard
{
public:
    AsyncJobGuard() : shared(std::make_shared<State>()) {}
    ~AsyncJobGuard() { revoke(); }

    void revoke()
    {
        const std::lock_guard<std::mutex> held(shared->lock);
        shared->alive = false;
    }

    // Posting allocates the job (the message queue holds it): callers post only on gate events, never
    // in steady state.
    template<typename Job> void post(Job job) const
    {
        juce::MessageManager::callAsync(
            [state = shared, job = std::move(job)]
            {
                const std::lock_guard<std::mutex> held(state->lock);
                if (state->alive)
                    job();
            });
    }

private:
    struct State
    {
        std::mutex lock;
        bool alive = true;
    };
    std::shared_ptr<State> shared;

    JUCE_DECLARE_NON_COPYABLE(AsyncJobGuard)
};

} // namespace marlquent
