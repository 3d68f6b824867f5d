#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace marlquent::test
{

// What the tests of a "side send" and a "side receive" instance in one host share: a folder of the test's own
// for the host tool's files, their signals and their states.
class PairFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        // Tests of one suite may run at once: each gets a folder of its own.
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        auto ownName = std::string(test->test_suite_name()) + "-" + test->name();
        std::replace(ownName.begin(), ownName.end(), '/', '-');
        folder = std::filesystem::temp_directory_path() / ("marlquent-" + ownName);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    void writeFloats(const std::string& name, const std::vector<float>& samples) const
    {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }

    std::vector<float> readFloats(const std::string& name) const
    {
        std::ifstream file(path(name), std::ios::binary | std::ios::ate);
        if (!file)
            return {};
        std::vector<float> samples(static_cast<size_t>(file.tellg()) / sizeof(float));
        file.seekg(0);
        file.read(reinterpret_cast<char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(float)));
        return samples;
    }

    void writeText(const std::string& name, const std::string& text) const
    {
        std::ofstream(path(name)) << text;
    }

    std::filesystem::path folder;
};

// A 1 kHz sine at -9 dB over each span, silence elsewhere.
inline std::vector<float> sineBursts(size_t samples, const std::vector<std::pair<size_t, size_t>>& spans,
                                     double rate = 48000.0)
{
    std::vector<float> signal(samples, 0.0f);
    for (const auto& [begin, end] : spans)
        for (size_t k = begin; k < end && k < samples; ++k)
            signal[k] =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(k) / rate));
    return signal;
}

inline std::vector<float> uniformNoise(size_t samples, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> signal(samples);
    for (auto& x : signal)
        x = uniform(generator);
    return signal;
}

// The gate modes and slots live in the saved state only; 6 sends, 7 receives, slots are stored plus one.
// more: further members of the state object, each with its comma in front.
inline std::string stateText(int openMode, int closeMode, int slot, const std::string& more = "")
{
    return "{\n\"gateOpenMode\": " + std::to_string(openMode) +
           ",\n\"gateCloseMode\": " + std::to_string(closeMode) +
           ",\n\"side_chan_open\": " + std::to_string(slot + 1) +
           ",\n\"side_chan_close\": " + std::to_string(slot + 1) + more + "\n}\n";
}

// The open mode in the state text that `info` prints, or -1.
inline int modeInState(const std::string& infoOutput)
{
    const auto key = infoOutput.find("\"gateOpenMode\"");
    if (key == std::string::npos)
        return -1;
    const auto digit = infoOutput.find_first_of("0123456789", key);
    return digit == std::string::npos ? -1 : infoOutput[digit] - '0';
}

} // namespace marlquent::test
