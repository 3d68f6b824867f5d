#pragma once

#include "processor/ChangeCount.h"
#include "processor/RelaxedAtomic.h"

#include <juce_core/juce_core.h>

#include <array>

// Filter type codes of parameter 12; every other code is a band-pass.
enum detectorFilterType_t
{
    detectorBandpass = 0,
    detectorLowpass = 1,
    detectorHighpass = 2,
    detectorNotch = 3
};

// b0, b1, b2, a1, a2 of H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
using biquadCoeffs_t = std::array<float, 5>;

// One detector biquad of a gate state. New coefficients are reached by a glide over 1024 samples, so a
// frequency change never clicks the detector level; the record is only touched on the audio thread.
struct detectorFilterT
{
    static constexpr int rampLength = 1024;

    juce::SpinLock lock;
    float coeffs[5]{};
    float z1 = 0.0f;
    float z2 = 0.0f;
    bool active = false;
    int rampRemaining = 0;
    float coeffSteps[5]{};
    // Every step is taken from the start of the glide, and its end is the target itself: 1024 float
    // additions drift by far more than the stability margin of a low-frequency design.
    float rampStart[5]{};
    float rampTarget[5]{};

    // Starts a glide from the coefficients reached so far to `targets`.
    void startRamp(const biquadCoeffs_t& targets);

    // Filters n samples in place (transposed direct form II); an inactive filter passes them unchanged.
    void filterBlock(float* samples, int numSamples);

    void clearMemory();

private:
    // Sets the coefficients reached after `stepsTaken` of the glide's 1024 steps.
    void glideStep(int stepsTaken);
};

namespace marlquent
{

// The filter frequency as a share of the sample rate: above the highest the designs put their poles
// outside the unit circle; below the lowest their single-precision coefficients do.
constexpr double maxFilterFrequencyRatio = 0.45;
constexpr double minFilterFrequencyRatio = 0.0002;

// The detector filter design for a type code, a centre or cut-off frequency (held within
// minFilterFrequencyRatio ... maxFilterFrequencyRatio x the sample rate), a Q and a sample rate.
biquadCoeffs_t designDetectorFilter(int type, double frequency, double q, double sampleRate);

// Stores a coefficient set for the audio thread and raises its change count.
void publishFilterCoefficients(const biquadCoeffs_t& values, RelaxedAtomic<float> (&destination)[5],
                               ChangeCount& writeSeq, ChangeCount& changed);

// Takes a pending change: true with the whole set in `values` when one was pending and was read intact.
// A set caught while being stored is left alone; its writer raises the count again once it is complete.
bool takeFilterCoefficients(const RelaxedAtomic<float> (&source)[5], const ChangeCount& writeSeq,
                            ChangeCount& changed, biquadCoeffs_t& values);

} // namespace marlquent
