/*
 * Keeps one activated instance of a bundle's plug-in for as long as the object lives. Its ports
 * are connected to host buffers and it receives no MIDI. The constructor loads the plug-in from
 * its own lilv world, builds the features, instantiates and activates it, and fails the command if
 * instantiation fails. The destructor deactivates and then frees the instance.
 */
#include "Lv2SilentInstance.h"

#include "CommandIo.h"

namespace marlquent::host
{

Lv2SilentInstance::Lv2SilentInstance(const juce::String& command, const juce::File& bundle, double rate,
                                     int maxBlock)
    : world(command), plugin(world.loadPluginOf(bundle))
{
    // With zero MIDI events requested, the sequence size is only what the plug-in itself asks for.
    const auto sequenceSize = sequenceSizeFor(world, plugin, 0);
    features = std::make_unique<HostFeatures>(urids, maxBlock, sequenceSize);
    instance = lilv_plugin_instantiate(plugin, rate, features->list());
    if (instance == nullptr)
        failCommand(command, "the plug-in of " + bundle.getFullPathName() + " could not be instantiated");
    // Buffers are sized to maxBlock, so run() must not be called with more frames than that.
    connectPorts(world, plugin, instance, urids, ports, maxBlock, sequenceSize);
    lilv_instance_activate(instance);
}

Lv2SilentInstance::~Lv2SilentInstance()
{
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

void Lv2SilentInstance::run(int frames)
{
    // Clearing the atom input before each run keeps the event input empty.
    ports.clearAtoms();
    lilv_instance_run(instance, static_cast<uint32_t>(frames));
}

juce::String Lv2SilentInstance::name() const
{
    const Node name(lilv_plugin_get_name(plugin));
    return name.node != nullptr ? juce::String::fromUTF8(lilv_node_as_string(name.node)) : juce::String();
}

juce::String Lv2SilentInstance::binaryPath() const
{
    const auto* library = lilv_plugin_get_library_uri(plugin);
    if (library == nullptr)
        return {};
    // The library's file URI is turned into a path string allocated by lilv, which must be
    // released with lilv_free after it is copied.
    char* path = lilv_file_uri_parse(lilv_node_as_uri(library), nullptr);
    const auto text = juce::String::fromUTF8(path);
    lilv_free(path);
    return text;
}

} // namespace marlquent::host
