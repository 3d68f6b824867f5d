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

} // namespace marlquent::test
