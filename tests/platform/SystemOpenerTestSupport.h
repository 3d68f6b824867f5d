#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace marlquent::test
{

// Puts a stand-in "xdg-open" first on PATH for its lifetime. The stand-in writes the arguments it gets,
// each ended by a NUL byte, to a file, so a test sees exactly what the system opener would have been given.
class StubOpener
{
public:
    StubOpener()
    {
        folder.createDirectory();
        const auto script = folder.getChildFile("xdg-open");
        script.replaceWithText("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + record.getFullPathName() +
                                   ".part\"\nmv \"" + record.getFullPathName() + ".part\" \"" +
                                   record.getFullPathName() + "\"\n",
                               false, false, "\n");
        script.setExecutePermission(true);
        savedPath = juce::SystemStats::getEnvironmentVariable("PATH", {});
        setenv("PATH", (folder.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    }

    ~StubOpener()
    {
        setenv("PATH", savedPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // The arguments of the first run, waiting up to `timeoutMs` for it; empty when it did not run.
    juce::StringArray waitForArguments(int timeoutMs = 5000) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!record.existsAsFile() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        juce::MemoryBlock bytes;
        record.loadFileAsData(bytes);
        juce::StringArray arguments;
        const auto* text = static_cast<const char*>(bytes.getData());
        for (size_t start = 0, i = 0; i < bytes.getSize(); ++i)
            if (text[i] == '\0')
            {
                arguments.add(juce::String::fromUTF8(text + start, static_cast<int>(i - start)));
                start = i + 1;
            }
        return arguments;
    }

    bool ran() const { return record.existsAsFile(); }

private:
    juce::File folder = juce::File::createTempFile("marlquent-opener");
    juce::File record = folder.getChildFile("arguments");
    juce::String savedPath;
};

} // namespace marlquent::test
