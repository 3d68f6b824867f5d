#include "HostRun.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace marlquent::test;

namespace
{
struct Lv2Bundle
{
    const char* name;
    std::string folder;
    std::string uri;
};

void PrintTo(const Lv2Bundle& bundle, std::ostream* out) { *out << bundle.name; }

// The Turtle files that JUCE's (patched) LV2 wrapper writes into each bundle at build time.
class Lv2Metadata : public testing::TestWithParam<Lv2Bundle>
{
};
} // namespace

// lv2_validate checks every file of the bundle against the LV2 vocabularies: properties used outside
// their domain, features listed as extension data or the other way round, properties nowhere defined.
TEST_P(Lv2Metadata, PassesLv2Validate)
{
    ASSERT_EQ(runCommand("command -v lv2_validate").exitCode, 0)
        << "lv2_validate is not installed (scripts/setup.sh installs lv2-dev and sordi)";
    const auto run = runCommand("lv2_validate " + quoted(GetParam().folder) + "/*.ttl");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "Found 0 errors among")) << run.output;
    EXPECT_FALSE(contains(run.output, "error: ")) << run.output;
}

// What a host lists: the plug-in among gates, and who makes it with a home page and a mailbox it can open.
TEST_P(Lv2Metadata, Lv2infoShowsTheGateClassAndTheMakersAddresses)
{
    ASSERT_EQ(runCommand("command -v lv2info").exitCode, 0) << "lv2info is not installed (scripts/setup.sh)";
    // The bundles beside the LV2 vocabularies in /usr/lib/lv2, which name the classes.
    const auto run = runCommand("LV2_PATH=" + quoted(GetParam().folder + "/..") + ":/usr/lib/lv2 lv2info " +
                                quoted(GetParam().uri));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto& out = run.output;
    EXPECT_TRUE(contains(out, "Class:             Gate Plugin\n")) << out;
    EXPECT_TRUE(contains(out, "Author:            Quorvin\n")) << out;
    EXPECT_TRUE(contains(out, std::string("Author Email:      mailto:") + MARLQUENT_MAKER_EMAIL + "\n"))
        << out;
    EXPECT_TRUE(contains(out, std::string("Author Homepage:   ") + MARLQUENT_HOMEPAGE_URL + "\n")) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Lv2Metadata,
    testing::Values(Lv2Bundle{"Mono", MARLQUENT_LV2_MONO_BUNDLE, MARLQUENT_LV2_URI ":mono"},
                    Lv2Bundle{"Stereo", MARLQUENT_LV2_STEREO_BUNDLE, MARLQUENT_LV2_URI ":stereo"},
                    Lv2Bundle{"EightChannels", MARLQUENT_LV2_BUNDLE, MARLQUENT_LV2_URI}),
    [](const auto& info) { return std::string(info.param.name); });
