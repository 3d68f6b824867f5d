#pragma once

#include "BlockParameterChanges.h"
#include "HostUiThread.h"
#include "Vst3Module.h"

#include <pluginterfaces/gui/iplugview.h>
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

// A VST3 host, driven through the plug-in's own interfaces, that behaves as Ardour 7.3 does towards a
// plug-in:
//  - a process thread calls process() continuously and holds the host's one non-recursive lock (Ardour's
//    process lock) across each block; after each block it takes the plug-in's output parameter changes into
//    its own copy of the values (its "shadow") and passes them on to the controller's setParamNormalized,
//    still on the process thread;
//  - its UI thread holds the same lock across each of its calls into the plug-in, and so does a worker (a
//    restore where the session loads);
//  - its component handler takes the lock on every thread but the process thread (Ardour checks
//    in_process_thread): a plug-in that calls the handler from inside one of the host's calls would hang
//    it; this one waits for the lock a limited time, notes the call as stuck and goes on;
//  - it reads every value again on restartComponent(kParamValuesChanged) and the latency on
//    restartComponent(kLatencyChanged).
// With a run loop, the handler also answers for Steinberg::Linux::IRunLoop, as Ardour's does once an editor
// has been opened in the session: the plug-in's timers run on the UI thread between the host's calls. An
// editor's frame offers the same run loop (LockedHostEditor), which serves the plug-in's file descriptors
// there too.
class LockingVst3Host : public Steinberg::Vst::IComponentHandler,
                        public Steinberg::Vst::IComponentHandler2,
                        public Steinberg::Linux::IRunLoop
{
public:
    enum class RunLoop
    {
        none,
        onHandler
    };

    explicit LockingVst3Host(const LoadedModule& module, RunLoop runLoop = RunLoop::none);
    ~LockingVst3Host();

    LockingVst3Host(const LockingVst3Host&) = delete;
    LockingVst3Host& operator=(const LockingVst3Host&) = delete;

    // One call into the plug-in on the host's UI thread with the host's lock held, waited for; false when
    // the lock was not free in time.
    bool onUiThread(const std::function<void()>& call);
    // The same on the calling thread: a host's worker.
    bool callPlugin(const std::function<void()>& call);
    // Something the user does in the plug-in's editor, on the host's UI thread, which then makes no call of
    // its own (its lock is free): waited for.
    void asUser(const std::function<void()>& action) { uiThread.run(action); }

    // The plug-in's own interfaces, for the calls passed to onUiThread and callPlugin.
    Steinberg::Vst::IComponent& component() const { return *componentPointer.pointer; }
    Steinberg::Vst::IEditController& controller() const { return *controllerPointer.pointer; }

    // The id of the parameter with this title, or of the program parameter for "Program".
    Steinberg::Vst::ParamID parameterId(const juce::String& title);

    // A change of the host's own that reaches the plug-in with the next block only (automation).
    void automate(Steinberg::Vst::ParamID parameter, double value);
    // A control moved in the host, from inside a call on the UI thread: the host takes the value, passes it
    // to the controller at once and to the processor with the next block, as Ardour does.
    void moveControl(Steinberg::Vst::ParamID parameter, double value);
    // A program picked as Ardour turns a MIDI program change into one: on the process thread, right before
    // the next block, the host sets the program parameter on the controller and puts it among that block's
    // input changes.
    void pickProgramInBlock(Steinberg::Vst::ParamID program, double value);
    // Waits until this many more blocks have been processed; false when processing stalls.
    bool waitForBlocks(int blocks);
    // The plug-in's state, its JSON text parsed, read on the UI thread.
    juce::var pluginState();
    // The plug-in's own value of a parameter (0-based index), from its state.
    double pluginValue(int index);

    enum class Thread
    {
        ui,
        process,
        other
    };

    struct HandlerCall
    {
        juce::String method;
        Steinberg::Vst::ParamID parameter = Steinberg::Vst::kNoParamId;
        Steinberg::int32 flags = 0;
        Thread thread = Thread::other;
        double secondsFromStart = 0.0;
        bool whileRemoving = false;
    };
    std::vector<HandlerCall> handlerCalls();
    // Handler calls that waited for the lock in vain: made from inside a call of the host's (they are among
    // handlerCalls() too).
    int stuckCalls() const { return stuck.load(); }
    juce::String firstStuckCall();

    // The value the host holds for a parameter: the last it was told or read.
    double shadowValue(Steinberg::Vst::ParamID parameter);
    // The latency the host read when it started processing or at its last restartComponent(kLatencyChanged).
    int latencyHeard() const { return heardLatency.load(); }
    // How many blocks passed the program parameter among their output changes.
    int programOutputs() const { return programAmongOutputs.load(); }
    bool offersRunLoop() const { return runLoopOffered; }

    // Hands the same component handler over again, from inside a call on the UI thread.
    void setHandlerAgain();
    // Stops processing and takes the instance down: handler calls from the moment the host begins to (its
    // handler taken back and after) are marked.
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

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler*,
                                                       Steinberg::Linux::FileDescriptor) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler*) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    // Serves the file descriptors that are ready, on the UI thread between the host's calls.
    struct FdWatch : public Steinberg::Linux::ITimerHandler
    {
        explicit FdWatch(LockingVst3Host& host) : owner(host) {}
        void PLUGIN_API onTimer() override;
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void**) override
        {
            return Steinberg::kNoInterface;
        }
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
        LockingVst3Host& owner;
    };

    struct Watched
    {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };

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

    Thread currentThread() const;
    // Notes a handler call, taking the host's lock but on the process thread, then runs `whileLocked`
    // (reading values, as a host does).
    Steinberg::tresult handlerCall(HandlerCall call, const std::function<void()>& whileLocked = {});
    void readEveryValue();
    void setUpProcessing();
    void connectComponentAndController();
    void processUntilStopped();
    void processOneBlock();
    void takePendingInput();
    void takeOutputChanges();

    const bool runLoopOffered;
    HostUiThread uiThread;
    Released<Steinberg::Vst::IComponent> componentPointer;
    Released<Steinberg::Vst::IEditController> controllerPointer;
    Released<Steinberg::Vst::IAudioProcessor> processorPointer;
    NonRecursiveLock hostLock;
    const double startedAt;
    Steinberg::Vst::ParamID programParameter = Steinberg::Vst::kNoParamId;

    // The process thread and what only it touches.
    std::thread processThread;
    std::atomic<std::thread::id> processThreadId{};
    std::atomic<bool> processing{false};
    std::vector<std::vector<float>> audio;
    BlockParameterChanges inputChanges, outputChanges;

    // Changes for the next block, and the count of blocks processed.
    std::mutex blockLock;
    std::condition_variable blockDone;
    std::vector<BlockParameterChanges::Change> pendingInput;
    std::vector<BlockParameterChanges::Change> pendingProgramPicks;
    long blocksProcessed = 0;

    std::atomic<bool> removing{false};
    std::atomic<bool> terminated{false};
    std::atomic<int> stuck{0};
    std::atomic<int> heardLatency{-1};
    std::atomic<int> programAmongOutputs{0};
    FdWatch fdWatch{*this};
    std::mutex watchedLock; // guards `watched`, never held across a call
    std::vector<Watched> watched;

    std::mutex recordLock; // guards the records below, never held across a call
    std::vector<HandlerCall> calls;
    std::map<Steinberg::Vst::ParamID, double> shadow;
    juce::String firstStuck;
};

} // namespace marlquent::host
