/*
 * Counts the host's calls into the plug-in, per thread and process-wide, and marks the plug-in's
 * own calls into the host, so that mayCallHost can refuse while any is open. Each HostCall raises
 * its counters when built and lowers the same ones when destroyed, since its kind is const.
 */
#include "platform/vst3/HostCall.h"

namespace marlquent::vst3
{
namespace
{
// Controller and component calls on every thread, of every instance; process() calls are counted
// only in depth.
std::atomic<int> underWay{0};
thread_local int depth = 0;
thread_local int controllerDepth = 0;
thread_local bool callingHost = false;
} // namespace

HostCall::HostCall(Kind callKind) noexcept : kind(callKind)
{
    ++depth;

    if (kind == Kind::controller)
        ++controllerDepth;

    if (kind != Kind::process)
        underWay.fetch_add(1);
}

HostCall::~HostCall()
{
    if (kind != Kind::process)
        underWay.fetch_sub(1);

    if (kind == Kind::controller)
        --controllerDepth;

    --depth;
}

// Any open HostCall on this thread, process() included, counts, as does a CallingHost mark.
bool HostCall::isInsideOne() noexcept { return depth > 0 || callingHost; }
bool HostCall::isInsideControllerCall() noexcept { return controllerDepth > 0; }
bool HostCall::anyUnderWay() noexcept { return underWay.load() != 0; }

bool HostCall::mayCallHost(bool onHostsUiThread) noexcept
{
    return onHostsUiThread && !isInsideOne() && !anyUnderWay();
}

HostCall::CallingHost::CallingHost() noexcept { callingHost = true; }
HostCall::CallingHost::~CallingHost() { callingHost = false; }

} // namespace marlquent::vst3
