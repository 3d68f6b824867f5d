#include "platform/Diagnostics.h"

#include "platform/LineQueue.h"
#include "platform/Wakeup.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace marlquent
{
namespace
{
constexpr size_t lineBytes = 1024;
// Dense host MIDI (a clock stream) brings two lines per message; the writer empties the queue within
// moments, so this rides out an output that stalls for a while.
constexpr size_t queuedLines = 256;

thread_local bool onAudioThread = false;

// The lock and the string copy are only paid while a test observes.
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

void writeLine(DiagnosticChannel channel, const char* line)
{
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

// The queue of lines from audio threads and the thread that writes them out. It is built when the code is
// loaded, before any audio thread can run, and ended with the process (or the unloaded plug-in): the
// writer thread is joined and every line still queued is written.
class QueuedLineWriter
{
public:
    QueuedLineWriter() = default;
    QueuedLineWriter(const QueuedLineWriter&) = delete;
    QueuedLineWriter& operator=(const QueuedLineWriter&) = delete;
    ~QueuedLineWriter() { stop(); }

    // Never blocks: formats into a free cell, or counts the line as dropped when there is none.
    void queue(DiagnosticChannel channel, const char* format, va_list args) noexcept
    {
        if (stopped.load(std::memory_order_acquire))
        {
            // Only while the process ends, when nothing is left to write the queue out.
            char line[lineBytes];
            std::vsnprintf(line, sizeof(line), format, args);
            writeLine(channel, line);
            return;
        }
        const bool queued = lines.push(static_cast<int>(channel), [format, &args](char* text, size_t size)
                                       { std::vsnprintf(text, size, format, args); });
        if (!queued)
        {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        wakeup.signal();
    }

    // Lines queued before this one come out first, so every thread's lines keep their order.
    void writeNow(DiagnosticChannel channel, const char* line)
    {
        const std::lock_guard<std::mutex> writing(writeLock);
        writeQueuedLines();
        writeLine(channel, line);
    }

    void flush()
    {
        const std::lock_guard<std::mutex> writing(writeLock);
        writeQueuedLines();
    }

    void start()
    {
        const std::lock_guard<std::mutex> starting(startLock);
        if (thread != nullptr || stopping.load(std::memory_order_relaxed))
            return;
        thread = std::make_unique<std::thread>([this] { run(); });
        startedInProcess = getpid();
    }

    uint64_t droppedLines() const noexcept { return dropped.load(std::memory_order_relaxed); }

private:
    void run()
    {
        for (;;)
        {
            wakeup.wait();
            flush();
            if (stopping.load(std::memory_order_acquire))
                return;
        }
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> starting(startLock);
            stopping.store(true, std::memory_order_release);
        }
        wakeup.signal();
        if (thread != nullptr)
        {
            if (startedInProcess == getpid())
                thread->join();
            else
                thread.release(); // a forked child has no such thread to join: its record is left as it is
        }
        stopped.store(true, std::memory_order_release);
        flush();
    }

    // Under writeLock.
    void writeQueuedLines()
    {
        while (lines.pop([](int channel, const char* text)
                         { writeLine(static_cast<DiagnosticChannel>(channel), text); }))
        {
        }
        const uint64_t droppedNow = dropped.load(std::memory_order_relaxed);
        if (droppedNow == droppedReported)
            return;
        char line[128];
        std::snprintf(line, sizeof(line), "Marlquent : %llu diagnostic lines dropped, the queue was full\n",
                      static_cast<unsigned long long>(droppedNow - droppedReported));
        droppedReported = droppedNow;
        writeLine(DiagnosticChannel::printed, line);
    }

    LineQueue<queuedLines, lineBytes> lines;
    Wakeup wakeup;
    std::atomic<uint64_t> dropped{0};
    uint64_t droppedReported = 0;
    std::mutex writeLock; // the writer thread, flushes and lines written at once; never an audio thread
    std::mutex startLock;
    std::unique_ptr<std::thread> thread;
    pid_t startedInProcess = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> stopped{false};
};

// Declared after the observer, so that it is ended (and writes its last lines) while the observer still
// exists.
QueuedLineWriter writer;

void emit(DiagnosticChannel channel, const char* format, va_list args)
{
    if (onAudioThread)
    {
        writer.queue(channel, format, args);
        return;
    }
    char line[lineBytes];
    std::vsnprintf(line, sizeof(line), format, args);
    writer.writeNow(channel, line);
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

AudioThreadScope::AudioThreadScope() noexcept : wasAudioThread(onAudioThread) { onAudioThread = true; }

AudioThreadScope::~AudioThreadScope() noexcept { onAudioThread = wasAudioThread; }

bool isAudioThread() noexcept { return onAudioThread; }

void startDiagnosticWriter() { writer.start(); }

void flushDiagnostics()
{
    if (!onAudioThread)
        writer.flush();
}

uint64_t droppedDiagnosticLines() noexcept { return writer.droppedLines(); }

void setDiagnosticObserver(DiagnosticObserver newObserver)
{
    const std::lock_guard<std::mutex> guard(observerLock);
    observer = std::move(newObserver);
    observed.store(static_cast<bool>(observer), std::memory_order_release);
}

} // namespace marlquent
