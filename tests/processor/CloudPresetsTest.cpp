/*
 * Checks how the processor finds a cloud container for its user presets and watches it. Each
 * processor asks for the container when it is built. When the answer arrives on the message
 * thread, the processor records the path, makes the folder and registers a watcher in
 * sCloudscanners, keyed by the processor's address. The watcher's reports then rebuild
 * userPresetNames. Tests pump the message loop until that entry appears, then write, rename and
 * delete files and wait for the list to follow. Destruction must drop the entry at once, on
 * whatever thread it happens, and answers for a processor already gone must be ignored.
 */
#include "support/ProcessorFixture.h"
#include "support/StateHelpers.h"

#include <atomic>
#include <fstream>
#include <thread>

using namespace marlquent;
using namespace marlquent::test;

namespace
{
// sCloudscanners is keyed by non-const processor pointers, hence the const_cast. A processor has a
// watcher exactly when its address is a key.
bool hasScanner(const MarlquentAudioProcessor& processor)
{
    return sCloudscanners.count(const_cast<MarlquentAudioProcessor*>(&processor)) != 0;
}

bool lists(const MarlquentAudioProcessor& processor, const juce::String& name)
{
    return processor.userPresetNames.count(name) != 0;
}

class CloudPresets : public PresetFolderTest
{
protected:
    // A processor whose container lookup has reported and whose folder watcher has made its first report.
    std::unique_ptr<MarlquentAudioProcessor> makeWatchingProcessor()
    {
        auto processor = std::make_unique<MarlquentAudioProcessor>();
        // Waiting on the entry rather than a fixed delay ties the helper to the moment the lookup
        // actually answered.
        EXPECT_TRUE(runMessageLoopUntil([&] { return hasScanner(*processor); }));
        runMessageLoop(50);
        return processor;
    }
};
using CloudPresetsThreadSafety = CloudPresets;
} // namespace

TEST_F(CloudPresets, WithoutACloudDrivePresetsStayLocal)
{
    MarlquentAudioProcessor processor;
    // With no drive root, 200 ms gives the lookup time to answer with nothing. It must neither
    // create the root nor register a watcher.
    runMessageLoop(200);
    EXPECT_EQ(processor.iCloudActive, 0);
    EXPECT_EQ(processor.getPresetDir(0), localPresetFolder());
    EXPECT_TRUE(processor.iCloudContainerPath.empty());
    EXPECT_FALSE(hasScanner(processor));
    EXPECT_FALSE(cloudDriveRoot().exists());
}

TEST_F(CloudPresets, WithACloudDriveTheContainerFolderIsMadeAndWatched)
{
    signInToCloud();
    DiagnosticCapture log;
    auto processor = makeWatchingProcessor();

    EXPECT_EQ(processor->iCloudActive, 1);
    EXPECT_TRUE(cloudPresetFolder().isDirectory());
    EXPECT_EQ(processor->iCloudContainerPath, cloudPresetFolder().getFullPathName().toStdString());
    EXPECT_EQ(processor->getPresetDir(0), cloudPresetFolder());
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "Marlquent added cloudscanner : "), 1);

    processor.reset();
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "Marlquent removed cloudscanner : "), 1);
    EXPECT_TRUE(sCloudscanners.empty());
}

TEST_F(CloudPresets, AReportForADestroyedProcessorIsDropped)
{
    signInToCloud();
    DiagnosticCapture log;
    {
        MarlquentAudioProcessor describedOnly; // as a host does when it only describes the plug-in
    }
    // The ubiURL notice marks that the lookup's answer has arrived, so only after it does the
    // absence of an added-cloudscanner line mean anything. The 50 ms that follow cover work the
    // answer queues.
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return log.count(DiagnosticChannel::logNotice, "Marlquent ubiURL = ") > 0; }));
    runMessageLoop(50);
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "added cloudscanner"), 0);
    EXPECT_TRUE(sCloudscanners.empty());
}

TEST_F(CloudPresets, ASecondReportMovesTheFolderWithoutASecondWatcher)
{
    signInToCloud();
    auto processor = makeWatchingProcessor();
    auto* watcher = sCloudscanners.at(processor.get());
    DiagnosticCapture log;

    const auto elsewhere = cloudDriveRoot().getChildFile("Elsewhere");
    ASSERT_TRUE(elsewhere.createDirectory().wasOk());
    // Calling the container callback directly gives the processor a second answer. The preset
    // folder follows the new path, but the existing watcher pointer is kept rather than replaced.
    processor->get_iCloudContainerCallback(elsewhere.getFullPathName().toStdString());

    EXPECT_EQ(processor->getPresetDir(0), elsewhere);
    EXPECT_EQ(sCloudscanners.size(), 1u);
    EXPECT_EQ(sCloudscanners.at(processor.get()), watcher);
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "added cloudscanner"), 0);
}

TEST_F(CloudPresets, ChangesInTheWatchedFolderReachTheListWithinASecond)
{
    signInToCloud();
    writeFile(localPresetFolder().getChildFile("Loc.json"), "{}");
    auto processor = makeWatchingProcessor();
    ASSERT_TRUE(lists(*processor, "Loc.local"));

    // The file sets gateOpenMode to 5, so a successful load by name can be seen in that field.
    writeFile(cloudPresetFolder().getChildFile("One.json"), R"({"gateOpenMode": 5})");
    ASSERT_TRUE(runMessageLoopUntil([&] { return lists(*processor, "One"); }, 1000));
    ASSERT_EQ(processor->loadUserPreset("One"), 0);
    EXPECT_EQ(processor->gateOpenMode, 5);

    // Renamed elsewhere: the old name goes, the current preset keeps its name but loses its place.
    ASSERT_TRUE(cloudPresetFolder()
                    .getChildFile("One.json")
                    .moveFileTo(cloudPresetFolder().getChildFile("Two.json")));
    ASSERT_TRUE(
        runMessageLoopUntil([&] { return lists(*processor, "Two") && !lists(*processor, "One"); }, 1000));
    EXPECT_EQ(processor->currentUserPresetIndex, -1);
    EXPECT_EQ(processor->currentUserPreset, "One");
    EXPECT_TRUE(lists(*processor, "Loc.local"));

    cloudPresetFolder().getChildFile("Two.json").deleteFile();
    ASSERT_TRUE(runMessageLoopUntil([&] { return !lists(*processor, "Two"); }, 1000));
    // After the delete only the local preset remains, so a rescan replaces the cloud entries
    // without touching local ones.
    EXPECT_EQ(processor->userPresetNames, (std::set<juce::String>{"Loc.local"}));
}

// The watcher reports every change; a file named in another encoding stays out of the list and is logged
// only the first time.
TEST_F(CloudPresets, AWatchedFileNamedInAnotherEncodingIsLeftOutAndLoggedOnce)
{
    signInToCloud();
    ASSERT_TRUE(cloudPresetFolder().createDirectory().wasOk());
    // The name is built as a raw byte string and written with std::ofstream, so it reaches the
    // folder without passing through juce::String.
    std::ofstream(std::string(cloudPresetFolder().getFullPathName().toRawUTF8()) + "/Caf\xe9.json") << "{}";
    DiagnosticCapture log;
    auto processor = makeWatchingProcessor();

    writeFile(cloudPresetFolder().getChildFile("One.json"), "{}");
    ASSERT_TRUE(runMessageLoopUntil([&] { return lists(*processor, "One"); }, 1000));
    writeFile(cloudPresetFolder().getChildFile("Two.json"), "{}");
    ASSERT_TRUE(runMessageLoopUntil([&] { return lists(*processor, "Two"); }, 1000));

    EXPECT_EQ(processor->userPresetNames, (std::set<juce::String>{"One", "Two"}));
    // Both later writes trigger a rescan that meets the same file. A count of 1 shows the notice
    // is not repeated per scan. The log gives the byte escaped as text.
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "Caf\\xe9.json left out"), 1);
}

TEST_F(CloudPresets, TwoProcessorsEachHaveTheirOwnWatcher)
{
    signInToCloud();
    auto first = makeWatchingProcessor();
    auto second = makeWatchingProcessor();
    ASSERT_EQ(sCloudscanners.size(), 2u);
    EXPECT_NE(sCloudscanners.at(first.get()), sCloudscanners.at(second.get()));

    writeFile(cloudPresetFolder().getChildFile("Shared.json"), "{}");
    EXPECT_TRUE(
        runMessageLoopUntil([&] { return lists(*first, "Shared") && lists(*second, "Shared"); }, 1000));

    first.reset();
    // Destroying one processor removes only its own key, and the survivor's watcher still delivers
    // the next change.
    EXPECT_EQ(sCloudscanners.size(), 1u);
    writeFile(cloudPresetFolder().getChildFile("Later.json"), "{}");
    EXPECT_TRUE(runMessageLoopUntil([&] { return lists(*second, "Later"); }, 1000));
}

TEST(CloudLookupThreadSafety, ManyShortLivedProcessorsLeaveNoWatcher)
{
    // This is a plain TEST without the fixture, so the drive root is made and removed here. Twenty
    // processors die before their lookups can answer, and 300 ms of pumping lets those answers
    // arrive and be dropped.
    cloudDriveRoot().createDirectory();
    for (int i = 0; i < 20; ++i)
        MarlquentAudioProcessor shortLived;
    runMessageLoop(300);
    EXPECT_TRUE(sCloudscanners.empty());
    cloudDriveRoot().deleteRecursively();
}

// Hosts make the next instance at the address of the one they removed, and the message thread may never run
// what a removal leaves to it (the last instance's going shuts it down): the entry goes at once.
TEST_F(CloudPresets, AProcessorDestroyedOnAHostThreadLeavesNoEntryBehind)
{
    signInToCloud();
    DiagnosticCapture log;
    auto processor = makeWatchingProcessor();
    ASSERT_TRUE(hasScanner(*processor));

    // The message loop is not pumped while the other thread destroys the processor, so the map
    // must already be empty when join returns. The 50 ms afterwards runs anything the destructor
    // handed to the message thread.
    std::thread([&processor] { processor.reset(); }).join();
    EXPECT_TRUE(sCloudscanners.empty());
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "Marlquent removed cloudscanner : "), 1);
    runMessageLoop(50);
}

// Instances made, restored and destroyed on a host's thread while the message thread reports the container
// and the folder's changes to them.
TEST_F(CloudPresetsThreadSafety, InstancesBuiltAndRestoredOnAHostThreadWhileTheFolderChanges)
{
    signInToCloud();
    ASSERT_TRUE(cloudPresetFolder().createDirectory().wasOk());
    // Four names rotate: each round writes Churn(i%4) and deletes the file two ahead, so files
    // keep appearing and vanishing while the host thread works.
    const auto churned = [](int i)
    { return cloudPresetFolder().getChildFile("Churn" + juce::String(i % 4) + ".json"); };

    std::atomic<bool> building{true};
    std::atomic<int> watched{0};
    std::thread host(
        [&]
        {
            for (int i = 0; i < 12; ++i)
            {
                auto processor = std::make_unique<MarlquentAudioProcessor>();
                // Thirty restores with a 1 ms pause keep each instance alive across many loop
                // turns, so the container answer lands while state is being applied on the host
                // thread.
                for (int restore = 0; restore < 30; ++restore)
                {
                    applyStateText(*processor, R"({"currentUserPreset": "Churn1"})");
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                // Counts the instances that received the container path before being destroyed;
                // all 12 are expected to.
                watched += processor->getPresetDir(0) == cloudPresetFolder() ? 1 : 0;
                processor.reset();
            }
            building = false;
        });
    // The main thread acts as the message thread here, pumping in 2 ms slices between file changes
    // until the host thread finishes.
    for (int i = 0; building; ++i)
    {
        writeFile(churned(i), "{}");
        runMessageLoop(2);
        churned(i + 2).deleteFile();
        runMessageLoop(2);
    }
    host.join();
    runMessageLoop(100);

    EXPECT_EQ(watched.load(), 12);
    EXPECT_TRUE(sCloudscanners.empty());
}
