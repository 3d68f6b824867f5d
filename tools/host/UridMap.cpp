/*
 * Maps URI strings to integer ids under a mutex, so plug-ins can call it from any thread.
 */
#include "UridMap.h"

#include <algorithm>

namespace marlquent::host
{

LV2_URID UridMap::map(const char* uri)
{
    const std::lock_guard<std::mutex> guard(lock);
    // A linear search over every URI mapped so far makes each lookup cost grow with the number of
    // URIs.
    const auto found = std::find(uris.begin(), uris.end(), uri);
    if (found != uris.end())
        return static_cast<LV2_URID>(found - uris.begin() + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

} // namespace marlquent::host
