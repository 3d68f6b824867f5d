#pragma once

#include "HostRun.h"
#include "SignalDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace marlquent::test
{

// A built bundle and the channel layout the host tool renders it with.
struct Format
{
    const char* name;
    std::string bundle;
    int mainChannels, sideChannels, outputChannels;
    std::string layoutOption;
};

inline std::string formatName(const testing::TestParamInfo<Format>& info) { return info.param.name; }

inline void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

// Renders through one built bundle per test parameter, with files in a folder of the test's own.
class FormatRender : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // Tests of one suite may run at once: each gets a folder of its own.
        auto ownName = std::string(test->test_suite_name()) + "-" + test->name();
        std::replace(ownName.begin(), ownName.end(), '/', '-');
        folder = std::string(testing::TempDir()) + "marlquent-" + ownName;
        runCommand("mkdir -p " + test::quoted(folder));
    }
    void TearDown() override { runCommand("rm -rf " + test::quoted(folder)); }

    // The signal on every main channel, silence on the side-chain, at 48 kHz in blocks of 256 with the
    // given options, through the host tool's command (render, or lv2run for an LV2); returns the first output
    // channel and leaves the tool's output in log.
    std::vector<float> render(const std::vector<float>& signal, const std::string& options, std::string& log,
                              const std::string& command = "render")
    {
        const auto& format = GetParam();
        const auto inChannels = static_cast<size_t>(format.mainChannels + format.sideChannels);
        std::vector<float> interleaved(signal.size() * inChannels, 0.0f);
        for (size_t t = 0; t < signal.size(); ++t)
            for (size_t c = 0; c < static_cast<size_t>(format.mainChannels); ++c)
                interleaved[t * inChannels + c] = signal[t];
        const auto in = folder + "/in.f32";
        const auto out = folder + "/out.f32";
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(interleaved.data()),
                   static_cast<std::streamsize>(interleaved.size() * sizeof(float)));

        const auto run = runCommand(hostTool() + " " + command + " " + test::quoted(format.bundle) +
                                    " --in " + test::quoted(in) + " --out " + test::quoted(out) +
                                    " --rate 48000 --block 256 " + format.layoutOption + " " + options);
        log = run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;

        const auto outChannels = static_cast<size_t>(format.outputChannels);
        std::ifstream stream(out, std::ios::binary);
        std::vector<float> rendered(signal.size() * outChannels);
        stream.read(reinterpret_cast<char*>(rendered.data()),
                    static_cast<std::streamsize>(rendered.size() * sizeof(float)));
        EXPECT_EQ(stream.gcount(), static_cast<std::streamsize>(rendered.size() * sizeof(float)));
        std::vector<float> first(signal.size());
        for (size_t t = 0; t < signal.size(); ++t)
            first[t] = rendered[t * outChannels];
        return first;
    }

    std::string folder;
};

} // namespace marlquent::test
