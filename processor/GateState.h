#pragma once

#include "processor/DetectorFilter.h"
#include "processor/RelaxedAtomic.h"

#include <array>
#include <cstdint>
#include <vector>

// A sliding window of squared detector samples. It grows by one value per sample up to its length and then
// slides; when the length drops it keeps the values it holds and slides at that count. The storage is
// fixed, so sliding never allocates on the audio thread.
class rmsWindowT
{
public:
    static constexpr int maxLength = 500;

    void add(float sample, int length) noexcept;
    // 20 log10 of the RMS of the window, or -144 dB at or below 6.4e-8.
    float levelDb() const noexcept;
    int size() const noexcept { return count; }
    void clear() noexcept { count = 0; }

private:
    std::array<float, maxLength + 1> squares{};
    int newest = -1;
    int count = 0;
};

// The gate state of one channel or detector.
struct channelComprStateT
{
    rmsWindowT openWindow;
    rmsWindowT closeWindow;
    std::vector<float> gains;
    std::vector<float> gainsDb;
    int32_t gateOpen = 0;
    float envDb = 0.0f;
    // Envelope steps in dB per sample; 0 means "derive again from the current times". The message thread
    // clears them while blocks run.
    marlquent::RelaxedAtomic<float> relAm{0.0f};
    marlquent::RelaxedAtomic<float> decayAm{0.0f};
    marlquent::RelaxedAtomic<float> attackAm{0.0f};
    int32_t holdCount = 0;
    int32_t attackSamplesUsed = 0;
    detectorFilterT openFilter;
    std::vector<float> openFiltered;
    detectorFilterT closeFilter;
    std::vector<float> closeFiltered;

    // Back to a closed gate far below any closed level (transport start).
    void reset() noexcept;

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
};
