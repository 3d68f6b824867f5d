/*
 * Pieces shared by the checks that run through LockingVst3Host. They look up three parameters by
 * name, restore saved state split between a worker thread and the UI thread, and scan recorded
 * handler calls for ones the host could not have accepted. There is also a tolerance comparison
 * for values.
 */
#include "HostChecks.h"

#include <cmath>
#include <thread>

using namespace Steinberg;

namespace marlquent::host
{

HostParameters::HostParameters(LockingVst3Host& host)
    : program(host.parameterId("Program")), threshold(host.parameterId("Threshold")),
      lookahead(host.parameterId("Lookahead"))
{
}

bool HostParameters::found() const
{
    // All three names must resolve; kNoParamId marks one the host did not find.
    return program != Vst::kNoParamId && threshold != Vst::kNoParamId && lookahead != Vst::kNoParamId;
}

void restoreOnWorkerThenUiThread(LockingVst3Host& host, MemoryStream& state)
{
    // The worker is joined before the controller restore, so the stream is never read by two
    // threads at once.
    std::thread(
        [&]
        {
            state.seek(0, IBStream::kIBSeekSet, nullptr);
            host.callPlugin([&] { host.component().setState(&state); });
        })
        .join();
    // setState moved the read position, so the stream is rewound before the controller reads it.
    state.seek(0, IBStream::kIBSeekSet, nullptr);
    host.onUiThread([&] { host.controller().setComponentState(&state); });
}

void failOnCallsTheHostCannotTake(Outcome& outcome, const LockingVst3Host& host,
                                  const std::vector<LockingVst3Host::HandlerCall>& calls, size_t from,
                                  Vst::ParamID program, const juce::String& when)
{
    using Thread = LockingVst3Host::Thread;
    for (size_t i = from; i < calls.size(); ++i)
    {
        const auto& call = calls[i];
        // The endsWith("Edit") check matches beginEdit, performEdit and endEdit of the program
        // parameter.
        outcome.failIf(call.parameter == program && call.method.endsWith("Edit"),
                       when + ": the plug-in answered with " + call.method + "(Program)");
        outcome.failIf(call.thread == Thread::other,
                       when + ": " + call.method +
                           " came from a thread the host was not calling the plug-in on");
        outcome.failIf(call.whileRemoving, when + ": " + call.method +
                                               " came while the host was removing the instance, or after");
        outcome.failIf(host.offersRunLoop() && call.thread != Thread::ui,
                       when + ": " + call.method +
                           " came off the UI thread, though the host offers its run loop");
    }
}

// The tolerance is absolute: 0.50005 matches 0.5, while 0.5002 does not.
bool nearlyEqual(double value, double expected) { return std::abs(value - expected) <= 1.0e-4; }

} // namespace marlquent::host
