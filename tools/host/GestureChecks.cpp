#include "GestureChecks.h"

#include "HostChecks.h"
#include "LockedHostEditor.h"

#include <pluginterfaces/vst/ivstattributes.h>
#include <pluginterfaces/vst/ivstchannelcontextinfo.h>

#include <future>
#include <optional>

using namespace Steinberg;

namespace marlquent::host
{
namespace
{
using GestureFunction = int (*)(int, int);

// Channel context a host passes to the controller; the controller's reading of it waits until let go, so
// that the call stays under way as long as the check needs.
class HeldAttributes : public Vst::IAttributeList
{
public:
    void waitUntilRead() { read.get_future().wait(); }
    void letGo() { letGoSignal.set_value(); }

    tresult PLUGIN_API getString(AttrID, Vst::TChar*, uint32) override
    {
        if (!readOnce.exchange(true))
        {
            read.set_value();
            letGoSignal.get_future().wait();
        }
        return kResultFalse;
    }
    tresult PLUGIN_API setInt(AttrID, int64) override { return kResultFalse; }
    tresult PLUGIN_API getInt(AttrID, int64&) override { return kResultFalse; }
    tresult PLUGIN_API setFloat(AttrID, double) override { return kResultFalse; }
    tresult PLUGIN_API getFloat(AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString(AttrID, const Vst::TChar*) override { return kResultFalse; }
    tresult PLUGIN_API setBinary(AttrID, const void*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }
    tresult PLUGIN_API queryInterface(const TUID, void**) override { return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    std::atomic<bool> readOnce{false};
    std::promise<void> read, letGoSignal;
};

// A controller call of the second instance's, on a worker of its host's, under way from construction until
// the end of the scope.
class CallUnderWay
{
public:
    explicit CallUnderWay(LockingVst3Host& other)
        : call(std::async(std::launch::async,
                          [&other, this]
                          {
                              other.callPlugin(
                                  [&]
                                  {
                                      Released<Vst::ChannelContext::IInfoListener> listener;
                                      other.controller().queryInterface(
                                          Vst::ChannelContext::IInfoListener::iid,
                                          reinterpret_cast<void**>(&listener.pointer));
                                      if (listener.pointer != nullptr)
                                          listener->setChannelContextInfos(&attributes);
                                  });
                          }))
    {
        attributes.waitUntilRead();
    }
    ~CallUnderWay()
    {
        attributes.letGo();
        call.get();
    }

private:
    HeldAttributes attributes;
    std::future<void> call;
};

// The host's beginEdit and endEdit of `parameter` from `from` on, as "b" and "e".
juce::String gesturesHeard(LockingVst3Host& host, Vst::ParamID parameter, size_t from)
{
    juce::String heard;
    const auto calls = host.handlerCalls();
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].parameter == parameter &&
            (calls[i].method == "beginEdit" || calls[i].method == "endEdit"))
            heard << (calls[i].method == "beginEdit" ? "b" : "e");
    return heard;
}

struct Sequence
{
    const char* what;
    bool heldAtStart, heldAtEnd;
    const char* heardAfterwards; // what the host heard of the gesture once the other call was over
};

constexpr int thresholdIndex = 0;
} // namespace

Outcome checkGesturesWhileAnotherInstanceIsCalled(const LoadedModule& module,
                                                  LockingVst3Host::RunLoop runLoop)
{
    Outcome outcome;
    const auto gesture = reinterpret_cast<GestureFunction>(module.exportedFunction("marlquentEditGesture"));
    outcome.failIf(gesture == nullptr, "the plug-in exports no marlquentEditGesture");
    LockingVst3Host host(module, runLoop), other(module, runLoop);
    const HostParameters ids(host);
    LockedHostEditor editor(host);
    outcome.failIf(!editor.isOpen(), "the editor did not open");
    if (!outcome.passed)
        return outcome;

    const std::vector<Sequence> sequences{
        {"nothing else under way", false, false, "be"},
        {"another instance's controller call under way at the end", false, true, "be"},
        {"another instance's controller call under way at the start", true, false, ""},
        {"another instance's controller call under way throughout", true, true, ""},
    };
    for (const auto& sequence : sequences)
    {
        const auto before = host.handlerCalls().size();
        int processors = 0;
        {
            std::optional<CallUnderWay> held;
            if (sequence.heldAtStart)
                held.emplace(other);
            host.asUser([&] { processors = gesture(thresholdIndex, 1); });
            if (!sequence.heldAtEnd)
                held.reset();
            else if (!held)
                held.emplace(other);
            host.asUser([&] { gesture(thresholdIndex, 0); });
        }
        outcome.failIf(processors != 1, juce::String(sequence.what) + ": the gesture reached " +
                                            juce::String(processors) + " processors, not the editor's one");
        // Turns of the host's run loop, where it offers one, in which what is owed goes out.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto heard = gesturesHeard(host, ids.threshold, before);
        outcome.failIf(runLoop == LockingVst3Host::RunLoop::onHandler && heard != sequence.heardAfterwards,
                       juce::String(sequence.what) + ": the host heard \"" + heard +
                           "\" of the gesture, not \"" + sequence.heardAfterwards +
                           "\" (b: beginEdit, e: endEdit)");
        // A gesture with nothing under way: whatever the host still had to hear goes out before it.
        host.asUser(
            [&]
            {
                gesture(thresholdIndex, 1);
                gesture(thresholdIndex, 0);
            });
        const auto withNext = gesturesHeard(host, ids.threshold, before);
        const auto expected = juce::String(sequence.heardAfterwards) + "be";
        outcome.failIf(withNext != expected, juce::String(sequence.what) +
                                                 ": with the next gesture the host heard \"" + withNext +
                                                 "\", not \"" + expected + "\" (b: beginEdit, e: endEdit)");
        failOnCallsTheHostCannotTake(outcome, host, host.handlerCalls(), before, ids.program, sequence.what);
        outcome.failIf(host.stuckCalls() > 0, juce::String(sequence.what) + ": " + host.firstStuckCall());
    }
    return outcome;
}

} // namespace marlquent::host
