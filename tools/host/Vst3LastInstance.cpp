#include "Vst3LastInstance.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

namespace marlquent::host
{

namespace
{
// Far beyond what making an instance takes, even under ThreadSanitizer: a creation still under way then has
// hung for good.
constexpr auto creationLimit = std::chrono::seconds(30);

// The threads that hang cannot be joined: the row is printed and the tool ends.
[[noreturn]] void failHung(const juce::String& name, int made)
{
    printCheckRow(name, "FAIL", "-",
                  "after " + juce::String(made) +
                      " instances, making one while the last went on another thread "
                      "did not return within " +
                      juce::String(static_cast<int>(creationLimit.count())) + " s (hung)");
    std::fflush(stdout);
    std::_Exit(1);
}
} // namespace

Outcome checkLastInstanceReplacedOnAnotherThread(const LoadedModule& module, int rounds)
{
    // Threads that each make an instance and remove it again, out of step with each other: now and then one
    // removes the only instance there is while another is making the next.
    constexpr int threads = 4;
    std::atomic<int> made{0}, failed{0};
    const auto makeAndRemove = [&]
    {
        for (int round = 0; round < rounds; ++round)
        {
            const Released<Steinberg::Vst::IComponent> instance(module.createComponent());
            ++(instance.pointer != nullptr ? made : failed);
        }
    };
    std::vector<std::future<void>> running;
    for (int t = 0; t < threads; ++t)
        running.push_back(std::async(std::launch::async, makeAndRemove));
    for (auto& thread : running)
        if (thread.wait_for(creationLimit) != std::future_status::ready)
            failHung("the last instance replaced on another thread", made.load());

    Outcome outcome;
    outcome.failIf(failed.load() > 0, juce::String(failed.load()) + " times the factory made no instance");
    if (outcome.passed)
        outcome.detail = juce::String(made.load()) + " instances";
    return outcome;
}

} // namespace marlquent::host
