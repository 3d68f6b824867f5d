#include "platform/Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace marlquent
{
namespace
{
// Some lines come from the audio thread (host MIDI, odd blocks): a line is formatted on the stack, and the
// lock and the string copy are only paid while a test observes.
std::atomic<bool> observed{false};
std::mutex observerLock;
DiagnosticObserver observer;

void notifyObserver(DiagnosticChannel channel, const char* line)
{
    if (!observed.load(std::memory_order_acquire))
        return;
    const std::lock_guard<std::mutex> guard(observerLock);
    if (observer)
        observer(channel, line);
}

void emit(DiagnosticChannel channel, const char* format, va_list args)
{
    char line[1024];
    std::vsnprintf(line, sizeof(line), format, args);
    switch (channel)
    {
        case DiagnosticChannel::printed:
            std::fputs(line, stdout);
            std::fflush(stdout);
            break;
        case DiagnosticChannel::logNotice:
            syslog(LOG_NOTICE, "%s", line);
            break;
        case DiagnosticChannel::logWarning:
            syslog(LOG_WARNING, "%s", line);
            break;
    }
    notifyObserver(channel, line);
}
} // namespace

void printLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit(DiagnosticChannel::printed, format, args);
    va_end(args);
}

void logNotice(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit(DiagnosticChannel::logNotice, format, args);
    va_end(args);
}

void logWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit(DiagnosticChannel::logWarning, format, args);
    va_end(args);
}

void setDiagnosticObserver(DiagnosticObserver newObserver)
{
    const std::lock_guard<std::mutex> guard(observerLock);
    observer = std::move(newObserver);
    observed.store(static_cast<bool>(observer), std::memory_order_release);
}

} // namespace marlquent
