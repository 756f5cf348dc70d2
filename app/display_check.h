// The X server check made before the toolkit is started. Qt 5 aborts the
// process when it cannot reach its display; the tool instead names the
// display and ends with status 1.
#ifndef APP_DISPLAY_CHECK_H
#define APP_DISPLAY_CHECK_H

#include <string>

// The display the toolkit will use: the value of its -display (or --display)
// option when argv carries one, else null (the DISPLAY variable).
const char* ToolkitDisplayName(int argc, char** argv);

// True when the toolkit will use its X11 platform: no -platform option and no
// QT_QPA_PLATFORM naming another one.
bool ToolkitUsesX11(int argc, char** argv);

// 1 when an X server answers on displayName (null: DISPLAY); otherwise 0 and
// *message holds "<program>: cannot connect to X server <display>", with
// "(DISPLAY is not set)" in place of an empty display name.
int CheckXDisplay(const char* program, const char* displayName, std::string* message);

#endif
