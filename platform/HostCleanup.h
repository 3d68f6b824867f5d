#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace marlquent
{

// What the plug-in wrappers tell a processor when the host's clean-up of an instance begins, before they
// take away anything of their own that the processor's work on other threads reaches (the parameter storage
// its notifications land in, their listeners). The processor's destructor comes too late for that: the
// wrappers destroy their own parts first.
class HostCleanupListener
{
public:
    virtual ~HostCleanupListener() = default;
    // No work of the processor's runs on another thread once this returns; one that is running has ended.
    virtual void hostCleanupBegins() = 0;
};

inline void tellHostCleanupBegins(juce::AudioProcessor* processor)
{
    if (auto* listener = dynamic_cast<HostCleanupListener*>(processor))
        listener->hostCleanupBegins();
}

} // namespace marlquent
