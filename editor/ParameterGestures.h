#pragma once

#include "processor/PluginProcessor.h"

#include <array>

// What the user does to a host parameter in the editor reaches the host as one whole edit gesture: begin,
// the values, end. Hosts record automation in their touch and latch modes, and group undo, by gesture. A
// knob's drag (mouse down to mouse up), wheel turn, double-click reset and typed value come bracketed by the
// framework's drag start and end; a keyboard step, a toggle and a list choice are a short gesture of their
// own around their one value. Message thread only.
class ParameterGestures
{
public:
    explicit ParameterGestures(MarlquentAudioProcessor& owner) : processor(owner) {}
    // A gesture still open (the editor closed during a drag) ends here: the host must not keep it touched.
    ~ParameterGestures();

    ParameterGestures(const ParameterGestures&) = delete;
    ParameterGestures& operator=(const ParameterGestures&) = delete;

    void begin(int parameterIndex);
    void end(int parameterIndex);
    // Sets the parameter from a display-unit value: within its open gesture, or as a gesture of its own.
    void set(int parameterIndex, float displayValue);

private:
    void tellHost(int parameterIndex, bool starting);

    MarlquentAudioProcessor& processor;
    std::array<bool, NUM_PARAMS> open{};
};
