/*
 * Tests the processor's user presets against real preset folders from the PresetFolderTest
 * fixture. Each test puts files in the local or cloud folder, builds a processor (whose
 * construction scans those folders into userPresetNames and applies any default preset), then
 * checks the list, the current-preset fields, the files on disk and the notices caught by
 * DiagnosticCapture. The helpers above the tests copy the name list in order, read a preset back
 * as JSON and write files whose names skip juce::String. The writeBlockers table lower down gives
 * three ways to make a write fail.
 */
#include "platform/UserDefaults.h"
#include "support/ProcessorFixture.h"
#include "support/StateHelpers.h"

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace marlquent;
using namespace marlquent::test;

namespace
{
std::vector<juce::String> namesOf(const MarlquentAudioProcessor& processor)
{
    // The tests use userPresetNames as an ordered set (insert, begin/end). Copying it into a
    // vector lets EXPECT_EQ check both the order and the content.
    return {processor.userPresetNames.begin(), processor.userPresetNames.end()};
}

// Gives the stored fields, such as currentUserPreset and plugin_params, so a test can read what a
// write actually put in the file.
juce::var presetFileContent(const juce::File& file) { return juce::JSON::parse(file.loadFileAsString()); }

// A file whose name is taken as raw bytes, in whatever encoding they are.
void writeFileNamedInBytes(const juce::File& folder, const std::string& name, const std::string& content)
{
    // ASSERT_TRUE in a void helper only returns from the helper, so a failure here still lets the
    // calling test go on.
    ASSERT_TRUE(folder.createDirectory().wasOk());
    // The path is built as std::string and opened with std::ofstream, so the name bytes reach the
    // file system unchanged. A juce::File built from a juce::String would first convert them.
    std::ofstream(std::string(folder.getFullPathName().toRawUTF8()) + "/" + name) << content;
}

// Names of files in other encodings: Latin-1, and the bytes of a surrogate (as a file system that stores
// UTF-16 names shows an unpaired one).
const std::string latin1Name = "Caf\xe9.json";
// The surrogate name is kept as raw bytes, so it is not valid UTF-8 either.
const std::string surrogateName = "Kick \xed\xa0\x80.json";

using UserPresets = PresetFolderTest;
} // namespace

// The expected list shows the scan's rules. Only a lowercase ".json" extension counts, so
// "Caps.JSON" and "notes.txt" are left out. Files in subfolders are not listed, and
// MarlquentDefault is skipped. Sorting is by code point, so "Bass" (B is 0x42) comes before
// "acoustic" (a is 0x61).
TEST_F(UserPresets, LocalScanListsJsonFilesSortedByCodePointWithoutTheDefault)
{
    for (const auto* name : {"acoustic.json", "Bass.json", "MarlquentDefault.json", "notes.txt", "Caps.JSON"})
        writeFile(localPresetFolder().getChildFile(name), "{}");
    writeFile(localPresetFolder().getChildFile("sub/Nested.json"), "{}");

    MarlquentAudioProcessor processor;
    EXPECT_EQ(processor.iCloudActive, 0);
    EXPECT_EQ(namesOf(processor), (std::vector<juce::String>{"Bass", "acoustic"}));
    EXPECT_EQ(processor.getUserPresetName(0), "Bass");
    EXPECT_EQ(processor.getUserPresetName(1), "acoustic");
    // An index outside the list, below zero or at the size, gives an empty name rather than
    // failing.
    EXPECT_EQ(processor.getUserPresetName(-1), "");
    EXPECT_EQ(processor.getUserPresetName(2), "");
    EXPECT_FALSE(cloudDriveRoot().exists()); // no cloud folder appears without a cloud drive
}

// Once signed in to the cloud, cloud presets keep their plain names and local ones are listed with
// ".local". Writing a ".local" name goes to the local folder with the suffix stripped from the
// file name.
TEST_F(UserPresets, WithTheCloudFolderInUseLocalPresetsCarryTheSuffix)
{
    signInToCloud();
    writeFile(localPresetFolder().getChildFile("Drums.json"), R"({"gateOpenMode": 5})");
    writeFile(cloudPresetFolder().getChildFile("Snare.json"), R"({"gateOpenMode": 4})");
    // An empty default file in the cloud folder is still kept out of the list.
    writeFile(cloudPresetFolder().getChildFile("MarlquentDefault.json"), "");

    MarlquentAudioProcessor processor;
    ASSERT_EQ(processor.iCloudActive, 1);
    EXPECT_EQ(namesOf(processor), (std::vector<juce::String>{"Drums.local", "Snare"}));
    // Here index 0 of getPresetDir is the cloud folder and index 1 is the local one.
    EXPECT_EQ(processor.getPresetDir(0), cloudPresetFolder());
    EXPECT_EQ(processor.getPresetDir(1), localPresetFolder());

    EXPECT_EQ(processor.loadUserPreset("Drums.local"), 0);
    EXPECT_EQ(processor.gateOpenMode, 5);
    EXPECT_EQ(processor.currentUserPreset, "Drums.local");
    // The index is 0 because "Drums.local" sorts before "Snare".
    EXPECT_EQ(processor.currentUserPresetIndex, 0);

    processor.writeUserPreset("Kick.local");
    processor.writeUserPreset("Hat");
    EXPECT_TRUE(localPresetFolder().getChildFile("Kick.json").existsAsFile());
    EXPECT_TRUE(cloudPresetFolder().getChildFile("Hat.json").existsAsFile());
    EXPECT_FALSE(localPresetFolder().getChildFile("Kick.local.json").exists());
}

TEST_F(UserPresets, TheWrittenPresetBecomesCurrentAndAListedNameIsOverwrittenInPlace)
{
    MarlquentAudioProcessor processor;
    EXPECT_TRUE(processor.writeUserPreset("First"));
    const auto firstFile = localPresetFolder().getChildFile("First.json");
    ASSERT_TRUE(firstFile.existsAsFile());
    EXPECT_EQ(processor.currentUserPreset, "First");
    // The file records its own name as currentUserPreset, so loading it later restores the same
    // current name.
    EXPECT_EQ(presetFileContent(firstFile)["currentUserPreset"].toString(), "First");

    EXPECT_TRUE(processor.writeUserPreset("Second"));
    EXPECT_EQ(processor.currentUserPreset, "Second");
    // "First" sorts before "Second", so the new preset sits at index 1.
    EXPECT_EQ(processor.currentUserPresetIndex, 1);

    // Writing over a listed preset: that preset now holds the settings, so it is the current one, unmarked.
    processor.setParameter(0, 0.25f);
    // Any parameter edit after a write marks the preset modified. Writing over the listed name
    // must clear that mark again.
    ASSERT_EQ(processor.presetModified, 1);
    EXPECT_TRUE(processor.writeUserPreset("First"));
    EXPECT_EQ(processor.currentUserPreset, "First");
    EXPECT_EQ(processor.currentUserPresetIndex, 0);
    EXPECT_EQ(processor.presetModified, 0);
    EXPECT_EQ(presetFileContent(firstFile)["currentUserPreset"].toString(), "First");
    // The JSON keeps the parameter as a double. 0.25 is exact in both float and double, so a plain
    // equality check is sound.
    EXPECT_EQ(static_cast<float>(static_cast<double>(presetFileContent(firstFile)["plugin_params"][0])),
              0.25f);
    // Only the two presets are in the folder: no temporary file is left beside them.
    EXPECT_EQ(localPresetFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 2);
}

// Loading applies the file's settings but keeps the loading processor's own MIDI receive fields.
// The source's values (1, 2, 1, 9) must not reach the target.
TEST_F(UserPresets, LoadingAppliesTheFileButKeepsTheMidiReceiveSettings)
{
    MarlquentAudioProcessor source;
    source.gateCloseMode = gateModeADSR;
    source.midi_receive_from_DAW = 1;
    source.midi_progr_change_mode = 2;
    source.midi_CC_receive_mode = 1;
    source.midi_progr_change_channel = 9;
    source.writeUserPreset("Live");

    // This stored app preference is set before the target exists. The check at the end shows that
    // loading leaves it at 7.
    UserDefaults::setIntegerForKey("kAppPrefMidiProgChangeMode", 7);
    MarlquentAudioProcessor target;
    target.midi_receive_from_DAW = 0;
    target.setParameter(3, 0.5f);
    // The target is built after the source wrote "Live", so its scan lists the preset at index 0.
    ASSERT_EQ(target.getUserPresetIndx("Live"), 0);
    EXPECT_EQ(target.loadUserPreset("Live"), 0);

    EXPECT_EQ(target.gateCloseMode, gateModeADSR);
    EXPECT_EQ(target.paramValues[3], source.paramValues[3]);
    EXPECT_EQ(target.midi_receive_from_DAW, 0);
    EXPECT_EQ(target.midi_progr_change_mode, 0);
    EXPECT_EQ(target.midi_CC_receive_mode, 0);
    EXPECT_EQ(target.midi_progr_change_channel, -1);
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiProgChangeMode"), 7);
    EXPECT_EQ(target.presetModified, 0);
}

// Removing the current preset clears both the name and the index, rather than moving to a
// neighbour.
TEST_F(UserPresets, RemovingTheCurrentPresetLeavesNoneCurrent)
{
    MarlquentAudioProcessor processor;
    processor.writeUserPreset("Keep");
    processor.writeUserPreset("Drop");
    processor.removeUserPreset("Drop");

    EXPECT_FALSE(localPresetFolder().getChildFile("Drop.json").exists());
    EXPECT_TRUE(localPresetFolder().getChildFile("Keep.json").existsAsFile());
    EXPECT_EQ(namesOf(processor), (std::vector<juce::String>{"Keep"}));
    EXPECT_EQ(processor.currentUserPresetIndex, -1);
    EXPECT_EQ(processor.currentUserPreset, "");

    // An unlisted name, or a listed one whose file has gone, changes nothing.
    processor.removeUserPreset("Unknown");
    // The file is deleted behind the processor's back, so "Keep" stays listed while its file is
    // gone.
    localPresetFolder().getChildFile("Keep.json").deleteFile();
    processor.removeUserPreset("Keep");
    EXPECT_EQ(namesOf(processor), (std::vector<juce::String>{"Keep"}));
}

// A listed name with no file returns -1 and logs one notice with exactly this text.
TEST_F(UserPresets, ListedPresetWithoutFileGivesMinusOneAndALogLine)
{
    MarlquentAudioProcessor processor;
    processor.writeUserPreset("Gone");
    processor.writeUserPreset("Other");
    localPresetFolder().getChildFile("Gone.json").deleteFile();
    DiagnosticCapture log;

    EXPECT_EQ(processor.loadUserPreset("Gone"), -1);
    EXPECT_EQ(
        log.count(DiagnosticChannel::logNotice, "\nMarlquent : selected preset Gone does NOT exists !\n"), 1);
    // The failed load leaves "Other", the last one written, as current.
    EXPECT_EQ(processor.currentUserPreset, "Other");
    // An unlisted name returns 0 without loading anything.
    EXPECT_EQ(processor.loadUserPreset("NeverListed"), 0);
}

// "{" is one byte, below the two-byte minimum. The file is not applied, yet it becomes current
// with the modified mark cleared.
TEST_F(UserPresets, FileUnderTwoBytesIsNotAppliedButBecomesCurrent)
{
    writeFile(localPresetFolder().getChildFile("Tiny.json"), "{");
    MarlquentAudioProcessor processor;
    processor.gateOpenMode = gateModeSide;
    processor.setParameter(0, 0.5f);

    EXPECT_EQ(processor.loadUserPreset("Tiny"), 0);
    EXPECT_EQ(processor.gateOpenMode, gateModeSide);
    EXPECT_EQ(processor.paramValues[0], 0.5f);
    EXPECT_EQ(processor.currentUserPreset, "Tiny");
    EXPECT_EQ(processor.currentUserPresetIndex, 0);
    EXPECT_EQ(processor.presetModified, 0);
}

// The default preset applies only part of its file. gateOpenMode 5 takes effect and is compared as
// gateModeSide. The open-gate receive settings and the first parameter are applied too. The two
// send commands come out as 1 instead of 144 and 128. The channel weights stay 1.0 instead of 0.5,
// the stored current name "Foo" is ignored, and the default is never listed.
TEST_F(UserPresets, DefaultPresetAppliesAtConstructionWithoutSendsOrWeights)
{
    writeFile(localPresetFolder().getChildFile("MarlquentDefault.json"), R"({
        "gateOpenMode": 5, "currentUserPreset": "Foo", "plugin_params": [0.25],
        "midi_open_gate_settings_cmd": 176, "midi_open_gate_settings_data1": 20,
        "midi_open_gate_send_settings_cmd": 144, "midi_close_gate_send_settings_cmd": 128,
        "channel_weights": [0.5, 0.5, 0.5]})");

    MarlquentAudioProcessor processor;
    EXPECT_EQ(processor.gateOpenMode, gateModeSide);
    EXPECT_EQ(processor.paramValues[0], 0.25f);
    EXPECT_EQ(processor.midi_open_gate_settings.cmd, 176);
    EXPECT_EQ(processor.midi_open_gate_settings.data1, 20);
    EXPECT_EQ(processor.midi_open_gate_send_settings.cmd, 1);
    EXPECT_EQ(processor.midi_close_gate_send_settings.cmd, 1);
    for (const auto& weight : processor.channel_weights)
        EXPECT_EQ(weight, 1.0f);
    EXPECT_EQ(processor.currentUserPreset, "");
    EXPECT_EQ(processor.currentUserPresetIndex, -1);
    EXPECT_EQ(processor.presetModified, 0);
    EXPECT_TRUE(processor.userPresetNames.empty());
}

// A preset file that cannot be read (cut short, not UTF-8, nested too deep, only a zero byte) is chosen over
// settings the user made: they stay, the preset the user was on stays current, and the log says why.
TEST_F(UserPresets, AnUnreadablePresetFileChangesNothingAndIsNotMadeCurrent)
{
    // A real preset is written first so the cases can start from a valid file's text.
    MarlquentAudioProcessor source;
    source.gateOpenMode = gateModeSideSend;
    source.setParameter(0, 0.1f);
    source.writeUserPreset("Damaged");
    const auto whole = localPresetFolder().getChildFile("Damaged.json").loadFileAsString().toStdString();
    // There are five cases: the first half of a valid file, a value holding the byte 0xff, 1000
    // nested brackets, a leading zero byte and plain text. The explicit length of 20 keeps the
    // zero byte, where the const char* constructor would stop at it.
    const std::string cases[] = {whole.substr(0, whole.size() / 2), "{\"gateOpenMode\": 6, \"x\": \"\xff\"}",
                                 std::string(1000, '[') + "{", std::string("\0{\"gateOpenMode\": 6}", 20),
                                 "not a state"};
    for (const auto& content : cases)
    {
        SCOPED_TRACE(content.substr(0, 40));
        writeFile(localPresetFolder().getChildFile("Damaged.json"), content);
        MarlquentAudioProcessor processor;
        processor.gateOpenMode = gateModeSide;
        processor.writeUserPreset("Mine");
        // Loading "Mine" makes it current, so the later check shows that the failed load did not
        // replace it.
        ASSERT_EQ(processor.loadUserPreset("Mine"), 0);
        processor.setParameter(0, 0.5f); // an edit since: the preset shows as modified
        // The whole state text is compared, not just a few fields, so no partial apply can go
        // unseen.
        const auto before = stateTextOf(processor);
        DiagnosticCapture log;

        EXPECT_EQ(processor.loadUserPreset("Damaged"), -1);

        EXPECT_EQ(stateTextOf(processor), before);
        EXPECT_EQ(processor.currentUserPreset, "Mine");
        // The list now holds both "Damaged" and "Mine", so the index is looked up rather than
        // hard-coded.
        EXPECT_EQ(processor.currentUserPresetIndex, processor.getUserPresetIndx("Mine"));
        EXPECT_EQ(processor.presetModified, 1);
        EXPECT_EQ(
            log.count(DiagnosticChannel::logNotice, "Damaged.json could not be read, settings unchanged"), 1);
    }
}

// A default preset file that cannot be read leaves a new instance as it is without one.
TEST_F(UserPresets, AnUnreadableDefaultPresetLeavesTheNewInstanceAsWithoutOne)
{
    // This state comes from an instance built before any default file exists. The second instance
    // must match it exactly.
    const auto plain = stateTextOf(*makeProcessorAs(juce::AudioProcessor::wrapperType_VST3));
    writeFile(localPresetFolder().getChildFile("MarlquentDefault.json"),
              R"({"gateOpenMode": 6, "midi_progr)");
    DiagnosticCapture log;

    const auto processor = makeProcessorAs(juce::AudioProcessor::wrapperType_VST3);

    EXPECT_EQ(stateTextOf(*processor), plain);
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice,
                        "MarlquentDefault.json could not be read, settings unchanged"),
              1);
}

// A preset name becomes a file name; one that holds a path separator could reach any file, so it is refused.
TEST_F(UserPresets, NamesWithPathSeparatorsAreRefusedAndTouchNoFile)
{
    // victim.json sits beside the presets folder, one "../" away from any preset file name.
    const auto presetsParent = localPresetFolder().getParentDirectory();
    const auto outside = presetsParent.getChildFile("victim.json");
    // The names cover forward slashes, backslashes, an absolute path and the ".local" form, which
    // would otherwise be stripped before use.
    const char* names[] = {"../victim", "sub/name", "..\\victim", "/tmp/abs", "../victim.local"};
    for (const auto* name : names)
    {
        SCOPED_TRACE(name);
        writeFile(outside, "precious");
        MarlquentAudioProcessor processor;
        processor.userPresetNames.insert(name); // as if listed: the check must not rely on the list
        DiagnosticCapture log;

        processor.writeUserPreset(name);
        EXPECT_EQ(processor.loadUserPreset(name), 0);
        processor.removeUserPreset(name);

        EXPECT_EQ(outside.loadFileAsString(), "precious");
        EXPECT_FALSE(localPresetFolder().getChildFile("sub").exists());
        EXPECT_EQ(processor.currentUserPreset, "");
        // Write, load and remove each log one notice containing "refused", giving three per name.
        // The refused load still returns 0.
        EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "refused"), 3);
    }
}

// These names contain no separator. They give files named ".json", "...json" and "..json" inside
// the folder, plus one with non-ASCII UTF-8.
TEST_F(UserPresets, OddButHarmlessNamesWork)
{
    MarlquentAudioProcessor processor;
    for (const auto* name : {"", "..", ".", "Caf\xc3\xa9 \xe2\x98\x83"})
    {
        const auto preset = juce::String::fromUTF8(name);
        SCOPED_TRACE(name);
        processor.writeUserPreset(preset);
        EXPECT_TRUE(localPresetFolder().getChildFile(preset + ".json").existsAsFile());
        EXPECT_EQ(processor.currentUserPreset, preset);
        EXPECT_EQ(processor.loadUserPreset(preset), 0);
    }
    MarlquentAudioProcessor rescanned;
    // A new scan finds all four files, so each of these names survives the round trip through its
    // file name.
    EXPECT_EQ(rescanned.userPresetNames.size(), 4u);
}

// Every listed preset loads; a name that is not UTF-8 would show garbled and fail to load, or load and then
// put bytes into every later state that its reader refuses. Such files are left out and logged once.
TEST_F(UserPresets, FilesNamedInAnotherEncodingAreLeftOutAndLoggedOnce)
{
    // The two badly encoded files hold 5 while the UTF-8 "Café" holds 6. A final gateOpenMode of 6
    // shows that the listed file was the one loaded.
    writeFileNamedInBytes(localPresetFolder(), latin1Name, R"({"gateOpenMode": 5})");
    writeFileNamedInBytes(localPresetFolder(), surrogateName, R"({"gateOpenMode": 5})");
    writeFile(localPresetFolder().getChildFile(juce::String::fromUTF8("Caf\xc3\xa9.json")),
              R"({"gateOpenMode": 6})");
    DiagnosticCapture log;

    MarlquentAudioProcessor processor;
    EXPECT_EQ(namesOf(processor), (std::vector<juce::String>{juce::String::fromUTF8("Caf\xc3\xa9")}));
    for (const auto& name : namesOf(processor))
    {
        EXPECT_EQ(processor.loadUserPreset(name), 0);
        EXPECT_EQ(processor.currentUserPreset, name);
    }
    EXPECT_EQ(processor.gateOpenMode, 6);
    // The log writes undecodable bytes as \x escapes, so a notice can be matched as plain text.
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "preset file : Caf\\xe9.json left out"), 1);
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "preset file : Kick \\xed\\xa0\\x80.json left out"), 1);

    MarlquentAudioProcessor reader;
    DiagnosticCapture readerLog;
    // The state saved after the load carries the current preset's name. A reader must parse it
    // with no "could not be read" notice.
    applyStateText(reader, stateTextOf(processor));
    EXPECT_EQ(readerLog.count(DiagnosticChannel::logNotice, "could not be read"), 0);
    EXPECT_EQ(reader.gateOpenMode, 6);
}

// A name that is not UTF-8 cannot come from a user's typing, but a state text can carry one as an escape.
TEST_F(UserPresets, ANameThatIsNotUtf8IsNotWritten)
{
    MarlquentAudioProcessor processor;
    // CharPointer_UTF8 takes the bytes without checking them, so the String holds an invalid
    // sequence, just as an escaped name from a state text can.
    const juce::String name(juce::CharPointer_UTF8("Kick \xed\xa0\x80"));
    DiagnosticCapture log;
    processor.writeUserPreset(name);
    EXPECT_TRUE(processor.userPresetNames.empty());
    // The refusal comes before any file work, so not even the preset folder is created.
    EXPECT_FALSE(localPresetFolder().exists());
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "refused, it is not UTF-8"), 1);
}

namespace
{
// What keeps a preset file from being written.
struct WriteBlocker
{
    // This is the label shown in SCOPED_TRACE.
    const char* name;
    // It receives the preset folder and the target file and damages one of them so that the next
    // write fails.
    std::function<void(const juce::File& folder, const juce::File& file)> block;
    // The process owner root ignores permission bits, so a read-only folder does not stop its
    // writes. The loop skips such blockers when running as root.
    bool rootWritesAnyway = false;
};

const WriteBlocker writeBlockers[] = {
    {"a folder in the file's place",
     [](const juce::File&, const juce::File& file)
     {
         // The old file is deleted first, because createDirectory cannot turn an existing file
         // into a folder.
         file.deleteFile();
         ASSERT_TRUE(file.createDirectory().wasOk());
     }},
    {"a file in the folder's place",
     [](const juce::File& folder, const juce::File&)
     {
         // Replacing the folder with a plain file means neither the folder nor the preset file can
         // be created.
         ASSERT_TRUE(folder.deleteRecursively());
         ASSERT_TRUE(folder.replaceWithText("not a folder"));
     }},
    {"a read-only folder",
     [](const juce::File& folder, const juce::File&)
     { ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0555), 0); },
     true},
};
} // namespace

// For a listed name and a new one alike: the result says nothing was saved, the edits stay marked, and the
// list and the current preset are as before.
TEST_F(UserPresets, AFailedWriteChangesNothingAndSaysSo)
{
    // Three blockers, each with a listed and a new name, give six cases.
    for (const auto& blocker : writeBlockers)
        for (const bool listed : {true, false})
        {
            SCOPED_TRACE(std::string(blocker.name) + (listed ? ", listed name" : ", new name"));
            if (blocker.rootWritesAnyway && ::geteuid() == 0)
                continue;
            // Each case starts from empty folders, since an earlier blocker may have left a file
            // or a read-only folder behind.
            removeFolders();
            MarlquentAudioProcessor processor;
            const auto target = localPresetFolder().getChildFile("Target.json");
            if (listed)
                ASSERT_TRUE(processor.writeUserPreset("Target"));
            // "Current" is written last, so it is the current preset. The edit that follows marks
            // it modified.
            ASSERT_TRUE(processor.writeUserPreset("Current"));
            processor.setParameter(0, 0.25f);
            const auto namesBefore = namesOf(processor);
            const auto indexBefore = processor.currentUserPresetIndex;

            blocker.block(localPresetFolder(), target);
            DiagnosticCapture log;
            EXPECT_FALSE(processor.writeUserPreset("Target"));
            ::chmod(localPresetFolder().getFullPathName().toRawUTF8(), 0755);

            // Exactly one notice with this prefix is logged per failed write.
            EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "Marlquent preset file : "), 1);
            // The edits stay marked because nothing was saved.
            EXPECT_EQ(processor.presetModified, 1);
            EXPECT_EQ(namesOf(processor), namesBefore);
            EXPECT_EQ(processor.currentUserPreset, "Current");
            EXPECT_EQ(processor.currentUserPresetIndex, indexBefore);
        }
}
