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

inline std::string hostTool() { return quoted(MARLQUENT_HOST_TOOL); }

inline bool contains(const std::string& text, const std::string& fragment)
{
    return text.find(fragment) != std::string::npos;
}

} // namespace marlquent::test
