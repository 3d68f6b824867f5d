#pragma once

#include "Vst3Module.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace marlquent::host
{

// A VST3 host, driven through the plug-in's own interfaces, that holds one non-recursive lock across each of
// its calls into the plug-in and takes the same lock in every method of its component handler, as Ardour
// does. A plug-in that calls the handler from inside one of the host's calls (on that thread, or from a call
// of the host's that its own call caused) would hang such a host; this one waits for the lock a limited
// time, notes the call as stuck and goes on. Like Ardour, it reads every value again on
// restartComponent(kParamValuesChanged) and keeps the values it was told: its "shadow".
class LockingVst3Host : public Steinberg::Vst::IComponentHandler, public Steinberg::Vst::IComponentHandler2
{
public:
    explicit LockingVst3Host(const juce::File& bundle);
    ~LockingVst3Host();

    LockingVst3Host(const LockingVst3Host&) = delete;
    LockingVst3Host& operator=(const LockingVst3Host&) = delete;

    // One call into the plug-in with the host's lock held; false when the lock was not free in time.
    bool callPlugin(const std::function<void()>& call);

    // The plug-in's own interfaces, for the calls passed to callPlugin.
    Steinberg::Vst::IComponent& component() const { return *componentPointer.pointer; }
    Steinberg::Vst::IEditController& controller() const { return *controllerPointer.pointer; }

    // The id of the parameter with this title, or of the program parameter for "Program".
    Steinberg::Vst::ParamID parameterId(const juce::String& title);

    // One block of silence on this thread, with one parameter change at its start when given.
    void processBlock(Steinberg::Vst::ParamID changed = Steinberg::Vst::kNoParamId, double value = 0.0);

    struct HandlerCall
    {
        juce::String method;
        Steinberg::Vst::ParamID parameter = Steinberg::Vst::kNoParamId;
        Steinberg::int32 flags = 0;
        std::thread::id thread;
        double secondsFromStart = 0.0;
        bool afterHandlerTakenBack = false;
    };
    std::vector<HandlerCall> handlerCalls();
    // Handler calls that waited for the lock in vain: made from inside a call of the host's (they are among
    // handlerCalls() too).
    int stuckCalls() const { return stuck.load(); }
    juce::String firstStuckCall();

    // The value the host holds for a parameter: the last it was told or read.
    double shadowValue(Steinberg::Vst::ParamID parameter);

    // Takes the handler back and terminates the plug-in; handler calls after this are marked.
    void shutDown();

    double secondsSinceStart() const;

    static constexpr auto lockTimeout = std::chrono::milliseconds(300);

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;
    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    // A lock that a thread holding it cannot take again: waits, then gives up.
    class NonRecursiveLock
    {
    public:
        bool tryLockFor(std::chrono::milliseconds timeout);
        void unlock();

    private:
        std::mutex stateLock;
        std::condition_variable freed;
        bool held = false;
    };

    // Notes a handler call under the host's lock, then runs `whileLocked` (reading values, as a host does).
    Steinberg::tresult handlerCall(HandlerCall call, const std::function<void()>& whileLocked = {});
    void readEveryValue();
    void setUpProcessing();

    LoadedModule module;
    Released<Steinberg::Vst::IComponent> componentPointer;
    Released<Steinberg::Vst::IEditController> controllerPointer;
    Released<Steinberg::Vst::IAudioProcessor> processorPointer;
    NonRecursiveLock hostLock;
    const double startedAt;
    std::atomic<bool> handlerTakenBack{false};
    std::atomic<bool> terminated{false};
    std::atomic<int> stuck{0};
    std::mutex recordLock; // guards the records below, never held across a call
    std::vector<HandlerCall> calls;
    std::map<Steinberg::Vst::ParamID, double> shadow;
    juce::String firstStuck;
};

} // namespace marlquent::host
