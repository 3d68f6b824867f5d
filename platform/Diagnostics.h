#pragma once

#include <cstdint>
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

// printf-style; printed lines go to standard output, logged lines to syslog(3). A line from a thread inside
// an AudioThreadScope is formatted into a fixed-size queue that a writer thread writes out, since both
// outputs can block; a full queue drops the line and counts it. Lines from other threads are written at
// once, after every line queued before them.
void printLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Marks the calling thread as one that must never block (the host's audio thread, the system MIDI receive
// thread) for as long as it lives. Scopes nest.
class AudioThreadScope
{
public:
    AudioThreadScope() noexcept;
    ~AudioThreadScope() noexcept;
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;

private:
    bool wasAudioThread;
};

bool isAudioThread() noexcept;

// Starts the thread that writes queued lines; called from a thread that may block (a processor's
// constructor), once is enough. Until it runs, queued lines wait for the next line written at once, for
// flushDiagnostics or for the end of the process, which writes every line still queued.
void startDiagnosticWriter();

// Writes every line queued so far before it returns. Does nothing on an audio thread.
void flushDiagnostics();

// Lines the full queue has dropped since the process started.
uint64_t droppedDiagnosticLines() noexcept;

// Lets tests see every line as it is written, on the thread that writes it. Pass an empty function to stop
// observing.
using DiagnosticObserver = std::function<void(DiagnosticChannel, const std::string&)>;
void setDiagnosticObserver(DiagnosticObserver observer);

} // namespace marlquent
