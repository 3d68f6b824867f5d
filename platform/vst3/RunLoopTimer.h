#pragma once

#include <atomic>

namespace marlquent::vst3
{

// A timer on the host's run loop, where the component handler, the host context or the frame of the editor
// the host shows answers for one (Steinberg::Linux::IRunLoop; Ardour's handler does once an editor has been
// opened in its session, and most hosts' editor frames do): it runs on the host's UI thread between the
// host's calls, where held restarts and owed gesture ends may go out. Asked for whenever the handler is set,
// the host asks for a view, and an editor is attached to its frame or removed; detached before the handler
// is taken back, and nothing is sent from a timer detached. Without one, what is held goes out at the end of
// the next block.
//
// `RunLoop` has registerTimer(handler, milliseconds) (0: registered), unregisterTimer(handler), addRef() and
// release(); `Handler` counts its references and has stop(), after which its turns send nothing (its turns
// and stop() both run on the host's UI thread).
template<typename RunLoop, typename Handler> class RunLoopTimer
{
public:
    static constexpr int milliseconds = 20;

    RunLoopTimer() = default;
    RunLoopTimer(const RunLoopTimer&) = delete;
    RunLoopTimer& operator=(const RunLoopTimer&) = delete;
    ~RunLoopTimer() { detach(); }

    // `runLoop`: the one the host offers now, or nullptr; `makeHandler()`: a new handler holding one
    // reference, which this takes over. The same run loop keeps its timer.
    template<typename MakeHandler> void attach(RunLoop* runLoop, MakeHandler&& makeHandler)
    {
        if (runLoop == loop)
            return;

        detach();

        if (runLoop == nullptr)
            return;

        auto* newHandler = makeHandler();

        if (runLoop->registerTimer(newHandler, milliseconds) != 0)
        {
            newHandler->release();
            return;
        }

        runLoop->addRef();
        loop = runLoop;
        handler = newHandler;
        attached = true;
    }

    void detach()
    {
        attached = false;

        if (loop == nullptr)
            return;

        loop->unregisterTimer(handler);
        handler->stop();
        handler->release();
        loop->release();
        handler = nullptr;
        loop = nullptr;
    }

    // Any thread, the audio thread included: whether the timer sends what is held.
    bool isAttached() const noexcept { return attached.load(); }

private:
    RunLoop* loop = nullptr;
    Handler* handler = nullptr;
    std::atomic<bool> attached{false};
};

} // namespace marlquent::vst3
