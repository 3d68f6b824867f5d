#include "platform/Diagnostics.h"
#include "processor/PluginProcessor.h"
#include "processor/Truncate.h"

#include <cmath>

using namespace marlquent;

namespace
{
constexpr int openWindowLength = 50;

// A block's detector row, filtered in a copy of its own when its filter runs.
const float* filteredCopy(const float* row, int numSamples, std::vector<float>& copy, detectorFilterT& filter)
{
    copy.resize(static_cast<size_t>(numSamples));
    std::copy(row, row + numSamples, copy.begin());
    filter.filterBlock(copy.data(), numSamples);
    return copy.data();
}

float linearGain(float db) { return db == 0.0f ? 1.0f : std::pow(10.0f, db / 20.0f); }

// A MIDI request acts once and takes an earlier opposite request with it: a close request that came while
// the gate was closed is dropped by the next opening, and the other way round. An opposite request from a
// later message stays, so a note on and its note off in one host block open and then close the gate.
bool takeMidiRequest(std::atomic<int>& request, const std::atomic<uint32_t>& requestLatest,
                     std::atomic<int>& opposite, const std::atomic<uint32_t>& oppositeLatest)
{
    if (request.load(std::memory_order_relaxed) == 0)
        return false;
    request.exchange(0, std::memory_order_relaxed);
    // Serial numbers wrap around: the difference tells which came later.
    const auto oppositeLead = static_cast<int32_t>(oppositeLatest.load(std::memory_order_relaxed) -
                                                   requestLatest.load(std::memory_order_relaxed));
    if (oppositeLead <= 0)
        opposite.exchange(0, std::memory_order_relaxed);
    return true;
}
} // namespace

void MarlquentAudioProcessor::calc_gains(channelComprStateT& state, int openRow, int closeRow, int numSamples)
{
    state.growGains(numSamples);
    const float* openRowSamples = ringBuffer.blockRow(openRow, numSamples);
    const float* closeRowSamples = closeRow >= 0 ? ringBuffer.blockRow(closeRow, numSamples) : openRowSamples;
    if (openRowSamples == nullptr || closeRowSamples == nullptr)
        return;

    gateConstants_t block;
    block.openMode = modesUsed.openMode;
    block.closeMode = modesUsed.closeMode;
    const bool separateCloseDetector = closeRow != openRow && block.closeMode != gateModeADSR;
    block.closeLength = separateCloseDetector ? 50 : 500;

    block.openDetector = openRowSamples;
    if (paramsUsed[9] > 0.5f && paramsUsed[11] < 0.5f)
        block.openDetector = filteredCopy(openRowSamples, numSamples, state.openFiltered, state.openFilter);
    block.closeDetector = closeRowSamples;
    if (separateCloseDetector && paramsUsed[14] > 0.5f && paramsUsed[16] < 0.5f)
        block.closeDetector =
            filteredCopy(closeRowSamples, numSamples, state.closeFiltered, state.closeFilter);

    // A new attack length waits until the attack step has been cleared.
    if (static_cast<double>(state.attackAm.load()) < 0.0001)
        state.attackSamplesUsed = gateSettingsUsed.attackSamples;

    block.thresholdDb = gateSettingsUsed.thresholdDb;
    const float hysteresisDb = (paramValues[7] - 1.0f) * 60.0f;
    block.offDb = gateSettingsUsed.offLevelDb;
    block.samplesPerMs = sampleRate / 1000.0f;
    block.sustainMs = gateSettingsUsed.sustainMs;
    block.releaseMs = gateSettingsUsed.releaseMs;
    block.decayMs = gateSettingsUsed.decayMs;

    // Opening and closing on the same detector close relative to the threshold; otherwise the hysteresis
    // is a level of its own on the other detector.
    const bool relativeClose =
        block.openMode == block.closeMode &&
        !(block.openMode == gateModeSideReceive && modesUsed.slotOpen != modesUsed.slotClose);
    block.closeThresholdDb = relativeClose ? block.thresholdDb + hysteresisDb : hysteresisDb;
    block.closesAbove = !relativeClose && gateClosesAboveThreshold != 0;

    block.openLevelDb = 0.0f;
    if (block.openMode == gateModeMidi && midi_open_gate_settings.option != 0)
    {
        const float level = midiTriggerLevel;
        block.openLevelDb = static_cast<double>(level) > 6.4e-8 ? 20.0f * std::log10(level) : -144.0f;
    }

    block.sustainTargetDb = 0.0f;
    if (block.decayMs > 0.0f)
    {
        const float sustainLevel = gateSettingsUsed.sustainLevelDb;
        block.sustainTargetDb = block.offDb > sustainLevel
                                    ? static_cast<float>(static_cast<double>(block.offDb) + 0.1)
                                    : sustainLevel;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        if (block.closeMode == gateModeADSR)
            adsrEnvelopeSample(state, block, i);
        else
            gateEnvelopeSample(state, block, i);
        state.gainsDb[static_cast<size_t>(i)] = state.envDb;
        state.gains[static_cast<size_t>(i)] = linearGain(state.envDb);
    }
}

bool MarlquentAudioProcessor::openTestTriggers(channelComprStateT& state, const gateConstants_t& block, int i)
{
    // The close window follows while the gate is closed, so it is current the moment the gate opens.
    state.closeWindow.add(block.closeDetector[i], block.closeLength);

    if (block.openMode == gateModeMidi)
        return takeMidiRequest(midiOpenCount, midiOpenLatest, midiCloseCount, midiCloseLatest);
    state.openWindow.add(block.openDetector[i], openWindowLength);
    return state.openWindow.levelDb() > block.thresholdDb;
}

bool MarlquentAudioProcessor::closeTestTriggers(channelComprStateT& state, const gateConstants_t& block,
                                                int i)
{
    if (block.closeMode == gateModeMidi)
        return takeMidiRequest(midiCloseCount, midiCloseLatest, midiOpenCount, midiOpenLatest);
    state.closeWindow.add(block.closeDetector[i], block.closeLength);
    const float closeLevel = state.closeWindow.levelDb();
    return block.closesAbove ? closeLevel > block.closeThresholdDb : closeLevel < block.closeThresholdDb;
}

// From the current level up by the full-range step per sample, or straight to the open level.
void MarlquentAudioProcessor::startAttack(channelComprStateT& state, const gateConstants_t& block)
{
    postGateEvent(true);
    state.gateOpen = 1;
    state.relAm = 0.0f;
    if (state.attackSamplesUsed > 0)
        state.attackAm = (block.openLevelDb - block.offDb) / static_cast<float>(state.attackSamplesUsed);
    else
        state.envDb = block.openLevelDb;
}

void MarlquentAudioProcessor::riseTowardsOpenLevel(channelComprStateT& state, const gateConstants_t& block)
{
    if (!(state.envDb < block.openLevelDb))
        return;
    const float step = state.attackAm;
    if (step > 0.0f)
    {
        state.envDb = std::min(state.envDb + step, block.openLevelDb);
        return;
    }
    printLine("\nMarlquent :  gain (%f) < sustain BUT  attackAm = 0 (%f) !!!! relAm %f\n",
              static_cast<double>(state.envDb), static_cast<double>(step),
              static_cast<double>(state.relAm.load()));
    state.envDb = block.openLevelDb;
}

// A step that is zero, negative or not a number is never applied: the envelope goes to its floor instead.
void MarlquentAudioProcessor::fallTowards(channelComprStateT& state, marlquent::RelaxedAtomic<float>& step,
                                          float range, float lengthMs, float floorDb,
                                          const gateConstants_t& block)
{
    const float recomputed = range / (lengthMs * block.samplesPerMs);
    step = recomputed;
    state.envDb = recomputed > 0.0f ? std::max(state.envDb - recomputed, floorDb) : floorDb;
}

void MarlquentAudioProcessor::gateEnvelopeSample(channelComprStateT& state, const gateConstants_t& block,
                                                 int i)
{
    const float range = block.openLevelDb - block.offDb;

    if (state.gateOpen == 1)
    {
        state.openWindow.add(block.openDetector[i], openWindowLength);
        if (closeTestTriggers(state, block, i))
        {
            postGateEvent(false);
            state.gateOpen = 0;
            state.holdCount = truncateToInt(block.sustainMs * block.samplesPerMs);
            state.relAm = range / (block.releaseMs * block.samplesPerMs);
            return;
        }
        riseTowardsOpenLevel(state, block);
        return;
    }

    if (openTestTriggers(state, block, i))
        startAttack(state, block);
    else if (!(state.envDb <= block.offDb))
        holdThenRelease(state, range, block);
}

// While the hold lasts the level stays; then it falls by the release step, or drops to the closed level at
// once when there is no step.
void MarlquentAudioProcessor::holdThenRelease(channelComprStateT& state, float releaseRange,
                                              const gateConstants_t& block)
{
    if (state.holdCount > 0)
        --state.holdCount;
    else if (state.relAm > 0.0f)
        fallTowards(state, state.relAm, releaseRange, block.releaseMs, block.offDb, block);
    else
        state.envDb = block.offDb;
}

// One-shot attack, decay, hold and release; a level trigger restarts it only once it has come to rest.
void MarlquentAudioProcessor::adsrEnvelopeSample(channelComprStateT& state, const gateConstants_t& block,
                                                 int i)
{
    const float decayRange = block.openLevelDb - block.sustainTargetDb;
    const float releaseRange = block.sustainTargetDb - block.offDb;

    if (state.gateOpen == 1)
    {
        if (state.envDb < block.openLevelDb)
        {
            riseTowardsOpenLevel(state, block);
            return;
        }
        state.gateOpen = 0;
        state.holdCount = truncateToInt(block.sustainMs * block.samplesPerMs);
        state.decayAm = block.decayMs > 0.0f ? decayRange / (block.decayMs * block.samplesPerMs) : 0.0f;
        state.relAm = releaseRange / (block.releaseMs * block.samplesPerMs);
        return;
    }

    const bool triggered = openTestTriggers(state, block, i);
    if (triggered && (block.openMode == gateModeMidi || state.envDb <= block.offDb))
        startAttack(state, block);
    else if (state.envDb <= block.offDb)
        return;
    else if (state.envDb > block.sustainTargetDb && state.decayAm > 0.0f)
        fallTowards(state, state.decayAm, decayRange, block.decayMs, block.sustainTargetDb, block);
    else
        holdThenRelease(state, releaseRange, block);
}

//======================================================================================================

void MarlquentAudioProcessor::postGateEvent(bool isOpen)
{
    auto& eventCount = isOpen ? gateOpenCount : gateCloseCount;
    eventCount = eventCount + 1;

    const auto& sendSettings = isOpen ? midi_open_gate_send_settings : midi_close_gate_send_settings;
    auto& pending = isOpen ? pendingOpenSends : pendingCloseSends;
    if (sendSettings.cmd == 1 || pending.load(std::memory_order_relaxed) >= 2)
        return;

    pending.fetch_add(1, std::memory_order_relaxed);
    messageJobs.post(
        [this, isOpen]
        {
            auto& stillPending = isOpen ? pendingOpenSends : pendingCloseSends;
            int count = stillPending.load(std::memory_order_relaxed);
            while (count > 0 &&
                   !stillPending.compare_exchange_weak(count, count - 1, std::memory_order_relaxed))
            {
            }
            sendGateTriggeredMidi(isOpen ? 1 : 0);
        });
}

//======================================================================================================

// The listen outputs take the detector row with the same delay as the audio, so what is heard is the
// detector of the audio the gate is acting on.
void MarlquentAudioProcessor::apply_gain_to_ringbuf(channelComprStateT& state, int channel, float* out,
                                                    int numSamples, int delay)
{
    if (static_cast<int>(state.gains.size()) < numSamples)
        return;
    if (channel < 0 || channel > MAX_CHANNELS)
        return;

    const int mainChannels = numInChannels;
    const int totalChannels = numTotalInChannels;
    auto& listenState = channelStates[channel];

    if (paramsUsed[9] > 0.5f && paramsUsed[11] > 0.5f)
    {
        int row = channel;
        if (modesUsed.openMode == gateModeSideReceive)
            row = totalChannels + 2;
        else if (modesUsed.openMode == gateModeSide)
            row = mainChannels;
        ringBuffer.readDelayed(row, delay, numSamples, nullptr, out);
        listenState.openFilter.filterBlock(out, numSamples);
        return;
    }
    if (paramsUsed[14] > 0.5f && paramsUsed[16] > 0.5f)
    {
        int row = channel;
        if (modesUsed.closeMode == gateModeSideReceive)
            row = sharesReceiveSlot() ? totalChannels + 2 : totalChannels + 3;
        else if (modesUsed.closeMode == gateModeSide)
            row = mainChannels;
        ringBuffer.readDelayed(row, delay, numSamples, nullptr, out);
        listenState.closeFilter.filterBlock(out, numSamples);
        return;
    }
    ringBuffer.readDelayed(channel, delay, numSamples, state.gains.data(), out);
}
