#pragma once

#include "processor/RelaxedAtomic.h"

#include <cstdint>

// A MIDI trigger or a MIDI message to send: status byte without channel, data bytes, matching rules and
// channel. The editor writes these while the MIDI thread reads them.
struct midiGateSettings_t
{
    marlquent::RelaxedAtomic<int32_t> cmd{0x90};
    marlquent::RelaxedAtomic<int32_t> data1{12};
    marlquent::RelaxedAtomic<int32_t> range{0};
    marlquent::RelaxedAtomic<int32_t> option{0};
    marlquent::RelaxedAtomic<int32_t> data2{64};
    marlquent::RelaxedAtomic<int32_t> chan{1};
};
