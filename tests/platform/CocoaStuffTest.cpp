/*
 * Exercises the Cocoa platform helpers against a test cloud folder that the fixture helpers set
 * up. It covers the container lookup that reports the preset folder, and the document scanner that
 * reports the list of .json presets on the message thread once gathered and after each change. It
 * also covers FolderWatcher, which follows whatever folder stands at a path, and
 * replaceFileContent. Tests advance work by running the message loop until a condition holds or a
 * time limit passes, and read logged text through DiagnosticCapture.
 */
#include "platform/CocoaStuff.h"
#include "platform/FileReplace.h"
#include "platform/FolderWatcher.h"
#include "support/ProcessorFixture.h"
#include "support/StateHelpers.h"

using namespace marlquent;
using namespace marlquent::test;

namespace
{
// Collects each list the scanner reports and records whether every report arrived on the message
// thread.
struct Reports
{
    std::vector<std::vector<std::string>> lists;
    // Starts true and is ANDed at each report, so one report off the message thread leaves it
    // false.
    bool allOnMessageThread = true;

    DocumentListCallback callback()
    {
        // Captures this, so the Reports object must outlive the scanner; each test declares the
        // scanner after it, so the scanner is destroyed first.
        return [this](void* caller, std::vector<std::string> paths)
        {
            // The scanner must hand back the caller pointer given to set_callback, here the
            // Reports object.
            EXPECT_EQ(caller, static_cast<void*>(this));
            allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            lists.push_back(std::move(paths));
        };
    }
};

std::string pathOf(const char* name)
{
    // The full path as a std::string, in the form the reports use.
    return cloudPresetFolder().getChildFile(name).getFullPathName().toStdString();
}

using CloudContainer = PresetFolderTest;
using CloudDocScanner = PresetFolderTest;
} // namespace

TEST_F(CloudContainer, NoCloudDriveMeansNoReport)
{
    bool called = false;
    // A null caller; the loop then runs 300 ms to give any report time to arrive.
    get_iCloudContainerURL([&](void*, std::string) { called = true; }, nullptr);
    runMessageLoop(300);
    EXPECT_FALSE(called);
    EXPECT_FALSE(cloudDriveRoot().exists());
}

TEST_F(CloudContainer, ReportsTheDocumentsFolderAfterMakingIt)
{
    signInToCloud();
    std::string reported;
    bool onMessageThread = false;
    // Used only for its address as a distinct caller value.
    int caller = 0;
    get_iCloudContainerURL(
        [&](void* who, std::string path)
        {
            EXPECT_EQ(who, &caller);
            onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            reported = path;
        },
        &caller);
    // runMessageLoopUntil gives false on timeout, and the assert then stops the test.
    ASSERT_TRUE(runMessageLoopUntil([&] { return !reported.empty(); }));
    EXPECT_TRUE(onMessageThread);
    EXPECT_EQ(reported, cloudPresetFolder().getFullPathName().toStdString());
    EXPECT_TRUE(cloudPresetFolder().isDirectory());
    EXPECT_EQ(cloudPresetFolder().getParentDirectory().getFileName(), "iCloud~com~quorvin~marlquent");
}

TEST_F(CloudDocScanner, ReportsThePresetFilesOnceGatheredAndAfterEachChange)
{
    signInToCloud();
    ASSERT_TRUE(cloudPresetFolder().createDirectory().wasOk());
    // Of these, only A.json and B.json count: Caps.JSON and notes.txt are excluded, and so is
    // sub/Deep.json, which sits in a subfolder.
    for (const auto* name : {"A.json", "B.json", "Caps.JSON", "notes.txt"})
        writeFile(cloudPresetFolder().getChildFile(name), "{}");
    writeFile(cloudPresetFolder().getChildFile("sub/Deep.json"), "{}");

    Reports reports;
    iCloudDocScanner scanner;
    scanner.set_callback(reports.callback(), &reports);
    DiagnosticCapture log;
    scanner.startQuery();
    // Nothing is reported synchronously from startQuery.
    EXPECT_TRUE(reports.lists.empty()); // the first report comes later, on the message thread

    ASSERT_TRUE(runMessageLoopUntil([&] { return reports.lists.size() == 1; }));
    // Lists come sorted by path.
    EXPECT_EQ(reports.lists.back(), (std::vector<std::string>{pathOf("A.json"), pathOf("B.json")}));
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "Marlquent Found 2 iCloud files\n"), 1);

    writeFile(cloudPresetFolder().getChildFile("C.json"), "{}");
    // Adding a file yields a new report within 1000 ms, and its name is logged as downloaded.
    ASSERT_TRUE(runMessageLoopUntil([&] { return reports.lists.back().size() == 3; }, 1000));
    EXPECT_EQ(log.count(DiagnosticChannel::printed, "\tpreset downloaded C.json\n"), 1);

    const auto reportsSoFar = reports.lists.size();
    writeFile(cloudPresetFolder().getChildFile("A.json"), R"({"changed": 1})");
    ASSERT_TRUE(runMessageLoopUntil([&] { return reports.lists.size() > reportsSoFar; }, 1000));
    EXPECT_EQ(reports.lists.back().size(), 3u);
    // One logged download in all, the one for C, even though A changed.
    EXPECT_EQ(log.count(DiagnosticChannel::printed, "preset downloaded"), 1);

    cloudPresetFolder().getChildFile("B.json").deleteFile();
    // Deleting a file yields a report without it.
    ASSERT_TRUE(runMessageLoopUntil([&] { return reports.lists.back().size() == 2; }, 1000));
    EXPECT_EQ(reports.lists.back(), (std::vector<std::string>{pathOf("A.json"), pathOf("C.json")}));
    EXPECT_TRUE(reports.allOnMessageThread);
}

TEST_F(CloudDocScanner, StoppedScannerReportsNothingAndStopsOnce)
{
    signInToCloud();
    ASSERT_TRUE(cloudPresetFolder().createDirectory().wasOk());
    Reports reports;
    iCloudDocScanner scanner;
    scanner.set_callback(reports.callback(), &reports);
    scanner.startQuery();
    ASSERT_TRUE(runMessageLoopUntil([&] { return reports.lists.size() == 1; }));

    DiagnosticCapture log;
    // Stopping twice must be harmless and log the message only once.
    scanner.stopQuery();
    scanner.stopQuery();
    EXPECT_EQ(log.count(DiagnosticChannel::printed, "No longer watching iCloud dir..."), 1);

    writeFile(cloudPresetFolder().getChildFile("After.json"), "{}");
    runMessageLoop(300);
    // A file added after stopping brings no further report.
    EXPECT_EQ(reports.lists.size(), 1u);
}

// A sync client replaces the whole folder: presets that arrive in the new one must still be reported.
TEST_F(CloudDocScanner, GoesOnReportingAfterTheFolderIsDeletedAndMadeAgain)
{
    signInToCloud();
    ASSERT_TRUE(cloudPresetFolder().createDirectory().wasOk());
    writeFile(cloudPresetFolder().getChildFile("Old.json"), "{}");
    Reports reports;
    iCloudDocScanner scanner;
    scanner.set_callback(reports.callback(), &reports);
    scanner.startQuery();
    ASSERT_TRUE(runMessageLoopUntil([&] { return reports.lists.size() == 1; }));

    ASSERT_TRUE(cloudPresetFolder().deleteRecursively());
    // Deleting the folder first yields an empty report.
    ASSERT_TRUE(runMessageLoopUntil([&] { return reports.lists.back().empty(); }, 1000));
    ASSERT_TRUE(cloudPresetFolder().createDirectory().wasOk());
    writeFile(cloudPresetFolder().getChildFile("Synced.json"), "{}");
    // Waits longer here, 2000 ms, for the recreated folder to be picked up.
    ASSERT_TRUE(runMessageLoopUntil([&] { return reports.lists.back().size() == 1; }, 2000));
    EXPECT_EQ(reports.lists.back(), std::vector<std::string>{pathOf("Synced.json")});

    writeFile(cloudPresetFolder().getChildFile("Later.json"), "{}");
    ASSERT_TRUE(runMessageLoopUntil([&] { return reports.lists.back().size() == 2; }, 1000));
    // Later.json sorts before Synced.json.
    EXPECT_EQ(reports.lists.back(), (std::vector<std::string>{pathOf("Later.json"), pathOf("Synced.json")}));
}

// The folder can also be missing when watching starts, or be moved away and replaced.
TEST(FolderWatcher, FollowsWhateverFolderStandsAtThePath)
{
    const auto parent = userLibraryFolder().getChildFile("marlquent-watch");
    const auto folder = parent.getChildFile("Documents");
    // Clears leftovers from an earlier run before the watcher starts.
    parent.deleteRecursively();
    ASSERT_TRUE(parent.createDirectory().wasOk());
    int changes = 0;
    // Created while the folder does not exist yet.
    FolderWatcher watcher(folder, [&] { ++changes; });

    ASSERT_TRUE(folder.createDirectory().wasOk());
    ASSERT_TRUE(runMessageLoopUntil([&] { return changes > 0; }, 1000));
    // usesNotifications turns true only once the folder exists, and false again once it is moved
    // away.
    ASSERT_TRUE(runMessageLoopUntil([&] { return watcher.usesNotifications(); }, 1000));

    ASSERT_TRUE(folder.moveFileTo(parent.getChildFile("Moved")));
    ASSERT_TRUE(runMessageLoopUntil([&] { return !watcher.usesNotifications(); }, 1000));
    ASSERT_TRUE(parent.getChildFile("Replacement").createDirectory().wasOk());
    // A different folder is moved in at the watched path.
    ASSERT_TRUE(parent.getChildFile("Replacement").moveFileTo(folder));

    ASSERT_TRUE(runMessageLoopUntil([&] { return watcher.usesNotifications(); }, 1000));
    // Lets pending change reports settle before the count is taken.
    runMessageLoop(50);

    const int before = changes;
    writeFile(parent.getChildFile("Moved/Old.json"), "{}"); // the folder moved away is no longer watched
    // Waits one polling interval, so a change to the moved-away folder would have been counted by
    // now.
    runMessageLoop(FolderWatcher::pollingIntervalMs);
    EXPECT_EQ(changes, before);
    writeFile(folder.getChildFile("New.json"), "{}");
    ASSERT_TRUE(runMessageLoopUntil([&] { return changes > before; }, 1000));
    EXPECT_TRUE(watcher.usesNotifications());
    parent.deleteRecursively();
}

TEST(FileReplace, ReplacesWholeFilesAndLeavesNothingBehindOnFailure)
{
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("marlquent-replace");
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto target = folder.getChildFile("p.json");
    ASSERT_TRUE(target.replaceWithText("old content that is longer"));

    // A shorter replacement leaves no tail of the old content.
    EXPECT_TRUE(replaceFileContent(target, "new", 3));
    EXPECT_EQ(target.loadFileAsString(), "new");

    EXPECT_FALSE(replaceFileContent(folder.getChildFile("missing/q.json"), "x", 1));
    EXPECT_FALSE(folder.getChildFile("missing").exists());
    // A failed replace creates neither the missing directory nor any stray file; only p.json
    // remains.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
    folder.deleteRecursively();
}
