// Arbitrary bytes as "volumes.ini": whatever the file says, every volume
// group's setting stays inside its range (0..127, music 0..100).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Source/Audio/Audio.h"
#include "Source/Core/IniCacheTestSeam.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "tests/fuzz/FuzzIniFile.h"

namespace {
Audio* gAudioSubsystem = nullptr;

bool setUp() {
    if (!fuzzini::SetUp("qrz_fuzz_volumes_", "volumes.ini")) return false;
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    PathSystem* paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
    gSystemManager->SetSlot(SLOT_PATH, paths);
    snprintf(paths->mPaths[5], kPathLength, "%s/", fuzzini::folder().c_str());
    gAudioSubsystem = new ("Audio", CLASS_AUDIO) Audio();
    return gAudioSubsystem != nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready) __builtin_trap();
    // Parsed straight into the ini cache: the loader reads it without the disk.
    CacheIniText(fuzzini::file().c_str(), data, size);
    gAudioSubsystem->LoadVolumes();
    for (int group = 0; group < kVolumeGroups; ++group) {
        const int32_t v = gAudioSubsystem->GetVolumeSetting(group);
        if (v < 0 || v > 127 || gAudioSubsystem->GetVolumeBase(group) != v) __builtin_trap();
    }
    if (gAudioSubsystem->GetVolumeSetting(kGroupMusic) > 100) __builtin_trap();
    ReleaseAllCachedIniFiles();
    PRINT_forgetdatafaults();
    return 0;
}
