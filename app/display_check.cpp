#include "app/display_check.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

namespace {

// The value of a toolkit option given as "-opt value" or "--opt value".
const char* OptionValue(int argc, char** argv, const char* option)
{
    for (int i = 1; i + 1 < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-')
            continue;
        if (arg[1] == '-')
            ++arg;
        if (std::strcmp(arg + 1, option) == 0)
            return argv[i + 1];
    }
    return nullptr;
}

}  // namespace

const char* ToolkitDisplayName(int argc, char** argv)
{
    return OptionValue(argc, argv, "display");
}

bool ToolkitUsesX11(int argc, char** argv)
{
    const char* platform = OptionValue(argc, argv, "platform");
    if (!platform)
        platform = std::getenv("QT_QPA_PLATFORM");
    return !platform || !*platform || std::strncmp(platform, "xcb", 3) == 0;
}

int CheckXDisplay(const char* program, const char* displayName, std::string* message)
{
    Display* display = XOpenDisplay(displayName);
    if (display) {
        XCloseDisplay(display);
        return 1;
    }
    // XDisplayName gives what Xlib tried: the name given, else $DISPLAY. An
    // empty one means there was nothing to try, which the user is told.
    const char* tried = XDisplayName(displayName);
    *message = std::string(program ? program : "MorvikCalib") + ": cannot connect to X server " +
               (tried && *tried ? tried : "(DISPLAY is not set)");
    return 0;
}
