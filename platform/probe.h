// What the game asks of the machine and the process as it starts.
#pragma once

// True when a debugger is attached to this process (it has a tracer).
bool PROBE_debuggerattached();
// True when the system's OpenGL library can be loaded: the graphics library
// cannot start without it.
bool PROBE_graphicslibrary();
