// marlquent_threads: the host tool's "threads" command alone (tools/host/ThreadsCommand.h). It needs nothing
// of JUCE but its core, so that a ThreadSanitizer build of it and of the plug-in stays small.
#include "tools/host/Lv2InstanceChecks.h"
#include "tools/host/ThreadsCommand.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(argv[i]);
    if (args[0] == "exit-with-audio")
        marlquent::host::runExitWithAudioChild(juce::File(args[1]));
    if (args[0] != "threads")
    {
        std::fprintf(stderr,
                     "usage: marlquent_threads threads <bundle.vst3> [options of marlquent-host threads]\n");
        return 2;
    }
    return marlquent::host::runThreadsCommand(args);
}
