// The parts of Steinberg's VST3 SDK that the host tool's VST3 code needs linked: the interface ids, the
// reference counting helpers and the memory stream. marlquent-host has them from JUCE's hosting, which this
// tool is built without.
#include <pluginterfaces/base/coreiids.cpp>
#include <pluginterfaces/base/funknown.cpp>
#include <public.sdk/source/common/memorystream.cpp>
#include <public.sdk/source/vst/vstinitiids.cpp>
