#pragma once

// The 17 parameters: names the host shows, normalised defaults, and whether the host may automate them.
struct ParameterInfo
{
    const char* name;
    float defaultValue;
    bool automatable;
};

inline constexpr ParameterInfo parameterTable[] = {
    {"Threshold", 0.7666667f, true},
    {"Attack", 0.0015f, true},
    {"DecayTime", 0.0f, true},
    {"SustainLevel", 1.0f, true},
    {"Sustain", 0.05f, true},
    {"Release", 0.03f, true},
    {"OffLevel", 0.0f, true},
    {"Hysteresis", 0.95f, true},
    {"Lookahead", 0.0f, false},
    {"BPFilterOn", 0.0f, true},
    {"BPFilterFreq", 0.05f, true},
    {"BPFilterListen", 0.0f, false},
    {"BPFilterType", 0.0f, false},
    {"BPFilterQ", 0.2f, true},
    {"BPFilterGateCloseOn", 0.0f, true},
    {"BPFilterGateCloseFreq", 0.05f, true},
    {"BPFilterGateCloseListen", 0.0f, false},
};

// Display units (dB, ms, Hz, Q, type code) to the normalised value; indices without a unit pass through.
inline float normalisedFromDisplay(int index, float x)
{
    switch (index)
    {
        case 0:
        case 7:
            return x / 60.0f + 1.0f;
        case 1:
        case 2:
        case 4:
        case 5:
            return x / 4000.0f;
        case 3:
            return x / 40.0f + 1.0f;
        case 6:
            return x / 100.0f + 1.0f;
        case 8:
            return x / 20.0f;
        case 10:
        case 15:
            return x / 20000.0f;
        case 12:
        case 13:
            return x / 10.0f;
        default:
            return x;
    }
}
