// Set-up shared by the fuzz targets that feed one ini file to a game
// loader: the game heap, the toolkit heap the ini layer parses on, a quiet
// print system, and a scratch file (removed at exit) the input is written to.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/GToolkit.h"
#include "nixa/print.h"
#include "nixa/system.h"
#include "tests/Source/TestHeap.h"

namespace fuzzini {

inline void quietWarning(const char*, ...) {}
inline void quietDevice(int, const char*) {}

inline std::string& folder() {
    static std::string path;
    return path;
}
inline std::string& file() {
    static std::string path;
    return path;
}

// Makes the scratch folder "/tmp/<prefix>XXXXXX" with the file `name` in
// it; false when any part of the set-up fails.
// The game heap, threads, the toolkit heap the ini layer parses on and a
// quiet print system; false when the toolkit does not start.
inline bool StartQuiet() {
    EnsureGameHeap();
    THREAD_init();
    static const GUIHostCallbacks host = {nullptr, nullptr, nullptr, nullptr, nullptr};
    if (GUI_Init(&host, 4 << 20, nullptr, GUI_VERSION) != 0) return false;
    PRINT_messagehook = quietWarning;
    PRINT_setdevice(6, "fuzz", quietDevice);
    PRINT_enabledevice(6, true);
    return true;
}

inline bool SetUp(const char* prefix, const char* name) {
    if (!StartQuiet()) return false;
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    if (!mkdtemp(&tmpl[0])) return false;
    folder() = tmpl;
    file() = tmpl + "/" + name;
    atexit([] {
        unlink(file().c_str());
        rmdir(folder().c_str());
    });
    return true;
}

// Writes the bytes as the scratch file.
inline void WriteInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(file().c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

}  // namespace fuzzini
