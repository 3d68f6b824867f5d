// Another build's libmarlquent-shared.so.1: the same soname, but only an entry point of another interface
// version. A plug-in binary must refuse it rather than call what it does not know.

#include <cstddef>

extern "C" __attribute__((visibility("default"))) void* marlquent_process_wide_v2(const char*, size_t, size_t,
                                                                                  void (*)(void*), int)
{
    return nullptr;
}
