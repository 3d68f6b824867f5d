#include "processor/DetectorFilter.h"
#include "processor/PluginProcessor.h"
#include "processor/Truncate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace marlquent;

void detectorFilterT::startRamp(const biquadCoeffs_t& targets)
{
    const juce::SpinLock::ScopedLockType held(lock);
    for (int i = 0; i < 5; ++i)
    {
        rampStart[i] = coeffs[i];
        rampTarget[i] = targets[static_cast<size_t>(i)];
        coeffSteps[i] = (rampTarget[i] - rampStart[i]) * 0.0009765625f;
    }
    active = true;
    rampRemaining = rampLength;
}

namespace
{
// Filter memories that a non-finite sample has reached would stay non-finite for good with some
// coefficient sets (both feedback terms negative carry an infinity on); they restart from silence.
float settledMemory(float z)
{
    if (!(z > 1e-8f || z < -1e-8f) || !std::isfinite(z))
        return 0.0f;
    return z;
}

// Magnitudes far above any audio and far below the float overflow: a stable detector filter fed with them
// cannot reach infinity.
constexpr float audioRangeLimit = 1e20f;

// Whether every sample's magnitude is within that range (so none is infinite or not a number either), from
// the bit patterns, which compare as integers in vector registers.
bool allWithinAudioRange(const float* samples, int numSamples)
{
    int32_t limit;
    std::memcpy(&limit, &audioRangeLimit, sizeof limit);
    int32_t highest = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        int32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        bits &= 0x7fffffff;
        highest = bits > highest ? bits : highest;
    }
    return highest <= limit;
}

// One sample of the transposed direct form II. A non-finite input (or an overflow) must reach neither a
// listen output nor the next samples: it gives 0 and the memories restart from silence.
inline float filterSample(float x, float b0, float b1, float b2, float a1, float a2, float& s1, float& s2)
{
    const float y = b0 * x + s1;
    if (!std::isfinite(y))
    {
        s1 = 0.0f;
        s2 = 0.0f;
        return 0.0f;
    }
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}
} // namespace

void detectorFilterT::filterBlock(float* samples, int numSamples)
{
    const juce::SpinLock::ScopedLockType held(lock);
    if (!active)
        return;

    // While the glide runs the coefficients move every sample.
    int i = 0;
    for (int rampLeft = rampRemaining; i < numSamples && rampLeft > 0; ++i, --rampLeft)
    {
        glideStep(rampLength - rampLeft + 1);
        samples[i] = filterSample(samples[i], coeffs[0], coeffs[1], coeffs[2], coeffs[3], coeffs[4], z1, z2);
    }

    // After it they stay: copies in locals, which the samples cannot alias, stay in registers. Samples
    // within a plain audio range cannot make the output non-finite, so they skip the test per sample.
    const float b0 = coeffs[0], b1 = coeffs[1], b2 = coeffs[2], a1 = coeffs[3], a2 = coeffs[4];
    float s1 = z1, s2 = z2;
    if (allWithinAudioRange(samples + i, numSamples - i) && std::abs(s1) <= audioRangeLimit &&
        std::abs(s2) <= audioRangeLimit)
    {
#pragma GCC unroll 4
        for (; i < numSamples; ++i)
        {
            const float x = samples[i];
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            samples[i] = y;
        }
    }
    for (; i < numSamples; ++i)
        samples[i] = filterSample(samples[i], b0, b1, b2, a1, a2, s1, s2);

    if (rampRemaining > 0)
        rampRemaining -= numSamples;
    z1 = settledMemory(s1);
    z2 = settledMemory(s2);
}

void detectorFilterT::glideStep(int stepsTaken)
{
    if (stepsTaken >= rampLength)
    {
        std::copy(rampTarget, rampTarget + 5, coeffs);
        return;
    }
    const auto taken = static_cast<float>(stepsTaken);
    for (int c = 0; c < 5; ++c)
        coeffs[c] = rampStart[c] + coeffSteps[c] * taken;
}

void detectorFilterT::clearMemory()
{
    const juce::SpinLock::ScopedLockType held(lock);
    z1 = 0.0f;
    z2 = 0.0f;
}

//======================================================================================================

biquadCoeffs_t marlquent::designDetectorFilter(int type, double frequency, double q, double sampleRate)
{
    constexpr double sqrt2 = 1.4142135623730951;
    constexpr double pi = 3.141592653589793;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // At or above half the sample rate the prewarped designs put their poles outside the unit circle
    // (20 kHz at 32 or 22.05 kHz); a few hertz at a high rate give poles so close to 1 that rounding the
    // coefficients to float puts them on or outside it. Either way the filter would blow up.
    frequency =
        std::clamp(frequency, minFilterFrequencyRatio * sampleRate, maxFilterFrequencyRatio * sampleRate);

    switch (type)
    {
        case detectorLowpass:
        {
            const double c = 1.0 / std::tan(pi * frequency / sampleRate);
            const double k = 1.0 / (1.0 + sqrt2 * c + c * c);
            b0 = k;
            b1 = 2.0 * k;
            b2 = k;
            a1 = 2.0 * (1.0 - c * c) * k;
            a2 = (1.0 - sqrt2 * c + c * c) * k;
            break;
        }
        case detectorHighpass:
        {
            const double c = std::tan(pi * frequency / sampleRate);
            const double k = 1.0 / (1.0 + sqrt2 * c + c * c);
            b0 = k;
            b1 = -2.0 * k;
            b2 = k;
            a1 = 2.0 * (c * c - 1.0) * k;
            a2 = (1.0 - sqrt2 * c + c * c) * k;
            break;
        }
        case detectorNotch:
        {
            const double c = 1.0 / std::tan(pi * frequency / sampleRate);
            const double k = 1.0 / (1.0 + c / q + c * c);
            b0 = (1.0 + c * c) * k;
            b1 = 2.0 * (1.0 - c * c) * k;
            b2 = (1.0 + c * c) * k;
            a1 = 2.0 * (1.0 - c * c) * k;
            a2 = (1.0 - c / q + c * c) * k;
            break;
        }
        default:
        {
            const double c = 1.0 / std::tan(pi * frequency / sampleRate);
            const double k = 1.0 / (1.0 + c / q + c * c);
            b0 = (c / q) * k;
            b1 = 0.0;
            b2 = -(c / q) * k;
            a1 = 2.0 * (1.0 - c * c) * k;
            a2 = (1.0 - c / q + c * c) * k;
            break;
        }
    }
    return {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2), static_cast<float>(a1),
            static_cast<float>(a2)};
}

void marlquent::publishFilterCoefficients(const biquadCoeffs_t& values,
                                          RelaxedAtomic<float> (&destination)[5], ChangeCount& writeSeq,
                                          ChangeCount& changed)
{
    writeSeq.raiseRelaxed();
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < 5; ++i)
        destination[i] = values[static_cast<size_t>(i)];
    writeSeq.raise();
    changed.raise();
}

bool marlquent::takeFilterCoefficients(const RelaxedAtomic<float> (&source)[5], const ChangeCount& writeSeq,
                                       ChangeCount& changed, biquadCoeffs_t& values)
{
    if (changed.take() == 0)
        return false;
    const int seqBefore = writeSeq.loadAcquire();
    for (int i = 0; i < 5; ++i)
        values[static_cast<size_t>(i)] = source[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    const int seqAfter = writeSeq.load();
    return (seqBefore & 1) == 0 && seqBefore == seqAfter;
}

//======================================================================================================
// Coefficients from the live parameters. Writers are serialised, so the store sequence stays even
// between two calculations.

namespace
{
biquadCoeffs_t designFromParameters(float frequencyParameter, float typeParameter, float qParameter,
                                    float sampleRate)
{
    float frequency = frequencyParameter * 20000.0f;
    if (!(frequency >= 1.0f))
        frequency = 1.0f;
    if (frequency > 20000.0f)
        frequency = 20000.0f;
    float q = qParameter * 10.0f;
    if (!(q > 0.01f))
        q = 0.1f;
    const int type = truncateToInt(10.0f * typeParameter + 0.5f);
    return designDetectorFilter(type, frequency, q, sampleRate);
}
} // namespace

void MarlquentAudioProcessor::calc_filter_coeffs()
{
    const std::lock_guard<std::mutex> writing(filterCoefficientWriteLock);
    publishFilterCoefficients(
        designFromParameters(paramValues[10], paramValues[12], paramValues[13], sampleRate),
        gateSettings.openFilterCoeffs, gateSettings.openFilterWriteSeq, gateSettings.openFilterChanged);
}

void MarlquentAudioProcessor::calc_filter_coeffs_close_chan()
{
    const std::lock_guard<std::mutex> writing(filterCoefficientWriteLock);
    publishFilterCoefficients(
        designFromParameters(paramValues[15], paramValues[12], paramValues[13], sampleRate),
        gateSettings.closeFilterCoeffs, gateSettings.closeFilterWriteSeq, gateSettings.closeFilterChanged);
}

void MarlquentAudioProcessor::handOverFilterCoefficients()
{
    biquadCoeffs_t targets{};
    if (paramsUsed[9] > 0.5f &&
        takeFilterCoefficients(gateSettings.openFilterCoeffs, gateSettings.openFilterWriteSeq,
                               gateSettings.openFilterChanged, targets))
        for (auto& state : channelStates)
            state.openFilter.startRamp(targets);

    if (paramsUsed[14] > 0.5f &&
        takeFilterCoefficients(gateSettings.closeFilterCoeffs, gateSettings.closeFilterWriteSeq,
                               gateSettings.closeFilterChanged, targets))
        for (auto& state : channelStates)
            state.closeFilter.startRamp(targets);
}
