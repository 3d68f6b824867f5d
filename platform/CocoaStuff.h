#pragma once

#include "platform/CloudAccount.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace marlquent
{

class FolderWatcher;

// The plug-in's cloud container and the folder inside it that holds the shared presets. A macOS build gives
// these the platform's own container lookup and metadata query; here the container is a folder under the
// cloud drive root of CloudAccount.h, and the query watches that folder directly.
const char* iCloudContainerIdentifier();
juce::String iCloudContainerFolderName(); // the identifier with every "." replaced by "~"
juce::File ubiquityContainerDocuments();  // the container's "Documents" folder

// Folders inside the cloud drive can only be made while the drive is there, as on a computer whose cloud
// account is signed out. Returns whether the folder exists afterwards.
bool createFolderInCloudDrive(const juce::File& folder);

using ContainerCallback = std::function<void(void*, std::string)>;
using DocumentListCallback = std::function<void(void*, std::vector<std::string>)>;

// Looks the container up on a background thread, makes sure its "Documents" folder exists and then calls
// `callback(caller, path)` on the message thread. Never calls back when no container is available.
void get_iCloudContainerURL(ContainerCallback callback, void* caller);

// Watches the container's "Documents" folder for "*.json" files. After `startQuery` it reports the full paths
// of the files present, once when it has gathered them and again after every change, on the message thread.
class iCloudDocScanner : private juce::AsyncUpdater
{
public:
    iCloudDocScanner();
    ~iCloudDocScanner() override;

    void set_callback(DocumentListCallback callback, void* caller);
    void startQuery();
    void stopQuery();

    bool isQueryRunning() const noexcept { return query != nullptr; }

private:
    void handleAsyncUpdate() override;
    void processiCloudFiles(bool finishedGathering);

    std::unique_ptr<FolderWatcher> query;
    bool gathered = false;
    std::set<std::string> iCloudURLsDownloaded;
    DocumentListCallback get_doc_callback;
    void* caller_obj = nullptr;

    JUCE_DECLARE_NON_COPYABLE(iCloudDocScanner)
};

// One scanner per processor, keyed by the processor's address. The map does not own the scanners; each
// processor takes its own out when it is destroyed, on whichever thread that is, and has it stopped and
// deleted on the message thread. The map is read and changed under sCloudscannersLock; the scanners
// themselves are used on the message thread only.
extern std::map<void*, iCloudDocScanner*> sCloudscanners;
extern std::mutex sCloudscannersLock;

} // namespace marlquent
