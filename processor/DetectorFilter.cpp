/*
 * Provides the gate's detector filters: biquads whose coefficients glide to new targets, a design
 * function that derives a lowpass, highpass, notch or other shape from frequency, Q and sample
 * rate, and a sequence-counted handoff of five coefficients. calc_filter_coeffs and
 * calc_filter_coeffs_close_chan design from the live parameters and publish under a mutex.
 * handOverFilterCoefficients, called once per processed piece, takes a complete set and starts a
 * ramp on every channel state's open or close filter. filterBlock then runs detector samples
 * through, stepping coefficients per sample while a ramp lasts.
 */
#include "processor/DetectorFilter.h"
#include "processor/PluginProcessor.h"
#include "processor/Truncate.h"

#include <algorithm>
#include <cmath>

using namespace marlquent;

// Each coefficient's step is 1/1024 of the distance from where it stands now, so a ramp cut short
// by a newer one starts from the point it reached. Setting active also starts filtering, since
// filterBlock leaves samples untouched before the first ramp.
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
} // namespace

void detectorFilterT::filterBlock(float* samples, int numSamples)
{
    const juce::SpinLock::ScopedLockType held(lock);
    if (!active)
        return;

    // Sample i takes ramp step rampLength - rampLeft + 1, so steps carry across blocks: with
    // rampRemaining at rampLength and 256 samples, steps 1 to 256 run here and the next block
    // starts at step 257.
    int rampLeft = rampRemaining;
    for (int i = 0; i < numSamples; ++i)
    {
        if (rampLeft > 0)
            glideStep(rampLength - rampLeft + 1);
        --rampLeft;

        const float x = samples[i];
        // Transposed direct form II with coeffs ordered b0, b1, b2, a1, a2; z1 and z2 hold the
        // state between samples and between blocks.
        const float y = coeffs[0] * x + z1;
        if (!std::isfinite(y))
        {
            // A non-finite input (or an overflow) must reach neither a listen output nor the next samples.
            samples[i] = 0.0f;
            z1 = 0.0f;
            z2 = 0.0f;
            continue;
        }
        z1 = coeffs[1] * x - coeffs[3] * y + z2;
        z2 = coeffs[2] * x - coeffs[4] * y;
        samples[i] = y;
    }
    // rampRemaining may go below zero; only whether it is still positive is tested.
    if (rampRemaining > 0)
        rampRemaining -= numSamples;
    // Once per block, memories within 1e-8 of zero are also flushed to exactly 0, so a decaying
    // tail ends in silence.
    z1 = settledMemory(z1);
    z2 = settledMemory(z2);
}

// Each coefficient is the ramp start plus the step times the count, not an accumulated sum, so
// rounding does not build up. From rampLength steps on, the targets are copied exactly.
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

// Only the memories restart; the coefficients and any ramp in progress carry on. It takes the same
// lock as filterBlock.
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

    // Worked lowpass at a quarter of the sample rate: c = 1, k ≈ 0.2929, b ≈ 0.2929, 0.5858,
    // 0.2929, a1 = 0, a2 ≈ 0.1716. Both the numerator and denominator sums are ≈ 1.1716, giving
    // unity gain at DC. Any other type falls to the default, whose zeros block both DC and half
    // the sample rate.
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
    // Designed in double and rounded to float only here.
    return {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2), static_cast<float>(a1),
            static_cast<float>(a2)};
}

void marlquent::publishFilterCoefficients(const biquadCoeffs_t& values,
                                          RelaxedAtomic<float> (&destination)[5], ChangeCount& writeSeq,
                                          ChangeCount& changed)
{
    // The first raise leaves writeSeq odd while the stores run, and the release fence keeps the
    // stores after it. The second raise makes it even again and releases them. Callers hold a
    // mutex, so no two writers interleave. changed is raised last, once the set is complete.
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
    // A torn read, meaning an odd or moved sequence, returns false with changed already taken. The
    // writer in progress raises changed again when it finishes, so the next block takes the
    // finished set. values is written even on false.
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
    // NaN or anything under 1 Hz becomes 1 Hz; a parameter of 0.05 gives 1000 Hz.
    float frequency = frequencyParameter * 20000.0f;
    if (!(frequency >= 1.0f))
        frequency = 1.0f;
    if (frequency > 20000.0f)
        frequency = 20000.0f;
    float q = qParameter * 10.0f;
    // A Q at or below 0.01, or NaN, becomes 0.1.
    if (!(q > 0.01f))
        q = 0.1f;
    // Adding 0.5 before truncating rounds to the nearest type: a parameter of 0.31 gives 3.6, so
    // type 3.
    const int type = truncateToInt(10.0f * typeParameter + 0.5f);
    return designDetectorFilter(type, frequency, q, sampleRate);
}
} // namespace

void MarlquentAudioProcessor::calc_filter_coeffs()
{
    const std::lock_guard<std::mutex> writing(filterCoefficientWriteLock);
    // The open and close designs share the type and Q parameters and differ only in their
    // frequency parameter.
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
    // While a switch parameter is at or below 0.5, its changed count is left untaken, so a set
    // published meanwhile is handed over once the switch turns on. The targets are used only when
    // the take succeeds.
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
