// Preloaded into the host tool by tests that read what the plug-in writes to the system log: every line a
// binary of the process sends to syslog comes out on standard error instead, marked "syslog: ". A test
// machine may have no syslog daemon, and a test must not read the machine's log.

#include <cstdarg>
#include <cstdio>

namespace
{
void writeLine(const char* format, va_list args)
{
    std::fputs("syslog: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
} // namespace

#define PRELOAD_EXPORT extern "C" __attribute__((visibility("default")))

PRELOAD_EXPORT void vsyslog(int, const char* format, va_list args) { writeLine(format, args); }

PRELOAD_EXPORT void syslog(int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeLine(format, args);
    va_end(args);
}

// What calls compiled with _FORTIFY_SOURCE become.
PRELOAD_EXPORT void __vsyslog_chk(int, int, const char* format, va_list args) { writeLine(format, args); }

PRELOAD_EXPORT void __syslog_chk(int, int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeLine(format, args);
    va_end(args);
}
