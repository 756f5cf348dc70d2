// Which ids a user namespace's map holds.
#include <gtest/gtest.h>

#include "sim/namespace_ids.h"

namespace {

TEST(NamespaceIds, AnIdIsMappedWithinALinesRangeOnly)
{
    struct Case {
        const char* map;
        uint32_t id;
        bool mapped;
    } cases[] = {
        // The first namespace: every id but the last.
        {"         0          0 4294967295\n", 0, true},
        {"         0          0 4294967295\n", 65534, true},
        {"         0          0 4294967295\n", 4294967294u, true},
        // unshare --map-root-user: root alone.
        {"0 1000 1\n", 0, true},
        {"0 1000 1\n", 1, false},
        {"0 1000 1\n", 1000, false},  // the outside id is not the inside one
        // A rootless container: root, then 65536 ids from 1.
        {"0 1000 1\n1 100000 65536\n", 65536, true},
        {"0 1000 1\n1 100000 65536\n", 65537, false},
        {"0 0 1\n4000 4000 1\n", 4000, true},
        {"0 0 1\n4000 4000 1\n", 3999, false},
        {"0 0 1\n4000 4000 1\n", 4001, false},
        {"", 0, false},  // before the map is written nothing is mapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.map) + " id " + std::to_string(c.id));
        EXPECT_EQ(IdInMap(c.map, c.id), c.mapped);
    }
}

}  // namespace
