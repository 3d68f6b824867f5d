#include "platform/vst3/MarkedValues.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using marlquent::vst3::passMarkedValues;

namespace
{
struct Parameter
{
    float value;
    float getValue() const { return value; }
};

// The wrapper's processor as the block sees it: the values marked since the last block, with the value each
// had when marked, and the parameters as they hold now.
struct FakeProcessor
{
    std::map<std::uint32_t, Parameter> parameters;
    std::vector<std::pair<std::uint32_t, float>> marked;
    std::uint32_t program = 99;

    template<typename Callback> void forAllChangedParameters(Callback&& callback)
    {
        for (const auto& [id, value] : marked)
            callback(id, value);
    }
    Parameter* getParamForVSTParamID(std::uint32_t id)
    {
        const auto found = parameters.find(id);
        return found != parameters.end() ? &found->second : nullptr;
    }
    std::uint32_t getProgramParamID() const { return program; }
};

struct Queue
{
    std::vector<std::pair<int, double>> points;
    int addPoint(int offset, double value, std::int32_t& index)
    {
        index = static_cast<std::int32_t>(points.size());
        points.emplace_back(offset, value);
        return 0;
    }
};

struct BlockChanges
{
    std::map<std::uint32_t, Queue> queues;
    Queue* addParameterData(std::uint32_t id, std::int32_t& index)
    {
        index = static_cast<std::int32_t>(queues.size());
        return &queues[id];
    }
};

// A value marked, then changed again by the host before the block: the block passes what the parameter
// holds, so that the host's own change is not undone. The program never goes out (the host would pick it
// again), nor a parameter the processor does not know.
TEST(MarkedValues, TheBlockPassesEachMarkedValueAsItIsNowButNeverTheProgram)
{
    FakeProcessor processor;
    processor.parameters = {{1, {0.5f}}, {2, {0.25f}}, {99, {0.1f}}};
    processor.marked = {{1, 0.2f}, {99, 0.1f}, {7, 0.3f}, {2, 0.25f}};
    BlockChanges changes;
    passMarkedValues(processor, changes);

    ASSERT_EQ(changes.queues.size(), 2u);
    EXPECT_EQ(changes.queues[1].points, (std::vector<std::pair<int, double>>{{0, 0.5}}));
    EXPECT_EQ(changes.queues[2].points, (std::vector<std::pair<int, double>>{{0, 0.25}}));
}
} // namespace
