#pragma once

#include <cstdint>

namespace marlquent::vst3
{

// Every value the host has not heard of (marked, lock-free, wherever it changed: a restore of the component
// on any thread, the plug-in's own message thread, the audio thread) goes out among the block's output
// parameter changes as the parameter holds it now, not as it was when marked: a host passes these values on
// to the controller (Ardour, on its process thread), so an older value would undo a change the host made
// since. Never the program: it is the host's own choice, and the host would pick it again on its audio
// thread (a program the plug-in switches by itself off the host's threads, by a MIDI program change for one,
// reaches the host as its values only). On the audio thread: allocates nothing, takes no lock.
//
// `processor` answers forAllChangedParameters(callback(id, markedValue)), getParamForVSTParamID(id) (a
// parameter with getValue(), or nullptr) and getProgramParamID(); `changes` is the block's
// IParameterChanges.
template<typename Processor, typename Changes> void passMarkedValues(Processor& processor, Changes& changes)
{
    const auto program = processor.getProgramParamID();
    processor.forAllChangedParameters(
        [&](auto id, float)
        {
            auto* parameter = processor.getParamForVSTParamID(id);

            if (parameter == nullptr || id == program)
                return;

            std::int32_t queueIndex = 0;

            if (auto* queue = changes.addParameterData(id, queueIndex))
            {
                std::int32_t pointIndex = 0;
                queue->addPoint(0, parameter->getValue(), pointIndex);
            }
        });
}

} // namespace marlquent::vst3
