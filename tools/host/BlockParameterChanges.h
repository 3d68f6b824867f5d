/*
 * Holds one block's parameter changes behind the VST3 IParameterChanges interface. The tool fills
 * it through add, or it is handed to a plug-in that fills it through addParameterData. Each
 * parameter has one Queue of (sample offset, value) points. The queues live in a vector that only
 * grows, and used counts how many belong to the current block, so clear() empties the list without
 * freeing anything.
 */
#pragma once

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <memory>
#include <vector>

namespace marlquent::host
{

// The parameter changes of one block: those a host passes in (inputParameterChanges), each a single point at
// the block's start, or the list a host hands the plug-in to fill (outputParameterChanges).
class BlockParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    // One parameter's final value in a block, as lastValues reports it.
    struct Change
    {
        Steinberg::Vst::ParamID parameter;
        double value;
    };

    void clear() { used = 0; }
    void add(Steinberg::Vst::ParamID parameter, double value);
    // Each parameter's last point, in the order the parameters came.
    std::vector<Change> lastValues() const;

    Steinberg::int32 PLUGIN_API getParameterCount() override { return used; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& parameter,
                                                                  Steinberg::int32& index) override;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** object) override;
    // Reference counts are ignored: the object lives exactly as long as its owner, whatever a
    // caller's addRef and release calls add up to.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    class Queue : public Steinberg::Vst::IParamValueQueue
    {
    public:
        void reset(Steinberg::Vst::ParamID newParameter);
        bool lastPoint(double& value) const;

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return parameter; }
        Steinberg::int32 PLUGIN_API getPointCount() override
        {
            return static_cast<Steinberg::int32>(points.size());
        }
        Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                               Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset,
                                               Steinberg::Vst::ParamValue value,
                                               Steinberg::int32& index) override;
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** object) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        // kNoParamId until reset names the parameter.
        Steinberg::Vst::ParamID parameter = Steinberg::Vst::kNoParamId;
        // Points in the order they were added; sample offsets are neither sorted nor checked.
        std::vector<std::pair<Steinberg::int32, double>> points;
    };

    std::vector<std::unique_ptr<Queue>> queues;
    // Queues at index used and beyond are spares kept from earlier blocks for reuse.
    Steinberg::int32 used = 0;
};

} // namespace marlquent::host
