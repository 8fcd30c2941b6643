// Arbitrary bytes as "racetune.ini"; the first byte picks the difficulty
// (0..3, the last one outside the game's range) and cop mode. Every value
// read must be a finite number, and no more than the 61 are read.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Source/AI/Tuning.h"
#include "Source/Core/IniLayer.h"
#include "gui/GToolkit.h"
#include "nixa/print.h"
#include "nixa/system.h"
#include "tests/Source/Core/TestHeap.h"

namespace {

void quietWarning(const char*, ...) {}
void quietDevice(int, const char*) {}

std::string gFolder, gPath;

void removeFolder() {
    unlink(gPath.c_str());
    rmdir(gFolder.c_str());
}

bool setUp() {
    EnsureGameHeap();
    THREAD_init();
    static const GUIHostCallbacks host = {nullptr, nullptr, nullptr, nullptr, nullptr};
    if (GUI_Init(&host, 4 << 20, nullptr, GUI_VERSION) != 0) return false;
    PRINT_messagehook = quietWarning;
    PRINT_setdevice(6, "fuzz", quietDevice);
    PRINT_enabledevice(6, true);
    char tmpl[] = "/tmp/qrz_fuzz_racetune_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    gFolder = tmpl;
    gPath = gFolder + "/racetune.ini";
    atexit(removeFolder);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready) __builtin_trap();
    if (size == 0) return 0;
    FILE* f = fopen(gPath.c_str(), "wb");
    if (!f) __builtin_trap();
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);

    AI::Tuning tuning{};
    const int read = AI::LoadTuningFrom(gPath.c_str(), &tuning, data[0] & 3, (data[0] & 4) != 0);
    if (read < 0 || read > AI::kTuningValues) __builtin_trap();
    for (const AI::TuningKey& key : AI::kTuningKeys) {
        if (key.isInt) continue;
        float v;
        memcpy(&v, reinterpret_cast<const unsigned char*>(&tuning) + key.offset, sizeof v);
        if (!std::isfinite(v)) __builtin_trap();
    }
    ReleaseAllCachedIniFiles();
    return 0;
}
