#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

namespace marlquent::host
{

// Releases a VST3 interface when it goes.
template<typename Interface> struct Released
{
    Interface* pointer = nullptr;

    Released() = default;
    explicit Released(Interface* owned) : pointer(owned) {}
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released()
    {
        if (pointer != nullptr)
            pointer->release();
    }
    Interface* operator->() const { return pointer; }
};

// The plug-in binary of a VST3 bundle, loaded the way a host loads it: dlopen, ModuleEntry, the factory; and
// unloaded again (ModuleExit, dlclose). A failure ends the tool with a message for `command`.
class LoadedModule
{
public:
    LoadedModule(const juce::File& bundle, juce::String commandName);
    ~LoadedModule();

    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // The audio component; the caller releases it.
    Steinberg::Vst::IComponent* createComponent() const;
    // The edit controller the component names, apart from it (as the plug-in asks); the caller releases it.
    Steinberg::Vst::IEditController* createController(Steinberg::Vst::IComponent& component) const;
    // A function the plug-in binary exports by name, or nullptr.
    void* exportedFunction(const char* name) const;

private:
    [[noreturn]] void fail(const juce::String& message) const;

    juce::String command;
    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
};

} // namespace marlquent::host
