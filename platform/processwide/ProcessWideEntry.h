#pragma once

#include <cstddef>

// The whole interface of libmarlquent-shared, the library in which every plug-in binary of one host process
// finds the same process-wide blocks (platform/ProcessWideBlock.h says what a block is). The soname changes
// only if the library stops keeping an entry point; the version in an entry point's name changes with any
// change of what the call means, and a later library keeps the older entry points beside the newer ones.

namespace marlquent
{
constexpr const char* processWideLibraryName = "libmarlquent-shared.so.1";
constexpr const char* processWideEntryName = "marlquent_process_wide_v1";
} // namespace marlquent

// The block of (key, size, alignment), made and constructed under the library's lock on the first call; null
// for arguments that cannot describe a block (no key, size 0, alignment not a power of two), when memory runs
// out or when construct throws. construct may be null: the block then stays zeroed.
extern "C" void* marlquent_process_wide_v1(const char* key, size_t size, size_t alignment,
                                           void (*construct)(void*));
