#include "platform/ProcessWideBlock.h"

#include "platform/Diagnostics.h"
#include "platform/processwide/ProcessWideEntry.h"

#include <dlfcn.h>
#include <string>
#include <unistd.h>

// Hosts load each plug-in binary with its own local symbols, so statics are per binary; the binaries of one
// process meet only in libmarlquent-shared, whose copy lies beside each of them. It is loaded at run time,
// not linked: a binary whose copy is missing still loads and keeps storage of its own.

namespace marlquent
{
namespace
{
using EntryPoint = decltype(&marlquent_process_wide_v1);

// The folder of the binary this code is part of, with a trailing slash; empty when unknown.
std::string folderOfThisBinary()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&folderOfThisBinary), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char* lastLoaderError()
{
    const char* error = dlerror();
    return error != nullptr ? error : "not found";
}

// Only a binary with its own copy beside it joins the others, in the copy that was mapped first: one that
// took another bundle's copy when it lacks its own would meet the other forms or not depending on which
// of them the host happened to create first.
void* openSharedLibrary()
{
    // glibc matches a loaded library by its soname too, whichever bundle's copy was loaded and how.
    auto* mapped = dlopen(processWideLibraryName, RTLD_NOW | RTLD_NOLOAD);
    const auto folder = folderOfThisBinary();
    // A bare name would make dlopen search the system's library path.
    if (folder.empty())
    {
        logNotice("Marlquent %s not loaded: the plug-in's own folder is unknown", processWideLibraryName);
        return nullptr;
    }
    const auto ownCopy = folder + processWideLibraryName;
    if (access(ownCopy.c_str(), F_OK) != 0)
    {
        logNotice(
            "Marlquent %s is missing: the plug-in's instances beside it share side-chain slots only among "
            "themselves, with no other Marlquent form or format in this host",
            ownCopy.c_str());
        return nullptr;
    }
    if (mapped != nullptr)
        return mapped;
    if (dlopen(ownCopy.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) == nullptr)
    {
        logNotice("Marlquent %s not loaded: %s", ownCopy.c_str(), lastLoaderError());
        return nullptr;
    }
    // Another bundle loading at the same moment may have mapped its own copy as well: by the soname every
    // binary reaches the copy that was mapped first.
    auto* first = dlopen(processWideLibraryName, RTLD_NOW | RTLD_NOLOAD);
    if (first == nullptr)
        logNotice("Marlquent %s has another soname than its name", ownCopy.c_str());
    return first;
}

EntryPoint findEntryPoint()
{
    auto* library = openSharedLibrary();
    if (library == nullptr)
        return nullptr;
    auto* entry = reinterpret_cast<EntryPoint>(dlsym(library, processWideEntryName));
    // Another build's library, made before this interface or after it was dropped.
    if (entry == nullptr)
        logNotice("Marlquent %s has no %s: %s", processWideLibraryName, processWideEntryName,
                  lastLoaderError());
    return entry;
}
} // namespace

void* processWideBlock(const char* key, size_t size, size_t alignment, void (*construct)(void*))
{
    // Resolved once per binary: later calls neither load nor log.
    static const EntryPoint entry = findEntryPoint();
    return entry != nullptr ? entry(key, size, alignment, construct) : nullptr;
}

} // namespace marlquent
