#include "platform/FolderWatcher.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <vector>

namespace marlquent
{

struct FolderWatcher::Watch : public std::enable_shared_from_this<Watch>, private juce::Timer
{
    Watch(const juce::File& folderToWatch, std::function<void()> callback)
        : folder(folderToWatch), onChange(std::move(callback))
    {
    }

    ~Watch() override
    {
        stopTimer();
#if JUCE_LINUX
        if (notifyFd >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback(notifyFd);
            ::close(notifyFd);
        }
#endif
    }

    void start()
    {
        if (!startNotifications())
        {
            lastListing = listFolder();
            startTimer(pollingIntervalMs);
        }
    }

    bool startNotifications()
    {
#if JUCE_LINUX
        notifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (notifyFd < 0)
            return false;

        constexpr uint32_t events = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        if (inotify_add_watch(notifyFd, folder.getFullPathName().toRawUTF8(), events) < 0)
        {
            ::close(notifyFd);
            notifyFd = -1;
            return false;
        }

        // The run loop may still hold a copy of this callback for one dispatch after the watch is gone.
        std::weak_ptr<Watch> weakSelf = shared_from_this();
        juce::LinuxEventLoop::registerFdCallback(notifyFd,
                                                 [weakSelf](int)
                                                 {
                                                     if (auto self = weakSelf.lock())
                                                         self->drainNotifications();
                                                 });
        return true;
#else
        return false;
#endif
    }

    void drainNotifications()
    {
#if JUCE_LINUX
        alignas(inotify_event) char events[4096];
        bool changed = false;
        while (::read(notifyFd, events, sizeof(events)) > 0)
            changed = true;
        if (changed && onChange)
            onChange();
#endif
    }

    // Name, size and modification time of every entry: a change in any of them is a change of the folder.
    juce::StringArray listFolder() const
    {
        juce::StringArray listing;
        for (const auto& entry :
             juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
            listing.add(entry.getFile().getFileName() + "|" + juce::String(entry.getFileSize()) + "|" +
                        juce::String(entry.getModificationTime().toMilliseconds()));
        listing.sort(false);
        return listing;
    }

    void timerCallback() override
    {
        auto listing = listFolder();
        if (listing == lastListing)
            return;
        lastListing = std::move(listing);
        if (onChange)
            onChange();
    }

    const juce::File folder;
    const std::function<void()> onChange;
    int notifyFd = -1;
    juce::StringArray lastListing;
};

FolderWatcher::FolderWatcher(const juce::File& folder, std::function<void()> onChange)
    : watch(std::make_shared<Watch>(folder, std::move(onChange)))
{
    watch->start();
}

FolderWatcher::~FolderWatcher() = default;

bool FolderWatcher::usesNotifications() const noexcept { return watch->notifyFd >= 0; }

} // namespace marlquent
