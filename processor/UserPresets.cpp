#include "platform/CocoaStuff.h"
#include "platform/Diagnostics.h"
#include "platform/FileReplace.h"
#include "processor/PluginProcessor.h"

using namespace marlquent;

namespace
{
const juce::String localSuffix = ".local";
const juce::String defaultPresetBaseName = "MarlquentDefault";

// A state text is a couple of kilobytes; a preset file far larger than that is not one of ours.
constexpr juce::int64 maxPresetFileBytes = 1 << 20;

// A preset name becomes a file name inside the preset folder. A path separator in it would reach files
// elsewhere, so such names are refused (a juce::String cannot hold a NUL, which ends the name before it).
bool isSafePresetName(const juce::String& name) { return !name.containsAnyOf("/\\"); }

bool refuseUnsafeName(const juce::String& name)
{
    if (isSafePresetName(name))
        return false;
    logNotice("\nMarlquent preset name : %s refused, it holds a path separator\n", name.toRawUTF8());
    return true;
}

// The file name without its last extension, from a path as the folder watcher reports it.
juce::String baseNameOfPath(const std::string& path)
{
    auto name = juce::String::fromUTF8(path.c_str()).fromLastOccurrenceOf("/", false, false);
    return name.containsChar('.') ? name.upToLastOccurrenceOf(".", false, false) : name;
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

unsigned int shortAddress(const void* processor)
{
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(processor));
}
} // namespace

//======================================================================================================
// Folders and names

juce::File MarlquentAudioProcessor::getPresetDir(int which)
{
    if (which == 0 && iCloudContainerPath.size() >= 2)
        return juce::File(juce::String::fromUTF8(iCloudContainerPath.c_str()));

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
    const auto found = userPresetNames.find(name);
    if (found == userPresetNames.end())
        return -1;
    return static_cast<int>(std::distance(userPresetNames.begin(), found));
}

juce::String MarlquentAudioProcessor::getUserPresetName(int position) const
{
    if (position < 0 || position >= static_cast<int>(userPresetNames.size()))
        return {};
    return *std::next(userPresetNames.begin(), position);
}

void MarlquentAudioProcessor::listPresetName(const juce::String& baseName, const juce::String& suffix)
{
    if (baseName != defaultPresetBaseName && isSafePresetName(baseName))
        userPresetNames.insert(baseName + suffix);
}

void MarlquentAudioProcessor::listPresetFilesIn(const juce::File& folder, const juce::String& suffix)
{
    // The framework's wildcard ignores case, but on a case-sensitive file system "X.JSON" could never be
    // loaded back as X: only the exact extension counts.
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.json"))
        if (file.getFileName().endsWith(".json"))
            listPresetName(file.getFileNameWithoutExtension(), suffix);
}

//======================================================================================================
// Loading, writing, removing

int MarlquentAudioProcessor::loadUserPreset(juce::String name)
{
    if (refuseUnsafeName(name))
        return 0;
    const int position = getUserPresetIndx(name);
    if (position < 0)
        return 0;

    const juce::File file(getFullPathOfPreset(name));
    if (!file.existsAsFile())
    {
        logNotice("\nMarlquent : selected preset %s does NOT exists !\n", name.toRawUTF8());
        return -1;
    }

    // The MIDI-receive settings belong to the instance, not to the preset.
    const auto bytes = readPresetFile(file);
    if (bytes.getSize() >= 2)
        applyStateText(bytes.getData(), static_cast<int>(bytes.getSize()), StateReadMode::preset);

    currentUserPreset = name;
    currentUserPresetIndex = position;
    presetModified = 0;
    return 0;
}

void MarlquentAudioProcessor::writeUserPreset(juce::String name)
{
    if (refuseUnsafeName(name))
        return;

    const juce::File file(getFullPathOfPreset(name));
    if (userPresetNames.count(name) == 0)
    {
        if (file.create().failed())
        {
            logNotice("\nMarlquent preset file : %s could NOT be created !!!!\n",
                      file.getFullPathName().toRawUTF8());
            return;
        }
        // A new preset becomes current before the state is taken, so its file names itself.
        userPresetNames.insert(name);
        currentUserPresetIndex = getUserPresetIndx(name);
        currentUserPreset = name;
    }

    juce::MemoryBlock state;
    getStateInformation(state);
    if (!replaceFileContent(file, state.getData(), state.getSize()))
        logNotice("\nMarlquent preset file : %s could not be written, previous content kept\n",
                  file.getFullPathName().toRawUTF8());
    presetModified = 0;
}

void MarlquentAudioProcessor::removeUserPreset(juce::String name)
{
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
    applyStateText(bytes.getData(), static_cast<int>(bytes.getSize()), StateReadMode::normal);
    currentUserPresetIndex = -1;
    currentUserPreset = {};
}

// The lookup reports on the message thread, possibly after this processor is gone (a host may create an
// instance only to describe the plug-in); the weak token lets such a late report fall on the floor.
void MarlquentAudioProcessor::startCloudContainerLookup()
{
    std::weak_ptr<const bool> alive = lifetimeToken;
    get_iCloudContainerURL(
        [alive](void* caller, std::string path)
        {
            if (alive.expired())
                return;
            static_cast<MarlquentAudioProcessor*>(caller)->get_iCloudContainerCallback(std::move(path));
        },
        this);
}

void MarlquentAudioProcessor::get_iCloudContainerCallback(std::string path)
{
    iCloudContainerPath = std::move(path);

    if (sCloudscanners.find(this) == sCloudscanners.end())
    {
        std::weak_ptr<const bool> alive = lifetimeToken;
        auto scanner = std::make_unique<iCloudDocScanner>();
        scanner->set_callback(
            [alive](void* caller, std::vector<std::string> paths)
            {
                if (!alive.expired())
                    static_cast<MarlquentAudioProcessor*>(caller)->cloudPresetFilesChanged(paths);
            },
            this);
        auto* started = scanner.release();
        sCloudscanners[this] = started;
        logNotice("Marlquent added cloudscanner : %x", shortAddress(this));
        started->startQuery();
    }

    triggerEditorRefresh();
}

void MarlquentAudioProcessor::cloudPresetFilesChanged(const std::vector<std::string>& paths)
{
    const auto presetBefore = currentUserPreset;

    for (auto name = userPresetNames.begin(); name != userPresetNames.end();)
        name = name->endsWith(localSuffix) ? std::next(name) : userPresetNames.erase(name);
    for (const auto& path : paths)
        listPresetName(baseNameOfPath(path), {});

    currentUserPresetIndex = getUserPresetIndx(presetBefore);
    triggerEditorRefresh();
}

void MarlquentAudioProcessor::removeCloudScanner()
{
    const auto found = sCloudscanners.find(this);
    if (found == sCloudscanners.end() || found->second == nullptr)
        return;

    std::unique_ptr<iCloudDocScanner> scanner(found->second);
    scanner->stopQuery();
    sCloudscanners.erase(found);
    logNotice("Marlquent removed cloudscanner : %x", shortAddress(this));
}
