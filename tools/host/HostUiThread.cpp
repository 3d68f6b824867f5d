/*
 * Runs one dedicated thread that serves two kinds of work under a single mutex: calls handed in
 * through run, and timers whose handlers it calls once their due time has passed. Each call from
 * another thread is queued as a pointer to a Task on the caller's stack, and the caller blocks
 * until the loop marks it done. The loop runs every queued call before it looks at timers, and
 * otherwise sleeps on the condition variable until the next due time or a change. Registered
 * handlers hold a reference that removeTimer or the destructor releases. removeTimer also takes
 * timerCallLock, so it waits for any handler call already running.
 */
#include "HostUiThread.h"

#include <algorithm>
#include <future>

using namespace Steinberg;

namespace marlquent::host
{

HostUiThread::HostUiThread()
{
    // The promise hands the new thread's id back, and id.get() waits for it, so threadId is set
    // before the constructor returns and isCurrentThread works from the first call on.
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    thread = std::thread(
        [this, &started]
        {
            started.set_value(std::this_thread::get_id());
            loop();
        });
    threadId = id.get();
}

HostUiThread::~HostUiThread()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Set under the lock the loop checks it with, so the loop cannot miss the notify between
        // its check and its wait.
        quit = true;
    }
    changed.notify_all();
    // The loop ends only once quit is set and the queue is empty, so calls queued before
    // destruction still run.
    thread.join();
    // After the join no handler can be running, so the references are dropped here.
    for (auto& timer : timers)
        timer.handler->release();
}

void HostUiThread::run(const std::function<void()>& call)
{
    // A call from this thread runs inline: queued, it would wait for a task that only this same
    // thread could run.
    if (isCurrentThread())
    {
        call();
        return;
    }
    // The queue holds this stack object's address, which stays valid because this method returns
    // only after done is set.
    Task task{call};
    std::unique_lock<std::mutex> guard(lock);
    tasks.push_back(&task);
    changed.notify_all();
    // notify_all wakes every waiting caller; each one checks only its own task's flag.
    changed.wait(guard, [&task] { return task.done; });
}

void HostUiThread::addTimer(Linux::ITimerHandler* handler, std::chrono::milliseconds interval)
{
    // The reference is taken before the handler is published to the loop.
    handler->addRef();
    {
        const std::lock_guard<std::mutex> guard(lock);
        // First due one interval from now: with a 5 ms interval added at t, the first call comes
        // at t + 5 ms.
        timers.push_back({handler, interval, std::chrono::steady_clock::now() + interval});
    }
    // Wakes the loop, which may be sleeping until a later due time, so it recomputes nextDue.
    changed.notify_all();
}

void HostUiThread::removeTimer(Linux::ITimerHandler* handler)
{
    // Taken before `lock`, in the same order the loop takes them. The loop holds it around each
    // handler call, so this waits for a call under way. It is recursive so a handler that
    // unregisters itself from onTimer can take it again.
    const std::lock_guard<std::recursive_mutex> noCallUnderWay(timerCallLock);
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = std::find_if(timers.begin(), timers.end(),
                                    [handler](const Timer& timer) { return timer.handler == handler; });
    if (found == timers.end())
        return;
    // Only the first entry for the handler is removed, with one release.
    found->handler->release();
    timers.erase(found);
}

bool HostUiThread::hasTimer(Linux::ITimerHandler* handler)
{
    const std::lock_guard<std::mutex> guard(lock);
    return std::any_of(timers.begin(), timers.end(),
                       [handler](const Timer& timer) { return timer.handler == handler; });
}

// Reschedules from now, not from the old due time, so a late timer fires once instead of catching
// up: due at 100 ms, checked at 107 ms with a 10 ms interval, it is next due at 117 ms.
std::vector<Linux::ITimerHandler*> HostUiThread::takeDueTimers()
{
    std::vector<Linux::ITimerHandler*> due;
    const auto now = std::chrono::steady_clock::now();
    for (auto& timer : timers)
        if (timer.due <= now)
        {
            due.push_back(timer.handler);
            timer.due = now + timer.interval;
        }
    return due;
}

std::chrono::steady_clock::time_point HostUiThread::nextDue() const
{
    // With no timers, the wait is capped at one second.
    auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (const auto& timer : timers)
        next = std::min(next, timer.due);
    return next;
}

void HostUiThread::loop()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!quit || !tasks.empty())
    {
        if (!tasks.empty())
        {
            auto* task = tasks.front();
            tasks.pop_front();
            // Unlocked while the call runs, so other threads can queue calls or change timers
            // meanwhile.
            guard.unlock();
            task->call();
            guard.lock();
            // Set under the lock so the caller's wait predicate sees it. The Task may be gone once
            // its caller returns, so it is not touched after this.
            task->done = true;
            changed.notify_all();
            // Back to the queue, so queued calls keep priority over timers.
            continue;
        }

        const auto due = takeDueTimers();
        if (!due.empty())
        {
            // Unlocked so handlers can call addTimer, removeTimer or hasTimer, which take `lock`.
            guard.unlock();
            for (auto* handler : due)
            {
                const std::lock_guard<std::recursive_mutex> callUnderWay(timerCallLock);
                // Checked again because a removal may have run since takeDueTimers. With
                // timerCallLock held, no removal can come between this check and the call.
                if (hasTimer(handler))
                    handler->onTimer();
            }
            guard.lock();
            continue;
        }

        // Wakes at the next due time, or earlier on a notify from run, addTimer or the destructor.
        changed.wait_until(guard, nextDue());
    }
}

} // namespace marlquent::host
