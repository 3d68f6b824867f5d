#include "Lv2TimerTeardown.h"

#include "Lv2Manifest.h"
#include "UridMap.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace marlquent::host
{
namespace
{
// What JUCE's LV2 wrapper needs to instantiate: the URID map, bounded block lengths and the longest block.
struct HostFeatures
{
    UridMap urids;
    const int32_t maxBlockLength = 512;
    LV2_Options_Option options[2]{};
    LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature* list[4]{&mapFeature, &boundedFeature, &optionsFeature, nullptr};

    HostFeatures()
    {
        options[0] = {LV2_OPTIONS_INSTANCE,
                      0,
                      urids.map(LV2_BUF_SIZE__maxBlockLength),
                      sizeof(int32_t),
                      urids.map(LV2_ATOM__Int),
                      &maxBlockLength};
    }
};

struct LoadedLv2
{
    explicit LoadedLv2(const juce::File& bundle)
    {
        const auto binary = lv2PluginBinaryOfBundle(bundle);
        handle = dlopen(binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        using Entry = const LV2_Descriptor* (*)(uint32_t);
        auto* entry = handle != nullptr ? reinterpret_cast<Entry>(dlsym(handle, "lv2_descriptor")) : nullptr;
        descriptor = entry != nullptr ? entry(0) : nullptr;
        failure = handle == nullptr ? juce::String(dlerror())
                                    : juce::String("no LV2 descriptor in " + binary.getFullPathName());
    }
    ~LoadedLv2()
    {
        if (handle != nullptr)
            dlclose(handle);
    }

    void* handle = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    juce::String failure;
};
} // namespace

Outcome checkLv2RemovalWhileTimersRun(const juce::File& bundle, int threads, int rounds, juce::int64 seed)
{
    Outcome outcome;
    const LoadedLv2 plugin(bundle);
    if (plugin.descriptor == nullptr)
    {
        outcome.failIf(true, plugin.failure);
        return outcome;
    }
    HostFeatures features;
    const auto path = bundle.getFullPathName() + "/";
    std::atomic<int> refused{0};
    // One instance made or removed at a time, as hosts do: JUCE counts its users in a plain int.
    std::mutex lifecycleLock;
    const auto underLock = [&lifecycleLock](auto&& call)
    {
        const std::lock_guard<std::mutex> guard(lifecycleLock);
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
                        ++refused;
                        continue;
                    }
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
