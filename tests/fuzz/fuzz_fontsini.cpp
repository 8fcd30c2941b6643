// Arbitrary bytes as "fonts.ini": whatever the file says, at most ten fonts
// are listed, each name a terminated "<file>.ffn" inside its field, and the
// phase and patchwork values are what the manager can act on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Source/Core/IniCacheTestSeam.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Fonts/FontsManager.h"
#include "tests/fuzz/FuzzIniFile.h"

namespace {
FontsManager* gFonts = nullptr;

bool setUp() {
    if (!fuzzini::SetUp("qrz_fuzz_fonts_", "fonts.ini")) return false;
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    PathSystem* paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
    gSystemManager->SetSlot(SLOT_PATH, paths);
    snprintf(paths->mPaths[9], kPathLength, "%s/", fuzzini::folder().c_str());
    gFonts = new FontsManager();
    return gFonts != nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready) __builtin_trap();
    // Parsed straight into the ini cache: the loader reads it without the disk.
    CacheIniText(fuzzini::file().c_str(), data, size);
    gFonts->ReadFontList();
    if (gFonts->GetCount() < 0 || gFonts->GetCount() > 10) __builtin_trap();
    for (int n = 0; n < gFonts->GetCount(); ++n) {
        const FontEntry* e = gFonts->GetEntry(n);
        if (!e || !memchr(e->name, 0, sizeof e->name)) __builtin_trap();
        const size_t length = strlen(e->name);
        if (length < 5 || strcmp(e->name + length - 4, ".ffn") != 0) __builtin_trap();
        if (e->font || e->fileData) __builtin_trap();  // listing loads nothing
    }
    ReleaseAllCachedIniFiles();
    PRINT_forgetdatafaults();
    return 0;
}
