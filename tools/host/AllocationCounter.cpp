#include "AllocationCounter.h"

#include <cstddef>

// The tool's own malloc family, in front of glibc's: a plug-in loaded later binds its calls to these, so the
// allocations it makes on a counting thread are counted too. Memory still comes from glibc, so glibc's free
// (not replaced) releases it.
extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* pointer, size_t size);
}

namespace
{
thread_local bool countingThread = false;
thread_local int64_t allocationsOnThread = 0;

inline void noteAllocation()
{
    if (countingThread)
        ++allocationsOnThread;
}
} // namespace

extern "C"
{
    void* malloc(size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, size_t size)
    {
        noteAllocation();
        return __libc_realloc(pointer, size);
    }
}

namespace marlquent::host
{

CountAllocationsOnThisThread::CountAllocationsOnThisThread() : before(allocationsOnThread)
{
    countingThread = true;
}

CountAllocationsOnThisThread::~CountAllocationsOnThisThread() { countingThread = false; }

int64_t CountAllocationsOnThisThread::count() const { return allocationsOnThread - before; }

} // namespace marlquent::host
