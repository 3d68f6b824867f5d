#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace marlquent::vst3
{

// Edit gestures as the host hears them, per parameter: an endEdit for each beginEdit the host got, in order,
// and never one without the other. Whether the host may be called is asked at the start and at the end of a
// gesture separately, and the answer can differ (another instance's call may be under way at one of them):
//  - a start that cannot go out leaves the whole gesture out, its end included;
//  - an end that cannot go out is owed, and goes out at the first moment the host may be called, before any
//    later gesture of any parameter starts.
// Calls to the host are made only where the caller says it may call; every other thread (the audio thread
// among them) only marks, lock-free and without allocating.
class EditGestures
{
public:
    using ParamId = std::uint32_t;

    // The parameters' ids, on the host's thread that sets the controller up, before any gesture; forgets
    // every gesture.
    void setParameters(std::vector<ParamId> parameterIds);

    // `send(id, starting)` calls the host's beginEdit or endEdit; `hostCallable`: it may be called now.
    template<typename Send> void begin(ParamId id, bool hostCallable, Send&& send)
    {
        if (hostCallable)
            sendOwedEnds(send);

        if (start(indexOf(id), hostCallable))
            send(id, true);
    }

    template<typename Send> void end(ParamId id, bool hostCallable, Send&& send)
    {
        if (hostCallable)
            sendOwedEnds(send);

        if (finish(indexOf(id), hostCallable))
            send(id, false);
    }

    // Only where the host may be called.
    template<typename Send> void sendOwedEnds(Send&& send)
    {
        for (int index = 0; index < count; ++index)
            if (takeOwedEnd(index))
                send(ids[static_cast<size_t>(index)], false);
    }

    // The handler was taken back: nothing is owed to it any more.
    void forget() noexcept;

    // A gesture of this parameter is under way that the host never heard begin: its edits must not reach
    // the host as edits either, or it would hear them outside any gesture.
    bool isLeftOut(ParamId id) const noexcept;

private:
    // Whether the host is to hear of the start (or end) now.
    bool start(int index, bool hostCallable) noexcept;
    bool finish(int index, bool hostCallable) noexcept;
    bool takeOwedEnd(int index) noexcept;
    int indexOf(ParamId id) const noexcept;

    std::vector<ParamId> ids;
    std::unique_ptr<std::atomic<std::uint8_t>[]> states;
    int count = 0;
};

} // namespace marlquent::vst3
