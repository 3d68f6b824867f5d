#pragma once

#include <lv2/urid/urid.h>

#include <mutex>
#include <string>
#include <vector>

namespace marlquent::host
{

// The host's URID map: every URI gets the next number, from 1 on. Plug-ins may map from any thread.
class UridMap
{
public:
    LV2_URID map(const char* uri);

    LV2_URID_Map feature{this, [](LV2_URID_Map_Handle self, const char* uri)
                         { return static_cast<UridMap*>(self)->map(uri); }};

private:
    std::mutex lock;
    std::vector<std::string> uris;
};

} // namespace marlquent::host
