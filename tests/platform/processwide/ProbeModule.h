#pragma once

#include <cstddef>
#include <string>

// What a probe module (ProbeModule.cpp) shares and exports.

struct ProbeBlock
{
    int constructions; // raised by every construction of this block: 1 when it was built exactly once
    int value;
};

constexpr size_t probeBlockAlignment = 64;

// The block of (key, size) through processWideBlock; null without the library.
using ProbeBlockFunction = ProbeBlock* (*)(const char* key, size_t size);
// The process-wide block of key, or the module's own storage when there is none.
using ProbeBlockOrOwnFunction = ProbeBlock* (*)(const char* key);
// How many blocks this module has constructed.
using ProbeConstructionsFunction = int (*)();
// Every line this module's diagnostics wrote.
using ProbeDiagnosticsFunction = void (*)(std::string& lines);
