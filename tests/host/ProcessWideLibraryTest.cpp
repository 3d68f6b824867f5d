#include "HostRun.h"

#include <gtest/gtest.h>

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
