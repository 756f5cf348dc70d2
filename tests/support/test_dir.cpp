/*
 * Makes a private temporary folder whose name carries the owner's process id, and removes it when
 * destroyed. Each constructor first runs RemoveOrphans. That walks the parent folder, reads an
 * owner id from each name with OwnerOf, and uses RemoveTree on folders of this user whose owner no
 * longer exists. Keep renames the folder out of the prefix and marks it kept, so the destructor
 * leaves it.
 */
#include "tests/support/test_dir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <vector>

namespace {

const char kPrefix[] = "tesstest-";

int RemoveOne(const char* path, const struct stat*, int, struct FTW*)
{
    // Another test may be removing the same orphan: what is gone is fine.
    if (remove(path) != 0 && errno != ENOENT)
        return -1;
    return 0;
}

// The owner's process id from a folder name, or 0 when the name is none of ours.
pid_t OwnerOf(const std::string& name)
{
    // sizeof counts the closing NUL, so prefix is 9. "tesstest-42-sim-a1b2c3" gives 42.
    // "tesstest--sim" and "tesstest-42" give 0.
    const size_t prefix = sizeof kPrefix - 1;
    if (name.compare(0, prefix, kPrefix) != 0)
        return 0;
    size_t end = prefix;
    long pid = 0;
    // Digits stop being read once pid reaches 1000000000; a further digit then fails the dash
    // check below.
    while (end < name.size() && name[end] >= '0' && name[end] <= '9' && pid < 1000000000L)
        pid = pid * 10 + (name[end++] - '0');
    if (end == prefix || end >= name.size() || name[end] != '-')
        return 0;
    return static_cast<pid_t>(pid);
}

bool Gone(pid_t pid)
{
    // EPERM: it runs, as another user.
    return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

bool RemoveTree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    // FTW_DEPTH visits a folder's contents before the folder, so remove() sees it empty. FTW_PHYS
    // removes a link itself instead of following it. The result is ignored: the lstat after it
    // decides.
    nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string TestDir::Parent()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

int TestDir::RemoveOrphans()
{
    const std::string parent = Parent();
    std::vector<std::string> orphans;
    if (DIR* dir = opendir(parent.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            const pid_t owner = OwnerOf(name);
            // Our own process's folders are live by definition.
            if (owner <= 0 || owner == getpid())
                continue;
            const std::string path = parent + "/" + name;
            struct stat st;
            // Only folders of this user, and never through a link.
            if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
                continue;
            if (Gone(owner))
                orphans.push_back(path);
        }
        closedir(dir);
    }
    // Removal waits until the listing is closed, so the directory is not changed while readdir
    // walks it.
    int removed = 0;
    for (const std::string& path : orphans)
        removed += RemoveTree(path) ? 1 : 0;
    return removed;
}

TestDir::TestDir(const std::string& what)
{
    RemoveOrphans();
    // mkdtemp fills the six X in place, hence the writable copy. On failure m_Path stays empty and
    // ok() is false.
    std::string pattern = Parent() + "/" + kPrefix + std::to_string(getpid()) + "-" + what + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()))
        m_Path = buffer.data();
}

std::string TestDir::Keep()
{
    if (m_Path.empty() || m_Kept)
        return m_Path;
    // tesstest-PID-WHAT-XXXXXX -> tesskept-WHAT-XXXXXX
    const size_t slash = m_Path.rfind('/');
    // slash + sizeof kPrefix is the first pid digit. For "/tmp/tesstest-42-sim-a1b2c3" the dash
    // after 42 is found, giving "/tmp/tesskept-sim-a1b2c3".
    const size_t dash = m_Path.find('-', slash + sizeof kPrefix);
    const std::string kept = m_Path.substr(0, slash + 1) + "tesskept" + m_Path.substr(dash);
    if (rename(m_Path.c_str(), kept.c_str()) == 0)
        m_Path = kept;
    // Set even when rename fails, so the destructor leaves the folder in either case.
    m_Kept = true;
    return m_Path;
}

TestDir::~TestDir()
{
    if (!m_Path.empty() && !m_Kept)
        RemoveTree(m_Path);
}
