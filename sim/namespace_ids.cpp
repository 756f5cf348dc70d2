#include "sim/namespace_ids.h"

#include <fstream>
#include <sstream>

namespace {

bool IdMappedHere(const char* mapPath, uint32_t id)
{
    std::ifstream in(mapPath);
    if (!in)
        return true;
    std::ostringstream text;
    text << in.rdbuf();
    return IdInMap(text.str(), id);
}

}  // namespace

bool IdInMap(const std::string& mapText, uint32_t id)
{
    std::istringstream lines(mapText);
    uint64_t inside = 0, outside = 0, count = 0;
    // A range may end at 4294967295 (the first namespace's does): its end
    // is counted in 64 bits.
    while (lines >> inside >> outside >> count) {
        if (id >= inside && id < inside + count)
            return true;
    }
    return false;
}

bool UidMappedHere(uid_t uid)
{
    return IdMappedHere("/proc/self/uid_map", uid);
}

bool GidMappedHere(gid_t gid)
{
    return IdMappedHere("/proc/self/gid_map", gid);
}
