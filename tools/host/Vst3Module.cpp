/*
 * Loads the Linux x86_64 binary from a VST3 bundle with dlopen, calls ModuleEntry and takes the
 * plug-in factory. createComponent makes the first audio-effect class the factory can build as an
 * IComponent. createController builds the controller class that the component names, as a separate
 * instance. The destructor releases the factory and then calls ModuleExit and dlclose. Every
 * failure ends the tool through failCommand, under the command name given at construction.
 */
#include "Vst3Module.h"

#include "CommandIo.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <dlfcn.h>

using namespace Steinberg;

namespace marlquent::host
{

LoadedModule::LoadedModule(const juce::File& bundle, juce::String commandName)
    : command(std::move(commandName))
{
    // For Foo.vst3 this loads Foo.vst3/Contents/x86_64-linux/Foo.so.
    const auto library = bundle.getChildFile("Contents/x86_64-linux")
                             .getChildFile(bundle.getFileNameWithoutExtension() + ".so");
    // RTLD_NOW resolves every symbol at load time, so missing ones fail here. RTLD_LOCAL keeps the
    // plug-in's symbols out of the global namespace.
    handle = dlopen(library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        fail("cannot load " + library.getFullPathName() + ": " + juce::String(dlerror()));
    using Entry = bool (*)(void*);
    // A missing ModuleEntry and one that returns false both count as failures.
    if (auto* entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry"));
        entry == nullptr || !entry(handle))
        fail("ModuleEntry failed");
    using GetFactory = IPluginFactory* (*)();
    auto* getFactory = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
    factory = getFactory != nullptr ? getFactory() : nullptr;
    if (factory == nullptr)
        fail("no plug-in factory");
}

LoadedModule::~LoadedModule()
{
    // The factory is released before ModuleExit and dlclose, because its code lives in the library
    // being unloaded.
    factory->release();
    using Exit = bool (*)();
    if (auto* exit = reinterpret_cast<Exit>(dlsym(handle, "ModuleExit")))
        exit();
    dlclose(handle);
}

Vst::IComponent* LoadedModule::createComponent() const
{
    // Classes whose info cannot be read, or whose category is not an audio effect, are skipped.
    // The first one that creates an IComponent wins.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info{};
        if (factory->getClassInfo(i, &info) != kResultOk ||
            juce::String(info.category) != kVstAudioEffectClass)
            continue;
        void* component = nullptr;
        if (factory->createInstance(info.cid, Vst::IComponent::iid, &component) == kResultOk)
            return static_cast<Vst::IComponent*>(component);
    }
    fail("the factory makes no audio component");
}

Vst::IEditController* LoadedModule::createController(Vst::IComponent& component) const
{
    TUID controllerClass{};
    void* controller = nullptr;
    if (component.getControllerClassId(controllerClass) != kResultOk ||
        factory->createInstance(controllerClass, Vst::IEditController::iid, &controller) != kResultOk)
        fail("the factory makes no edit controller for the component");
    return static_cast<Vst::IEditController*>(controller);
}

void LoadedModule::fail(const juce::String& message) const { failCommand(command, message); }

void* LoadedModule::exportedFunction(const char* name) const { return dlsym(handle, name); }

} // namespace marlquent::host
