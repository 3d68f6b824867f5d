#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace marlquent
{

// A bounded queue of text lines in fixed-size cells for any number of producers and consumers (Dmitry
// Vyukov's bounded queue). A producer never waits, allocates or locks: when every cell is taken, push fails
// at once. Each cell's sequence number says whether it is free for the producer of a position or filled for
// its consumer.
template<size_t capacity, size_t lineBytes> class LineQueue
{
    static_assert(capacity >= 2 && (capacity & (capacity - 1)) == 0, "capacity must be a power of two");

public:
    LineQueue() noexcept
    {
        for (size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    // Claims a cell, lets fill(char* text, size_t size) write a nul-terminated line into it and publishes
    // it with `tag`. False when the queue is full.
    template<typename Fill> bool push(int tag, Fill&& fill) noexcept
    {
        size_t position = enqueuePosition.load(std::memory_order_relaxed);
        for (;;)
        {
            Cell& cell = cells[position & (capacity - 1)];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<std::ptrdiff_t>(sequence - position);
            if (lead == 0)
            {
                if (enqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                {
                    cell.tag = tag;
                    fill(cell.text, lineBytes);
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (lead < 0)
            {
                return false;
            }
            else
            {
                position = enqueuePosition.load(std::memory_order_relaxed);
            }
        }
    }

    // Takes the oldest published line: read(int tag, const char* text) sees it before its cell is given
    // back. False when nothing is published.
    template<typename Read> bool pop(Read&& read)
    {
        size_t position = dequeuePosition.load(std::memory_order_relaxed);
        for (;;)
        {
            Cell& cell = cells[position & (capacity - 1)];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<std::ptrdiff_t>(sequence - (position + 1));
            if (lead == 0)
            {
                if (dequeuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                {
                    read(cell.tag, static_cast<const char*>(cell.text));
                    cell.sequence.store(position + capacity, std::memory_order_release);
                    return true;
                }
            }
            else if (lead < 0)
            {
                return false;
            }
            else
            {
                position = dequeuePosition.load(std::memory_order_relaxed);
            }
        }
    }

private:
    struct Cell
    {
        std::atomic<size_t> sequence{0};
        int tag = 0;
        char text[lineBytes]{};
    };

    // Producers and consumers touch different ends: keep their positions on separate cache lines.
    alignas(64) std::atomic<size_t> enqueuePosition{0};
    alignas(64) std::atomic<size_t> dequeuePosition{0};
    Cell cells[capacity];
};

} // namespace marlquent
