#include "platform/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace marlquent
{
namespace
{
std::mutex observerLock;
DiagnosticObserver observer;

std::string formatLine(const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    return text;
}

void notifyObserver(DiagnosticChannel channel, const std::string& line)
{
    const std::lock_guard<std::mutex> guard(observerLock);
    if (observer)
        observer(channel, line);
}

void emit(DiagnosticChannel channel, const std::string& line)
{
    switch (channel)
    {
        case DiagnosticChannel::printed:
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
            break;
        case DiagnosticChannel::logNotice:
            syslog(LOG_NOTICE, "%s", line.c_str());
            break;
        case DiagnosticChannel::logWarning:
            syslog(LOG_WARNING, "%s", line.c_str());
            break;
    }
    notifyObserver(channel, line);
}
} // namespace

#define MARLQUENT_EMIT(channel)                                                                              \
    va_list args;                                                                                            \
    va_start(args, format);                                                                                  \
    const auto line = formatLine(format, args);                                                              \
    va_end(args);                                                                                            \
    emit(channel, line)

void printLine(const char* format, ...) { MARLQUENT_EMIT(DiagnosticChannel::printed); }
void logNotice(const char* format, ...) { MARLQUENT_EMIT(DiagnosticChannel::logNotice); }
void logWarning(const char* format, ...) { MARLQUENT_EMIT(DiagnosticChannel::logWarning); }

#undef MARLQUENT_EMIT

void setDiagnosticObserver(DiagnosticObserver newObserver)
{
    const std::lock_guard<std::mutex> guard(observerLock);
    observer = std::move(newObserver);
}

} // namespace marlquent
