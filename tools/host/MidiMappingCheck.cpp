/*
 * Asks a VST3 controller, on the host's UI thread, whether each entry in a fixed set of MIDI
 * controller questions has an assignment. The controller is queried for IMidiMapping; if it lacks
 * that interface, the check fails. Each answer is compared with the expected result, and the first
 * mismatch becomes the failure detail.
 */
#include "MidiMappingCheck.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

using namespace Steinberg;

namespace marlquent::host
{
namespace
{
// One query sent to getMidiControllerAssignment, together with whether an assignment is expected
// in return.
struct Question
{
    int32 bus;
    int16 channel;
    Vst::CtrlNumber controller;
    bool assigned;
};

// Bus 0 and channels 0 to 15 with controllers below kCountCtrlNumber expect assignments.
// Everything else expects none, including the count itself, negative values, the int16 extremes
// and buses 1 and -1.
const Question questions[] = {
    {0, 0, 0, true},
    {0, 0, Vst::kCtrlModWheel, true},
    {0, 15, Vst::kPitchBend, true}, // the last controller of the last channel
    {0, 0, Vst::kCountCtrlNumber, false},
    {0, 14, Vst::kCountCtrlNumber, false},
    {0, 15, Vst::kCountCtrlNumber, false},
    {0, 0, -1, false},
    {0, 0, 32767, false},
    {0, 16, 0, false},
    {0, -1, 0, false},
    {0, 32767, 0, false},
    {0, -32768, -32768, false},
    {1, 0, 0, false},
    {-1, 0, 0, false},
};
} // namespace

Outcome checkMidiControllerAssignments(const LoadedModule& module)
{
    Outcome outcome;
    LockingVst3Host host(module);
    host.onUiThread(
        [&]
        {
            Released<Vst::IMidiMapping> mapping;
            // Released<> owns the returned reference. The pointer stays null when the controller
            // does not implement the interface.
            host.controller().queryInterface(Vst::IMidiMapping::iid,
                                             reinterpret_cast<void**>(&mapping.pointer));
            outcome.failIf(mapping.pointer == nullptr, "the controller offers no IMidiMapping");
            if (mapping.pointer == nullptr)
                return;
            for (const auto& q : questions)
            {
                Vst::ParamID id = Vst::kNoParamId;
                // The id starts as kNoParamId and is shown only when an assignment appears where
                // none was expected.
                const auto result = mapping->getMidiControllerAssignment(q.bus, q.channel, q.controller, id);
                outcome.failIf(
                    (result == kResultTrue) != q.assigned,
                    "bus " + juce::String(q.bus) + ", channel " + juce::String(q.channel) + ", controller " +
                        juce::String(q.controller) + ": " +
                        (q.assigned ? "no assignment" : "an assignment (id " + juce::String(id) + ")"));
            }
        });
    return outcome;
}

} // namespace marlquent::host
