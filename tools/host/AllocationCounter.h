#pragma once

#include <cstdint>

namespace marlquent::host
{

// Counts the heap allocations (malloc, calloc, realloc: operator new and JUCE's heap blocks end in them) that
// the calling thread makes, in this tool and in every plug-in it has loaded, while a scope is open.
class CountAllocationsOnThisThread
{
public:
    CountAllocationsOnThisThread();
    ~CountAllocationsOnThisThread();
    CountAllocationsOnThisThread(const CountAllocationsOnThisThread&) = delete;
    CountAllocationsOnThisThread& operator=(const CountAllocationsOnThisThread&) = delete;

    int64_t count() const;

private:
    int64_t before;
};

} // namespace marlquent::host
