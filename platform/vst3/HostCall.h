#pragma once

#include <atomic>

namespace marlquent::vst3
{

// A call of the host's into the plug-in, opened first thing in every entry point of the controller and of
// the component. A host may hold a lock of its own across such a call and take the same, non-recursive lock
// in its component handler (Ardour 7.3 does while it loads a program or a preset), so the handler is never
// called from inside one on the thread that makes it, nor while one is under way on another thread (that
// thread may wait on ours: the wrapper takes the message manager's lock in some calls). process() is left
// out of the second count: the audio thread never waits on the plug-in's other threads, and a running host
// is nearly always processing.
class HostCall
{
public:
    enum class Kind
    {
        controller,
        component,
        process
    };

    explicit HostCall(Kind callKind) noexcept;
    ~HostCall();

    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    // This thread is inside a call of the host's (process() included) or inside our own call into the host.
    static bool isInsideOne() noexcept;
    // This thread is inside a call of the host's into the edit controller.
    static bool isInsideControllerCall() noexcept;
    // A call of the host's but process() is under way on some thread, for any instance.
    static bool anyUnderWay() noexcept;
    // Whether this thread may call the host now: `onHostsUiThread` says it is the host's UI thread, and it is
    // outside every call of the host's and of ours, while no call of the host's is under way on another
    // thread.
    static bool mayCallHost(bool onHostsUiThread) noexcept;

    // Marks this thread while it calls the host.
    class CallingHost
    {
    public:
        CallingHost() noexcept;
        ~CallingHost();
        CallingHost(const CallingHost&) = delete;
        CallingHost& operator=(const CallingHost&) = delete;
    };

private:
    const Kind kind;
};

} // namespace marlquent::vst3
