#include "platform/vst3/ControllerRestore.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using marlquent::vst3::ControllerRestore;

namespace
{
constexpr std::int32_t valuesChanged = 1 << 2;

// The edit controller's own values, as the host knows them.
struct ControllerValues
{
    std::map<int, double> held;

    bool isHostValue(int id, double value) { return (float)held[id] == (float)value; }
    void takeValue(int id, double value) { held[id] = value; }
};

struct HeldRestarts
{
    std::vector<std::int32_t> held;
    void holdRestart(std::int32_t flags) { held.push_back(flags); }
};

struct Case
{
    const char* what;
    std::map<int, double> restored;
    std::vector<std::int32_t> restarts;
};

// The controller takes every restored value; the host is asked once to read them again, and only when one of
// them is new to it (a difference below float precision is none: the host holds floats).
TEST(ControllerRestore, TakesEveryValueAndAsksForOneRestartOnlyWhenOneChanged)
{
    const std::vector<Case> cases{
        {"nothing changed", {{1, 0.25}, {2, 0.5}}, {}},
        {"below float precision", {{1, 0.25 + 1e-12}, {2, 0.5}}, {}},
        {"one changed", {{1, 0.25}, {2, 0.75}}, {valuesChanged}},
        {"both changed", {{1, 0.0}, {2, 1.0}}, {valuesChanged}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ControllerValues values{{{1, 0.25}, {2, 0.5}}};
        HeldRestarts connection;
        ControllerRestore restore{values, connection};
        for (const auto& [id, value] : c.restored)
            restore.take(id, value);
        EXPECT_TRUE(connection.held.empty());
        restore.end(valuesChanged);
        EXPECT_EQ(values.held, c.restored);
        EXPECT_EQ(connection.held, c.restarts);
    }
}
} // namespace
