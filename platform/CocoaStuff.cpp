#include "platform/CocoaStuff.h"

#include "platform/Diagnostics.h"
#include "platform/FolderWatcher.h"
#include "platform/JsonFileNames.h"

namespace marlquent
{

std::map<void*, iCloudDocScanner*> sCloudscanners;
std::mutex sCloudscannersLock;

namespace
{
// Stands in for the platform's default-priority global queue. One static pool, so that no lookup thread
// outlives the program: the pool waits for its (short) jobs when it is destroyed at exit.
juce::ThreadPool& globalQueue()
{
    static juce::ThreadPool pool(1);
    return pool;
}

// Paths as the file system holds them; a name that is not UTF-8 is reported as it is, for the processor to
// leave out.
std::vector<std::string> presetFilesIn(const juce::File& folder)
{
    const std::string folderPath = folder.getFullPathName().toRawUTF8();
    std::vector<std::string> paths;
    for (const auto& name : jsonFileNamesIn(folder))
        paths.push_back(folderPath + "/" + name);
    return paths;
}
} // namespace

const char* iCloudContainerIdentifier() { return "iCloud.com.quorvin.marlquent"; }

juce::String iCloudContainerFolderName()
{
    return juce::String(iCloudContainerIdentifier()).replaceCharacter('.', '~');
}

juce::File ubiquityContainerDocuments()
{
    return cloudDriveRoot().getChildFile(iCloudContainerFolderName()).getChildFile("Documents");
}

bool createFolderInCloudDrive(const juce::File& folder)
{
    const auto root = cloudDriveRoot();
    if (!root.isDirectory() || !folder.isAChildOf(root))
        return false;
    return folder.createDirectory().wasOk() && folder.isDirectory();
}

void get_iCloudContainerURL(ContainerCallback callback, void* caller)
{
    globalQueue().addJob(
        [callback = std::move(callback), caller]
        {
            if (!hasUbiquityIdentityToken())
                return;

            const auto documents = ubiquityContainerDocuments();
            if (!documents.exists())
                createFolderInCloudDrive(documents);

            const auto path = documents.getFullPathName().toStdString();
            juce::MessageManager::callAsync(
                [callback, caller, path]
                {
                    printLine("Marlquent ubiURL = %s \n", path.c_str());
                    logNotice("Marlquent ubiURL = %s \n", path.c_str());
                    callback(caller, path);
                });
        });
}

//======================================================================================================

iCloudDocScanner::iCloudDocScanner() = default;

iCloudDocScanner::~iCloudDocScanner() { stopQuery(); }

void iCloudDocScanner::set_callback(DocumentListCallback callback, void* caller)
{
    get_doc_callback = std::move(callback);
    caller_obj = caller;
}

void iCloudDocScanner::startQuery()
{
    gathered = false;
    iCloudURLsDownloaded.clear();
    query = std::make_unique<FolderWatcher>(ubiquityContainerDocuments(), [this] { triggerAsyncUpdate(); });
    // The first gathering is reported later on the message thread, as a metadata query does.
    triggerAsyncUpdate();
}

void iCloudDocScanner::stopQuery()
{
    if (query == nullptr)
        return;
    printLine("No longer watching iCloud dir...\n");
    cancelPendingUpdate();
    query.reset();
}

void iCloudDocScanner::handleAsyncUpdate()
{
    if (query != nullptr)
        processiCloudFiles(!gathered);
}

// Every file in the folder is already on this computer, so the platform's download request has nothing to do:
// each report carries all the preset files, and a file counts as downloaded the first time it is seen.
void iCloudDocScanner::processiCloudFiles(bool finishedGathering)
{
    auto paths = presetFilesIn(ubiquityContainerDocuments());

    if (finishedGathering)
    {
        gathered = true;
        logNotice("Marlquent Found %d iCloud files\n", static_cast<int>(paths.size()));
        iCloudURLsDownloaded = std::set<std::string>(paths.begin(), paths.end());
    }
    else
    {
        std::set<std::string> present;
        for (const auto& path : paths)
        {
            present.insert(path);
            // The name as it came: it need not be UTF-8, so it does not go through the framework's strings.
            if (iCloudURLsDownloaded.insert(path).second)
                printLine("\tpreset downloaded %s\n", path.substr(path.find_last_of('/') + 1).c_str());
        }
        iCloudURLsDownloaded = std::move(present);
    }

    if (get_doc_callback)
        get_doc_callback(caller_obj, paths);
}

} // namespace marlquent
