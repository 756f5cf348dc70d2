#include "port/debug.h"

// Nothing in the program sets the mask; tests and a debugger may.
int DbgLevel = 0;
