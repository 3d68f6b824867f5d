#include "LockingVst3Host.h"

#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

using namespace Steinberg;

namespace marlquent::host
{
namespace
{
// One parameter's change at the start of a block.
class OneValueQueue : public Vst::IParamValueQueue
{
public:
    OneValueQueue(Vst::ParamID id, double newValue) : parameter(id), value(newValue) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return parameter; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& point) override
    {
        if (index != 0)
            return kInvalidArgument;
        sampleOffset = 0;
        point = value;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32, Vst::ParamValue, int32&) override { return kResultFalse; }
    tresult PLUGIN_API queryInterface(const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    Vst::ParamID parameter;
    double value;
};

// The block's parameter changes: none, or one.
class BlockChanges : public Vst::IParameterChanges
{
public:
    explicit BlockChanges(OneValueQueue* onlyQueue) : queue(onlyQueue) {}

    int32 PLUGIN_API getParameterCount() override { return queue != nullptr ? 1 : 0; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index == 0 ? queue : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID&, int32&) override
    {
        return nullptr;
    }
    tresult PLUGIN_API queryInterface(const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    OneValueQueue* queue;
};

constexpr int32 blockLength = 64;

int32 declaredChannels(Vst::IComponent& component, Vst::BusDirection direction)
{
    Vst::BusInfo info{};
    return component.getBusInfo(Vst::kAudio, direction, 0, info) == kResultOk ? info.channelCount : 0;
}
} // namespace

bool LockingVst3Host::NonRecursiveLock::tryLockFor(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(stateLock);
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
    freed.notify_all();
}

LockingVst3Host::LockingVst3Host(const juce::File& bundle)
    : module(bundle, "validate"), componentPointer(module.createComponent()),
      controllerPointer(module.createController(component())),
      startedAt(juce::Time::getMillisecondCounterHiRes())
{
    callPlugin(
        [this]
        {
            component().initialize(nullptr);
            controller().initialize(nullptr);
            controller().setComponentHandler(this);
        });
    Released<Vst::IConnectionPoint> componentConnection, controllerConnection;
    component().queryInterface(Vst::IConnectionPoint::iid,
                               reinterpret_cast<void**>(&componentConnection.pointer));
    controller().queryInterface(Vst::IConnectionPoint::iid,
                                reinterpret_cast<void**>(&controllerConnection.pointer));
    callPlugin(
        [&]
        {
            componentConnection->connect(controllerConnection.pointer);
            controllerConnection->connect(componentConnection.pointer);
        });
    component().queryInterface(Vst::IAudioProcessor::iid,
                               reinterpret_cast<void**>(&processorPointer.pointer));
    setUpProcessing();
    callPlugin([this] { readEveryValue(); });
}

LockingVst3Host::~LockingVst3Host() { shutDown(); }

void LockingVst3Host::setUpProcessing()
{
    callPlugin(
        [this]
        {
            component().activateBus(Vst::kAudio, Vst::kInput, 0, true);
            component().activateBus(Vst::kAudio, Vst::kOutput, 0, true);
            Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, blockLength, 48000.0};
            processorPointer->setupProcessing(setup);
            component().setActive(true);
            processorPointer->setProcessing(true);
        });
}

void LockingVst3Host::shutDown()
{
    if (terminated.exchange(true))
        return;
    callPlugin(
        [this]
        {
            processorPointer->setProcessing(false);
            component().setActive(false);
            controller().setComponentHandler(nullptr);
            handlerTakenBack = true;
            controller().terminate();
            component().terminate();
        });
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
    callPlugin(
        [&]
        {
            for (int32 i = 0; i < controller().getParameterCount() && found == Vst::kNoParamId; ++i)
            {
                Vst::ParameterInfo info{};
                controller().getParameterInfo(i, info);
                const bool isProgram = (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0;
                if (title == "Program"
                        ? isProgram
                        : juce::String(juce::CharPointer_UTF16(
                              reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(info.title))) ==
                              title)
                    found = info.id;
            }
        });
    return found;
}

void LockingVst3Host::processBlock(Vst::ParamID changed, double value)
{
    const auto inputs = declaredChannels(component(), Vst::kInput);
    const auto outputs = declaredChannels(component(), Vst::kOutput);
    std::vector<std::vector<float>> storage(static_cast<size_t>(inputs + outputs),
                                            std::vector<float>(blockLength, 0.0f));
    std::vector<float*> pointers;
    for (auto& channel : storage)
        pointers.push_back(channel.data());
    Vst::AudioBusBuffers in{}, out{};
    in.numChannels = inputs;
    in.channelBuffers32 = pointers.data();
    out.numChannels = outputs;
    out.channelBuffers32 = pointers.data() + inputs;

    OneValueQueue queue(changed, value);
    BlockChanges changes(changed == Vst::kNoParamId ? nullptr : &queue);
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockLength;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = &changes;
    callPlugin([&] { processorPointer->process(data); });
}

double LockingVst3Host::secondsSinceStart() const
{
    return (juce::Time::getMillisecondCounterHiRes() - startedAt) / 1000.0;
}

std::vector<LockingVst3Host::HandlerCall> LockingVst3Host::handlerCalls()
{
    const std::lock_guard<std::mutex> guard(recordLock);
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
    return found != shadow.end() ? found->second : -1.0;
}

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
    shadow = values;
}

tresult LockingVst3Host::handlerCall(HandlerCall call, const std::function<void()>& whileLocked)
{
    call.thread = std::this_thread::get_id();
    call.secondsFromStart = secondsSinceStart();
    call.afterHandlerTakenBack = handlerTakenBack.load();
    if (!hostLock.tryLockFor(lockTimeout))
    {
        ++stuck;
        const std::lock_guard<std::mutex> guard(recordLock);
        if (firstStuck.isEmpty())
            firstStuck = call.method + " waited " + juce::String(lockTimeout.count()) +
                         " ms for the host's lock (called from inside a host call)";
        // Still a call the plug-in made: what it said counts too.
        calls.push_back(call);
        return kResultFalse;
    }
    // Noted once the host has done what it does on such a call, so that a watcher sees both together.
    if (whileLocked)
        whileLocked();
    {
        const std::lock_guard<std::mutex> guard(recordLock);
        calls.push_back(call);
    }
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
                           if ((flags & Vst::kParamValuesChanged) != 0)
                               readEveryValue();
                       });
}

tresult PLUGIN_API LockingVst3Host::setDirty(TBool) { return handlerCall({"setDirty"}); }
tresult PLUGIN_API LockingVst3Host::requestOpenEditor(FIDString) { return kResultFalse; }
tresult PLUGIN_API LockingVst3Host::startGroupEdit() { return kResultFalse; }
tresult PLUGIN_API LockingVst3Host::finishGroupEdit() { return kResultFalse; }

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
    *object = nullptr;
    return kNoInterface;
}

} // namespace marlquent::host
