#pragma once

#include "processor/RelaxedAtomic.h"

// The gate state of one channel or detector.
struct channelComprStateT
{
    // Envelope steps in dB per sample; 0 means "derive again from the current times".
    marlquent::RelaxedAtomic<float> attackAm{0.0f};
    marlquent::RelaxedAtomic<float> relAm{0.0f};
    marlquent::RelaxedAtomic<float> decayAm{0.0f};
};
