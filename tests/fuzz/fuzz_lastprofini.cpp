// Arbitrary bytes as "lastprof.ini": whatever the file says, the last
// profile's name is at most 79 characters and never names a file outside the
// save folder when it is made into a profile's path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "tests/fuzz/FuzzIniFile.h"

namespace {
bool setUp() {
    if (!fuzzini::SetUp("qrz_fuzz_lastprof_", kLastProfileFile)) return false;
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    PathSystem* paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
    gSystemManager->SetSlot(SLOT_PATH, paths);
    snprintf(paths->mPaths[12], kPathLength, "%s/", fuzzini::folder().c_str());
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready) __builtin_trap();
    fuzzini::WriteInput(data, size);
    GUIStr name = ReadLastProfileName();
    if (name.GetLength() >= 80) __builtin_trap();
    if (!name.IsEmpty() && name.MakeNarrow() && name.GetNarrow()) {
        char file[128];
        snprintf(file, sizeof file, "%s%s", name.GetNarrow(), kProfileExtension);
        char path[kPathLength];
        if (MakeProfilePath(file, path, sizeof path) &&
            std::string(path).compare(0, fuzzini::folder().size(), fuzzini::folder()) != 0)
            __builtin_trap();
    }
    ReleaseAllCachedIniFiles();
    return 0;
}
