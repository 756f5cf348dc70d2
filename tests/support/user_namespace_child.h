// A child process in a user namespace of its own whose id maps the test
// writes, as newuidmap does for a user: a test that runs as root may map any
// of its ids there, or leave them out, and so make files whose owner the
// namespace maps, or does not. Where the test runs as another user (in the
// user namespace its main made), it may map only its own id.
//
//   UserNamespaceMaps maps{"0 0 1\n4000 4000 1", "0 0 1"};
//   std::string why;
//   const pid_t pid = StartInUserNamespace(maps, [&] { return rename(a, b) == 0 ? 0 : errno; }, why);
//   if (pid < 0) GTEST_SKIP() << why;
//   const int status = ReapChild(pid);
#ifndef TESTS_SUPPORT_USER_NAMESPACE_CHILD_H
#define TESTS_SUPPORT_USER_NAMESPACE_CHILD_H

#include <functional>
#include <string>
#include <sys/types.h>

// The lines of /proc/<pid>/uid_map and gid_map: "inside outside count" each.
struct UserNamespaceMaps {
    std::string uidMap;
    std::string gidMap;
};

// Forks a child that enters a new user namespace, waits there until its maps
// are written, then runs body and ends with the status body returns (the
// child gets SIGKILL when the starting thread ends). body runs between fork
// and exec: system calls only, since the test may have threads. The child's
// process id; -1 with the reason in why when this machine makes no such
// namespace or refuses the maps (the child is reaped then).
pid_t StartInUserNamespace(const UserNamespaceMaps& maps, const std::function<int()>& body, std::string& why);

#endif
