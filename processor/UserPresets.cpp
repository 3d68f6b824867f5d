#include "platform/CocoaStuff.h"
#include "platform/Diagnostics.h"
#include "platform/FileReplace.h"
#include "platform/JsonFileNames.h"
#include "processor/PluginProcessor.h"
#include "processor/Utf8Text.h"

#include <cstring>

using namespace marlquent;

namespace
{
const juce::String localSuffix = ".local";
const juce::String defaultPresetBaseName = "MarlquentDefault";

// A state text is a couple of kilobytes; a preset file far larger than that is not one of ours.
constexpr juce::int64 maxPresetFileBytes = 1 << 20;

// A preset name becomes a file name inside the preset folder. A path separator in it would reach files
// elsewhere, so such names are refused (a juce::String cannot hold a NUL, which ends the name before it).
bool holdsPathSeparator(const juce::String& name) { return name.containsAnyOf("/\\"); }

// A name that is not UTF-8 (a surrogate that came in as an escape) would make a file that no scan lists.
bool refuseUnsafeName(const juce::String& name)
{
    if (holdsPathSeparator(name))
        logNotice("\nMarlquent preset name : %s refused, it holds a path separator\n", name.toRawUTF8());
    else if (!isValidUtf8(name))
        logNotice("\nMarlquent preset name refused, it is not UTF-8\n");
    else
        return false;
    return true;
}

// A file name for the log: bytes outside printable ASCII as \xHH, since the name may be in any encoding.
std::string printableFileName(const std::string& name)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string printable;
    for (const char c : name)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f)
            printable += c;
        else
            printable += std::string("\\x") + hexDigits[byte >> 4] + hexDigits[byte & 0x0f];
    }
    return printable;
}

juce::MemoryBlock readPresetFile(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (file.getSize() <= maxPresetFileBytes)
        file.loadFileAsData(bytes);
    else
        logNotice("\nMarlquent preset file : %s is too large to be a preset, not applied\n",
                  file.getFullPathName().toRawUTF8());
    return bytes;
}

void logUnreadablePresetFile(const juce::File& file)
{
    logNotice("\nMarlquent preset file : %s could not be read, settings unchanged\n",
              printableFileName(file.getFullPathName().toStdString()).c_str());
}

unsigned int shortAddress(const void* processor)
{
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(processor));
}

// The scanner works on the message thread (its watcher and its reports live there): it is stopped and
// deleted there. Posted from another thread, the deletion may be dropped when the last instance's going
// shuts JUCE down; the scanner then goes with the dropped message.
void deleteOnMessageThread(iCloudDocScanner* scanner)
{
    std::shared_ptr<iCloudDocScanner> owned(scanner);
    if (juce::MessageManager::existsAndIsCurrentThread() ||
        !juce::MessageManager::callAsync([owned]() mutable { owned.reset(); }))
        owned.reset();
}
} // namespace

//======================================================================================================
// Folders and names

juce::File MarlquentAudioProcessor::getPresetDir(int which)
{
    std::string containerPath;
    {
        const std::lock_guard<PresetsLock> guard(presetsLock);
        containerPath = iCloudContainerPath;
    }
    if (which == 0 && containerPath.size() >= 2)
        return juce::File(juce::String::fromUTF8(containerPath.c_str()));

    const auto library = userLibraryFolder();
    if (which == 0 && iCloudActive != 0)
    {
        const auto cloudFolder = library.getChildFile("Mobile Documents")
                                     .getChildFile(iCloudContainerFolderName())
                                     .getChildFile("Documents");
        if (!cloudFolder.isDirectory())
            createFolderInCloudDrive(cloudFolder);
        return cloudFolder;
    }
    return library.getChildFile("Application Support").getChildFile("Marlquent").getChildFile("userPresets");
}

juce::String MarlquentAudioProcessor::getFullPathOfPreset(juce::String name)
{
    if (name.endsWith(localSuffix))
        return getPresetDir(1).getFullPathName() + "/" + name.dropLastCharacters(localSuffix.length()) +
               ".json";
    return getPresetDir(0).getFullPathName() + "/" + name + ".json";
}

int MarlquentAudioProcessor::getUserPresetIndx(const juce::String& name) const
{
    const std::lock_guard<PresetsLock> guard(presetsLock);
    const auto found = userPresetNames.find(name);
    if (found == userPresetNames.end())
        return -1;
    return static_cast<int>(std::distance(userPresetNames.begin(), found));
}

juce::String MarlquentAudioProcessor::getUserPresetName(int position) const
{
    const std::lock_guard<PresetsLock> guard(presetsLock);
    if (position < 0 || position >= static_cast<int>(userPresetNames.size()))
        return {};
    return *std::next(userPresetNames.begin(), position);
}

// A name is listed only when it leads back to its file. One that is not UTF-8 (a Latin-1 "Caf\xe9.json", an
// encoded surrogate) would show garbled and fail to load, or carry bytes that no state text may hold: it is
// left out, and said once per file.
void MarlquentAudioProcessor::listPresetFile(const std::string& fileName, const juce::String& suffix)
{
    if (!hasJsonExtension(fileName))
        return;
    if (!isValidUtf8(fileName.data(), fileName.size()))
    {
        if (unlistablePresetFiles.insert(fileName).second)
            logNotice("\nMarlquent preset file : %s left out, its name is not UTF-8\n",
                      printableFileName(fileName).c_str());
        return;
    }
    const auto baseName = juce::String::fromUTF8(
        fileName.data(), static_cast<int>(fileName.size() - std::strlen(jsonExtension)));
    if (baseName != defaultPresetBaseName && !holdsPathSeparator(baseName))
        userPresetNames.insert(baseName + suffix);
}

// Only the exact extension counts: on a case-sensitive file system "X.JSON" could never be loaded back as X.
void MarlquentAudioProcessor::listPresetFilesIn(const juce::File& folder, const juce::String& suffix)
{
    for (const auto& fileName : jsonFileNamesIn(folder))
        listPresetFile(fileName, suffix);
}

//======================================================================================================
// Loading, writing, removing

// The state is applied without presetsLock held, since applying it tells the host; the preset's position is
// taken again afterwards, in case the cloud folder changed meanwhile.
int MarlquentAudioProcessor::loadUserPreset(juce::String name)
{
    if (refuseUnsafeName(name))
        return 0;
    if (getUserPresetIndx(name) < 0)
        return 0;

    const juce::File file(getFullPathOfPreset(name));
    if (!file.existsAsFile())
    {
        logNotice("\nMarlquent : selected preset %s does NOT exists !\n", name.toRawUTF8());
        return -1;
    }

    const auto bytes = readPresetFile(file);
    if (bytes.getSize() >= 2 &&
        !applyStateText(bytes.getData(), static_cast<int>(bytes.getSize()), StateSource::userPresetFile))
    {
        // The settings stay, and so does the preset they came from: the list must not show this one.
        logUnreadablePresetFile(file);
        return -1;
    }

    const std::lock_guard<PresetsLock> guard(presetsLock);
    currentUserPreset = name;
    currentUserPresetIndex = getUserPresetIndx(name);
    presetModified = 0;
    return 0;
}

bool MarlquentAudioProcessor::writeUserPreset(juce::String name)
{
    if (refuseUnsafeName(name))
        return false;

    const std::lock_guard<PresetsLock> guard(presetsLock);
    const juce::File file(getFullPathOfPreset(name));
    const bool wasListed = userPresetNames.count(name) != 0;
    const juce::String previousPreset = currentUserPreset;
    if (!wasListed)
    {
        if (file.create().failed())
        {
            logNotice("\nMarlquent preset file : %s could NOT be created !!!!\n",
                      file.getFullPathName().toRawUTF8());
            return false;
        }
        userPresetNames.insert(name);
    }
    // The preset becomes current before the state is taken, so its file names itself; a listed one too, or
    // the list would go on showing another preset, unmarked, as if it held these settings.
    currentUserPresetIndex = getUserPresetIndx(name);
    currentUserPreset = name;

    juce::MemoryBlock state;
    getStateInformation(state);
    if (!replaceFileContent(file, state.getData(), state.getSize()))
    {
        logNotice("\nMarlquent preset file : %s could not be written, previous content kept\n",
                  file.getFullPathName().toRawUTF8());
        forgetUnwrittenPreset(name, file, wasListed, previousPreset);
        return false;
    }
    presetModified = 0;
    return true;
}

// Nothing was saved: the edits stay marked, the preset that was current stays current, and a new name is not
// listed as an empty preset.
void MarlquentAudioProcessor::forgetUnwrittenPreset(const juce::String& name, const juce::File& file,
                                                    bool wasListed, const juce::String& previousPreset)
{
    if (!wasListed)
    {
        if (file.existsAsFile() && file.getSize() == 0)
            file.deleteFile();
        userPresetNames.erase(name);
    }
    currentUserPreset = previousPreset;
    currentUserPresetIndex = getUserPresetIndx(previousPreset);
}

void MarlquentAudioProcessor::removeUserPreset(juce::String name)
{
    const std::lock_guard<PresetsLock> guard(presetsLock);
    if (refuseUnsafeName(name) || userPresetNames.count(name) == 0)
        return;
    const juce::File file(getFullPathOfPreset(name));
    if (!file.existsAsFile())
        return;

    file.deleteFile();
    userPresetNames.erase(name);
    currentUserPresetIndex = -1;
    currentUserPreset = {};
    presetModified = 0;
}

//======================================================================================================
// Construction and destruction steps

void MarlquentAudioProcessor::scanPresetFolders()
{
    const std::lock_guard<PresetsLock> guard(presetsLock);
    userPresetNames.clear();

    // Inside a plug-in host the cloud folder is in use whenever it can be reached; the standalone
    // application keeps the account probe's answer.
    if (!isStandaloneBuild())
    {
        iCloudActive = 1;
        const auto cloudFolder = getPresetDir(0);
        if (cloudFolder.isDirectory())
            listPresetFilesIn(cloudFolder, {});
        else
            iCloudActive = 0;
    }

    const auto localFolder = getPresetDir(1);
    if (localFolder.isDirectory())
        listPresetFilesIn(localFolder, iCloudActive != 0 ? localSuffix : juce::String());
}

void MarlquentAudioProcessor::applyDefaultPresetFile()
{
    const auto file = getPresetDir(0).getChildFile(defaultPresetBaseName + ".json");
    if (!file.existsAsFile() || file.getSize() < 2)
        return;

    const auto bytes = readPresetFile(file);
    if (bytes.getSize() < 2)
        return;
    if (!applyStateText(bytes.getData(), static_cast<int>(bytes.getSize()), StateSource::defaultPresetFile))
    {
        logUnreadablePresetFile(file);
        return;
    }
    currentUserPresetIndex = -1;
    currentUserPreset = {};
}

// The lookup reports on the message thread, possibly after this processor is gone (a host may create an
// instance only to describe the plug-in) or while another thread destroys it: such a report falls on the
// floor.
void MarlquentAudioProcessor::startCloudContainerLookup()
{
    get_iCloudContainerURL(
        messageJobs.whileAlive(
            [](void* caller, std::string path)
            { static_cast<MarlquentAudioProcessor*>(caller)->get_iCloudContainerCallback(std::move(path)); }),
        this);
}

void MarlquentAudioProcessor::get_iCloudContainerCallback(std::string path)
{
    {
        const std::lock_guard<PresetsLock> guard(presetsLock);
        iCloudContainerPath = std::move(path);
    }

    startCloudScannerUnlessRunning();
    triggerEditorRefresh();
}

void MarlquentAudioProcessor::startCloudScannerUnlessRunning()
{
    const std::lock_guard<std::mutex> guard(sCloudscannersLock);
    if (sCloudscanners.find(this) == sCloudscanners.end())
    {
        auto scanner = std::make_unique<iCloudDocScanner>();
        scanner->set_callback(
            messageJobs.whileAlive(
                [](void* caller, std::vector<std::string> paths)
                { static_cast<MarlquentAudioProcessor*>(caller)->cloudPresetFilesChanged(paths); }),
            this);
        auto* started = scanner.release();
        sCloudscanners[this] = started;
        logNotice("Marlquent added cloudscanner : %x", shortAddress(this));
        started->startQuery();
    }
}

void MarlquentAudioProcessor::cloudPresetFilesChanged(const std::vector<std::string>& paths)
{
    {
        const std::lock_guard<PresetsLock> guard(presetsLock);
        const auto presetBefore = currentUserPreset;

        for (auto name = userPresetNames.begin(); name != userPresetNames.end();)
            name = name->endsWith(localSuffix) ? std::next(name) : userPresetNames.erase(name);
        for (const auto& path : paths)
            listPresetFile(path.substr(path.find_last_of('/') + 1), {});

        currentUserPresetIndex = getUserPresetIndx(presetBefore);
    }
    triggerEditorRefresh();
}

// The entry goes at once, on whichever thread destroys the processor: hosts make the next instance at the
// same address again and again, and it must find no entry of its predecessor's. (Left to the message thread,
// the removal is dropped when the last instance's going shuts JUCE down, and every later instance at that
// address would go without a watcher.) The scanner's reports already find this processor gone.
void MarlquentAudioProcessor::removeCloudScanner()
{
    iCloudDocScanner* scanner = nullptr;
    {
        const std::lock_guard<std::mutex> guard(sCloudscannersLock);
        const auto found = sCloudscanners.find(this);
        if (found == sCloudscanners.end())
            return;
        scanner = found->second;
        sCloudscanners.erase(found);
    }
    if (scanner == nullptr)
        return;
    logNotice("Marlquent removed cloudscanner : %x", shortAddress(this));
    deleteOnMessageThread(scanner);
}
