// Arbitrary bytes as a ".sav" file in a scratch save folder, read the way
// the front end reads profiles: listed, loaded into player 1 and deleted.
// The file is listed whatever it holds (a damaged profile is shown to the
// player), a refused load leaves player 1 untouched, and nothing outside the
// one file is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/PlayerProfile.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "tests/Source/TestHeap.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string gFolder;
GameRules* gRules = nullptr;

// The scratch folder goes with the run.
void removeFolder() {
    for (const char* file : {"Fuzz.sav", "lastprof.ini"}) unlink((gFolder + file).c_str());
    rmdir(gFolder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnsureGameHeap();
    char pattern[] = "/tmp/qrz_fuzz_sav_XXXXXX";
    const char* made = mkdtemp(pattern);
    check(made != nullptr);
    gFolder = std::string(made) + "/";
    atexit(removeFolder);
    SetProfileFolderOverride(gFolder.c_str());
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    gRules = new ("GameRules", CLASS_LEVEL) GameRules();
    gSystemManager->SetSlot(SLOT_GAMERULES, gRules);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = gFolder + "Fuzz.sav";
    FILE* f = fopen(path.c_str(), "wb");
    check(f != nullptr);
    if (size) check(fwrite(data, 1, size, f) == size);
    fclose(f);

    PlayerProfile* p1 = gRules->GetDriverProfile(0);
    *p1 = PlayerProfile();
    p1->mMoney = 12345;
    const int listed = ListProfileFiles("*.sav", nullptr);
    check(listed == 1);
    const bool loaded = LoadProfileFile("Fuzz.sav");
    if (!loaded) check(p1->mMoney == 12345);
    else check(size == size_t(kProfileFileSize));
    unlink((gFolder + "lastprof.ini").c_str());
    check(DeleteProfileFiles("Fuzz.sav") == 1);
    return 0;
}
