#include "sim/sim_reference.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// The build sets TESS_SIM_REFERENCE_FROM_BIN (the installed README relative
// to the installed program's folder), TESS_SIM_REFERENCE_INSTALLED (the
// configured install's README) and TESS_SIM_REFERENCE_SOURCE (the source
// tree's README).

namespace {

// The file's path without links, "." or ".."; empty unless it is a regular file.
std::string RegularFile(const std::string& path)
{
    char real[PATH_MAX];
    struct stat st;
    if (!realpath(path.c_str(), real) || stat(real, &st) != 0 || !S_ISREG(st.st_mode))
        return "";
    return real;
}

}  // namespace

std::string SimReferencePath(const std::string& programPath)
{
    const size_t slash = programPath.rfind('/');
    if (slash != std::string::npos) {
        const std::string installed =
            RegularFile(programPath.substr(0, slash + 1) + TESS_SIM_REFERENCE_FROM_BIN);
        if (!installed.empty())
            return installed;
    }
    const std::string source = RegularFile(TESS_SIM_REFERENCE_SOURCE);
    return source.empty() ? TESS_SIM_REFERENCE_INSTALLED : source;
}

std::string SimProgramPath()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) == sizeof path)
        return "";
    return std::string(path, static_cast<size_t>(n));
}
