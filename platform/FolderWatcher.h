#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace marlquent
{

// Tells the message thread when anything inside one folder changes (a file added, written, renamed or
// removed). Uses inotify where the system has it and compares folder listings on a short timer otherwise.
// Create, use and destroy it on the message thread; no call reaches `onChange` after destruction.
class FolderWatcher
{
public:
    FolderWatcher(const juce::File& folder, std::function<void()> onChange);
    ~FolderWatcher();

    // True when the system notifies changes; false while the watcher falls back on polling.
    bool usesNotifications() const noexcept;

    static constexpr int pollingIntervalMs = 300;

private:
    struct Watch;
    std::shared_ptr<Watch> watch;

    JUCE_DECLARE_NON_COPYABLE(FolderWatcher)
};

} // namespace marlquent
