#include "platform/FolderWatcher.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <vector>

namespace marlquent
{

// With inotify the watch belongs to the folder's inode: once the folder is deleted or moved away (a sync
// client replaces whole folders), nothing more arrives for its path. The watch is then dropped, and a timer
// waits for a folder at the path again, re-arms on it and reports, since files may have arrived before the
// new watch was in place. Without inotify the timer compares listings instead.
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
        if (!openNotifications())
        {
            lastListing = listFolder();
            startTimer(pollingIntervalMs);
        }
        else if (!armWatch())
        {
            startTimer(pollingIntervalMs);
        }
    }

    bool openNotifications()
    {
#if JUCE_LINUX
        notifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (notifyFd < 0)
            return false;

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

    bool armWatch()
    {
#if JUCE_LINUX
        constexpr uint32_t events = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        watchDescriptor = inotify_add_watch(notifyFd, folder.getFullPathName().toRawUTF8(), events);
        return watchDescriptor >= 0;
#else
        return false;
#endif
    }

    void dropWatch()
    {
#if JUCE_LINUX
        // A moved folder keeps its watch; the path must be watched again, not the folder's new place.
        inotify_rm_watch(notifyFd, watchDescriptor);
        watchDescriptor = -1;
#endif
    }

    void drainNotifications()
    {
#if JUCE_LINUX
        alignas(inotify_event) char events[4096];
        bool changed = false;
        bool folderGone = false;
        ssize_t length = 0;
        while ((length = ::read(notifyFd, events, sizeof(events))) > 0)
        {
            for (ssize_t at = 0; at < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                // Events of a watch dropped earlier (its closing IN_IGNORED) say nothing about the folder
                // now; a queue overflow (no watch of its own) means events were lost, so look again.
                if ((event->mask & IN_Q_OVERFLOW) != 0)
                    changed = true;
                else if (event->wd == watchDescriptor)
                {
                    changed = true;
                    folderGone =
                        folderGone ||
                        (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (folderGone)
        {
            dropWatch();
            if (!armWatch())
                startTimer(pollingIntervalMs);
        }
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
        if (notifyFd >= 0)
            rearmWhenTheFolderIsBack();
        else
            compareListings();
    }

    void rearmWhenTheFolderIsBack()
    {
        if (!armWatch())
            return;
        stopTimer();
        if (onChange)
            onChange();
    }

    void compareListings()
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
    int watchDescriptor = -1;
    juce::StringArray lastListing;
};

FolderWatcher::FolderWatcher(const juce::File& folder, std::function<void()> onChange)
    : watch(std::make_shared<Watch>(folder, std::move(onChange)))
{
    watch->start();
}

FolderWatcher::~FolderWatcher() = default;

bool FolderWatcher::usesNotifications() const noexcept { return watch->watchDescriptor >= 0; }

} // namespace marlquent
