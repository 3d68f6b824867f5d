#include "processor/ParameterTable.h"
#include "processor/PluginProcessor.h"
#include "processor/Truncate.h"

#include <clocale>
#include <cmath>
#include <cstdio>

using namespace marlquent;

namespace
{
bool isParameterIndex(int index) { return index >= 0 && index < NUM_PARAMS; }

// Every parameter is normalised: hosts, automation lanes and control surfaces send values beyond 0..1 (and
// the derived times, levels and sample counts are only safe within it), so a value is held to 0..1 where it
// enters. A value that is not a number says nothing: the parameter keeps the one it has.
float heldToNormalised(float value, float current)
{
    if (std::isnan(value))
        return current;
    return juce::jlimit(0.0f, 1.0f, value);
}

// The C library's %g in the classic locale, whatever locale the host has set.
juce::String classicLocaleG(double value)
{
    static const locale_t classic = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(classic);
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    uselocale(previous);
    return text;
}
} // namespace

int MarlquentAudioProcessor::getNumParameters() { return NUM_PARAMS; }

const juce::String MarlquentAudioProcessor::getParameterName(int index)
{
    return isParameterIndex(index) ? juce::String(parameterTable[index].name) : juce::String();
}

float MarlquentAudioProcessor::getParameter(int index)
{
    return isParameterIndex(index) ? paramValues[index].load() : 0.0f;
}

const juce::String MarlquentAudioProcessor::getParameterText(int index)
{
    return isParameterIndex(index) ? classicLocaleG(static_cast<double>(paramValues[index].load()))
                                   : juce::String();
}

float MarlquentAudioProcessor::getParameterDefaultValue(int index)
{
    return isParameterIndex(index) ? parameterTable[index].defaultValue : 0.0f;
}

bool MarlquentAudioProcessor::isParameterAutomatable(int index) const
{
    return isParameterIndex(index) ? parameterTable[index].automatable : true;
}

// Hosts know the parameters by their decimal index. The LV2 wrapper turns the identifier into a Turtle name,
// which cannot start with a digit: it would map "0".."9" all to "_". LV2 alone therefore gets "p<index>".
juce::String MarlquentAudioProcessor::getParameterID(int index)
{
    const juce::String decimal(index);
    return wrapperType == wrapperType_LV2 ? "p" + decimal : decimal;
}

void MarlquentAudioProcessor::setParameter(int index, float value)
{
    if (!isParameterIndex(index))
        return;

    const float held = heldToNormalised(value, paramValues[index]);
    paramValues[index] = held;
    deriveParameterSettings(index, held);
    applyRefreshRule();
}

void MarlquentAudioProcessor::deriveParameterSettings(int index, float v)
{
    switch (index)
    {
        case 0:
            gateSettings.thresholdDb = (v - 1.0f) * 60.0f;
            break;
        case 1:
            gateSettings.attackSamples = truncateToInt((v * 4000.0f) * sampleRate / 1000.0f);
            break;
        case 2:
            gateSettings.decayMs = v * 4000.0f;
            break;
        case 3:
            gateSettings.sustainLevelDb = (v - 1.0f) * 40.0f;
            break;
        case 4:
            gateSettings.sustainMs = v * 4000.0f;
            break;
        case 5:
            gateSettings.releaseMs = v * 4000.0f;
            break;
        case 6:
            gateSettings.offLevelDb = (v - 1.0f) * 100.0f;
            break;
        case 8:
            updateLookahead(v);
            break;
        case 10:
            calc_filter_coeffs();
            break;
        case 12:
        case 13:
            calc_filter_coeffs();
            calc_filter_coeffs_close_chan();
            break;
        case 15:
            calc_filter_coeffs_close_chan();
            break;
        default:
            break;
    }
}

void MarlquentAudioProcessor::updateLookahead(float v)
{
    lookaheadMs = v * 20.0f;
    // A restored state may hold any value here; the delay stays within the parameter's range, which the ring
    // is prepared for, and the host is never told a negative latency.
    const int samples =
        juce::jlimit(0, maxLookaheadSamples(sampleRate), truncateToInt(lookaheadMs * sampleRate / 1000.0f));
    const int blockLength = blockSize;
    int blocks = samples / blockLength;
    const int remainder = samples % blockLength;
    int pad = 0;
    if (remainder != 0)
    {
        ++blocks;
        pad = blockLength - remainder;
    }
    gateSettings.lookaheadSamples = samples;
    gateSettings.lookaheadBlocks = blocks;
    gateSettings.lookaheadPad = pad;

    // The framework only tells the host when the value really changes.
    setLatencySamples(samples);
}

void MarlquentAudioProcessor::applyRefreshRule()
{
    if (presetModified == 0)
    {
        presetModified = 1;
        ++editorUpdateCount;
    }
    if (editorUpdateCount != 0)
        triggerEditorRefresh();
}

void MarlquentAudioProcessor::refreshRateDependentSettings()
{
    gateSettings.attackSamples = truncateToInt((paramValues[1] * 4000.0f) * sampleRate / 1000.0f);
    updateLookahead(paramValues[8]);
    calc_filter_coeffs();
    calc_filter_coeffs_close_chan();
}

void MarlquentAudioProcessor::setParameterValue(int index, float x)
{
    switch (index)
    {
        case 0:
            gateSettings.thresholdDb = x;
            break;
        case 1:
            gateSettings.attackSamples = truncateToInt(sampleRate * x / 1000.0f);
            break;
        case 2:
            gateSettings.decayMs = x;
            break;
        case 3:
            gateSettings.sustainLevelDb = x;
            break;
        case 4:
            gateSettings.sustainMs = x;
            break;
        case 5:
            gateSettings.releaseMs = x;
            break;
        case 6:
            gateSettings.offLevelDb = x;
            break;
        case 8:
            lookaheadMs = x;
            break;
        default:
            break;
    }
    editorUpdateCount = 0;
    currentProgram = 0;

    // The host is told the value the parameter really takes.
    const float v = isParameterIndex(index)
                        ? heldToNormalised(normalisedFromDisplay(index, x), paramValues[index])
                        : normalisedFromDisplay(index, x);
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    setParameterNotifyingHost(index, v);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    ++editorUpdateCount;
}
