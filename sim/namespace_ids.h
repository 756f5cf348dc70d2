// Which user and group ids this process's user namespace maps. Root of a user
// namespace (`unshare --map-root-user`, a rootless container) holds its
// capabilities only over files whose owner and group the namespace maps.
#ifndef SIM_NAMESPACE_IDS_H
#define SIM_NAMESPACE_IDS_H

#include <cstdint>
#include <string>
#include <sys/types.h>

// Whether an id, as this namespace sees it, lies in one of the lines of a
// /proc/<pid>/uid_map or gid_map text ("inside outside count" per line).
bool IdInMap(const std::string& mapText, uint32_t id);

// The same for this process's own maps, for an owner or group as stat shows
// it. stat shows one that the namespace does not map as the overflow id
// (65534); where the namespace maps that id too, the two cannot be told
// apart and it counts as mapped. Maps that cannot be read (no /proc) count
// every id as mapped, as in the first namespace.
bool UidMappedHere(uid_t uid);
bool GidMappedHere(gid_t gid);

#endif
