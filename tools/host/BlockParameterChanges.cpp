/*
 * Fills and reads one block's parameter changes. add and a host's addParameterData both find or
 * open one queue per parameter ID, each queue keeps its points in the order they came, and
 * lastValues reads the last point of each. Queues opened in earlier blocks stay allocated after
 * clear() and are reset when taken up again. A block that names no more parameters than an earlier
 * one therefore makes no new queue.
 */
#include "BlockParameterChanges.h"

using namespace Steinberg;

namespace marlquent::host
{

// Puts the value at sample offset 0 of the parameter's queue. A second add for the same ID in one
// block adds a second point, so lastValues then gives the later value. index is first set to the
// queue's slot, then to the point's position, and neither is read afterwards.
void BlockParameterChanges::add(Vst::ParamID parameter, double value)
{
    int32 index = 0;
    if (auto* queue = addParameterData(parameter, index))
        queue->addPoint(0, value, index);
}

std::vector<BlockParameterChanges::Change> BlockParameterChanges::lastValues() const
{
    std::vector<Change> changes;
    // Only queues below used are read, since those past it are left from earlier blocks; a queue
    // opened but given no point is skipped. Example: add(5, 0.3), add(7, 0.1), add(5, 0.6) gives
    // {5, 0.6} then {7, 0.1}.
    for (int32 i = 0; i < used; ++i)
    {
        double value = 0.0;
        if (queues[static_cast<size_t>(i)]->lastPoint(value))
            changes.push_back({queues[static_cast<size_t>(i)]->getParameterId(), value});
    }
    return changes;
}

Vst::IParamValueQueue* PLUGIN_API BlockParameterChanges::getParameterData(int32 index)
{
    return index >= 0 && index < used ? queues[static_cast<size_t>(index)].get() : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API BlockParameterChanges::addParameterData(const Vst::ParamID& parameter,
                                                                          int32& index)
{
    // Linear search over the queues in use, so each ID gets one queue per block and index comes
    // back as that queue's position.
    for (index = 0; index < used; ++index)
        if (queues[static_cast<size_t>(index)]->getParameterId() == parameter)
            return queues[static_cast<size_t>(index)].get();
    // A new queue is made only when every allocated one is in use; otherwise the next spare one is
    // taken.
    if (static_cast<size_t>(used) == queues.size())
        queues.push_back(std::make_unique<Queue>());
    index = used++;
    auto& queue = *queues[static_cast<size_t>(index)];
    // Drops points left from an earlier block while the vector keeps its capacity.
    queue.reset(parameter);
    return &queue;
}

// Every query fails and leaves a null object.
tresult PLUGIN_API BlockParameterChanges::queryInterface(const TUID, void** object)
{
    *object = nullptr;
    return kNoInterface;
}

void BlockParameterChanges::Queue::reset(Vst::ParamID newParameter)
{
    parameter = newParameter;
    points.clear();
}

bool BlockParameterChanges::Queue::lastPoint(double& value) const
{
    if (points.empty())
        return false;
    value = points.back().second;
    return true;
}

tresult PLUGIN_API BlockParameterChanges::Queue::getPoint(int32 index, int32& sampleOffset,
                                                          Vst::ParamValue& value)
{
    // An index out of range leaves sampleOffset and value untouched.
    if (index < 0 || static_cast<size_t>(index) >= points.size())
        return kInvalidArgument;
    sampleOffset = points[static_cast<size_t>(index)].first;
    value = points[static_cast<size_t>(index)].second;
    return kResultOk;
}

tresult PLUGIN_API BlockParameterChanges::Queue::addPoint(int32 sampleOffset, Vst::ParamValue value,
                                                          int32& index)
{
    index = static_cast<int32>(points.size());
    points.emplace_back(sampleOffset, value);
    return kResultOk;
}

tresult PLUGIN_API BlockParameterChanges::Queue::queryInterface(const TUID, void** object)
{
    *object = nullptr;
    return kNoInterface;
}

} // namespace marlquent::host
