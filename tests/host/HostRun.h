#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace marlquent::test
{

struct CommandResult
{
    int exitCode = -1;
    std::string output;
};

// Runs a shell command and collects what it prints (standard output and error together).
inline CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> chunk{};
    size_t read = 0;
    while ((read = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        result.output.append(chunk.data(), read);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The tool runs with a home of its own: JUCE's LV2 host searches ~/.lv2 first, and an installed copy of the
// plug-in there would shadow the bundle under test.
inline std::string hostTool()
{
    const std::string home = "/tmp/marlquent-host-test-home";
    return "mkdir -p " + quoted(home) + " && HOME=" + quoted(home) + " " + quoted(MARLQUENT_HOST_TOOL);
}

inline bool contains(const std::string& text, const std::string& fragment)
{
    return text.find(fragment) != std::string::npos;
}

// The process's peak memory that lv2run and lv2pair print ("peak memory: N kB"), in kB, or -1.
inline long peakMemoryKb(const std::string& toolOutput)
{
    const std::string key = "peak memory: ";
    const auto at = toolOutput.find(key);
    return at == std::string::npos ? -1 : std::stol(toolOutput.substr(at + key.size()));
}

// What an instance may add to the process's peak memory when its host announces a maximum block of
// `announced` samples rather than the `run` samples of its blocks: JUCE's LV2 wrapper keeps one buffer of the
// announced length for each of its channels (the more of inputs and outputs), cleared when it is made,
// whatever the plug-in does; the plug-in itself, a few MB.
inline long announcedBlockAllowanceKb(int wrapperChannels, int run, int announced)
{
    constexpr long fewMbInKb = 4 * 1024;
    return static_cast<long>(wrapperChannels) * (announced - run) * static_cast<long>(sizeof(float)) / 1024 +
           fewMbInKb;
}

} // namespace marlquent::test
