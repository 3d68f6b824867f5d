/*
 * Serves the host's program calls from the fixed sPresets table, where each program is every
 * parameter's default with a few overridden in display units. factoryProgramValues builds a
 * program's full normalised set. setCurrentProgram writes that set through setParameter, records
 * the index, pushes every value to the host and refreshes the editor. factoryProgramInEffect
 * checks the current values against each program in turn.
 */
#include "processor/FactoryPrograms.h"

#include "processor/ParameterTable.h"
#include "processor/PluginProcessor.h"

// "User Set" is the name given for any index outside the list.
const presets sPresets{{
                           {"default", {}},
                           {"drum : snare", {{0, -15.0f}, {1, 10.0f}, {4, 100.0f}, {5, 500.0f}}},
                       },
                       "User Set"};

namespace
{
bool isProgramIndex(int index) { return index >= 0 && index < static_cast<int>(sPresets.list.size()); }
} // namespace

int MarlquentAudioProcessor::getNumPrograms() { return static_cast<int>(sPresets.list.size()); }

int MarlquentAudioProcessor::getCurrentProgram()
{
    const int program = currentProgram;
    // A negative stored index is reported as program 0.
    return program < 0 ? 0 : program;
}

const juce::String MarlquentAudioProcessor::getProgramName(int index)
{
    return isProgramIndex(index) ? sPresets.list[static_cast<size_t>(index)].name : sPresets.fallback;
}

void MarlquentAudioProcessor::changeProgramName(int, const juce::String&) {}

void MarlquentAudioProcessor::factoryProgramValues(int index, float* values)
{
    for (int i = 0; i < NUM_PARAMS; ++i)
        values[i] = getParameterDefaultValue(i);

    // An out-of-range index leaves every default in place, and entries naming a parameter outside
    // 0 to NUM_PARAMS-1 are skipped.
    if (isProgramIndex(index))
        for (const auto& [parameter, displayValue] : sPresets.list[static_cast<size_t>(index)].values)
            if (parameter >= 0 && parameter < NUM_PARAMS)
                values[parameter] = normalisedFromDisplay(parameter, displayValue);
}

int MarlquentAudioProcessor::factoryProgramInEffect()
{
    for (int index = 0; index < getNumPrograms(); ++index)
    {
        float values[NUM_PARAMS];
        factoryProgramValues(index, values);
        bool same = true;
        // The comparison is exact, so any drift in one value breaks the match, and the lowest
        // matching index wins.
        for (int i = 0; i < NUM_PARAMS && same; ++i)
            same = values[i] == paramValues[i].load();
        if (same)
            return index;
    }
    return -1;
}

void MarlquentAudioProcessor::setCurrentProgram(int index)
{
    editorUpdateCount = 0;

    float values[NUM_PARAMS];
    factoryProgramValues(index, values);
    for (int i = 0; i < NUM_PARAMS; ++i)
        setParameter(i, values[i]);

    currentProgram = index;
    // As after a restore, the host's copy of every value must become the program's before the host's call
    // returns: a host that saves or compares values next would otherwise hold values the plug-in no longer
    // has.
    notifyHostOfAllParameters();
    triggerEditorRefresh();
    ++editorUpdateCount;
}
