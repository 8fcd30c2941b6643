// Start-up probes over /proc and the dynamic loader (see probe.h).
#include "platform/probe.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

bool PROBE_debuggerattached() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    bool traced = false;
    while (fgets(line, sizeof line, f)) {
        if (!strncmp(line, "TracerPid:", 10)) {
            traced = atoi(line + 10) != 0;
            break;
        }
    }
    fclose(f);
    return traced;
}

bool PROBE_graphicslibrary() {
    // Any of the names a Mesa or vendor installation provides.
    for (const char* name : {"libGL.so.1", "libEGL.so.1", "libOpenGL.so.0"}) {
        if (void* h = dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {
            dlclose(h);
            return true;
        }
    }
    return false;
}
