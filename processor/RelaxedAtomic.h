#pragma once

#include <atomic>

namespace marlquent
{

// A field that one thread writes and another reads without a lock. Every access is a whole-word relaxed
// atomic one, so call sites read like plain fields while staying free of data races. Copying takes a
// relaxed snapshot, which is what the per-block copies of the settings want.
template<typename T> class RelaxedAtomic
{
public:
    constexpr RelaxedAtomic() noexcept : value(T{}) {}
    constexpr RelaxedAtomic(T initial) noexcept : value(initial) {}
    RelaxedAtomic(const RelaxedAtomic& other) noexcept : value(other.load()) {}

    RelaxedAtomic& operator=(const RelaxedAtomic& other) noexcept
    {
        store(other.load());
        return *this;
    }
    RelaxedAtomic& operator=(T newValue) noexcept
    {
        store(newValue);
        return *this;
    }

    T load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(T newValue) noexcept { value.store(newValue, std::memory_order_relaxed); }
    T exchange(T newValue) noexcept { return value.exchange(newValue, std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }

    T operator++() noexcept { return value.fetch_add(1, std::memory_order_relaxed) + 1; }
    T operator--() noexcept { return value.fetch_sub(1, std::memory_order_relaxed) - 1; }
    T operator++(int) noexcept { return value.fetch_add(1, std::memory_order_relaxed); }
    T operator--(int) noexcept { return value.fetch_sub(1, std::memory_order_relaxed); }
    T operator+=(T delta) noexcept { return value.fetch_add(delta, std::memory_order_relaxed) + delta; }
    T operator-=(T delta) noexcept { return value.fetch_sub(delta, std::memory_order_relaxed) - delta; }

private:
    std::atomic<T> value;
};

} // namespace marlquent
