#pragma once

#if defined(__APPLE__)
#include <dispatch/dispatch.h>
#else
#include <cerrno>
#include <semaphore.h>
#endif

namespace marlquent
{

// Wakes a waiting thread from any thread, the audio thread included: signal() never blocks, takes no lock
// and allocates nothing. Every signal lets one wait() through. The semaphore is never destroyed, since a
// thread may still signal while the process ends.
class Wakeup
{
public:
    Wakeup() noexcept { create(); }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

#if defined(__APPLE__)
    void signal() noexcept { dispatch_semaphore_signal(semaphore); }
    void wait() noexcept { dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER); }

private:
    void create() noexcept { semaphore = dispatch_semaphore_create(0); }
    dispatch_semaphore_t semaphore = nullptr;
#else
    void signal() noexcept { sem_post(&semaphore); }
    void wait() noexcept
    {
        while (sem_wait(&semaphore) != 0 && errno == EINTR)
        {
        }
    }

private:
    void create() noexcept { sem_init(&semaphore, 0, 0); }
    sem_t semaphore{};
#endif
};

} // namespace marlquent
