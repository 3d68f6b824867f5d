#pragma once

#include <cstdint>

namespace marlquent::vst3
{

// The edit controller's restore (setComponentState): the controller takes every value the plug-in holds now,
// the current program's copy into its parameter included, without applying anything (a restore must not pick
// the program again). A restore that changes no value tells the host nothing; one that does asks for one
// restart, held, so that it joins what a restore of the component on another thread raised before: one
// restart tells the host of the whole restore.
//
// `Values` is the edit controller: isHostValue(id, value) says whether the host already knows the value,
// takeValue(id, value) sets it in the controller without telling anyone. `Connection` has
// holdRestart(flags).
template<typename Values, typename Connection> class ControllerRestore
{
public:
    ControllerRestore(Values& controller, Connection& hostConnection)
        : values(controller), connection(hostConnection)
    {
    }

    template<typename ParamId> void take(ParamId id, double value)
    {
        anyValueChanged |= !values.isHostValue(id, value);
        values.takeValue(id, value);
    }

    // `valuesChangedFlag`: the restart flag by which the host reads every value again.
    void end(std::int32_t valuesChangedFlag)
    {
        if (anyValueChanged)
            connection.holdRestart(valuesChangedFlag);
    }

private:
    Values& values;
    Connection& connection;
    bool anyValueChanged = false;
};

} // namespace marlquent::vst3
