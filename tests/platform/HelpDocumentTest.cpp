/*
 * Checks how `findHelpDocument` maps a binary's path to the help PDF for each way the program is
 * packaged, and that a missing document, or a folder in its place, yields an empty `juce::File`.
 * `openHelpDocument` and `openHomePage` are checked through `StubOpener`, which records the exact
 * arguments the system opener receives. Further checks cover what `openWebAddressWithSystem` and
 * `launchDetached` refuse. The fixture builds each layout under a fresh temporary folder and
 * removes it afterwards.
 */
#include "platform/HelpDocument.h"
#include "SystemOpenerTestSupport.h"
#include "platform/SystemOpener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace marlquent;
using marlquent::test::StubOpener;

namespace
{
// A folder whose name would run commands if it reached a shell inside double quotes.
const char* const hostileFolderName = "bundles $(touch pwned) `touch pwned2` \"quoted\" 'single' $HOME";

class HelpDocumentTest : public ::testing::Test
{
protected:
    // `createTempFile` only yields an unused name; it becomes the root folder here.
    void SetUp() override { root.createDirectory(); }
    void TearDown() override
    {
        // Clears the binary override so that a later test does not look up its help from this
        // test's deleted folder.
        marlquent::testing::setBinaryForHelpLookup({});
        root.deleteRecursively();
    }

    juce::File makeFile(const juce::String& relativePath) const
    {
        const auto file = root.getChildFile(relativePath);
        // Creating parent folders lets one call lay out a deep bundle path.
        file.getParentDirectory().createDirectory();
        file.replaceWithText("%PDF-1.4\n");
        return file;
    }

    juce::File root = juce::File::createTempFile("marlquent-help");
};
} // namespace

TEST_F(HelpDocumentTest, FoundWhereEachFormatShipsIt)
{
    struct Case
    {
        const char* format;
        const char* binary;
        const char* document;
    };
    // The document's position relative to the binary differs by layout: three levels up in VST3,
    // beside the binary inside an LV2 bundle, and in `share` next to `bin` for the standalone
    // build.
    const Case cases[] = {
        {"VST3", "Marlquent.vst3/Contents/x86_64-linux/Marlquent.so",
         "Marlquent.vst3/Contents/Resources/MarlquentHelp.pdf"},
        {"LV2", "Marlquent.lv2/Marlquent.so", "Marlquent.lv2/Resources/MarlquentHelp.pdf"},
        {"Standalone", "prefix/bin/Marlquent", "prefix/share/Marlquent/MarlquentHelp.pdf"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        const auto document = makeFile(c.document);
        EXPECT_EQ(findHelpDocument(root.getChildFile(c.binary)), document);
    }
}

TEST_F(HelpDocumentTest, AFlatBundleTakesItsOwnCopyOverOneBesideIt)
{
    // A copy in the folder that holds the bundle must not be chosen over the bundle's own copy.
    makeFile("Resources/MarlquentHelp.pdf"); // e.g. ~/.lv2/Resources, not ours
    const auto own = makeFile("Marlquent.lv2/Resources/MarlquentHelp.pdf");
    EXPECT_EQ(findHelpDocument(root.getChildFile("Marlquent.lv2/Marlquent.so")), own);

    own.deleteFile();
    // After the bundle's own copy is deleted, the copy beside the bundle is still not used as a
    // fallback.
    EXPECT_EQ(findHelpDocument(root.getChildFile("Marlquent.lv2/Marlquent.so")), juce::File());
}

TEST_F(HelpDocumentTest, MissingDocumentOrAFolderInItsPlaceIsNotFound)
{
    const auto binary = root.getChildFile("Marlquent.vst3/Contents/x86_64-linux/Marlquent.so");
    EXPECT_EQ(findHelpDocument(binary), juce::File());

    // A directory at the document's path counts as not found.
    root.getChildFile("Marlquent.vst3/Contents/Resources/MarlquentHelp.pdf").createDirectory();
    EXPECT_EQ(findHelpDocument(binary), juce::File());
}

TEST_F(HelpDocumentTest, OpenerGetsTheDocumentPathAsOneArgument)
{
    const StubOpener opener;
    const auto bundle = root.getChildFile(hostileFolderName).getChildFile("Marlquent.vst3");
    const auto document =
        makeFile(juce::String(hostileFolderName) + "/Marlquent.vst3/Contents/Resources/MarlquentHelp.pdf");
    marlquent::testing::setBinaryForHelpLookup(bundle.getChildFile("Contents/x86_64-linux/Marlquent.so"));

    EXPECT_TRUE(openHelpDocument());
    // The whole path, quotes, `$` and backquotes included, arrives as exactly one argument.
    EXPECT_EQ(opener.waitForArguments(), juce::StringArray(document.getFullPathName()));
    // Nothing in the path was run as a command, neither here nor in the opener's working folder.
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("pwned").exists());
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("pwned2").exists());
}

TEST_F(HelpDocumentTest, NothingIsOpenedWithoutADocument)
{
    const StubOpener opener;
    marlquent::testing::setBinaryForHelpLookup(root.getChildFile("Marlquent.lv2/Marlquent.so"));

    EXPECT_FALSE(openHelpDocument());
    // Gives a detached launch time to run before the test checks that none took place.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(opener.ran());
}

TEST_F(HelpDocumentTest, HomePageIsHandedOverUnchanged)
{
    const StubOpener opener;
    EXPECT_TRUE(openHomePage());
    EXPECT_EQ(opener.waitForArguments(), juce::StringArray(homePageAddress()));
    EXPECT_EQ(homePageAddress(), juce::String(MARLQUENT_HOMEPAGE_URL));
    EXPECT_TRUE(homePageAddress().startsWith("https://"));
}

TEST(SystemOpener, RefusesWhatTheOpenerWouldReadAsAnOption)
{
    const StubOpener opener;
    // An address starting with `-` and an empty address are both refused before anything is
    // launched.
    EXPECT_FALSE(openWebAddressWithSystem("--help"));
    EXPECT_FALSE(openWebAddressWithSystem(""));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(opener.ran());
}

TEST(SystemOpener, MissingProgramIsReported)
{
    EXPECT_FALSE(launchDetached({"marlquent-no-such-program-anywhere"}));
    // An empty argument list is refused as well.
    EXPECT_FALSE(launchDetached({}));
}
