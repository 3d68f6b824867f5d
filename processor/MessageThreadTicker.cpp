/*
 * Implements the process-wide ticker. The static calls reach the singleton, which keeps keyed
 * entries under one mutex and runs a single timer at the greatest common divisor of their periods.
 * Each callback subtracts that interval from every entry's countdown, collects the ticks that
 * reach zero, and calls them only after releasing the lock. stop() and periodOf() never create the
 * singleton.
 */
#include "processor/MessageThreadTicker.h"

#include <algorithm>
#include <numeric>

namespace marlquent
{

JUCE_IMPLEMENT_SINGLETON(MessageThreadTicker)

MessageThreadTicker::~MessageThreadTicker()
{
    stopTimer();
    clearSingletonInstance();
}

void MessageThreadTicker::repeat(const void* key, int periodMs, Tick tick)
{
    getInstance()->add(key, periodMs, std::move(tick), true);
}

void MessageThreadTicker::repeatUnlessTicking(const void* key, int periodMs, Tick tick)
{
    getInstance()->add(key, periodMs, std::move(tick), false);
}

void MessageThreadTicker::stop(const void* key)
{
    if (auto* ticker = getInstanceWithoutCreating())
        ticker->remove(key);
}

int MessageThreadTicker::periodOf(const void* key)
{
    auto* ticker = getInstanceWithoutCreating();
    return ticker != nullptr ? ticker->period(key) : 0;
}

void MessageThreadTicker::add(const void* key, int periodMs, Tick tick, bool replace)
{
    // Periods below 1 ms become 1, so every entry adds a positive period to the common divisor.
    periodMs = std::max(1, periodMs);
    const std::lock_guard<std::mutex> guard(entriesLock);
    const auto found =
        std::find_if(entries.begin(), entries.end(), [key](const Entry& entry) { return entry.key == key; });
    // The tick is held by shared_ptr so timerCallback can copy it out and call it after unlocking,
    // even if the entry is replaced or removed meanwhile.
    auto shared = std::make_shared<const Tick>(std::move(tick));
    // A replaced entry restarts its countdown at the full period; without replace an existing
    // entry keeps its tick, period and countdown.
    if (found == entries.end())
        entries.push_back({key, periodMs, periodMs, std::move(shared)});
    else if (replace)
        *found = {key, periodMs, periodMs, std::move(shared)};
    followPeriods();
}

void MessageThreadTicker::remove(const void* key)
{
    const std::lock_guard<std::mutex> guard(entriesLock);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [key](const Entry& entry) { return entry.key == key; }),
                  entries.end());
    followPeriods();
}

int MessageThreadTicker::period(const void* key)
{
    const std::lock_guard<std::mutex> guard(entriesLock);
    for (const auto& entry : entries)
        if (entry.key == key)
            return entry.periodMs;
    return 0;
}

void MessageThreadTicker::followPeriods()
{
    // Periods 40 and 100 give a 20 ms timer: the 40 ms entry fires every second callback, the 100
    // ms one every fifth. No entries give 0, which stops the timer.
    int divisor = 0;
    for (const auto& entry : entries)
        divisor = std::gcd(divisor, entry.periodMs);
    // Starting the timer again would restart its interval, so an unchanged divisor leaves it
    // running.
    if (divisor == intervalMs)
        return;
    intervalMs = divisor;
    if (divisor == 0)
        stopTimer();
    else
        startTimer(divisor);
}

void MessageThreadTicker::timerCallback()
{
    // The ticks run outside the lock: a tick may start or stop ticks, and a destructor that stops its
    // instance's tick waits for that tick, not for the others.
    std::vector<std::shared_ptr<const Tick>> due;
    {
        const std::lock_guard<std::mutex> guard(entriesLock);
        for (auto& entry : entries)
        {
            // A countdown at or below zero fires and is reset to the full period.
            entry.countdownMs -= intervalMs;
            if (entry.countdownMs > 0)
                continue;
            entry.countdownMs = entry.periodMs;
            due.push_back(entry.tick);
        }
    }
    for (const auto& tick : due)
        (*tick)();
}

} // namespace marlquent
