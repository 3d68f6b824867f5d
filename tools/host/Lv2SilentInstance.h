#pragma once

#include "Lv2Hosting.h"

#include <memory>

namespace marlquent::host
{

// An instance of the plug-in an LV2 bundle's manifest names, made through a lilv world that holds only that
// bundle, so that no other copy of the plug-in installed on the machine is taken for it; activated while it
// lives, with every port connected and every input silent.
class Lv2SilentInstance
{
public:
    Lv2SilentInstance(const juce::String& command, const juce::File& bundle, double rate, int maxBlock);
    ~Lv2SilentInstance();
    Lv2SilentInstance(const Lv2SilentInstance&) = delete;
    Lv2SilentInstance& operator=(const Lv2SilentInstance&) = delete;

    void run(int frames);
    juce::String name() const;
    // The plug-in binary lilv loaded.
    juce::String binaryPath() const;

private:
    // Declared in the order they are made: the instance goes before the world whose library it holds.
    Lv2World world;
    const LilvPlugin* plugin;
    UridMap urids;
    std::unique_ptr<HostFeatures> features;
    ConnectedPorts ports;
    LilvInstance* instance = nullptr;
};

} // namespace marlquent::host
