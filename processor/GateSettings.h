#pragma once

#include "processor/ChangeCount.h"
#include "processor/RelaxedAtomic.h"

// Real-unit settings derived from the parameters. The message thread writes them, the audio thread copies
// the whole record at the start of every block.
struct gateSettings_t
{
    marlquent::RelaxedAtomic<float> sustainMs{200.0f};
    marlquent::RelaxedAtomic<float> releaseMs{120.0f};
    marlquent::RelaxedAtomic<float> decayMs{0.0f};
    marlquent::RelaxedAtomic<float> sustainLevelDb{0.0f};
    marlquent::RelaxedAtomic<float> thresholdDb{-14.0f};
    marlquent::RelaxedAtomic<int> attackSamples{288};
    marlquent::RelaxedAtomic<float> offLevelDb{-100.0f};
    marlquent::RelaxedAtomic<int> lookaheadBlocks{0};
    marlquent::RelaxedAtomic<int> lookaheadSamples{0};
    marlquent::RelaxedAtomic<int> lookaheadPad{0};
    marlquent::RelaxedAtomic<float> openFilterCoeffs[5]{};
    marlquent::ChangeCount openFilterChanged;
    marlquent::RelaxedAtomic<float> closeFilterCoeffs[5]{};
    marlquent::ChangeCount closeFilterChanged;

    // Odd while a calculation is storing that filter's coefficients, so a hand-over that meets a store in
    // progress can tell and leave the change for the next block.
    marlquent::ChangeCount openFilterWriteSeq;
    marlquent::ChangeCount closeFilterWriteSeq;
};
