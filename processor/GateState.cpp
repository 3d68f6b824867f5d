#include "processor/GateState.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float floorDb = -144.0f;
// The RMS at or below which a level counts as the floor, squared.
constexpr double floorMeanSquare = 6.4e-8 * 6.4e-8;
} // namespace

void rmsWindowT::addUpExactly() noexcept
{
    double exact = 0.0;
    for (int k = 0; k < count; ++k)
        exact += static_cast<double>(squares[static_cast<size_t>((newest - k) & (capacity - 1))]);
    sum = exact;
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
