// Arbitrary bytes as "music.ini" and as "playlist.ini": reading the tune
// list and the user playlists must keep every count inside the 50-entry tune
// table, every tune chosen inside the list, and never reach outside the
// save folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Source/Audio/AudioModule.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "nixa/print.h"
#include "nixa/system.h"
#include "tests/Source/TestHeap.h"

namespace {

void quietWarning(const char*, ...) {}

std::string gRoot;
Audio* gAudioSubsystem = nullptr;

// Files go before folders and inner folders before outer ones, because rmdir removes only an empty
// folder; the empty last entry stands for the root itself.
void removeFolder() {
    for (const char* f : {"/MUSIC/music.ini", "/SAVE/playlist.ini", "/SAVE/list/a.asf"}) unlink((gRoot + f).c_str());
    for (const char* d : {"/SAVE/list", "/SAVE", "/MUSIC", ""}) rmdir((gRoot + d).c_str());
}

bool setUp() {
    EnsureGameHeap();
    THREAD_init();
    PRINT_messagehook = quietWarning;
    char tmpl[] = "/tmp/qrz_fuzz_musicini_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    gRoot = tmpl;
    for (const char* d : {"/MUSIC", "/SAVE", "/SAVE/list"}) mkdir((gRoot + d).c_str(), 0700);
    if (FILE* f = fopen((gRoot + "/SAVE/list/a.asf").c_str(), "wb")) fclose(f);
    // Registered after gRoot was constructed, so at exit the handler runs before that string is
    // destroyed.
    atexit(removeFolder);
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    PathSystem* paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
    gSystemManager->SetSlot(SLOT_PATH, paths);
    gSystemManager->SetSlot(SLOT_GAMERULES, new ("GameRules", CLASS_LEVEL) GameRules());
    // Both paths end in a slash and name the folders the fuzzed files are written to.
    snprintf(paths->mPaths[4], kPathLength, "%s/MUSIC/", gRoot.c_str());
    snprintf(paths->mPaths[12], kPathLength, "%s/SAVE/", gRoot.c_str());
    gAudioSubsystem = new ("Audio", CLASS_AUDIO) Audio();
    return true;
}

// Truncates, so no bytes of a longer earlier input survive. A failed open traps, or the reader
// would see the previous input's file.
void write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

// Works on the live music state and leaves mode at kMusicRace. A choice of -1 is accepted, and
// with total 0 it is the only one that passes.
void checkChoices() {
    const audio::MusicState& m = audio::gAudio.music;
    if (m.total < 0 || m.total > audio::kMusicTunes || m.vocal < 0 || m.vocal > m.total) __builtin_trap();
    // With total 10, a first instrumental of 7 allows 3 instrumentals; 4 would run past the list
    // and trap.
    if (m.firstInstrumental < 0 || m.instrumental < 0 || m.firstInstrumental + m.instrumental > m.total)
        __builtin_trap();
    for (int32_t mode : {audio::kMusicFrontEnd, audio::kMusicRace}) {
        audio::gAudio.music.mode = mode;
        for (int n = 0; n < 8; ++n) {
            const int32_t t = gAudioSubsystem->ChooseNextTune();
            if (t < -1 || t >= m.total) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready) __builtin_trap();
    // The first byte also stays in the file text: '[' is 0x5B, odd, so it gives 3 laps, while
    // empty input gives 1.
    if (GameRules* rules = GetGameRules()) rules->SetSetting(kSettingLaps, size > 0 && (data[0] & 1) ? 3 : 1);
    write(gRoot + "/MUSIC/music.ini", data, size);
    // The state outlives each call, so it is cleared to keep one input's tunes from affecting the
    // next.
    audio::ResetMusicState();
    gAudioSubsystem->LoadPlaylist(0);
    checkChoices();

    write(gRoot + "/SAVE/playlist.ini", data, size);
    audio::LoadMusicSettings();
    for (int32_t n = 1; n <= 4; ++n) {
        gAudioSubsystem->LoadPlaylist(n);
        checkChoices();
        // "/SAVE/" is 6 characters, so the comparison covers exactly the root plus that folder; a
        // shorter path differs and traps too.
        for (int32_t t = 0; t < audio::gAudio.music.total; ++t)
            if (audio::gAudio.music.listInTable > 0 &&
                std::string(audio::gAudio.music.tunes[t].path).compare(0, gRoot.size() + 6, gRoot + "/SAVE/") != 0)
                __builtin_trap();
    }
    return 0;
}
