/*
 * Writes through raw POSIX calls so that each step's failure is seen: a retrying write loop,
 * fsync, close, then a rename within the target's own folder.
 */
#include "platform/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace marlquent
{
namespace
{
bool writeAll(int fd, const char* bytes, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write(fd, bytes, size);
        // A write cut short by a signal is retried; any other negative result, or zero, ends in
        // failure.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}
} // namespace

bool replaceFileContent(const juce::File& target, const void* data, size_t size)
{
    // The temporary name does not end in ".json", so no preset scan or folder watcher ever lists it.
    const auto temporary = target.getParentDirectory().getChildFile(
        ".marlquent-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()) + ".partial");
    const auto temporaryPath = temporary.getFullPathName();

    // O_EXCL refuses a name that already exists, so a clash of random names fails rather than
    // overwriting a file.
    const int fd = ::open(temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;

    const bool written = writeAll(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
    // close can report a write error that surfaced late, so its result counts too.
    const bool closed = ::close(fd) == 0;
    if (written && closed &&
        std::rename(temporaryPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    ::unlink(temporaryPath.toRawUTF8());
    return false;
}

} // namespace marlquent
