// Where `tessiva-sim --help` sends its reader for the whole story: the
// simulator's README, installed with the program into the documentation
// folder (<prefix>/share/doc/MorvikCalib/sim/README.md by default) and kept
// in the source tree as sim/README.md.
#ifndef SIM_SIM_REFERENCE_H
#define SIM_SIM_REFERENCE_H

#include <string>

// The README that belongs to the program at programPath: the installed copy
// where the program's install put it (found from the program's own folder,
// so that an install into another prefix than the configured one is found
// too), else the source tree's, which a program in the build tree reads,
// else the place where the configured install puts it.
std::string SimReferencePath(const std::string& programPath);

// The running program's own file, from /proc/self/exe; empty when unknown.
std::string SimProgramPath();

#endif
