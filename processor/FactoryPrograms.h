#pragma once

#include <map>
#include <string>
#include <vector>

// A factory program: its name and the parameters (index -> display-unit value) that differ from the defaults.
struct preset
{
    std::string name;
    std::map<int, float> values;
};

struct presets
{
    std::vector<preset> list;
    std::string fallback;
};

extern const presets sPresets;
