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
using EditFunction = int (*)(int, float);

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

// The host's beginEdit, performEdit and endEdit of `parameter` from `from` on, as "b", "v" and "e".
juce::String gesturesHeard(LockingVst3Host& host, Vst::ParamID parameter, size_t from)
{
    juce::String heard;
    const auto calls = host.handlerCalls();
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].parameter == parameter)
        {
            if (calls[i].method == "beginEdit")
                heard << "b";
            else if (calls[i].method == "performEdit")
                heard << "v";
            else if (calls[i].method == "endEdit")
                heard << "e";
        }
    return heard;
}

// A gesture starts, then an edit and its end follow; another instance's call may be under way at the start,
// and at the edit and the end.
struct Sequence
{
    const char* what;
    bool heldAtStart, heldAtEnd;
    const char* heardAfterwards; // what the host heard of the gesture once the other call was over
};

const char* const gestureLegend = " (b: beginEdit, v: performEdit, e: endEdit)";

constexpr int thresholdIndex = 0;
} // namespace

Outcome checkGesturesWhileAnotherInstanceIsCalled(const LoadedModule& module,
                                                  LockingVst3Host::RunLoop runLoop)
{
    Outcome outcome;
    const auto gesture = reinterpret_cast<GestureFunction>(module.exportedFunction("marlquentEditGesture"));
    const auto edit = reinterpret_cast<EditFunction>(module.exportedFunction("marlquentEditValue"));
    outcome.failIf(gesture == nullptr || edit == nullptr,
                   "the plug-in exports no marlquentEditGesture or marlquentEditValue");
    LockingVst3Host host(module, runLoop), other(module, runLoop);
    const HostParameters ids(host);
    LockedHostEditor editor(host);
    outcome.failIf(!editor.isOpen(), "the editor did not open");
    if (!outcome.passed)
        return outcome;

    // An edit that cannot go out as an edit goes out with a block; one within a gesture the host never heard
    // begin never goes out as an edit.
    const std::vector<Sequence> sequences{
        {"nothing else under way", false, false, "bve"},
        {"another instance's controller call under way at the end", false, true, "be"},
        {"another instance's controller call under way at the start", true, false, ""},
        {"another instance's controller call under way throughout", true, true, ""},
    };
    float value = 0.5f;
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
            host.asUser(
                [&]
                {
                    edit(thresholdIndex, value += 0.01f);
                    gesture(thresholdIndex, 0);
                });
        }
        outcome.failIf(processors != 1, juce::String(sequence.what) + ": the gesture reached " +
                                            juce::String(processors) + " processors, not the editor's one");
        // Turns of the host's run loop, in which what is owed goes out: the handler's where it offers one,
        // else the editor's frame's.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto heard = gesturesHeard(host, ids.threshold, before);
        outcome.failIf(heard != sequence.heardAfterwards,
                       juce::String(sequence.what) + ": the host heard \"" + heard +
                           "\" of the gesture, not \"" + sequence.heardAfterwards + "\"" + gestureLegend);
        // A gesture with nothing under way: whatever the host still had to hear goes out before it.
        host.asUser(
            [&]
            {
                gesture(thresholdIndex, 1);
                edit(thresholdIndex, value += 0.01f);
                gesture(thresholdIndex, 0);
            });
        const auto withNext = gesturesHeard(host, ids.threshold, before);
        const auto expected = juce::String(sequence.heardAfterwards) + "bve";
        outcome.failIf(withNext != expected, juce::String(sequence.what) +
                                                 ": with the next gesture the host heard \"" + withNext +
                                                 "\", not \"" + expected + "\"" + gestureLegend);
        failOnCallsTheHostCannotTake(outcome, host, host.handlerCalls(), before, ids.program, sequence.what);
        outcome.failIf(host.stuckCalls() > 0, juce::String(sequence.what) + ": " + host.firstStuckCall());
    }
    return outcome;
}

namespace
{
// Where a user points at a control of the editor at its design size (800 x 600), in the host's window: the
// middle of a knob's dial (above its value box) or of a toggle.
struct MouseAction
{
    const char* what;
    const char* parameter;
    int x, y;
    enum Kind
    {
        drag,
        click,
        doubleClick,
        wheelDown
    } kind;
};

const MouseAction mouseActions[] = {
    {"threshold knob dragged up", "Threshold", 94, 325, MouseAction::drag},
    {"open filter toggle clicked", "BPFilterOn", 343, 115, MouseAction::click},
    {"close level knob double-clicked", "OffLevel", 580, 325, MouseAction::doubleClick},
    {"wheel turned down over the hysteresis knob", "Hysteresis", 704, 325, MouseAction::wheelDown},
};

constexpr int leftButton = 1, wheelDownButton = 5;

// The server queues the events in order; the plug-in serves them on the host's UI thread, in turns of the
// host's run loop.
bool useTheMouse(HostWindow& window, const MouseAction& action)
{
    bool used = window.moveMouse(action.x, action.y);
    const auto clickOnce = [&](int button)
    { used = used && window.pressMouse(button) && window.releaseMouse(button); };
    switch (action.kind)
    {
        case MouseAction::drag:
            used = used && window.pressMouse(leftButton);
            for (int step = 1; step <= 4; ++step)
                used = used && window.moveMouse(action.x, action.y - 10 * step);
            used = used && window.releaseMouse(leftButton);
            break;
        case MouseAction::click:
            clickOnce(leftButton);
            break;
        case MouseAction::doubleClick:
            clickOnce(leftButton);
            clickOnce(leftButton);
            break;
        case MouseAction::wheelDown:
            clickOnce(wheelDownButton);
            break;
    }
    return used;
}

// Whole gestures, one after the other: "b", any number of "v", "e"; and at least one "v" among them.
bool isWholeGesturesWithAValue(const juce::String& heard)
{
    bool open = false;
    for (auto c : heard)
    {
        if (c == 'b' && open)
            return false;
        if ((c == 'v' || c == 'e') && !open)
            return false;
        open = c != 'e';
    }
    return !open && heard.containsChar('v');
}
} // namespace

Outcome checkEditorControlsUsedWithTheMouse(const LoadedModule& module)
{
    Outcome outcome;
    LockingVst3Host host(module);
    LockedHostEditor editor(host);
    outcome.failIf(!editor.isOpen(), "the editor did not open");
    if (!outcome.passed)
        return outcome;
    // The plug-in maps and paints its window in turns of the host's run loop before a pointer can reach it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    for (const auto& action : mouseActions)
    {
        const auto parameter = host.parameterId(action.parameter);
        const auto before = host.handlerCalls().size();
        if (!useTheMouse(editor.hostWindow(), action))
        {
            outcome.failIf(true, juce::String(action.what) + ": the X server offers no test extension");
            break;
        }
        // What the host hears within a few seconds; a host that hears nothing else waits them all.
        auto heard = gesturesHeard(host, parameter, before);
        for (int turn = 0; turn < 150 && !isWholeGesturesWithAValue(heard); ++turn)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            heard = gesturesHeard(host, parameter, before);
        }
        outcome.failIf(!isWholeGesturesWithAValue(heard),
                       juce::String(action.what) + ": the host heard \"" + heard + "\" of " +
                           action.parameter + ", not whole gestures with a value" + gestureLegend);
        failOnCallsTheHostCannotTake(outcome, host, host.handlerCalls(), before, host.parameterId("Program"),
                                     action.what);
    }
    outcome.failIf(host.stuckCalls() > 0, host.firstStuckCall());
    return outcome;
}

} // namespace marlquent::host
