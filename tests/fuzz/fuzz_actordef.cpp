// Arbitrary bytes as an actor definition (".adf"): whatever the file says,
// the reader keeps the name within its field, the rate and scale usable, and
// never reads or writes outside what it was given.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Source/Core/IniLayer.h"
#include "Source/World/Characters/ActorDefinition.h"
#include "gui/GToolkit.h"
#include "nixa/print.h"
#include "nixa/system.h"
#include "tests/Source/TestHeap.h"
#include "tests/fuzz/FuzzIniFile.h"

namespace {


std::string gRoot;
std::string gFile;

void removeFolder() {
    unlink(gFile.c_str());
    rmdir(gRoot.c_str());
}

bool setUp() {
    if (!fuzzini::StartQuiet()) return false;
    char tmpl[] = "/tmp/qrz_fuzz_actordef_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    gRoot = tmpl;
    gFile = gRoot + "/actor.adf";
    atexit(removeFolder);
    return true;
}

bool usable(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready) __builtin_trap();
    FILE* f = fopen(gFile.c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) fwrite(data, 1, size, f);
    fclose(f);

    ActorDefinition def;
    if (!ReadActorDefinitionFile(gFile.c_str(), &def)) __builtin_trap();
    if (memchr(def.actorName, 0, sizeof def.actorName) == nullptr) __builtin_trap();
    if (!usable(def.fps) || !usable(def.scale)) __builtin_trap();
    char model[32];
    snprintf(model, sizeof model, "Model%d", int(def.modelNumber));
    ReleaseAllCachedIniFiles();
    return 0;
}
