#include "editor/GainMeterRules.h"

namespace marlquent::meter
{
namespace
{
constexpr int modeSideSend = 6;
constexpr int modeSideReceive = 7;
constexpr int flashTicks = 4;

struct StatusRule
{
    int status;
    Hue hue;
    std::optional<Light> light;
};

// Receiving: what each status code of the exchange shows. Codes not listed (the send codes 5 and 7, and
// anything unknown) leave the state alone, in blue.
constexpr StatusRule receiveRules[] = {
    {0, Hue::blue, Light::off},    // nothing received (the sender stopped), or cleared after audio stopped
    {1, Hue::blue, Light::on},     // the whole block
    {2, Hue::amber, Light::on},    // no longer sent by the exchange
    {3, Hue::amber, Light::blink}, // the sender's positions lie elsewhere: followed to its newest block
    {4, Hue::amber, Light::blink}, // no longer sent by the exchange
    {8, Hue::red, Light::on},      // only part of the block arrived
};

constexpr StatusRule sendRules[] = {
    {5, Hue::blue, Light::on},  // block sent
    {7, Hue::amber, Light::on}, // sent, but nobody has read the slot for a while
};

template<size_t size>
StatusLook lookFromRules(const StatusRule (&rules)[size], int status, std::optional<Light> otherwise)
{
    for (const auto& rule : rules)
        if (rule.status == status)
            return {rule.hue, rule.light, true};
    return {Hue::blue, otherwise, true};
}

const StatusLook hidden{Hue::blue, Light::off, false};
} // namespace

Light meterLight(float reductionDb, float thresholdDb)
{
    if (reductionDb >= thresholdDb)
        return Light::on;
    if (reductionDb >= thresholdDb - 0.5f)
        return Light::dim;
    return Light::off;
}

bool audioStoppedOnTick(int blockCount, int& lastBlockCount, int& staleTicks)
{
    if (blockCount != lastBlockCount)
    {
        lastBlockCount = blockCount;
        staleTicks = 0;
        return false;
    }
    return staleTicks++ >= staleTicksBeforeZeroing;
}

FlashStep gateFlashOnTick(int eventCount, int& lastEventCount, int& ticksLeft)
{
    FlashStep step;
    if (eventCount != lastEventCount)
    {
        lastEventCount = eventCount;
        ticksLeft = flashTicks;
        step.lightUp = true;
    }
    if (ticksLeft > 0 && --ticksLeft == 0)
        step.goDark = true;
    return step;
}

StatusLook openSideChainLook(int openMode, int status)
{
    if (openMode == modeSideSend)
        return lookFromRules(sendRules, status, Light::off);
    if (openMode == modeSideReceive)
        return lookFromRules(receiveRules, status, std::nullopt);
    return hidden;
}

StatusLook closeSideChainLook(int closeMode, int status)
{
    if (closeMode == modeSideReceive)
        return lookFromRules(receiveRules, status, std::nullopt);
    return hidden;
}

} // namespace marlquent::meter
