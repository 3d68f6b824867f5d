// A stand-in for one plug-in binary: built with the plug-in's platform/ProcessWideBlock.cpp into a module of
// its own, placed in a folder of its own (with or without a copy of the library) and loaded with local
// symbols, as hosts load plug-ins.

#include "ProbeModule.h"

#include "platform/Diagnostics.h"
#include "platform/ProcessWideBlock.h"

#include <atomic>
#include <mutex>
#include <string>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
std::atomic<int> constructionsHere{0};

std::mutex diagnosticsLock;
std::string diagnostics;

// Collects what this binary's copy of the diagnostics writes; set on first use rather than while the
// module loads, when the diagnostics' own statics may not be built yet.
void observeDiagnostics()
{
    static const bool observing = []
    {
        marlquent::setDiagnosticObserver(
            [](marlquent::DiagnosticChannel, const std::string& line)
            {
                const std::lock_guard<std::mutex> guard(diagnosticsLock);
                diagnostics += line + "\n";
            });
        return true;
    }();
    (void)observing;
}

void constructProbeBlock(void* memory)
{
    ++static_cast<ProbeBlock*>(memory)->constructions;
    ++constructionsHere;
}
} // namespace

PROBE_EXPORT ProbeBlock* probeBlock(const char* key, size_t size)
{
    observeDiagnostics();
    return static_cast<ProbeBlock*>(
        marlquent::processWideBlock(key, size, probeBlockAlignment, &constructProbeBlock));
}

// As a caller uses it: the process-wide block when there is one, else storage of this binary's own.
PROBE_EXPORT ProbeBlock* probeBlockOrOwn(const char* key)
{
    static ProbeBlock own;
    if (auto* shared = probeBlock(key, sizeof(ProbeBlock)))
        return shared;
    return &own;
}

PROBE_EXPORT int probeConstructions() { return constructionsHere; }

PROBE_EXPORT void probeDiagnostics(std::string& lines)
{
    const std::lock_guard<std::mutex> guard(diagnosticsLock);
    lines = diagnostics;
}
