// libmarlquent-shared.so.1: a table of blocks, one table per host process. Every bundle carries a copy of
// this library; the plug-in binaries find the copy the dynamic loader mapped first by its soname
// (platform/ProcessWideBlock.cpp), so all of them reach this one table. The library is linked with
// -z nodelete: the table and its blocks live until the process ends, whichever plug-ins are unloaded.

#include "platform/processwide/ProcessWideEntry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace
{
struct Block
{
    const Block* next = nullptr;
    // A copy: the caller's text lies in a plug-in binary that may be unloaded before this block goes.
    std::string key;
    size_t size = 0;
    size_t alignment = 0;
    void* memory = nullptr;
};

// Nothing here is ever destroyed, not even at exit, when plug-in code (static destructors, threads still
// ending) may still use a block. std::mutex is trivially destructible.
std::mutex tableLock;
const Block* firstBlock = nullptr;

bool isPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

const Block* findBlock(const char* key, size_t size, size_t alignment)
{
    for (auto* block = firstBlock; block != nullptr; block = block->next)
        if (block->size == size && block->alignment == alignment && block->key == key)
            return block;
    return nullptr;
}

struct AlignedFree
{
    size_t alignment;
    void operator()(void* memory) const { ::operator delete(memory, std::align_val_t(alignment)); }
};

std::unique_ptr<void, AlignedFree> zeroedMemory(size_t size, size_t alignment)
{
    std::unique_ptr<void, AlignedFree> memory(::operator new(size, std::align_val_t(alignment), std::nothrow),
                                              AlignedFree{alignment});
    if (memory != nullptr)
        std::memset(memory.get(), 0, size);
    return memory;
}

void* newBlock(const char* key, size_t size, size_t alignment, void (*construct)(void*))
{
    auto block = std::make_unique<Block>();
    block->key = key;
    block->size = size;
    block->alignment = alignment;
    auto memory = zeroedMemory(size, alignment);
    if (memory == nullptr)
        return nullptr;
    if (construct != nullptr)
        construct(memory.get());
    block->memory = memory.release();
    block->next = firstBlock;
    firstBlock = block.release();
    return firstBlock->memory;
}
} // namespace

extern "C" __attribute__((visibility("default"))) void*
marlquent_process_wide_v1(const char* key, size_t size, size_t alignment, void (*construct)(void*))
{
    if (key == nullptr || size == 0 || !isPowerOfTwo(alignment))
        return nullptr;
    // Held while constructing, so that two plug-ins asking at the same moment still get one block, and only
    // once it is built.
    const std::lock_guard<std::mutex> guard(tableLock);
    if (const auto* block = findBlock(key, size, alignment))
        return block->memory;
    try
    {
        return newBlock(key, size, alignment, construct);
    }
    catch (...)
    {
        // No exception crosses into a caller that may have been built with another compiler; the caller
        // falls back to storage of its own.
        return nullptr;
    }
}
