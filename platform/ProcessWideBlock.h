#pragma once

#include <cstddef>

namespace marlquent
{

// A block of `size` bytes shared by every copy of the plug-in's code in this process (each LV2 form, the
// VST3, ...), found by `key`: the first caller's `construct` builds it in place (in zeroed memory aligned to
// `alignment`, a power of two), every later caller with the same key, size and alignment gets the same
// block. A different size or alignment under the same key is another layout and gets a block of its own.
// Never destroyed, not even when every plug-in binary is unloaded.
//
// What the block holds is used by binaries that may outlive the one that built it, and by other builds of
// the plug-in that use the same key: name the layout and its version in the key ("marlquent.thing.v1") and
// bump the version with every change of layout; keep no pointer into any one binary's code or data in the
// block (no virtual functions, no std::function). `construct` runs under a process-wide lock: it must not
// call processWideBlock. A null `construct` leaves the block zeroed.
//
// Returns nullptr when the meeting place cannot be reached (the library missing beside this binary, even
// while another binary's copy is loaded, or another build's library without this interface), and when
// `construct` throws; callers then keep their own private storage. May load a library and takes a lock: call
// it while preparing and keep the pointer, never on the audio thread.
void* processWideBlock(const char* key, size_t size, size_t alignment, void (*construct)(void*));

} // namespace marlquent
