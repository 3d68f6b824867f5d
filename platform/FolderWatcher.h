#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace marlquent
{

// Tells the message thread when anything inside one folder changes (a file added, written, renamed or
// removed). Uses inotify where the system has it and compares folder listings on a short timer otherwise.
// The folder may be missing, or be deleted and made again: the watcher goes on with whatever folder stands
// at the path and tells of a change when one appears there. Create, use and destroy it on the message
// thread; no call reaches `onChange` after destruction.
class FolderWatcher
{
public:
    FolderWatcher(const juce::File& folder, std::function<void()> onChange);
    ~FolderWatcher();

    // True while the system notifies changes of the folder; false while the watcher polls (no notifications
    // on this system, or no folder at the path).
    bool usesNotifications() const noexcept;

    static constexpr int pollingIntervalMs = 300;

private:
    struct Watch;
    std::shared_ptr<Watch> watch;

    JUCE_DECLARE_NON_COPYABLE(FolderWatcher)
};

} // namespace marlquent
