#pragma once

#include <atomic>
#include <vector>

namespace marlquent::vst3
{

// The component handler the host gave, for calls on whichever of the host's threads calls us: its UI thread
// and its audio thread, which must neither lock nor wait. Setting or taking back the handler waits for no
// call under way either (that call may wait on a lock the host holds meanwhile): the reference to a handler
// that such a call may still use is released at the next change once no call is under way, or at the end.
// Nothing goes to a handler taken back. `Handler` counts its references (addRef, release), as a VST3
// interface does.
template<typename Handler> class HostHandler
{
public:
    HostHandler() = default;
    HostHandler(const HostHandler&) = delete;
    HostHandler& operator=(const HostHandler&) = delete;

    ~HostHandler()
    {
        releaseRetired();

        if (auto* handler = current.exchange(nullptr))
            handler->release();
    }

    // On the host's thread that sets the handler (nullptr takes it back).
    void set(Handler* handler)
    {
        if (handler != nullptr)
            handler->addRef();

        if (auto* previous = current.exchange(handler))
            retired.push_back(previous);

        if (callsUnderWay.load() == 0)
            releaseRetired();
    }

    // Calls `callHandler(handler)` when there is a handler.
    template<typename Call> void call(Call&& callHandler)
    {
        callsUnderWay.fetch_add(1);

        if (auto* handler = current.load())
            callHandler(*handler);

        callsUnderWay.fetch_sub(1);
    }

private:
    void releaseRetired()
    {
        for (auto* old : retired)
            old->release();

        retired.clear();
    }

    std::atomic<Handler*> current{nullptr};
    std::atomic<int> callsUnderWay{0};
    std::vector<Handler*> retired;
};

} // namespace marlquent::vst3
