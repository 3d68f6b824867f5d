#include "processor/GateState.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float floorDb = -144.0f;
// The RMS at or below which a level counts as the floor, squared.
constexpr double floorMeanSquare = 6.4e-8 * 6.4e-8;
} // namespace

double rmsWindowT::exactSum(const float* squares, int count) noexcept
{
    // The newest at position 0, the others at the top of the storage; four partial sums keep the adds
    // independent.
    double partial[4] = {static_cast<double>(squares[0]), 0.0, 0.0, 0.0};
    const int first = capacity - (count - 1);
    int k = first;
    for (; k + 4 <= capacity; k += 4)
        for (int lane = 0; lane < 4; ++lane)
            partial[lane] += static_cast<double>(squares[k + lane]);
    for (; k < capacity; ++k)
        partial[0] += static_cast<double>(squares[k]);
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

float rmsWindowT::levelDb() const noexcept
{
    if (count <= 0)
        return floorDb;
    const double meanSquare = sum / count;
    if (!(meanSquare > floorMeanSquare))
        return floorDb;
    return static_cast<float>(10.0 * std::log10(meanSquare));
}

// A level is the floor (-144 dB) at or below the floor mean square, else 10 log10 of the mean square.
double marlquent::meanSquareAboveLimit(float db) noexcept
{
    if (std::isnan(db))
        return std::numeric_limits<double>::infinity();
    if (db < floorDb)
        return -1.0; // even the floor is above it
    return std::max(floorMeanSquare, std::pow(10.0, static_cast<double>(db) / 10.0));
}

double marlquent::meanSquareBelowLimit(float db) noexcept
{
    if (std::isnan(db) || !(db > floorDb))
        return -1.0; // nothing is below it
    const double limit = std::pow(10.0, static_cast<double>(db) / 10.0);
    // Between the floor and its mean square only the floor itself lies below.
    return limit > floorMeanSquare ? limit
                                   : std::nextafter(floorMeanSquare, std::numeric_limits<double>::infinity());
}

void channelComprStateT::reset(float closedLevelDb) noexcept
{
    openWindow.clear();
    closeWindow.clear();
    gateOpen = 0;
    envDb = closedLevelDb;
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
