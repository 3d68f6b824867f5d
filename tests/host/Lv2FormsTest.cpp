/*
 * Runs the host tool's info command against the LV2 bundles and checks what it reports. Each of
 * the three widths is a test parameter, and each must report its own product name, its first
 * parameter's id and matching input, sidechain and output widths. Two further tests check edge
 * cases of the bundle search. A manifest that declares no plug-in is refused with exit code 2 and
 * a message. A different plug-in copied into the user's ~/.lv2 folder must not replace the bundle
 * that was named.
 */
#include "HostRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

using namespace marlquent::test;

namespace
{
// One built LV2 form: its bundle, its URI, the name the tool must print, and the single width its
// input, sidechain and output buses all share.
struct Lv2Form
{
    const char* name;
    std::string bundle;
    std::string uri;
    std::string productName;
    int channels;
};

// Lets gtest name a failing parameter by its form name instead of dumping the struct's bytes.
void PrintTo(const Lv2Form& form, std::ostream* out) { *out << form.name; }

class Lv2Forms : public testing::TestWithParam<Lv2Form>
{
};
} // namespace

// The three forms lie in one folder, so each one's search also finds the other two: the tool must still take
// the plug-in the bundle's manifest names.
TEST_P(Lv2Forms, LoadTheirOwnPlugInWithTheirWidth)
{
    const auto& form = GetParam();
    const auto run = runCommand(hostTool() + " info " + marlquent::test::quoted(form.bundle));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto& out = run.output;
    EXPECT_TRUE(contains(out, "name: " + form.productName + "\n")) << out;
    // The id joins "des:", the form's URI and ":p0". Mono and stereo therefore differ only by the
    // ":mono" or ":stereo" suffix on their URI.
    EXPECT_TRUE(contains(out, "param 0: id=\"des:" + form.uri + ":p0\" name=\"Threshold\" value=0.766667"))
        << out;
    const auto width = std::to_string(form.channels);
    // The trailing space stops "channels=1" from matching "channels=12".
    EXPECT_TRUE(contains(out, "bus in 0: Input channels=" + width + " ")) << out;
    EXPECT_TRUE(contains(out, "bus in 1: Sidechain channels=" + width + " ")) << out;
    EXPECT_TRUE(contains(out, "bus out 0: Output channels=" + width + " ")) << out;
}

INSTANTIATE_TEST_SUITE_P(Widths, Lv2Forms,
                         testing::Values(Lv2Form{"Mono", MARLQUENT_LV2_MONO_BUNDLE, MARLQUENT_LV2_URI ":mono",
                                                 "Marlquent (mono)", 1},
                                         Lv2Form{"Stereo", MARLQUENT_LV2_STEREO_BUNDLE,
                                                 MARLQUENT_LV2_URI ":stereo", "Marlquent (stereo)", 2},
                                         Lv2Form{"EightChannels", MARLQUENT_LV2_BUNDLE, MARLQUENT_LV2_URI,
                                                 "Marlquent (8 channels)", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lv2Bundle, DeclaringNoPlugInIsRefusedWithAMessage)
{
    const std::string bundle = std::string(testing::TempDir()) + "marlquent-empty.lv2";
    runCommand("rm -rf " + marlquent::test::quoted(bundle) + " && mkdir -p " +
               marlquent::test::quoted(bundle));
    // The manifest holds only a prefix line, so it names no plug-in at all.
    std::ofstream(bundle + "/manifest.ttl") << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n";

    const auto run = runCommand(hostTool() + " info " + marlquent::test::quoted(bundle));
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_TRUE(contains(run.output, "declares no LV2 plug-in")) << run.output;
    runCommand("rm -rf " + marlquent::test::quoted(bundle));
}

// Another LV2 plug-in installed in ~/.lv2, which the search reads before the bundle's own folder.
TEST(Lv2Bundle, AnotherPlugInInstalledInTheUserFolderIsNotTakenInstead)
{
    const std::string home = std::string(testing::TempDir()) + "marlquent-home-with-lv2";
    runCommand("rm -rf " + marlquent::test::quoted(home) + " && mkdir -p " +
               marlquent::test::quoted(home + "/.lv2") + " && cp -r " +
               marlquent::test::quoted(MARLQUENT_LV2_STEREO_BUNDLE) + " " +
               marlquent::test::quoted(home + "/.lv2/"));

    // HOME is set here instead of through hostTool(), so the search reads this ~/.lv2 holding the
    // stereo copy.
    const auto run = runCommand("HOME=" + marlquent::test::quoted(home) + " " +
                                marlquent::test::quoted(MARLQUENT_HOST_TOOL) + " info " +
                                marlquent::test::quoted(MARLQUENT_LV2_MONO_BUNDLE));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Seeing the mono name and a width of 1 shows that the stereo copy was not taken.
    EXPECT_TRUE(contains(run.output, "name: Marlquent (mono)\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "bus in 0: Input channels=1 ")) << run.output;
    runCommand("rm -rf " + marlquent::test::quoted(home));
}
