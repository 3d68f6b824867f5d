#include "platform/Diagnostics.h"
#include "processor/PluginProcessor.h"
#include "processor/Truncate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace marlquent;

namespace
{
constexpr int openWindowLength = channelComprStateT::openWindowLength;

// A block's detector row, filtered in a copy of its own when its filter runs.
const float* filteredCopy(const float* row, int numSamples, std::vector<float>& copy, detectorFilterT& filter)
{
    copy.resize(static_cast<size_t>(numSamples));
    std::copy(row, row + numSamples, copy.begin());
    filter.filterBlock(copy.data(), numSamples);
    return copy.data();
}

inline int32_t bitsOf(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float floatOf(int32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// 10^(dB/20) as 2^(dB log2(10) / 20): a power of two from the exponent bits times a polynomial for the
// fraction in [-0.5, 0.5] (relative error below 2e-7, far under 0.001 dB). Branch-free, so a whole block of
// gains converts in vector registers; 0 dB gives exactly 1. Only for levels within +-fastGainRangeDb.
constexpr float fastGainRangeDb = 700.0f;

inline float decibelsToGain(float db)
{
    constexpr float log2Of10Over20 = 0.166096404744368f;
    constexpr float roundingShift = 12582912.0f; // 1.5 x 2^23: adding it rounds to an integer
    const float exponent = db * log2Of10Over20;
    const float whole = (exponent + roundingShift) - roundingShift;
    const float f = exponent - whole;
    const float fraction =
        1.0f +
        f * (0.693147181f +
             f * (0.240226507f +
                  f * (0.0555041087f + f * (0.00961812911f + f * (0.00133335581f + f * 0.000154035304f)))));
    return fraction * floatOf((static_cast<int32_t>(whole) + 127) << 23);
}

// The gain of a steady envelope, worked out once per block, so exactly as a power of ten.
float linearGain(float db) { return db == 0.0f ? 1.0f : std::pow(10.0f, db / 20.0f); }

// What the MIDI-driven loops work on sample by sample: the envelope, both windows' moving parts, the
// block's envelope levels and the attack length.
struct sampleRun_t
{
    envelopeRun_t run;
    rmsWindowT::cursorT openWindow, closeWindow;
    float* envelope;
    int attackSamples;

    explicit sampleRun_t(channelComprStateT& state)
        : run(state), openWindow(state.openWindow.cursor()), closeWindow(state.closeWindow.cursor()),
          envelope(state.gainsDb.data()), attackSamples(state.attackSamplesUsed)
    {
    }

    // Stores everything back; whether the envelope moved.
    bool storeInto(channelComprStateT& state) const
    {
        run.storeInto(state);
        state.openWindow.keep(openWindow);
        state.closeWindow.keep(closeWindow);
        return run.moved;
    }
};

// The first sample from `from` on, before `end`, whose level exceeds the limit; `end` when there is none.
// A level rarely passes, so the scan is mostly misses: it looks at the highest of eight levels with one
// branch, and only within the eight that hold a passing one sample by sample. A level that is not a number
// never passes, and the highest of eight never is one.
forcedinline int firstAbove(const double* levels, int from, int end, double limit)
{
    constexpr int stride = 8;
    for (; from + stride <= end; from += stride)
    {
        double highest = -std::numeric_limits<double>::infinity();
        for (int k = 0; k < stride; ++k)
            highest = levels[from + k] > highest ? levels[from + k] : highest;
        if (highest > limit)
            break;
    }
    while (from < end && !(levels[from] > limit))
        ++from;
    return from;
}

// Where a hold that has `hold` samples left ends within a block of `numSamples`, seen from sample i. Written
// so that no hold, however long, can overflow the sum and point outside the block.
forcedinline int holdEnd(int i, int hold, int numSamples)
{
    return hold < numSamples - i ? i + hold : numSamples;
}

// Up by the attack step, not above the open level; without a step straight to it, with a diagnostic line.
forcedinline void riseTowardsOpenLevel(envelopeRun_t& run, float openLevel)
{
    run.moved = true;
    if (run.attack > 0.0f)
    {
        run.env = std::min(run.env + run.attack, openLevel);
        return;
    }
    printLine("\nMarlquent :  gain (%f) < sustain BUT  attackAm = 0 (%f) !!!! relAm %f\n",
              static_cast<double>(run.env), static_cast<double>(run.attack), static_cast<double>(run.rel));
    run.env = openLevel;
}

// One sample of the ADSR attack: up towards the open level, and once there the decay, hold and release
// are set.
forcedinline void adsrAttackSample(envelopeRun_t& run, const gateConstants_t& block)
{
    if (run.env < block.openLevelDb)
    {
        riseTowardsOpenLevel(run, block.openLevelDb);
        return;
    }
    run.closeGate(block.holdSamples, block.releaseStep);
    run.decay = block.decayMs > 0.0f ? block.decayStep : 0.0f;
}

// One sample of the ADSR after its attack without a restart: decay, then hold and release, then rest.
forcedinline void adsrRestSample(envelopeRun_t& run, const gateConstants_t& block)
{
    if (run.env <= block.offDb)
        return;
    if (run.env > block.sustainTargetDb && run.decay > 0.0f)
        run.fallTowards(run.decay, block.decayStep, block.sustainTargetDb);
    else
        run.holdThenRelease(block.releaseStep, block.offDb);
}

// A MIDI request acts once and takes an earlier opposite request with it: a close request that came while
// the gate was closed is dropped by the next opening, and the other way round. An opposite request from a
// later message stays, so a note on and its note off in one host block open and then close the gate.
forcedinline bool takeMidiRequest(std::atomic<int>& request, const std::atomic<uint32_t>& requestLatest,
                                  std::atomic<int>& opposite, const std::atomic<uint32_t>& oppositeLatest)
{
    if (request.load(std::memory_order_acquire) == 0)
        return false;
    request.exchange(0, std::memory_order_relaxed);
    if (opposite.load(std::memory_order_acquire) == 0)
        return true;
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

    deriveBlockConstants(block);
    followAttackTime(state, block);

    const float startDb = state.envDb;
    bool moved;
    if (block.closeMode == gateModeADSR)
        moved = block.openMode == gateModeMidi ? runAdsrEnvelope<true>(state, block, numSamples)
                                               : runLevelAdsr(state, block, numSamples);
    else if (block.openMode == gateModeMidi)
        moved = block.closeMode == gateModeMidi ? runGateEnvelope<true, true>(state, block, numSamples)
                                                : runGateEnvelope<true, false>(state, block, numSamples);
    else
        moved = block.closeMode == gateModeMidi ? runGateEnvelope<false, true>(state, block, numSamples)
                                                : runLevelGate(state, block, numSamples);
    convertGains(state, block, numSamples, moved, startDb);
    state.closeTestWait = std::max(0, state.closeTestWait - numSamples);
}

void MarlquentAudioProcessor::deriveBlockConstants(gateConstants_t& block) const
{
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

    block.openLimit = meanSquareAboveLimit(block.thresholdDb);
    block.closeSign = block.closesAbove ? 1.0 : -1.0;
    block.closeLimit = block.closesAbove ? meanSquareAboveLimit(block.closeThresholdDb)
                                         : -meanSquareBelowLimit(block.closeThresholdDb);
    block.holdSamples = holdSamplesUsed();
    const bool adsr = block.closeMode == gateModeADSR;
    const float releaseRange = adsr ? block.sustainTargetDb - block.offDb : block.openLevelDb - block.offDb;
    block.releaseStep = releaseRange / (block.releaseMs * block.samplesPerMs);
    block.decayStep = (block.openLevelDb - block.sustainTargetDb) / (block.decayMs * block.samplesPerMs);
}

int MarlquentAudioProcessor::holdSamplesUsed() const
{
    return truncateToInt(gateSettingsUsed.sustainMs * (sampleRate / 1000.0f));
}

// A new attack time takes effect at once: the next attack uses it, and an attack under way continues from
// where it is at the rate of the new time.
void MarlquentAudioProcessor::followAttackTime(channelComprStateT& state, const gateConstants_t& block) const
{
    const int attackSamples = gateSettingsUsed.attackSamples;
    if (attackSamples == state.attackSamplesUsed)
        return;
    state.attackSamplesUsed = attackSamples;
    if (state.attackAm > 0.0f)
        state.attackAm = (block.openLevelDb - block.offDb) / static_cast<float>(std::max(attackSamples, 1));
}

// Levels and decisions sample by sample. The MIDI variants are separate instances, so the loop holds no
// test of the modes; the constants, the envelope and the windows' moving parts are local copies, so they
// stay in registers across the rare calls that post gate events. Returns whether the envelope moved.
template<bool midiOpens, bool midiCloses>
bool MarlquentAudioProcessor::runGateEnvelope(channelComprStateT& state, const gateConstants_t& constants,
                                              int numSamples)
{
    const gateConstants_t block = constants;
    sampleRun_t moving(state);
    auto& [run, openWindow, closeWindow, envelope, attackSamples] = moving;
    const int closeFrom = state.closeTestWait;

    for (int i = 0; i < numSamples; ++i)
    {
        if (run.open == 1)
        {
            openWindow.add(block.openDetector[i], openWindowLength);
            bool closes;
            if constexpr (midiCloses)
                closes = takeMidiRequest(midiCloseCount, midiCloseLatest, midiOpenCount, midiOpenLatest);
            else
            {
                closeWindow.add(block.closeDetector[i], block.closeLength);
                closes = i >= closeFrom &&
                         block.closeSign * closeWindow.sum > block.closeLimit * closeWindow.count;
            }
            if (closes)
            {
                postGateEvent(false);
                run.closeGate(block.holdSamples, block.releaseStep);
            }
            else if (run.env < block.openLevelDb)
                riseTowardsOpenLevel(run, block.openLevelDb);
        }
        else
        {
            // The close window follows while the gate is closed, so it is current the moment it opens.
            closeWindow.add(block.closeDetector[i], block.closeLength);
            bool opens;
            if constexpr (midiOpens)
                opens = takeMidiRequest(midiOpenCount, midiOpenLatest, midiCloseCount, midiCloseLatest);
            else
            {
                openWindow.add(block.openDetector[i], openWindowLength);
                opens = openWindow.exceeds(block.openLimit);
            }
            if (opens)
            {
                postGateEvent(true);
                run.startAttack(attackSamples, block.openLevelDb, block.offDb);
            }
            else if (!(run.env <= block.offDb))
                run.holdThenRelease(block.releaseStep, block.offDb);
        }
        envelope[i] = run.env;
    }

    return moving.storeInto(state);
}

// One-shot attack, decay, hold and release; a level trigger restarts it only once it has come to rest.
template<bool midiOpens>
bool MarlquentAudioProcessor::runAdsrEnvelope(channelComprStateT& state, const gateConstants_t& constants,
                                              int numSamples)
{
    const gateConstants_t block = constants;
    sampleRun_t moving(state);
    auto& [run, openWindow, closeWindow, envelope, attackSamples] = moving;

    for (int i = 0; i < numSamples; ++i)
    {
        if (run.open == 1)
        {
            adsrAttackSample(run, block);
            envelope[i] = run.env;
            continue;
        }

        closeWindow.add(block.closeDetector[i], block.closeLength);
        bool triggered;
        if constexpr (midiOpens)
            triggered = takeMidiRequest(midiOpenCount, midiOpenLatest, midiCloseCount, midiCloseLatest);
        else
        {
            openWindow.add(block.openDetector[i], openWindowLength);
            triggered = openWindow.exceeds(block.openLimit);
        }

        if (triggered && (midiOpens || run.env <= block.offDb))
        {
            postGateEvent(true);
            run.startAttack(attackSamples, block.openLevelDb, block.offDb);
        }
        else
            adsrRestSample(run, block);
        envelope[i] = run.env;
    }

    return moving.storeInto(state);
}

void MarlquentAudioProcessor::prepareLevelTests(int maxBlock)
{
    openStretch.prepare(maxBlock);
    closeStretch.prepare(maxBlock);
}

// Opening and closing on levels: both windows take every sample whatever the gate does, so their level
// tests are worked out for the whole block first and the envelope only reads them.
bool MarlquentAudioProcessor::runLevelGate(channelComprStateT& state, const gateConstants_t& constants,
                                           int numSamples)
{
    const gateConstants_t block = constants;
    state.openWindow.testStretch(block.openDetector, numSamples, openWindowLength, 1.0, openStretch);
    state.closeWindow.testStretch(block.closeDetector, numSamples, block.closeLength, block.closeSign,
                                  closeStretch);
    const double* openLevels = openStretch.levels.data();
    const double* closeLevels = closeStretch.levels.data();
    const double openLimit = block.openLimit;
    const double closeLimit = block.closeLimit;
    const int attackSamples = state.attackSamplesUsed;
    const int closeFrom = std::min(state.closeTestWait, numSamples);
    envelopeRun_t run(state);
    float* envelope = state.gainsDb.data();

    int i = 0;
    while (i < numSamples)
    {
        // Open at the open level, closed at the closed level or holding: nothing but the level tests
        // changes, so these stretches run straight to the first sample whose test passes.
        int steadyEnd = i;
        if (run.open == 1)
        {
            if (!(run.env < block.openLevelDb))
                steadyEnd = firstAbove(closeLevels, std::max(i, closeFrom), numSamples, closeLimit);
        }
        else if (run.env <= block.offDb)
            steadyEnd = firstAbove(openLevels, i, numSamples, openLimit);
        else if (run.hold > 0)
        {
            steadyEnd = firstAbove(openLevels, i, holdEnd(i, run.hold, numSamples), openLimit);
            run.hold -= steadyEnd - i;
        }
        std::fill(envelope + i, envelope + steadyEnd, run.env);
        i = steadyEnd;
        if (i == numSamples)
            break;

        if (run.open == 1)
        {
            if (i >= closeFrom && closeLevels[i] > closeLimit)
            {
                postGateEvent(false);
                run.closeGate(block.holdSamples, block.releaseStep);
            }
            else if (run.env < block.openLevelDb)
                riseTowardsOpenLevel(run, block.openLevelDb);
        }
        else if (openLevels[i] > openLimit)
        {
            postGateEvent(true);
            run.startAttack(attackSamples, block.openLevelDb, block.offDb);
        }
        else if (!(run.env <= block.offDb))
            run.holdThenRelease(block.releaseStep, block.offDb);
        envelope[i++] = run.env;
    }

    run.storeInto(state);
    state.openWindow.keepStretch(openStretch, numSamples, openWindowLength);
    state.closeWindow.keepStretch(closeStretch, numSamples, block.closeLength);
    return run.moved;
}

// The ADSR shot on levels: the windows pause while the attack runs, so their tests are worked out for the
// stretch up to the next attack, and again from where the attack ends.
bool MarlquentAudioProcessor::runLevelAdsr(channelComprStateT& state, const gateConstants_t& constants,
                                           int numSamples)
{
    const gateConstants_t block = constants;
    const int attackSamples = state.attackSamplesUsed;
    envelopeRun_t run(state);
    float* envelope = state.gainsDb.data();

    int i = 0;
    while (i < numSamples)
    {
        if (run.open == 1)
        {
            adsrAttackSample(run, block);
            envelope[i++] = run.env;
            continue;
        }

        const int first = i;
        const int length = numSamples - first;
        state.openWindow.testStretch(block.openDetector + first, length, openWindowLength, 1.0, openStretch);
        // The close window only follows; its levels are never read here.
        state.closeWindow.testStretch(block.closeDetector + first, length, block.closeLength, 1.0,
                                      closeStretch);
        const double* openLevels = openStretch.levels.data();
        while (i < numSamples && run.open == 0)
        {
            // At rest only a passing open test matters; a hold ignores triggers altogether.
            int steadyEnd = i;
            if (run.env <= block.offDb)
                steadyEnd = first + firstAbove(openLevels, i - first, numSamples - first, block.openLimit);
            else if (run.hold > 0 && !(run.env > block.sustainTargetDb && run.decay > 0.0f))
            {
                steadyEnd = holdEnd(i, run.hold, numSamples);
                run.hold -= steadyEnd - i;
            }
            std::fill(envelope + i, envelope + steadyEnd, run.env);
            i = steadyEnd;
            if (i == numSamples)
                break;

            if (openLevels[i - first] > block.openLimit && run.env <= block.offDb)
            {
                postGateEvent(true);
                run.startAttack(attackSamples, block.openLevelDb, block.offDb);
            }
            else
                adsrRestSample(run, block);
            envelope[i++] = run.env;
        }
        state.openWindow.keepStretch(openStretch, i - first, openWindowLength);
        state.closeWindow.keepStretch(closeStretch, i - first, block.closeLength);
    }

    run.storeInto(state);
    return run.moved;
}

// A steady envelope is one gain for the whole block. A moving one converts sample by sample, where the
// levels it rests at (open, closed, sustain) keep their exact gains and only the slopes use the fast form.
void MarlquentAudioProcessor::convertGains(channelComprStateT& state, const gateConstants_t& block,
                                           int numSamples, bool moved, float startDb)
{
    float* gains = state.gains.data();
    if (!moved)
    {
        std::fill(gains, gains + numSamples, linearGain(state.envDb));
        return;
    }
    // The envelope only moves between where it started and the levels it heads for, so those bound the
    // block; outside the fast conversion's range (a state restored with extreme levels) convert exactly.
    const float ends[] = {startDb, block.openLevelDb, block.offDb, block.sustainTargetDb};
    const float* envelope = state.gainsDb.data();
    if (!std::all_of(std::begin(ends), std::end(ends),
                     [](float db) { return std::abs(db) < fastGainRangeDb; }))
    {
        for (int i = 0; i < numSamples; ++i)
            gains[i] = linearGain(envelope[i]);
        return;
    }

    // Compared and chosen as bit masks, which the compiler turns into vector selects.
    const int32_t openDb = bitsOf(block.openLevelDb), offDb = bitsOf(block.offDb);
    const int32_t sustainDb = bitsOf(block.sustainTargetDb);
    const int32_t openGain = bitsOf(linearGain(block.openLevelDb)), offGain = bitsOf(linearGain(block.offDb));
    const int32_t sustainGain = bitsOf(linearGain(block.sustainTargetDb));
    const auto choose = [](int32_t mask, int32_t chosen, int32_t other)
    { return (chosen & mask) | (other & ~mask); };
    for (int i = 0; i < numSamples; ++i)
    {
        const int32_t db = bitsOf(envelope[i]);
        int32_t gain = bitsOf(decibelsToGain(envelope[i]));
        gain = choose(-static_cast<int32_t>(db == sustainDb), sustainGain, gain);
        gain = choose(-static_cast<int32_t>(db == offDb), offGain, gain);
        gains[i] = floatOf(choose(-static_cast<int32_t>(db == openDb), openGain, gain));
    }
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
