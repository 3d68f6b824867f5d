#pragma once

#include <atomic>

namespace marlquent
{

// A counter that a writer raises after it has published data and that the audio thread takes back to 0
// with one exchange before it reads that data. Raising releases and taking acquires, so the data written
// before the raise is what the taker reads. Copies (the per-block settings snapshot) are relaxed.
class ChangeCount
{
public:
    constexpr ChangeCount() noexcept = default;
    ChangeCount(const ChangeCount& other) noexcept : value(other.load()) {}
    ChangeCount& operator=(const ChangeCount& other) noexcept
    {
        value.store(other.load(), std::memory_order_relaxed);
        return *this;
    }

    void raise() noexcept { value.fetch_add(1, std::memory_order_release); }
    int take() noexcept { return value.exchange(0, std::memory_order_acquire); }
    int load() const noexcept { return value.load(std::memory_order_relaxed); }
    int loadAcquire() const noexcept { return value.load(std::memory_order_acquire); }
    void raiseRelaxed() noexcept { value.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<int> value{0};
};

} // namespace marlquent
