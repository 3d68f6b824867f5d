#include "processor/GateState.h"

#include <cmath>

void rmsWindowT::add(float sample, int length) noexcept
{
    newest = newest + 1 > maxLength ? 0 : newest + 1;
    squares[static_cast<size_t>(newest)] = sample * sample;
    ++count;
    // Dropping one value when over the length keeps the count where it was, so a window that held 500
    // values keeps sliding at 500 after the length falls to 50.
    if (count > length || count > maxLength)
        --count;
}

float rmsWindowT::levelDb() const noexcept
{
    if (count <= 0)
        return -144.0f;

    float sum = 0.0f;
    const int capacity = maxLength + 1;
    const int firstRun = count <= newest + 1 ? count : newest + 1;
    for (int i = newest; i > newest - firstRun; --i)
        sum += squares[static_cast<size_t>(i)];
    for (int i = capacity - 1; i > capacity - 1 - (count - firstRun); --i)
        sum += squares[static_cast<size_t>(i)];

    const float rms = std::sqrt(sum / static_cast<float>(count));
    if (static_cast<double>(rms) > 6.4e-8)
        return 20.0f * std::log10(rms);
    return -144.0f;
}

void channelComprStateT::reset() noexcept
{
    openWindow.clear();
    closeWindow.clear();
    gateOpen = 0;
    envDb = -144.0f;
    relAm = 0.0f;
    decayAm = 0.0f;
    attackAm = 0.0f;
}

void channelComprStateT::growGains(int numSamples)
{
    const auto wanted = static_cast<size_t>(numSamples);
    if (gains.size() < wanted)
        gains.resize(wanted, 1.0f);
    if (gainsDb.size() < wanted)
        gainsDb.resize(wanted, 0.0f);
}

void channelComprStateT::prepare(int maxBlock)
{
    growGains(maxBlock);
    openFiltered.reserve(static_cast<size_t>(maxBlock));
    closeFiltered.reserve(static_cast<size_t>(maxBlock));
}
