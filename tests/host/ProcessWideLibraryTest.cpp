#include "../support/SignalLevel.h"
#include "HostRun.h"
#include "SideChainFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace marlquent::test;

// Every form of the plug-in is a binary of its own; instances of different forms in one host process meet
// through the one copy of libmarlquent-shared that the process maps, whichever bundle it came from.

namespace
{
struct Bundle
{
    const char* name;
    std::string path;
    std::string binaryFolder;
};

void PrintTo(const Bundle& bundle, std::ostream* out) { *out << bundle.name; }

const std::string vst3Bundle = MARLQUENT_VST3_BUNDLE;
const Bundle mono{"LV2Mono", MARLQUENT_LV2_MONO_BUNDLE, MARLQUENT_LV2_MONO_BUNDLE};
const Bundle stereo{"LV2Stereo", MARLQUENT_LV2_STEREO_BUNDLE, MARLQUENT_LV2_STEREO_BUNDLE};
const Bundle eight{"LV2EightChannels", MARLQUENT_LV2_BUNDLE, MARLQUENT_LV2_BUNDLE};
const Bundle vst3{"VST3", vst3Bundle, vst3Bundle + "/Contents/x86_64-linux"};

std::string libraryBeside(const Bundle& bundle)
{
    return std::filesystem::weakly_canonical(bundle.binaryFolder + "/libmarlquent-shared.so.1").string();
}

std::vector<std::string> mappedCopies(const std::string& output)
{
    std::vector<std::string> copies;
    std::istringstream lines(output);
    const std::string prefix = "mapped: ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            copies.push_back(std::filesystem::weakly_canonical(line.substr(prefix.size())).string());
    return copies;
}

class BuiltBundle : public testing::TestWithParam<Bundle>
{
};

struct FormPair
{
    Bundle first;
    Bundle second;
};

void PrintTo(const FormPair& pair, std::ostream* out) { *out << pair.first.name << "+" << pair.second.name; }

class FormsInOneProcess : public testing::TestWithParam<FormPair>
{
};
} // namespace

TEST_P(BuiltBundle, CarriesTheLibraryBesideItsBinary)
{
    const auto library = libraryBeside(GetParam());
    ASSERT_TRUE(std::filesystem::is_regular_file(library)) << library;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "marlquent_process_wide_v1"), nullptr) << library;
}

INSTANTIATE_TEST_SUITE_P(Forms, BuiltBundle, testing::Values(mono, stereo, eight, vst3),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FormsInOneProcess, MapOneCopyOfTheLibrary)
{
    const auto& pair = GetParam();
    const auto run =
        runCommand(hostTool() + " coload " + quoted(pair.first.path) + " " + quoted(pair.second.path));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto copies = mappedCopies(run.output);
    ASSERT_EQ(copies.size(), 1u) << "none: no instance asked for a process-wide block while it was built or "
                                    "prepared; two: the forms did not meet\n"
                                 << run.output;
    EXPECT_EQ(copies[0], libraryBeside(pair.first)) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Pairs, FormsInOneProcess,
                         testing::Values(FormPair{mono, stereo}, FormPair{stereo, eight},
                                         FormPair{mono, vst3}, FormPair{vst3, stereo}),
                         [](const auto& info)
                         { return std::string(info.param.first.name) + "_" + info.param.second.name; });

namespace
{
// Copies of built bundles in a folder of the test's own.
class BundleCopies : public PairFiles
{
protected:
    std::string copyOf(const Bundle& bundle, const std::string& into)
    {
        const auto copy = folder / into / std::filesystem::path(bundle.path).filename();
        std::filesystem::create_directories(copy.parent_path());
        std::filesystem::copy(bundle.path, copy, std::filesystem::copy_options::recursive);
        return copy.string();
    }
};

bool opensWithin(const std::vector<std::pair<size_t, bool>>& edges, size_t from, size_t to)
{
    return std::any_of(edges.begin(), edges.end(),
                       [from, to](const auto& edge)
                       { return edge.second && edge.first >= from && edge.first < to; });
}

// The bursts on which the receiver opens within a burst's length after the burst ends.
size_t burstsHeard(const std::vector<std::pair<size_t, size_t>>& bursts,
                   const std::vector<std::pair<size_t, bool>>& edges)
{
    size_t heard = 0;
    for (const auto& [start, end] : bursts)
        heard += opensWithin(edges, start, 2 * end - start) ? 1 : 0;
    return heard;
}

size_t occurrences(const std::string& text, const std::string& fragment)
{
    size_t count = 0;
    for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}
} // namespace

// JUCE's LV2 hosting takes, of two bundles declaring one plug-in, the one whose folder sorts first. The
// bundle named lies in "zz-named", after "home", wherever the build tree is: the installed copy is the one
// taken.

// An installed copy of the plug-in (the same URI in ~/.lv2) must not be loaded in place of the bundle named.
TEST_F(BundleCopies, CoLoadLoadsTheNamedBundlesOverAnInstalledCopy)
{
    const auto home = path("home");
    copyOf(mono, "home/.lv2");
    const auto named = copyOf(mono, "zz-named");
    const auto run = runCommand("HOME=" + quoted(home) + " " + quoted(MARLQUENT_HOST_TOOL) + " coload " +
                                quoted(named) + " " + quoted(stereo.path));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto copies = mappedCopies(run.output);
    ASSERT_EQ(copies.size(), 1u) << run.output;
    EXPECT_EQ(copies[0], std::filesystem::weakly_canonical(named + "/libmarlquent-shared.so.1").string())
        << run.output;
    EXPECT_FALSE(contains(run.output, home)) << run.output;
}

// The commands that load through JUCE's LV2 hosting stop when it took the installed copy, and say so.
TEST_F(BundleCopies, JuceHostedCommandsRefuseAnInstalledCopyInPlaceOfTheNamedBundle)
{
    const auto home = path("home");
    const auto installed = copyOf(mono, "home/.lv2");
    const auto named = copyOf(mono, "zz-named");
    const auto run =
        runCommand("HOME=" + quoted(home) + " " + quoted(MARLQUENT_HOST_TOOL) + " info " + quoted(named));
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "from another bundle than")) << run.output;
    EXPECT_TRUE(contains(run.output, installed)) << "the message names what was loaded\n" << run.output;
}

// A bundle that lost its copy of the library: a "side send" instance of it and a "side receive" instance of
// another form, created in either order, meet in neither, and the plug-in says why in the system log, once.
TEST_F(BundleCopies, BundleWithoutTheLibraryMeetsNoOtherFormInEitherCreationOrder)
{
    const auto withoutLibrary = copyOf(mono, "without-library");
    std::filesystem::remove(withoutLibrary + "/libmarlquent-shared.so.1");
    constexpr size_t samples = 48000;
    std::vector<std::pair<size_t, size_t>> bursts;
    for (size_t start = 6000; start + 3000 < samples; start += 12000)
        bursts.emplace_back(start, start + 3000);
    const auto sine = sineBursts(samples, bursts);
    std::vector<float> senderIn(2 * samples, 0.0f); // its main channel, then its side-chain
    for (size_t t = 0; t < samples; ++t)
        senderIn[2 * t] = sine[t];
    const auto noise = uniformNoise(samples, 5);
    std::vector<float> receiverIn(4 * samples, 0.0f); // two main channels, then two side-chain channels
    for (size_t t = 0; t < samples; ++t)
        receiverIn[4 * t] = receiverIn[4 * t + 1] = noise[t];
    writeFloats("sender.f32", senderIn);
    writeFloats("receiver.f32", receiverIn);
    // Hold and release of 5 ms: the receiver closes between bursts and opens on each one it hears.
    const std::string shortHold = ",\n\"plugin_params\": [0.7666667, 0, 0, 1, 0.00125, 0.00125]";
    writeText("sender.json", stateText(6, 2, 3, shortHold));
    writeText("receiver.json", stateText(7, 7, 3, shortHold));

    // The intact bundle shows that the receiver hears every burst of a sender it meets.
    struct Case
    {
        const char* name;
        bool senderHasLibrary;
        const char* order;
    };
    const Case cases[] = {{"intact sender created first", true, ""},
                          {"intact sender created last", true, "--insert1 512"},
                          {"sender without the library created first", false, ""},
                          {"sender without the library created last", false, "--insert1 512"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto sender = c.senderHasLibrary ? mono.path : withoutLibrary;
        const auto run = runCommand(
            "export LD_PRELOAD=" + quoted(MARLQUENT_SYSLOG_TO_STDERR) + "; " + hostTool() + " lv2pair " +
            quoted(sender) + " --bundle2 " + quoted(stereo.path) + " --in " + quoted(path("sender.f32")) +
            " --out " + quoted(path("sender-out.f32")) + " --state " + quoted(path("sender.json")) +
            " --in2 " + quoted(path("receiver.f32")) + " --out2 " + quoted(path("receiver-out.f32")) +
            " --state2 " + quoted(path("receiver.json")) + " " + c.order);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(occurrences(run.output, "libmarlquent-shared.so.1 is missing"),
                  c.senderHasLibrary ? 0u : 1u)
            << run.output;
        EXPECT_EQ(
            occurrences(run.output, "syslog: Marlquent " + sender + "/libmarlquent-shared.so.1 is missing"),
            c.senderHasLibrary ? 0u : 1u)
            << run.output;
        const auto out = readFloats("receiver-out.f32");
        std::vector<float> firstChannel(out.size() / 2);
        for (size_t t = 0; t < firstChannel.size(); ++t)
            firstChannel[t] = out[2 * t];
        EXPECT_EQ(burstsHeard(bursts, gateEdges(noise, firstChannel)),
                  c.senderHasLibrary ? bursts.size() : 0u);
    }
}
