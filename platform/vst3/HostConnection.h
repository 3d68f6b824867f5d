#pragma once

#include "platform/vst3/EditGestures.h"
#include "platform/vst3/HeldRestarts.h"
#include "platform/vst3/HostCall.h"
#include "platform/vst3/HostHandler.h"

#include <cstdint>
#include <vector>

namespace marlquent::vst3
{

// What the edit controller tells the host's component handler (restartComponent, beginEdit/endEdit, setDirty;
// performEdit through call()). The handler is called only on a thread the host is calling the plug-in on, or
// from a timer on the host's run loop, and never from inside a call of the host's: no thread of ours calls
// the host, since a host takes an instance down on its UI thread and may start destroying its own side of it
// before it calls the plug-in at all (Ardour 7.3 does, in ~PluginInsert), so a call from another thread can
// land in a host object being destroyed, whatever the plug-in waits for; and a host may hold a lock of its
// own across its call and take the same, non-recursive lock in its handler (Ardour 7.3 holds its process
// lock across load_preset: a call back from inside hung it). So:
//  - restart flags are held, merged, and each sent once (HeldRestarts): where the host may be called at
//    once, from its run loop's timer (RunLoopTimer), or at the end of the next block on the audio thread
//    when the host offers no run loop (Ardour takes no lock for a restart on its process thread; JUCE's
//    hosting passes it on to its UI thread, where the instance is still there);
//  - gestures go out whole or not at all (EditGestures), an end owed the same ways as a held restart;
//  - the handler set again keeps what is held; nothing goes to a handler taken back (HostHandler), and no
//    lock of ours is held while the host is called.
//
// Why each road is safe:
//  - Ardour 7.3: nothing comes inside its calls, so none meets the lock it holds there. On its process thread
//    restartComponent takes no lock (a latency restart drops its cached latency and reads it again), and it
//    reads the output changes after every block. Its run loop's timers run on its GUI thread between its
//    calls; it stops processing an instance before it takes it down, and its GUI thread, busy removing it,
//    runs no timer meanwhile.
//  - JUCE-based hosts (pluginval, marlquent-host) read the output changes into their controller only; a
//    restart from the audio thread makes their hosting assert in a debug build and pass it to their UI
//    thread, where the instance is still there (the pending update goes with the host context, which the
//    wrapper gives up in terminate()).
//  - a host that holds its lock across each of its calls and takes it in its handler: nothing is called
//    inside its calls; the timer runs between them; the audio thread calls while the host processes, on the
//    thread that holds the lock; our own calls into the host hold no lock of ours.
// The cost: a host without a run loop hears of what changed inside its call only with its next block. A
// JUCE-based host that saves or compares values before that compares old ones (pluginval's state test after
// a program its automation test left pending; see the README for the seeds). And JUCE's hosting reads the
// controller's values for a restart later on its UI thread, over a value it set since but has not handed to
// the controller yet.
//
// `Handler` is the host's IComponentHandler; `mayCallHostNow()` says whether this thread may call it now (the
// host's UI thread outside every call of the host's and of ours, with none of the host's calls under way on
// another thread); `setDirty(handler)` tells the host that the plug-in's state changed.
template<typename Handler> class HostConnection
{
public:
    using ParamId = EditGestures::ParamId;

    HostConnection(std::int32_t dirtyFlag, bool (*mayCallHost)(), void (*setDirtyOn)(Handler&))
        : restarts(dirtyFlag), mayCallHostNow(mayCallHost), setDirty(setDirtyOn)
    {
    }

    HostConnection(const HostConnection&) = delete;
    HostConnection& operator=(const HostConnection&) = delete;

    void setHandler(Handler* handler) { hostHandler.set(handler); }

    // A call under way on another thread is not waited for: it may itself wait on a lock the host holds
    // while it takes the handler back.
    void takeHandlerBack()
    {
        hostHandler.set(nullptr);
        restarts.clear();
        gestures.forget();
    }

    void setParameters(std::vector<ParamId> ids) { gestures.setParameters(std::move(ids)); }

    // Calls `callHandler(handler)` when there is a handler, marking this thread as calling the host.
    template<typename Call> void call(Call&& callHandler)
    {
        hostHandler.call(
            [&](Handler& handler)
            {
                const HostCall::CallingHost callingHost;
                callHandler(handler);
            });
    }

    void holdRestart(std::int32_t flags) { restarts.hold(flags); }

    // Goes out at once where the host may be called, or is held.
    void restart(std::int32_t flags)
    {
        if (flags == 0)
            return;

        restarts.hold(flags);

        if (mayCallHostNow())
            sendHeldRestart();
    }

    bool anyRestartHeld() const noexcept { return restarts.anyHeld(); }

    void sendHeldRestart()
    {
        struct Sender
        {
            HostConnection& connection;
            void setDirty() { connection.call(connection.setDirty); }
            void restartComponent(std::int32_t flags)
            {
                connection.call([flags](Handler& handler) { handler.restartComponent(flags); });
            }
        };
        restarts.send(Sender{*this});
    }

    // At the end of every block, on the audio thread, which the host is calling us on and which it does not
    // take the instance down under, for a host that offers no run loop: what is held, and the gesture ends
    // still owed, which would otherwise leave a parameter touched in the host until the user's next action.
    void sendHeldAtBlockEnd(bool runLoopAttached)
    {
        if (runLoopAttached)
            return;

        if (anyRestartHeld())
            sendHeldRestart();

        sendOwedGestureEnds();
    }

    // A turn of the host's run loop, between the host's calls.
    void sendWhatIsHeld()
    {
        sendHeldRestart();

        if (mayCallHostNow())
            gestures.sendOwedEnds(gestureSender());
    }

    // The run loop's timer fired (RunLoopTimer): it may fire inside a call of the host's on its UI thread, or
    // while one is under way on another thread, and then sends nothing.
    void onRunLoopTurn()
    {
        if (!HostCall::isInsideOne() && !HostCall::anyUnderWay())
            sendWhatIsHeld();
    }

    // Where a changed value goes:
    //  - on the host's UI thread outside its calls (a control of an open editor), to the host at once, as an
    //    edit, after any gesture end still owed;
    //  - inside a call of the host's into the controller (`insideControllerCall`: a program the host picked,
    //    the restore it passes on) the controller takes it there, and the host is told to read the values
    //    again (`valuesChangedFlag`) once the call is over;
    //  - everywhere but the first, it is to be marked, and the next block passes it to the host among its
    //    output parameter changes (passMarkedValues): a host that offers no run loop hears of it there,
    //    whichever thread the change came on (a restore of the component on the host's worker, the plug-in's
    //    own message thread, the audio thread); so is an edit within a gesture the host never heard begin,
    //    which it must hear whole or not at all.
    // `values` is the edit controller: isHostValue(id, value) says whether the host already knows the value,
    // takeValue(id, value) sets it in the controller without telling anyone. Returns whether the value went
    // to the host, so that it needs no mark.
    template<typename Values>
    bool passChangedValue(Values& values, ParamId id, double value, bool insideControllerCall,
                          std::int32_t valuesChangedFlag)
    {
        if (insideControllerCall)
        {
            if (!values.isHostValue(id, value))
            {
                values.takeValue(id, value);
                restarts.hold(valuesChangedFlag);
            }
            return false;
        }

        if (!mayCallHostNow() || gestures.isLeftOut(id))
            return false;

        sendOwedGestureEnds();

        if (!values.isHostValue(id, value))
        {
            // A host may read the value back on the edit (Cubase has problems if the controller does not
            // hold it yet).
            values.takeValue(id, value);
            call([&](Handler& handler) { handler.performEdit(id, value); });
        }
        return true;
    }

    // `hostCallable`: the host may hear of a gesture now (mayCallHostNow(), and no restore under way).
    void beginGesture(ParamId id, bool hostCallable) { gestures.begin(id, hostCallable, gestureSender()); }
    void endGesture(ParamId id, bool hostCallable) { gestures.end(id, hostCallable, gestureSender()); }
    // Where the host may be called: an end still owed goes out before anything else of the plug-in's.
    void sendOwedGestureEnds() { gestures.sendOwedEnds(gestureSender()); }

private:
    struct GestureSender
    {
        HostConnection& connection;
        void operator()(ParamId id, bool starting)
        {
            connection.call([=](Handler& handler)
                            { starting ? handler.beginEdit(id) : handler.endEdit(id); });
        }
    };

    GestureSender gestureSender() { return GestureSender{*this}; }

    HostHandler<Handler> hostHandler;
    HeldRestarts restarts;
    EditGestures gestures;
    bool (*const mayCallHostNow)();
    void (*const setDirty)(Handler&);
};

} // namespace marlquent::vst3
