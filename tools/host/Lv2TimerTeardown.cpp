/*
 * Stress-tests instance teardown while an LV2 plug-in's timers are running. The binary is loaded
 * once, then several threads each create and destroy instances in rounds. Every instantiate and
 * cleanup call takes the shared lifecycle lock, so only one of them runs at a time. Instances are
 * kept alive for a random time between calls. The check fails only if the binary has no descriptor
 * or if some instantiation returns null.
 */
#include "Lv2TimerTeardown.h"

#include "Lv2Instance.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace marlquent::host
{

Outcome checkLv2RemovalWhileTimersRun(const juce::File& bundle, int threads, int rounds, juce::int64 seed)
{
    Outcome outcome;
    const Lv2Binary plugin(bundle);
    // Without a descriptor nothing can be instantiated, so the loader's failure text becomes the
    // result.
    if (plugin.descriptor == nullptr)
    {
        outcome.failIf(true, plugin.failure);
        return outcome;
    }
    Lv2HostFeatures features;
    const auto path = bundle.getFullPathName() + "/";
    std::atomic<int> refused{0};
    // The shared lifecycle lock serialises instantiate and cleanup calls across threads, while the
    // instances live on unlocked in between.
    const auto underLock = [](auto&& call)
    {
        const std::lock_guard<std::mutex> guard(lv2LifecycleLock());
        return call();
    };
    std::vector<std::thread> hostThreads;
    for (int t = 0; t < threads; ++t)
        hostThreads.emplace_back(
            [&, seed = seed + t]
            {
                juce::Random random(seed);
                for (int round = 0; round < rounds; ++round)
                {
                    auto* instance = underLock(
                        [&] {
                            return plugin.descriptor->instantiate(plugin.descriptor, 48000.0,
                                                                  path.toRawUTF8(), features.list);
                        });
                    if (instance == nullptr)
                    {
                        // A refused instantiation only increases the count and skips that round's
                        // cleanup. The thread goes on to its next round.
                        ++refused;
                        continue;
                    }
                    // nextInt(101) gives a value from 0 to 100, so each instance is kept for 200
                    // to 300 ms.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200 + random.nextInt(101)));
                    underLock([&] { plugin.descriptor->cleanup(instance); });
                }
            });
    for (auto& thread : hostThreads)
        thread.join();
    outcome.failIf(refused > 0, juce::String(refused.load()) + " instances refused");
    return outcome;
}

} // namespace marlquent::host
