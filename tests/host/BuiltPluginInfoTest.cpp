/*
 * Runs the host tool's info command on the built VST3 and LV2 bundles and checks the text it
 * prints: name, manufacturer, buses, programs, each numbered parameter's id and name, latency and
 * the state text. The suite is instantiated once per format, and Format supplies the bundle, the
 * parameter id prefix and the product name that change between them. Each check is a substring
 * search in the tool's output, with the output attached on failure. Further tests check the VST3
 * wrapper's bypass parameter and what the lv2info tool reports about the LV2 bundle.
 */
#include "HostRun.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace marlquent::test;

namespace
{
// The 17 parameters in index order: entry i must appear as parameter i, so Lookahead is index 8.
const std::vector<std::string> parameterNames = {
    "Threshold",
    "Attack",
    "DecayTime",
    "SustainLevel",
    "Sustain",
    "Release",
    "OffLevel",
    "Hysteresis",
    "Lookahead",
    "BPFilterOn",
    "BPFilterFreq",
    "BPFilterListen",
    "BPFilterType",
    "BPFilterQ",
    "BPFilterGateCloseOn",
    "BPFilterGateCloseFreq",
    "BPFilterGateCloseListen",
};

// One plug-in format under test; name also labels the test instance and its printed parameter.
struct Format
{
    const char* name;
    std::string bundle;
    std::string idPrefix; // LV2 shows a parameter as a URI ending in "p<index>", VST3 as the index itself
    std::string productName;
};

// Lets the test framework print a Format by its name in test names and failures, instead of as raw
// bytes.
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

class BuiltPlugin : public testing::TestWithParam<Format>
{
};
} // namespace

TEST_P(BuiltPlugin, ShowsIdentityBusesAndParameters)
{
    const auto run = runCommand(hostTool() + " info " + quoted(GetParam().bundle));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto& out = run.output;
    EXPECT_TRUE(contains(out, "name: " + GetParam().productName + "\n")) << out;
    EXPECT_TRUE(contains(out, "manufacturer: Quorvin\n")) << out;
    EXPECT_TRUE(contains(out, "accepts midi: 1\n")) << out;
    EXPECT_TRUE(contains(out, "bus in 0: Input ")) << out;
    EXPECT_TRUE(contains(out, "bus out 0: Output ")) << out;
    EXPECT_TRUE(contains(out, "bus in 1: Sidechain ")) << out;
    // LV2 hosts get the programs as presets, in no set order.
    EXPECT_TRUE(contains(out, "programs: 2\n")) << out;
    // Program names are matched without their index, because their order is not fixed.
    EXPECT_TRUE(contains(out, ": default\n")) << out;
    EXPECT_TRUE(contains(out, ": drum : snare\n")) << out;

    for (size_t i = 0; i < parameterNames.size(); ++i)
    {
        // For LV2 the third parameter is expected as id "des:<uri>:p3" with name "SustainLevel";
        // for VST3, with an empty prefix, the id is "3".
        const auto expected = "param " + std::to_string(i) + ": id=\"" + GetParam().idPrefix +
                              std::to_string(i) + "\" name=\"" + parameterNames[i] + "\"";
        EXPECT_TRUE(contains(out, expected)) << expected << "\n" << out;
    }
    EXPECT_TRUE(contains(out, "latency: 0\n")) << out;
}

TEST_P(BuiltPlugin, ReportsTheLookaheadAsLatency)
{
    // Sets parameter 8, Lookahead, to 0.5 at a 48000 Hz rate; the expected 480 samples are 10 ms
    // at that rate, against 0 with default settings.
    const auto run =
        runCommand(hostTool() + " info " + quoted(GetParam().bundle) + " --rate 48000 --set 8=0.5");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "latency: 480\n")) << run.output;
}

// Validators fail a nameless parameter and hosts list it as a blank control: every parameter the host
// lists, the wrapper's own among them, has a name.
TEST_P(BuiltPlugin, NamesEveryParameterTheHostLists)
{
    const auto run = runCommand(hostTool() + " info " + quoted(GetParam().bundle));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::istringstream lines(run.output);
    size_t listed = 0;
    for (std::string line; std::getline(lines, line);)
    {
        // rfind with start 0 tests whether the line begins with "param ", so the wrapper's "param
        // host:" lines are counted as well.
        if (line.rfind("param ", 0) != 0)
            continue;
        ++listed;
        EXPECT_FALSE(contains(line, "name=\"\"")) << line;
    }
    // At least 17, because the wrapper may list parameters of its own beyond the plug-in's.
    EXPECT_GE(listed, parameterNames.size()) << run.output;
}

// What follows "state text:" is the plug-in's own JSON text and nothing of the wrapper's.
TEST_P(BuiltPlugin, PrintsTheStateTextAlone)
{
    const auto run = runCommand(hostTool() + " info " + quoted(GetParam().bundle));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto at = run.output.find("state text:\n");
    ASSERT_NE(at, std::string::npos) << run.output;
    // Everything after the marker to the end of the output: it must open with a brace followed by
    // CRLF and end with the closing brace and the tool's final newline.
    const auto text = run.output.substr(at + std::string("state text:\n").size());
    EXPECT_EQ(text.substr(0, 3), "{\r\n") << text;
    EXPECT_EQ(text.substr(text.size() - 2), "}\n") << text;
    // The wrapper's own data key must not appear in the plug-in's text.
    EXPECT_FALSE(contains(text, "JUCEPrivateData")) << text;
}

// The LV2 prefix is joined to the URI macro by adjacent string literals; the name lambda makes
// test names end in VST3 or LV2.
INSTANTIATE_TEST_SUITE_P(Formats, BuiltPlugin,
                         testing::Values(Format{"VST3", MARLQUENT_VST3_BUNDLE, "", "Marlquent"},
                                         Format{"LV2", MARLQUENT_LV2_BUNDLE, "des:" MARLQUENT_LV2_URI ":p",
                                                "Marlquent (8 channels)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuiltVst3, AddsItsOwnBypassParameter)
{
    const auto run = runCommand(hostTool() + " info " + quoted(MARLQUENT_VST3_BUNDLE));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The wrapper's bypass parameter is listed as "param host:", not numbered, so no index 17
    // appears.
    EXPECT_TRUE(contains(run.output, "param host: ")) << run.output;
    EXPECT_TRUE(contains(run.output, "name=\"Bypass\"")) << run.output;
    EXPECT_FALSE(contains(run.output, "param 17:")) << run.output;
}

TEST(BuiltLv2, Lv2infoShowsUriLatencyPortAndSideChainGroup)
{
    // "command -v" fails when lv2info is not on the PATH, and the test is then skipped.
    if (runCommand("command -v lv2info").exitCode != 0)
        GTEST_SKIP() << "lv2info is not installed (scripts/setup.sh installs it)";

    const std::string bundleDir = MARLQUENT_LV2_BUNDLE;
    // LV2_PATH points at the bundle's parent folder, so lv2info finds this bundle by its URI.
    const auto run =
        runCommand("LV2_PATH=" + quoted(bundleDir + "/..") + " lv2info " + quoted(MARLQUENT_LV2_URI));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto& out = run.output;
    EXPECT_TRUE(contains(out, std::string(MARLQUENT_LV2_URI) + "\n")) << out;
    EXPECT_TRUE(contains(out, "Name:              Marlquent")) << out;
    EXPECT_TRUE(contains(out, "Has latency:       yes, reported by port")) << out;
    // The second input group is the side-chain bus; lv2info names groups by URI only.
    EXPECT_TRUE(contains(out, std::string("Group:       ") + MARLQUENT_LV2_URI + ":input_group_2")) << out;
    EXPECT_TRUE(contains(out, "drum : snare")) << out;

    // lv2info does not show group names, so grep prints the group's line in dsp.ttl and the two
    // after it, where its name is declared.
    const auto groupName = runCommand("grep -A2 'input_group_2$' " + quoted(bundleDir + "/dsp.ttl"));
    EXPECT_TRUE(contains(groupName.output, "lv2:name \"Sidechain\"")) << groupName.output;
}
