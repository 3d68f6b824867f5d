/*
 * Keeps one open flag per parameter index so that each host gesture is begun once and ended once.
 * begin and end return at once for an index out of range or already in the wanted state. set wraps
 * a lone value in a gesture of its own.
 */
#include "editor/ParameterGestures.h"

ParameterGestures::~ParameterGestures()
{
    // Ending every index is harmless, because end returns at once for each index that was never
    // opened.
    for (int index = 0; index < NUM_PARAMS; ++index)
        end(index);
}

void ParameterGestures::begin(int parameterIndex)
{
    if (!juce::isPositiveAndBelow(parameterIndex, NUM_PARAMS) || open[static_cast<size_t>(parameterIndex)])
        return;
    open[static_cast<size_t>(parameterIndex)] = true;
    tellHost(parameterIndex, true);
}

void ParameterGestures::end(int parameterIndex)
{
    if (!juce::isPositiveAndBelow(parameterIndex, NUM_PARAMS) || !open[static_cast<size_t>(parameterIndex)])
        return;
    open[static_cast<size_t>(parameterIndex)] = false;
    tellHost(parameterIndex, false);
}

void ParameterGestures::set(int parameterIndex, float displayValue)
{
    // Decided once, before begin runs, because begin sets the flag and the end below would
    // otherwise see the gesture as already open and keep it.
    const bool withinGesture =
        juce::isPositiveAndBelow(parameterIndex, NUM_PARAMS) && open[static_cast<size_t>(parameterIndex)];
    if (!withinGesture)
        begin(parameterIndex);
    processor.setParameterValue(parameterIndex, displayValue);
    if (!withinGesture)
        end(parameterIndex);
}

// The processor's parameters are the framework's index-based ones, whose gesture calls are marked deprecated.
void ParameterGestures::tellHost(int parameterIndex, bool starting)
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    if (starting)
        processor.beginParameterChangeGesture(parameterIndex);
    else
        processor.endParameterChangeGesture(parameterIndex);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}
