/*
 * Tests the routing of diagnostic lines from `printLine`, `logNotice` and `logWarning` to the
 * observer set with `setDiagnosticObserver`. A line from an ordinary thread reaches the observer
 * on the calling thread before the call returns. A line from a thread inside an `AudioThreadScope`
 * is queued and later written in order by the thread that `startDiagnosticWriter` starts, or by
 * `flushDiagnostics`. When the queue is full, lines are dropped and counted, and a summary line
 * reports the count. `LineRecorder` stands in for the observer: it records each line with the
 * thread that wrote it, and `hold`/`release` can stall that thread inside the observer.
 */
#include "platform/Diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace marlquent;

namespace
{
// One observer call as `LineRecorder` saw it: `writer` and `writtenOnAnAudioThread` let the tests
// tell which thread delivered the line and whether that thread was marked as an audio thread.
struct WrittenLine
{
    DiagnosticChannel channel;
    std::string text;
    std::thread::id writer;
    bool writtenOnAnAudioThread;
};

// Records every line with the thread that writes it; can hold that thread inside the observer.
class LineRecorder
{
public:
    LineRecorder()
    {
        // The observer appends and notifies under `lock`, then blocks while `holding` is set. The
        // condition-variable wait gives up the lock while it blocks, so `lines`, `waitForLines`
        // and `release` still run while the writer is held here.
        setDiagnosticObserver(
            [this](DiagnosticChannel channel, const std::string& text)
            {
                std::unique_lock<std::mutex> guard(lock);
                written.push_back({channel, text, std::this_thread::get_id(), isAudioThread()});
                // Wakes `waitForLines` and any other held observer call; one variable serves both
                // the "a line was added" and the "holding was cleared" conditions.
                changed.notify_all();
                changed.wait(guard, [this] { return !holding; });
            });
    }
    // The order matters: release first so a held writer can leave the observer, flush so no queued
    // line arrives later, and only then clear the observer, because the lambda captures `this`,
    // which stops existing after this destructor.
    ~LineRecorder()
    {
        release();
        flushDiagnostics();
        setDiagnosticObserver({});
    }

    std::vector<WrittenLine> lines()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return written;
    }

    // Waits (bounded) until `count` lines have been written, without writing any itself.
    bool waitForLines(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        // Returns false if fewer than `count` lines arrive within ten seconds, so a stuck writer
        // fails the test instead of hanging it.
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return written.size() >= count; });
    }

    void hold()
    {
        const std::lock_guard<std::mutex> guard(lock);
        holding = true;
    }
    void release()
    {
        const std::lock_guard<std::mutex> guard(lock);
        holding = false;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<WrittenLine> written;
    bool holding = false;
};

struct ExpectedLine
{
    DiagnosticChannel channel;
    std::string text;
};

// Three lines per round, one on each channel, each naming its round.
std::vector<ExpectedLine> emitRounds(int first, int rounds, const char* who = "line")
{
    // The expected text is built separately from the format strings; `printLine` text keeps its
    // own newline while log lines have none. For round 0 of "line", the result is three entries
    // ending in " 0 printed\n", " 0 notice" and " 0 warning".
    std::vector<ExpectedLine> expected;
    for (int i = first; i < first + rounds; ++i)
    {
        printLine("Marlquent %s %d printed\n", who, i);
        logNotice("Marlquent %s %d notice", who, i);
        logWarning("Marlquent %s %d warning", who, i);
        const auto stem = "Marlquent " + std::string(who) + " " + std::to_string(i);
        expected.push_back({DiagnosticChannel::printed, stem + " printed\n"});
        expected.push_back({DiagnosticChannel::logNotice, stem + " notice"});
        expected.push_back({DiagnosticChannel::logWarning, stem + " warning"});
    }
    return expected;
}

// `ASSERT_EQ` here returns only from this helper, so a size mismatch skips the per-line checks;
// each failure is tagged with its index.
void expectSameLines(const std::vector<WrittenLine>& written, const std::vector<ExpectedLine>& expected)
{
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(written[i].channel, expected[i].channel) << i;
        EXPECT_EQ(written[i].text, expected[i].text) << i;
    }
}
} // namespace

TEST(Diagnostics, LinesFromOtherThreadsAreWrittenAtOnce)
{
    LineRecorder recorder;
    const auto expected = emitRounds(0, 2);
    // With no writer involved, the six lines are already recorded when the emitting calls return.
    const auto written = recorder.lines(); // no flush: already there
    expectSameLines(written, expected);
    for (const auto& line : written)
        EXPECT_EQ(line.writer, std::this_thread::get_id());
}

TEST(Diagnostics, AudioThreadLinesAreWrittenByTheWriterThreadInTheirOrder)
{
    // Starting the writer is expected to be harmless when an earlier test in this process has
    // already started it.
    startDiagnosticWriter();
    LineRecorder recorder;
    std::vector<ExpectedLine> expected;
    {
        const AudioThreadScope audioThread;
        expected = emitRounds(0, 40);
        // Checked while still inside the scope: no line may have been delivered synchronously on
        // the audio thread.
        for (const auto& line : recorder.lines())
            EXPECT_NE(line.writer, std::this_thread::get_id())
                << "written from the audio thread: " << line.text;
    }
    // The writer delivers asynchronously, so all 120 lines are awaited before they are compared.
    ASSERT_TRUE(recorder.waitForLines(expected.size()));
    const auto written = recorder.lines();
    expectSameLines(written, expected);
    for (const auto& line : written)
    {
        EXPECT_NE(line.writer, std::this_thread::get_id()) << line.text;
        // The writer thread itself must not be marked as an audio thread.
        EXPECT_FALSE(line.writtenOnAnAudioThread) << line.text;
    }
}

TEST(Diagnostics, ALineWrittenAtOnceComesAfterTheLinesQueuedBeforeIt)
{
    // Without the writer thread the queued lines wait; the next line of a thread that may block takes them
    // along first.
    LineRecorder recorder;
    std::vector<ExpectedLine> expected;
    {
        const AudioThreadScope audioThread;
        expected = emitRounds(0, 3, "queued");
        // An inner scope that ends before the outer one must still leave the thread unmarked once
        // both scopes have closed, as the check below shows.
        const AudioThreadScope nested;
    }
    EXPECT_FALSE(isAudioThread());
    const auto direct = emitRounds(0, 1, "direct");
    expected.insert(expected.end(), direct.begin(), direct.end());
    // Waits without asserting; the comparison that follows is what fails if queued lines are
    // missing or out of order.
    recorder.waitForLines(expected.size());
    expectSameLines(recorder.lines(), expected);
}

TEST(Diagnostics, AFullQueueDropsAndCountsLinesWithoutWaiting)
{
    startDiagnosticWriter();
    LineRecorder recorder;
    recorder.hold(); // the writer stops inside the first line it writes
    const auto droppedBefore = droppedDiagnosticLines();
    constexpr int rounds = 200; // 600 lines, more than the queue holds

    // The audio-thread producer runs on its own thread, so the test thread can bound how long the
    // emitting calls take.
    auto producer = std::async(std::launch::async,
                               []
                               {
                                   const AudioThreadScope audioThread;
                                   emitRounds(0, rounds);
                               });
    // Being ready within ten seconds shows that the audio thread dropped lines rather than waiting
    // for the held writer.
    ASSERT_EQ(producer.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the audio thread waited for the writer";
    const auto dropped = droppedDiagnosticLines() - droppedBefore;
    EXPECT_GT(dropped, 0u);

    recorder.release();
    flushDiagnostics();
    const auto written = recorder.lines();
    ASSERT_FALSE(written.empty());
    // The summary line arrives last, after the lines that were kept, and carries the exact drop
    // count.
    EXPECT_EQ(written.back().text,
              "Marlquent : " + std::to_string(dropped) + " diagnostic lines dropped, the queue was full\n");
    // Every one of the 600 lines is either recorded or counted. For example, 100 drops would leave
    // 501 recorded lines: 500 kept lines plus the summary.
    EXPECT_EQ(written.size() - 1 + dropped, static_cast<size_t>(3 * rounds));
}

TEST(Diagnostics, LinesStillQueuedAtExitAreWritten)
{
    // The threadsafe style runs the death-test body in a newly started process, so the writer
    // thread started there is the only one.
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, without this one's threads
    // The child process exits with 200 lines queued from an audio thread; the pattern requires
    // both the first and the last of them to appear in its stderr.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO); // what is printed becomes visible to the check
            startDiagnosticWriter();
            const AudioThreadScope audioThread;
            for (int i = 0; i < 200; ++i)
                printLine("Marlquent line %d before exit\n", i);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "Marlquent line 0 before exit\n(.|\n)*Marlquent line 199 before exit");
}

// Several audio threads (plug-in instances on a host's worker threads) and a flushing thread at once.
TEST(DiagnosticsThreadSafety, ConcurrentAudioThreadsKeepEachThreadsOrder)
{
    // Three audio threads emit at the same time as a fourth thread that calls `flushDiagnostics`
    // repeatedly, so queued lines may be written either by the writer or by a flush.
    startDiagnosticWriter();
    LineRecorder recorder;
    const auto droppedBefore = droppedDiagnosticLines();
    constexpr int producers = 3;
    constexpr int rounds = 20; // 60 lines per thread: the queue never fills
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back(
            [p]
            {
                const AudioThreadScope audioThread;
                const auto who = "thread" + std::to_string(p);
                for (int i = 0; i < rounds; ++i)
                {
                    emitRounds(i, 1, who.c_str());
                    std::this_thread::yield();
                }
            });
    std::thread flusher(
        []
        {
            for (int i = 0; i < 20; ++i)
                flushDiagnostics();
        });
    for (auto& thread : threads)
        thread.join();
    flusher.join();
    flushDiagnostics();

    const auto written = recorder.lines();
    // All 180 lines arrive: 3 threads × 20 rounds × 3 channels.
    ASSERT_EQ(written.size(), static_cast<size_t>(producers * rounds * 3));
    for (int p = 0; p < producers; ++p)
    {
        // The trailing space keeps each thread's prefix from matching a thread whose number starts
        // with the same digits.
        const auto who = "Marlquent thread" + std::to_string(p) + " ";
        std::vector<std::string> ofThisThread;
        for (const auto& line : written)
            if (line.text.rfind(who, 0) == 0)
                ofThisThread.push_back(line.text);
        ASSERT_EQ(ofThisThread.size(), static_cast<size_t>(rounds * 3));
        for (int i = 0; i < rounds; ++i)
            EXPECT_EQ(ofThisThread[static_cast<size_t>(3 * i)], who + std::to_string(i) + " printed\n");
    }
    // Sixty lines per thread never fill the queue, so no line may have been dropped.
    EXPECT_EQ(droppedDiagnosticLines(), droppedBefore);
}
