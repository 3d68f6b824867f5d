#include "platform/SystemOpener.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <csignal>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#endif

namespace marlquent
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
juce::File findOnPath(const juce::String& program)
{
    if (program.containsChar('/'))
        return juce::File::isAbsolutePath(program) ? juce::File(program) : juce::File();

    // Empty and relative entries would search the host's working folder: skipped.
    const auto folders =
        juce::StringArray::fromTokens(juce::SystemStats::getEnvironmentVariable("PATH", {}), ":", {});
    for (const auto& folder : folders)
    {
        if (!juce::File::isAbsolutePath(folder))
            continue;
        const auto candidate = juce::File(folder).getChildFile(program);
        if (candidate.existsAsFile() && access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Only async-signal-safe calls may follow a fork in a threaded process such as a plug-in host.
[[noreturn]] void execInGrandchild(const char* path, char* const* argv, int maxDescriptor)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
        for (int descriptor = 3; descriptor < maxDescriptor; ++descriptor)
            close(descriptor);
    execv(path, argv);
    _exit(127);
}
} // namespace

bool launchDetached(const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        return false;
    const auto program = findOnPath(arguments[0]);
    if (program == juce::File())
        return false;

    // Everything the children need is prepared before the fork.
    const std::string path = program.getFullPathName().toStdString();
    std::vector<std::string> texts;
    for (const auto& argument : arguments)
        texts.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const int maxDescriptor = static_cast<int>(juce::jlimit(256L, 65536L, sysconf(_SC_OPEN_MAX)));

    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        // The middle child ends at once, so the program is handed to init, which reaps it.
        const pid_t grandchild = fork();
        if (grandchild == 0)
            execInGrandchild(path.c_str(), argv.data(), maxDescriptor);
        _exit(grandchild < 0 ? 1 : 0);
    }

    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return true; // the host ignores SIGCHLD, so the child was reaped for us
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace
{
// xdg-open would read a leading "-" as an option of its own.
bool openWithXdg(const juce::String& target)
{
    if (target.isEmpty() || target.startsWithChar('-'))
        return false;
    return launchDetached({"xdg-open", target});
}
} // namespace

bool openDocumentWithSystem(const juce::File& document) { return openWithXdg(document.getFullPathName()); }

bool openWebAddressWithSystem(const juce::String& address) { return openWithXdg(address); }

#else

bool openDocumentWithSystem(const juce::File& document)
{
    return juce::Process::openDocument(document.getFullPathName(), {});
}

bool openWebAddressWithSystem(const juce::String& address)
{
    return juce::URL(address).launchInDefaultBrowser();
}

#endif

} // namespace marlquent
