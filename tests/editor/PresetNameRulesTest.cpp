/*
 * Checks presetNameProblem, which returns an empty string for a name it accepts and a reason
 * otherwise. Empty names, slashes and backslashes are refused, as is the default file's name in
 * any letter case or followed by a suffix. Colons, spaces and near-matches pass.
 */
#include "editor/PresetNameRules.h"

#include <gtest/gtest.h>

using marlquent::presets::presetNameProblem;

TEST(PresetNameRules, RefusesNamesThatCannotBeAPresetFile)
{
    struct Case
    {
        const char* name;
        bool refused;
    };
    const Case cases[] = {
        {"my best preset ever", false},
        {"drums:kick", false},
        {"kick+", false},
        {"Marlquent Default", false},
        {"MarlquentDefault2", false},
        {"", true},
        {"a/b", true},
        {"../escape", true},
        {"a\\b", true},
        {"MarlquentDefault", true},
        {"marlquentdefault", true},
        {"MarlquentDefault.local", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(presetNameProblem(c.name).isNotEmpty(), c.refused);
    }
    // The reason names what is wrong: the menu command to use instead, or the offending slash.
    EXPECT_TRUE(presetNameProblem("MarlquentDefault").contains("Save as Default"));
    EXPECT_TRUE(presetNameProblem("a/b").contains("/"));
}
