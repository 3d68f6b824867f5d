#pragma once

#include "processor/DetectorFilter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// A sliding window of squared detector samples. It grows by one value per sample up to its length and then
// slides; when the length drops it keeps the values it holds and slides at that count. A running sum makes
// each sample cost the same whatever the length; it is added up anew from the values at least every few
// thousand samples, so rounding cannot build up. The storage is fixed, so sliding never allocates on the
// audio thread.
class rmsWindowT
{
public:
    static constexpr int maxLength = 500;
    static constexpr int capacity = 512; // a power of two above maxLength, so positions wrap with a mask

    // The moving parts of a window, copied out for a block so that they stay in registers, and stored back
    // with `keep` after it.
    struct cursorT
    {
        float* squares;
        int newest;
        int count;
        double sum;

        forcedinline void add(float sample, int length) noexcept
        {
            const float square = sample * sample;
            newest = (newest + 1) & (capacity - 1);
            squares[newest] = square;
            if (count < length)
            {
                ++count;
                sum += static_cast<double>(square);
            }
            else
                sum += static_cast<double>(square) -
                       static_cast<double>(squares[(newest - count) & (capacity - 1)]);
            if (newest == 0)
                sum = exactSum(squares, count);
        }

        // The level tests compare the sum with a mean-square limit times the count, so no logarithm runs
        // per sample.
        forcedinline bool exceeds(double limit) const noexcept { return sum > limit * count; }
    };

    // Scratch for sliding over a whole stretch of samples at once; grows with the block length only.
    struct stretchScratchT
    {
        std::vector<float> line;    // the window's values, oldest first, then the stretch's squares
        std::vector<double> levels; // sign x mean square after each sample of the stretch
        double total = 0.0;         // the sum after the whole stretch
        int tested = 0;             // the samples in the stretch

        // Room for stretches of up to maxBlock samples, made before the audio thread needs it.
        void prepare(int maxBlock)
        {
            line.resize(static_cast<size_t>(maxLength + maxBlock));
            levels.resize(static_cast<size_t>(maxLength + maxBlock));
        }
    };

    // Slides over n samples of `detector` without keeping them: afterwards scratch.levels[i] holds the mean
    // square after sample i times `sign` (+1, or -1 so that "below a limit" reads as "above minus it"). The
    // squares and the values that leave become plain loops over the stretch; only the running total stays
    // serial, and no logarithm runs.
    void testStretch(const float* detector, int numSamples, int length, double sign,
                     stretchScratchT& scratch) const;
    // Keeps the first `taken` samples of the stretch last tested (with the same length).
    void keepStretch(const stretchScratchT& scratch, int taken, int length) noexcept;

    cursorT cursor() noexcept { return {squares.data(), newest, count, sum}; }
    void keep(const cursorT& moved) noexcept
    {
        newest = moved.newest;
        count = moved.count;
        sum = moved.sum;
    }

    void add(float sample, int length) noexcept
    {
        auto moving = cursor();
        moving.add(sample, length);
        keep(moving);
    }

    double sumOfSquares() const noexcept { return sum; }
    int size() const noexcept { return count; }

    // 20 log10 of the RMS of the window, or -144 dB at or below 6.4e-8; for displays and tests.
    float levelDb() const noexcept;
    void clear() noexcept
    {
        count = 0;
        sum = 0.0;
    }

private:
    // The sum of the `count` newest values when the newest sits at position 0.
    static double exactSum(const float* squares, int count) noexcept;
    // The sum of `count` values in a row.
    static double exactSumOf(const float* values, int count) noexcept;
    int growthWithin(int numSamples, int length) const noexcept
    {
        return std::max(0, std::min(numSamples, length - count));
    }

    std::array<float, capacity> squares{};
    double sum = 0.0;
    int newest = -1;
    int count = 0;
    int samplesSinceExactSum = 0;
};

// Mean-square limits equivalent to comparing a window level in dB, the -144 dB floor included: a window
// is above `db` when its sum exceeds aboveLimit(db) times its count, below it when the sum is less than
// belowLimit(db) times its count.
namespace marlquent
{
double meanSquareAboveLimit(float db) noexcept;
double meanSquareBelowLimit(float db) noexcept;
} // namespace marlquent

// The gate state of one channel or detector.
struct channelComprStateT
{
    static constexpr int openWindowLength = 50;

    rmsWindowT openWindow;
    rmsWindowT closeWindow;
    std::vector<float> gains;
    std::vector<float> gainsDb;
    int32_t gateOpen = 0;
    float envDb = 0.0f;
    // Envelope steps in dB per sample; only the audio thread touches them.
    float relAm = 0.0f;
    float decayAm = 0.0f;
    float attackAm = 0.0f;
    int32_t holdCount = 0;
    int32_t attackSamplesUsed = 0;
    // Samples for which an open gate leaves its close test out while its close window fills again.
    int32_t closeTestWait = 0;
    detectorFilterT openFilter;
    std::vector<float> openFiltered;
    detectorFilterT closeFilter;
    std::vector<float> closeFiltered;

    // Fresh detection at a transport start, with the gain carrying on from where it is.
    void reset(float closedLevelDb, int holdSamples) noexcept;

    // Makes room for a block's gains; new entries are unity gain.
    void growGains(int numSamples);
    // Makes room for blocks of up to maxBlock samples, so that no block allocates.
    void prepare(int maxBlock);
};

// What the gain computation holds fixed for one block of one state.
struct gateConstants_t
{
    const float* openDetector = nullptr;
    const float* closeDetector = nullptr;
    int closeLength = 500;
    int openMode = 2;
    int closeMode = 2;
    float thresholdDb = 0.0f;
    float closeThresholdDb = 0.0f;
    bool closesAbove = false;
    float offDb = 0.0f;
    float openLevelDb = 0.0f;     // G
    float sustainTargetDb = 0.0f; // S
    float samplesPerMs = 48.0f;
    float sustainMs = 0.0f;
    float releaseMs = 0.0f;
    float decayMs = 0.0f;

    // Derived once per block for the sample loops.
    double openLimit = 0.0;  // the open window's mean square must exceed this
    double closeSign = -1.0; // +1 closes above the close level, -1 below it
    double closeLimit = 0.0; // closeSign x mean square > closeLimit closes
    int holdSamples = 0;
    float releaseStep = 0.0f; // dB per sample over the release range
    float decayStep = 0.0f;   // ADSR: dB per sample over the decay range
};

// The envelope variables of one state while a block runs, kept in registers and stored back after it.
struct envelopeRun_t
{
    int open;
    float env;
    float rel;
    float decay;
    float attack;
    int hold;
    bool moved = false; // the envelope changed during the block, so its gains change too

    explicit envelopeRun_t(const channelComprStateT& state)
        : open(state.gateOpen), env(state.envDb), rel(state.relAm), decay(state.decayAm),
          attack(state.attackAm), hold(state.holdCount)
    {
    }

    void storeInto(channelComprStateT& state) const
    {
        state.gateOpen = open;
        state.envDb = env;
        state.relAm = rel;
        state.decayAm = decay;
        state.attackAm = attack;
        state.holdCount = hold;
    }

    // The hold starts at the current level, then the release.
    void closeGate(int holdSamples, float releaseStep)
    {
        open = 0;
        hold = holdSamples;
        rel = releaseStep;
    }

    // From the current level up by the full-range step per sample, or straight to the open level.
    void startAttack(int attackSamples, float openLevelDb, float offDb)
    {
        open = 1;
        rel = 0.0f;
        if (attackSamples > 0)
            attack = (openLevelDb - offDb) / static_cast<float>(attackSamples);
        else
        {
            env = openLevelDb;
            moved = true;
        }
    }

    // A step that is zero, negative or not a number is never applied: the envelope goes to its floor.
    void fallTowards(float& storedStep, float step, float floorDb)
    {
        storedStep = step;
        env = step > 0.0f ? std::max(env - step, floorDb) : floorDb;
        moved = true;
    }

    // While the hold lasts the level stays; then it falls by the release step, or drops to the closed
    // level at once when there is no step.
    void holdThenRelease(float releaseStep, float offDb)
    {
        if (hold > 0)
            --hold;
        else if (rel > 0.0f)
            fallTowards(rel, releaseStep, offDb);
        else
        {
            env = offDb;
            moved = true;
        }
    }
};
