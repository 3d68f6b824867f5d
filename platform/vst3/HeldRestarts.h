#pragma once

#include <atomic>
#include <cstdint>

namespace marlquent::vst3
{

// Restart flags the host has not been sent yet, merged in one word that any thread may add to, the audio
// thread included. Each held flag goes out once, whichever thread takes it first: one restart tells the
// host of everything held until then (a restore of the component on one thread and the controller's on
// another, for one). The flag `dirtyFlag` goes out as setDirty, the others in one restartComponent.
class HeldRestarts
{
public:
    explicit HeldRestarts(std::int32_t dirtyFlag) noexcept : dirty(dirtyFlag) {}

    void hold(std::int32_t flags) noexcept { held.fetch_or(flags); }
    bool anyHeld() const noexcept { return held.load() != 0; }
    // The handler was taken back: what was held is for no one.
    void clear() noexcept { held = 0; }

    // `host` has setDirty() and restartComponent(flags); each is called only for a flag held.
    template<typename Host> void send(Host&& host)
    {
        auto flags = held.exchange(0);

        if ((flags & dirty) != 0)
            host.setDirty();

        flags &= ~dirty;

        if (flags != 0)
            host.restartComponent(flags);
    }

private:
    const std::int32_t dirty;
    std::atomic<std::int32_t> held{0};
};

} // namespace marlquent::vst3
