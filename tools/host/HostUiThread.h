#pragma once

#include <pluginterfaces/gui/iplugview.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace marlquent::host
{

// A host's UI thread: it runs the calls handed to it one at a time and, between them, the timers a plug-in
// registered on the host's run loop (Steinberg::Linux::IRunLoop), as a host's event loop does. Nothing of
// the caller's is held while a timer runs.
class HostUiThread
{
public:
    HostUiThread();
    // Runs what was handed over before, then ends the thread.
    ~HostUiThread();

    HostUiThread(const HostUiThread&) = delete;
    HostUiThread& operator=(const HostUiThread&) = delete;

    // Runs `call` on this thread and waits until it has run.
    void run(const std::function<void()>& call);
    bool isCurrentThread() const { return std::this_thread::get_id() == threadId; }

    // A timer calls its handler every `interval` between the calls, from the first interval on; the thread
    // keeps a reference to the handler while it is registered.
    void addTimer(Steinberg::Linux::ITimerHandler* handler, std::chrono::milliseconds interval);
    // No call of the handler starts after this returns.
    void removeTimer(Steinberg::Linux::ITimerHandler* handler);
    bool hasTimer(Steinberg::Linux::ITimerHandler* handler);

private:
    struct Task
    {
        std::function<void()> call;
        bool done = false;
    };

    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };

    void loop();
    // Under `lock`: the handlers whose time has come, due again one interval later.
    std::vector<Steinberg::Linux::ITimerHandler*> takeDueTimers();
    std::chrono::steady_clock::time_point nextDue() const;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Task*> tasks;
    std::vector<Timer> timers;
    // Held while a timer's handler runs, so that a removal waits for a call already under way.
    std::recursive_mutex timerCallLock;
    bool quit = false;
    std::thread thread;
    std::thread::id threadId;
};

} // namespace marlquent::host
