/*
 * Parses the threads command, loads the VST3 module once and runs a fixed list of multi-threaded
 * checks against it, printing each check as a table row. When an LV2 bundle is also given, it adds
 * one timer-teardown check and the LV2 instance checks. Every check goes through the same lambda,
 * which times the run, prints the row and counts failures. The exit code is 1 if any check fails.
 */
#include "ThreadsCommand.h"

#include "CommandIo.h"
#include "LockedHostChecks.h"
#include "Lv2InstanceChecks.h"
#include "Lv2TimerTeardown.h"
#include "Vst3LastInstance.h"
#include "Vst3Stress.h"
#include "Vst3Teardown.h"

namespace marlquent::host
{

namespace
{
#if defined(__SANITIZE_THREAD__)
// This count must match the check() calls below, including the timer-teardown check. The exit
// check is compiled out under ThreadSanitizer, which lowers the total by one.
constexpr int lv2Checks = 6;
#else
constexpr int lv2Checks = 7;
#endif

// Instances of the LV2 that share the process's MIDI system, the plug-in's message thread and the cloud
// preset folder, made, restored and removed on the host's threads (tools/host/Lv2InstanceChecks.h).
template<typename Check>
void runLv2InstanceChecks(const juce::File& bundle, int threads, int rounds, Check& check)
{
    // Rounds are scaled down to at least 2: 10 rounds gives 2, and 50 gives 10.
    const int linkedRounds = std::max(2, rounds / 5);
    check("LV2 with MIDI links removed in a row, " + juce::String(linkedRounds) + " times",
          [&] { return checkMidiLinkedRemoval(bundle, linkedRounds); });
    check("LV2 restored on " + juce::String(threads) + " threads while MIDI sources change",
          [&] { return checkRestoresWhileMidiSourcesChange(bundle, threads, rounds); });
    check("LV2 removed right after a program change, " + juce::String(rounds * 2) + " times",
          [&] { return checkRemovalAfterProgramChange(bundle, rounds * 2); });
    // Rounds are scaled down to at least 4, so the default of 10 rounds also gives 4.
    const int builtRounds = std::max(4, rounds / 5);
    check("LV2 made on " + juce::String(threads) + " threads while the cloud folder changes",
          [&] { return checkBuiltWhileCloudFolderChanges(bundle, threads, builtRounds); });
    check("LV2 added and removed alone, 10 times: each sees the cloud folder",
          [&] { return checkCloudFolderSeenAfterCycles(bundle, 10); });
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer reports every static of JUCE's that a thread still uses while the exit destroys it.
    const int exits = std::max(5, rounds / 5);
    check("LV2 host exiting with audio running, " + juce::String(exits) + " times",
          [&] { return checkExitWithAudioRunning(bundle, exits); });
#endif
}
} // namespace

int runThreadsCommand(const juce::StringArray& args)
{
    const juce::String usage =
        "usage: marlquent-host threads <bundle.vst3> [--lv2 <bundle.lv2>] [--seconds S] "
        "[--threads N] [--rounds R] [--seed N]";
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(args[1]);
    if (args.size() < 2 || !bundle.hasFileExtension(".vst3"))
        failCommand("threads", usage);
    double seconds = 5.0;
    int threads = 4, rounds = 10;
    juce::int64 seed = juce::Time::currentTimeMillis();
    juce::File lv2Bundle;
    // Options are read as name/value pairs starting after the bundle argument, so an option
    // without a value stops the command.
    for (int i = 2; i < args.size(); i += 2)
    {
        if (i + 1 >= args.size())
            failCommand("threads", args[i] + " needs a value");
        const auto value = args[i + 1];
        if (args[i] == "--seconds")
            seconds = value.getDoubleValue();
        else if (args[i] == "--threads")
            threads = std::max(1, value.getIntValue());
        else if (args[i] == "--rounds")
            rounds = std::max(1, value.getIntValue());
        else if (args[i] == "--seed")
            seed = value.getLargeIntValue();
        else if (args[i] == "--lv2")
            lv2Bundle = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else
            failCommand("threads", "unknown option " + args[i] + "\n" + usage);
    }

    // The module is loaded once and shared by all VST3 checks below.
    const LoadedModule module(bundle, "threads");
    juce::Random random(seed);
    std::printf("the VST3 %s from many threads (seed %lld)\n", bundle.getFullPathName().toRawUTF8(),
                static_cast<long long>(seed));
    printCheckTableHead();
    int failed = 0;
    // Checks run one at a time in the order written. A failed check only increases the count, and
    // the next check still runs.
    const auto check = [&failed](const juce::String& name, const std::function<Outcome()>& run)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto outcome = run();
        printCheckRow(name, outcome, (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        failed += outcome.passed ? 0 : 1;
    };

    check("host holding its lock across its calls",
          [&] { return checkHostHoldingItsLock(module, LockingVst3Host::RunLoop::none); });
    check("the same host, with a run loop on its handler",
          [&] { return checkHostHoldingItsLock(module, LockingVst3Host::RunLoop::onHandler); });
    check("removed 0-2 ms after a change, " + juce::String(rounds) + " times each",
          [&] { return checkRemovalRightAfterChanges(module, rounds, random); });
    check("the last instance replaced on another thread, " + juce::String(rounds * 50) +
              " times each on 4 threads",
          [&] { return checkLastInstanceReplacedOnAnotherThread(module, rounds * 50); });
    check(juce::String(threads) + " threads at once for " + juce::String(seconds) + " s",
          [&] { return stressFromThreads(module, threads, seconds, random.nextInt64()); });
    // Five VST3 checks always run. The LV2 checks are added only when --lv2 sets a bundle.
    int checks = 5;
    // A default-constructed juce::File means --lv2 was not given.
    if (lv2Bundle != juce::File())
    {
        checks += lv2Checks;
        check("LV2 removed on " + juce::String(threads) + " threads while timers tick, " +
                  juce::String(rounds) + " times each",
              [&] { return checkLv2RemovalWhileTimersRun(lv2Bundle, threads, rounds, random.nextInt64()); });
        runLv2InstanceChecks(lv2Bundle, threads, rounds, check);
    }

    std::printf("threads: %d of %d checks ok%s\n", checks - failed, checks,
                failed > 0 ? ", see FAIL rows" : "");
    return failed > 0 ? 1 : 0;
}

} // namespace marlquent::host
