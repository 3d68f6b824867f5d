#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace marlquent::host
{

// The result of one check of a validator's table: passed, or the first failure met.
struct Outcome
{
    bool passed = true;
    juce::String detail;

    void failIf(bool failed, const juce::String& why)
    {
        if (failed && passed)
        {
            passed = false;
            detail = why;
        }
    }
};

// A validator's table of checks: its head, and one row per check.
inline void printCheckTableHead()
{
    std::printf("| %-46s | %-4s | %8s | %s\n", "check", "", "time", "detail");
}

inline void printCheckRow(const juce::String& name, const juce::String& status, const juce::String& time,
                          const juce::String& detail)
{
    std::printf("| %-46s | %-4s | %8s | %s\n", name.toRawUTF8(), status.toRawUTF8(), time.toRawUTF8(),
                detail.toRawUTF8());
    std::fflush(stdout);
}

inline void printCheckRow(const juce::String& name, const Outcome& outcome, double seconds)
{
    printCheckRow(name, outcome.passed ? "ok" : "FAIL", juce::String(seconds, 2) + " s", outcome.detail);
}

} // namespace marlquent::host
