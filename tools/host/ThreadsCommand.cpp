#include "ThreadsCommand.h"

#include "CommandIo.h"
#include "LockedHostChecks.h"
#include "Lv2TimerTeardown.h"
#include "Vst3LastInstance.h"
#include "Vst3Stress.h"
#include "Vst3Teardown.h"

namespace marlquent::host
{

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

    const LoadedModule module(bundle, "threads");
    juce::Random random(seed);
    std::printf("the VST3 %s from many threads (seed %lld)\n", bundle.getFullPathName().toRawUTF8(),
                static_cast<long long>(seed));
    printCheckTableHead();
    int failed = 0;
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
    int checks = 5;
    if (lv2Bundle != juce::File())
    {
        ++checks;
        check("LV2 removed on " + juce::String(threads) + " threads while timers tick, " +
                  juce::String(rounds) + " times each",
              [&] { return checkLv2RemovalWhileTimersRun(lv2Bundle, threads, rounds, random.nextInt64()); });
    }

    std::printf("threads: %d of %d checks ok%s\n", checks - failed, checks,
                failed > 0 ? ", see FAIL rows" : "");
    return failed > 0 ? 1 : 0;
}

} // namespace marlquent::host
