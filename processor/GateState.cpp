#include "processor/GateState.h"

#include <algorithm>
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
    // The newest at position 0, the others at the top of the storage.
    return static_cast<double>(squares[0]) + exactSumOf(squares + capacity - (count - 1), count - 1);
}

double rmsWindowT::exactSumOf(const float* values, int count) noexcept
{
    // Four partial sums keep the adds independent.
    double partial[4] = {0.0, 0.0, 0.0, 0.0};
    int k = 0;
    for (; k + 4 <= count; k += 4)
        for (int lane = 0; lane < 4; ++lane)
            partial[lane] += static_cast<double>(values[k + lane]);
    for (; k < count; ++k)
        partial[0] += static_cast<double>(values[k]);
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

void rmsWindowT::testStretch(const float* detector, int numSamples, int length, double sign,
                             stretchScratchT& scratch) const
{
    if (scratch.line.size() < static_cast<size_t>(maxLength + numSamples))
        scratch.prepare(numSamples);
    float* line = scratch.line.data();
    double* levels = scratch.levels.data();

    // The values held, oldest first, in at most two runs of the storage.
    const int start = (newest - count + 1) & (capacity - 1);
    const int firstRun = std::min(count, capacity - start);
    std::copy(squares.begin() + start, squares.begin() + start + firstRun, line);
    std::copy(squares.begin(), squares.begin() + (count - firstRun), line + firstRun);
    float* incoming = line + count;
#pragma GCC unroll 2
    for (int i = 0; i < numSamples; ++i)
        incoming[i] = detector[i] * detector[i];

    // While the window grows nothing leaves it; then each sample drops the value `slid` places back.
    const int growth = growthWithin(numSamples, length);
    double total = sum;
    for (int i = 0; i < growth; ++i)
    {
        total += static_cast<double>(incoming[i]);
        levels[i] = total / (sign * (count + i + 1));
    }
    // Only the running total is serial: the differences before it run in vector registers, and the serial
    // pass, unrolled, is little more than its additions and divisions.
    const int slid = count + growth;
    const float* leaving = incoming - slid;
    for (int i = growth; i < numSamples; ++i)
        levels[i] = static_cast<double>(incoming[i]) - static_cast<double>(leaving[i]);
    const double signedCount = sign * slid;
#pragma GCC unroll 4
    for (int i = growth; i < numSamples; ++i)
    {
        total += levels[i];
        levels[i] = total / signedCount;
    }
    scratch.total = total;
    scratch.tested = numSamples;
}

void rmsWindowT::keepStretch(const stretchScratchT& scratch, int taken, int length) noexcept
{
    if (taken <= 0)
        return;
    const float* incoming = scratch.line.data() + count;
    // Only the values the window holds afterwards are ever read again (at most `capacity` of them).
    const int countAfter = count + growthWithin(taken, length);
    const int kept = std::min(taken, countAfter);
    const int firstPosition = (newest + 1 + (taken - kept)) & (capacity - 1);
    const int firstRun = std::min(kept, capacity - firstPosition);
    const float* from = incoming + (taken - kept);
    std::copy(from, from + firstRun, squares.begin() + firstPosition);
    std::copy(from + firstRun, from + kept, squares.begin());

    newest = (newest + taken) & (capacity - 1);
    count = countAfter;
    samplesSinceExactSum += taken;
    // A stretch cut short, and every few blocks a whole one, add the values up anew, so rounding cannot
    // build up; the values held are the last `count` of the line.
    if (taken < scratch.tested || samplesSinceExactSum >= 4 * capacity)
    {
        sum = exactSumOf(incoming + taken - count, count);
        samplesSinceExactSum = 0;
    }
    else
        sum = scratch.total;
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

// The windows start empty, so nothing heard before the start decides after it, and the counts start again
// with them: a hold under way runs its full length from the start. The envelope is left where it is, as a
// cut in the gain would click: an open gate stays open, an attack, a decay or a release carries on at its
// step. A closed gate with no step to fall by (a state that has not run yet) sits at the closed level,
// where its next sample would take it.
void channelComprStateT::reset(float closedLevelDb, int holdSamples) noexcept
{
    openWindow.clear();
    closeWindow.clear();
    // A window of a few values is no level: one sample of a loud wave at its zero crossing would close the
    // gate. An open gate judges its closing again once the window holds as many values as an opening needs.
    closeTestWait = gateOpen == 1 ? openWindowLength - 1 : 0;
    if (gateOpen == 1 || !(envDb > closedLevelDb))
        return;
    if (holdCount > 0)
        holdCount = holdSamples;
    else if (!(relAm > 0.0f) && !(decayAm > 0.0f))
        envDb = closedLevelDb;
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
