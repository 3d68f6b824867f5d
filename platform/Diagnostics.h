#pragma once

#include <functional>
#include <string>

namespace marlquent
{

// Where a diagnostic line went: printed to standard output or written to the system log.
enum class DiagnosticChannel
{
    printed,
    logNotice,
    logWarning
};

// printf-style; printed lines go to standard output, logged lines to syslog(3).
void printLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Lets tests see every line as it is emitted. Pass an empty function to stop observing.
using DiagnosticObserver = std::function<void(DiagnosticChannel, const std::string&)>;
void setDiagnosticObserver(DiagnosticObserver observer);

} // namespace marlquent
