/*
 * A test host around one plug-in instance, with a HostUiThread for its calls into the plug-in, a
 * process thread running 64-sample blocks at 48 kHz, and the component handler and run loop the
 * plug-in calls back. Each host call and each block runs under hostLock, a non-recursive lock
 * taken with a timeout. Handler calls take it too, except on the process thread, so one made from
 * inside a host call times out and is recorded as stuck. The shadow map holds the values the host
 * believes, fed by moveControl, performEdit, restarts and block outputs. Every handler call is
 * recorded for the checks. Construction initializes, connects, sets up and starts processing;
 * shutDown undoes it once.
 */
#include "LockingVst3Host.h"

#include <pluginterfaces/vst/ivstmessage.h>
#include <public.sdk/source/common/memorystream.h>

#include <algorithm>
#include <poll.h>

using namespace Steinberg;

namespace marlquent::host
{
namespace
{
// 64 samples at 48 kHz is about 1.3 ms per block.
constexpr int32 blockLength = 64;
constexpr double sampleRate = 48000.0;

int32 declaredChannels(Vst::IComponent& component, Vst::BusDirection direction)
{
    Vst::BusInfo info{};
    // The channel count of the first audio bus in that direction, or 0 when it cannot be read.
    return component.getBusInfo(Vst::kAudio, direction, 0, info) == kResultOk ? info.channelCount : 0;
}

juce::String parameterTitle(const Vst::ParameterInfo& info)
{
    return juce::String(
        juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(info.title)));
}

// The bytes of a stream up to the first zero: the state's JSON text, without the wrapper's data after it.
juce::String textBeforeFirstZero(Steinberg::MemoryStream& stream)
{
    // For the bytes "{}" followed by a zero and more data, the length stops at 2.
    const auto* bytes = stream.getData();
    const auto size = static_cast<size_t>(stream.getSize());
    size_t length = 0;
    while (length < size && bytes[length] != 0)
        ++length;
    return juce::String::fromUTF8(bytes, static_cast<int>(length));
}
} // namespace

bool LockingVst3Host::NonRecursiveLock::tryLockFor(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(stateLock);
    // The lock does not track its owner, so a thread that already holds it waits out the timeout
    // and gets false.
    if (!freed.wait_for(guard, timeout, [this] { return !held; }))
        return false;
    held = true;
    return true;
}

void LockingVst3Host::NonRecursiveLock::unlock()
{
    {
        const std::lock_guard<std::mutex> guard(stateLock);
        held = false;
    }
    // Notified after the state lock is released.
    freed.notify_all();
}

LockingVst3Host::LockingVst3Host(const LoadedModule& module, RunLoop runLoop)
    : runLoopOffered(runLoop == RunLoop::onHandler), componentPointer(module.createComponent()),
      controllerPointer(module.createController(component())),
      startedAt(juce::Time::getMillisecondCounterHiRes())
{
    component().queryInterface(Vst::IAudioProcessor::iid,
                               reinterpret_cast<void**>(&processorPointer.pointer));
    onUiThread(
        [this]
        {
            component().initialize(nullptr);
            controller().initialize(nullptr);
            // The handler is set on the UI thread under the host's lock, after both sides are
            // initialized.
            controller().setComponentHandler(this);
        });
    connectComponentAndController();
    setUpProcessing();
    // Program is found by the program-change flag, not by its title.
    programParameter = parameterId("Program");
    onUiThread(
        [this]
        {
            readEveryValue();
            // The starting latency, so a later restart's latency can be compared against it.
            heardLatency = static_cast<int>(processorPointer->getLatencySamples());
        });
    // Set before the thread starts, so its loop does not end at once.
    processing = true;
    processThread = std::thread([this] { processUntilStopped(); });
}

LockingVst3Host::~LockingVst3Host()
{
    shutDown();
    // After shutDown, the descriptor timer is removed; removeTimer waits for a poll under way
    // before fdWatch goes away.
    uiThread.removeTimer(&fdWatch);
}

void LockingVst3Host::connectComponentAndController()
{
    Released<Vst::IConnectionPoint> componentConnection, controllerConnection;
    component().queryInterface(Vst::IConnectionPoint::iid,
                               reinterpret_cast<void**>(&componentConnection.pointer));
    controller().queryInterface(Vst::IConnectionPoint::iid,
                                reinterpret_cast<void**>(&controllerConnection.pointer));
    onUiThread(
        [&]
        {
            // Each side is connected to the other.
            componentConnection->connect(controllerConnection.pointer);
            controllerConnection->connect(componentConnection.pointer);
        });
}

void LockingVst3Host::setUpProcessing()
{
    const auto channels =
        declaredChannels(component(), Vst::kInput) + declaredChannels(component(), Vst::kOutput);
    // One 64-float buffer per channel, inputs first: stereo in and out gives 4 buffers, the
    // outputs from index 2.
    audio.assign(static_cast<size_t>(channels), std::vector<float>(blockLength, 0.0f));
    onUiThread(
        [this]
        {
            component().activateBus(Vst::kAudio, Vst::kInput, 0, true);
            component().activateBus(Vst::kAudio, Vst::kOutput, 0, true);
            Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, blockLength, sampleRate};
            processorPointer->setupProcessing(setup);
            component().setActive(true);
            processorPointer->setProcessing(true);
        });
}

// As Ardour removes a plug-in: processing stops, then its UI thread takes the instance down, destroying its
// own side of it before it calls the plug-in (in ~PluginInsert), so that a handler call arriving on another
// thread meanwhile lands in a host object being destroyed.
void LockingVst3Host::shutDown()
{
    // Runs once; the destructor calls it again.
    if (terminated.exchange(true))
        return;
    processing = false;
    // No block runs while the plug-in is taken down.
    if (processThread.joinable())
        processThread.join();
    uiThread.run(
        [this]
        {
            // Set before the teardown call, so handler calls during it are recorded as
            // whileRemoving.
            removing = true;
            callPlugin(
                [this]
                {
                    processorPointer->setProcessing(false);
                    component().setActive(false);
                    controller().setComponentHandler(nullptr);
                    controller().terminate();
                    component().terminate();
                });
        });
}

bool LockingVst3Host::onUiThread(const std::function<void()>& call)
{
    bool locked = false;
    // Returns false when the host's lock was not obtained in time, in which case `call` did not
    // run.
    uiThread.run([&] { locked = callPlugin(call); });
    return locked;
}

bool LockingVst3Host::callPlugin(const std::function<void()>& call)
{
    if (!hostLock.tryLockFor(lockTimeout))
        return false;
    call();
    hostLock.unlock();
    return true;
}

Vst::ParamID LockingVst3Host::parameterId(const juce::String& title)
{
    Vst::ParamID found = Vst::kNoParamId;
    onUiThread(
        [&]
        {
            // The loop stops at the first match.
            for (int32 i = 0; i < controller().getParameterCount() && found == Vst::kNoParamId; ++i)
            {
                Vst::ParameterInfo info{};
                controller().getParameterInfo(i, info);
                const bool isProgram = (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0;
                if (title == "Program" ? isProgram : parameterTitle(info) == title)
                    found = info.id;
            }
        });
    return found;
}

void LockingVst3Host::automate(Vst::ParamID parameter, double value)
{
    const std::lock_guard<std::mutex> guard(blockLock);
    // Queued and passed to the plug-in with the next block.
    pendingInput.push_back({parameter, value});
}

void LockingVst3Host::moveControl(Vst::ParamID parameter, double value)
{
    {
        const std::lock_guard<std::mutex> guard(recordLock);
        // The host's copy is updated before the controller hears the change.
        shadow[parameter] = value;
    }
    controller().setParamNormalized(parameter, value);
    automate(parameter, value);
}

void LockingVst3Host::pickProgramInBlock(Vst::ParamID program, double value)
{
    const std::lock_guard<std::mutex> guard(blockLock);
    // A separate queue: these also go to the controller, on the process thread, before the block.
    pendingProgramPicks.push_back({program, value});
}

bool LockingVst3Host::waitForBlocks(int blocks)
{
    std::unique_lock<std::mutex> guard(blockLock);
    // With 100 blocks done and 4 asked for, this waits until 104 or at most 5 s, and returns false
    // on timeout.
    const auto until = blocksProcessed + blocks;
    return blockDone.wait_for(guard, std::chrono::seconds(5), [&] { return blocksProcessed >= until; });
}

juce::var LockingVst3Host::pluginState()
{
    Steinberg::MemoryStream stream;
    onUiThread([&] { component().getState(&stream); });
    return juce::JSON::parse(textBeforeFirstZero(stream));
}

double LockingVst3Host::pluginValue(int index)
{
    const auto state = pluginState();
    const auto& values = state["plugin_params"];
    // -1 when the list has no entry at `index`.
    return index < values.size() ? static_cast<double>(values[index]) : -1.0;
}

void LockingVst3Host::processUntilStopped()
{
    // Stored by the thread itself; currentThread compares callers against it.
    processThreadId = std::this_thread::get_id();
    while (processing.load())
    {
        // If the lock is not obtained in time, the block is skipped and not counted.
        if (hostLock.tryLockFor(lockTimeout))
        {
            processOneBlock();
            hostLock.unlock();
            {
                const std::lock_guard<std::mutex> guard(blockLock);
                // Counted after unlocking; waitForBlocks wakes on the notify.
                ++blocksProcessed;
            }
            blockDone.notify_all();
        }
        // Time for the other threads to take the lock, about as long as the block lasts.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The host's changes for the next block; a program picked for it goes to the controller too, here on the
// process thread, before the block.
void LockingVst3Host::takePendingInput()
{
    std::vector<BlockParameterChanges::Change> picks;
    // The same changes object serves every block, so it is cleared first.
    inputChanges.clear();
    {
        const std::lock_guard<std::mutex> guard(blockLock);
        for (const auto& change : pendingInput)
            inputChanges.add(change.parameter, change.value);
        pendingInput.clear();
        // The picks are taken and the queue emptied in one step. The controller is then called
        // outside blockLock, so automate and pickProgramInBlock on other threads are not held up
        // by it.
        picks.swap(pendingProgramPicks);
    }
    for (const auto& pick : picks)
    {
        inputChanges.add(pick.parameter, pick.value);
        // On the process thread hostLock is already held, so a handler call the controller makes
        // here does not take it again.
        controller().setParamNormalized(pick.parameter, pick.value);
    }
}

void LockingVst3Host::processOneBlock()
{
    takePendingInput();
    outputChanges.clear();

    const auto inputs = declaredChannels(component(), Vst::kInput);
    std::vector<float*> pointers;
    for (auto& channel : audio)
    {
        // Each block starts from silence.
        std::fill(channel.begin(), channel.end(), 0.0f);
        pointers.push_back(channel.data());
    }
    Vst::AudioBusBuffers in{}, out{};
    in.numChannels = inputs;
    in.channelBuffers32 = pointers.data();
    // With 2 inputs and 2 outputs, out takes 2 channels starting at pointer 2.
    out.numChannels = static_cast<int32>(pointers.size()) - inputs;
    out.channelBuffers32 = pointers.data() + inputs;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockLength;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = &inputChanges;
    data.outputParameterChanges = &outputChanges;
    processorPointer->process(data);
    takeOutputChanges();
}

// What the plug-in says of its values after a block: into the host's copy, and on to the controller, on this
// thread, as Ardour does.
void LockingVst3Host::takeOutputChanges()
{
    const auto changes = outputChanges.lastValues();
    for (const auto& change : changes)
    {
        // Counted for the checks, but still applied like any other output.
        if (change.parameter == programParameter)
            ++programAmongOutputs;
        {
            const std::lock_guard<std::mutex> guard(recordLock);
            shadow[change.parameter] = change.value;
        }
        // Like any output value, it is passed to the controller on the process thread, under
        // hostLock.
        controller().setParamNormalized(change.parameter, change.value);
    }
}

double LockingVst3Host::secondsSinceStart() const
{
    return (juce::Time::getMillisecondCounterHiRes() - startedAt) / 1000.0;
}

std::vector<LockingVst3Host::HandlerCall> LockingVst3Host::handlerCalls()
{
    const std::lock_guard<std::mutex> guard(recordLock);
    // A copy, so the caller can read it without the lock.
    return calls;
}

juce::String LockingVst3Host::firstStuckCall()
{
    const std::lock_guard<std::mutex> guard(recordLock);
    return firstStuck;
}

double LockingVst3Host::shadowValue(Vst::ParamID parameter)
{
    const std::lock_guard<std::mutex> guard(recordLock);
    const auto found = shadow.find(parameter);
    // -1 when the host has no value for the parameter.
    return found != shadow.end() ? found->second : -1.0;
}

void LockingVst3Host::setHandlerAgain() { controller().setComponentHandler(this); }

void LockingVst3Host::readEveryValue()
{
    std::map<Vst::ParamID, double> values;
    for (int32 i = 0; i < controller().getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        controller().getParameterInfo(i, info);
        values[info.id] = controller().getParamNormalized(info.id);
    }
    const std::lock_guard<std::mutex> guard(recordLock);
    // The values are read without recordLock, then replace the whole shadow map under it.
    shadow = values;
}

LockingVst3Host::Thread LockingVst3Host::currentThread() const
{
    if (uiThread.isCurrentThread())
        return Thread::ui;
    return std::this_thread::get_id() == processThreadId.load() ? Thread::process : Thread::other;
}

tresult LockingVst3Host::handlerCall(HandlerCall call, const std::function<void()>& whileLocked)
{
    call.thread = currentThread();
    call.secondsFromStart = secondsSinceStart();
    call.whileRemoving = removing.load();
    // On the process thread the host holds its lock already, across the block.
    const bool takesLock = call.thread != Thread::process;
    if (takesLock && !hostLock.tryLockFor(lockTimeout))
    {
        ++stuck;
        const std::lock_guard<std::mutex> guard(recordLock);
        if (firstStuck.isEmpty())
            firstStuck = call.method + " waited " + juce::String(lockTimeout.count()) +
                         " ms for the host's lock (called from inside a host call)";
        // Still a call the plug-in made: what it said counts too.
        calls.push_back(call);
        // whileLocked is skipped, so a stuck restart changes neither the shadow map nor the
        // latency heard.
        return kResultFalse;
    }
    // Noted once the host has done what it does on such a call, so that a watcher sees both together.
    if (whileLocked)
        whileLocked();
    {
        const std::lock_guard<std::mutex> guard(recordLock);
        // Recorded after whileLocked, so a watcher that sees the call also sees its effect.
        calls.push_back(call);
    }
    if (takesLock)
        hostLock.unlock();
    return kResultOk;
}

tresult PLUGIN_API LockingVst3Host::beginEdit(Vst::ParamID id) { return handlerCall({"beginEdit", id}); }

tresult PLUGIN_API LockingVst3Host::performEdit(Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    return handlerCall({"performEdit", id},
                       [&]
                       {
                           const std::lock_guard<std::mutex> guard(recordLock);
                           shadow[id] = valueNormalized;
                       });
}

tresult PLUGIN_API LockingVst3Host::endEdit(Vst::ParamID id) { return handlerCall({"endEdit", id}); }

tresult PLUGIN_API LockingVst3Host::restartComponent(int32 flags)
{
    return handlerCall({"restartComponent", Vst::kNoParamId, flags},
                       [&]
                       {
                           // kParamValuesChanged rereads every value, and kLatencyChanged rereads
                           // the latency.
                           if ((flags & Vst::kParamValuesChanged) != 0)
                               readEveryValue();
                           if ((flags & Vst::kLatencyChanged) != 0)
                               heardLatency = static_cast<int>(processorPointer->getLatencySamples());
                       });
}

tresult PLUGIN_API LockingVst3Host::setDirty(TBool) { return handlerCall({"setDirty"}); }
// These three are not supported and always return kResultFalse.
tresult PLUGIN_API LockingVst3Host::requestOpenEditor(FIDString) { return kResultFalse; }
tresult PLUGIN_API LockingVst3Host::startGroupEdit() { return kResultFalse; }
tresult PLUGIN_API LockingVst3Host::finishGroupEdit() { return kResultFalse; }

// A plug-in registers its file descriptors with the run loop of an editor's frame.
tresult PLUGIN_API LockingVst3Host::registerEventHandler(Linux::IEventHandler* handler,
                                                         Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;
    bool first = false;
    {
        const std::lock_guard<std::mutex> guard(watchedLock);
        // The first registration starts a 5 ms polling timer on the UI thread.
        first = watched.empty();
        watched.push_back({handler, fd});
    }
    if (first && !uiThread.hasTimer(&fdWatch))
        uiThread.addTimer(&fdWatch, std::chrono::milliseconds(5));
    return kResultOk;
}

tresult PLUGIN_API LockingVst3Host::unregisterEventHandler(Linux::IEventHandler* handler)
{
    const std::lock_guard<std::mutex> guard(watchedLock);
    // Removes every entry for the handler; the timer keeps running and polls nothing.
    watched.erase(std::remove_if(watched.begin(), watched.end(),
                                 [handler](const Watched& entry) { return entry.handler == handler; }),
                  watched.end());
    return kResultOk;
}

void PLUGIN_API LockingVst3Host::FdWatch::onTimer()
{
    std::vector<Watched> toWatch;
    {
        const std::lock_guard<std::mutex> guard(owner.watchedLock);
        // A copy, so polling and handler calls run without watchedLock and a handler may register
        // or unregister meanwhile.
        toWatch = owner.watched;
    }
    std::vector<pollfd> fds;
    for (const auto& entry : toWatch)
        fds.push_back({entry.fd, POLLIN, 0});
    // A zero timeout never blocks the UI thread; an error or no ready descriptor returns.
    if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0)
        return;
    for (size_t i = 0; i < fds.size(); ++i)
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            toWatch[i].handler->onFDIsSet(toWatch[i].fd);
}

tresult PLUGIN_API LockingVst3Host::registerTimer(Linux::ITimerHandler* handler,
                                                  Linux::TimerInterval milliseconds)
{
    // A zero interval is rejected.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    uiThread.addTimer(handler, std::chrono::milliseconds(milliseconds));
    return kResultOk;
}

tresult PLUGIN_API LockingVst3Host::unregisterTimer(Linux::ITimerHandler* handler)
{
    // Returns kResultOk even when the handler was not registered.
    uiThread.removeTimer(handler);
    return kResultOk;
}

tresult PLUGIN_API LockingVst3Host::queryInterface(const TUID iid, void** object)
{
    if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler::iid) ||
        FUnknownPrivate::iidEqual(iid, FUnknown::iid))
    {
        *object = static_cast<Vst::IComponentHandler*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler2::iid))
    {
        *object = static_cast<Vst::IComponentHandler2*>(this);
        return kResultOk;
    }
    // By the interface's id itself: the tools that use this host need not link IRunLoop::iid.
    if (runLoopOffered && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop_iid))
    {
        *object = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

} // namespace marlquent::host
