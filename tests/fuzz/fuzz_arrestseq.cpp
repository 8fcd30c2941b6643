// Arbitrary bytes as an arrest scene file ("ActorDef\ArrestSeq<n>.ini"):
// whatever the file says, the scene starts at the level's spot, keeps its
// actor and sequence counts within bounds, ends once (by itself when nothing
// in it can end it, else by the skip), and never reads or writes outside
// what it made.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Characters/Actor.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "Source/World/Level/LevelManager.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/system.h"
#include "tests/Source/TestHeap.h"
#include "tests/fuzz/FuzzIniFile.h"
#include "tools/demo/arrestscene.h"
#include "tools/formats/leveldat.h"

namespace {


std::string gRoot;
std::string gStartDir;  // the fuzzer's own; it reads its corpus relative to it
CharacterSystem* gCharacters = nullptr;
// Set to zero before each scene starts, then counted up by the end callback to show that a scene
// ends exactly once.
int gEnds = 0;

void onEnd(void*) { ++gEnds; }

// Uses the form that reports errors through a code, so a failed removal does not throw while the
// program is exiting.
void removeFolder() {
    std::error_code ignored;
    if (!gRoot.empty()) std::filesystem::remove_all(gRoot, ignored);
}

// The close is part of the result because buffered bytes may only fail to be written then. It
// stands first in the test so the file is closed even after a short write.
bool writeFile(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

bool setUp() {
    if (!fuzzini::StartQuiet()) return false;
    char tmpl[] = "/tmp/qrz_fuzz_arrestseq_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    gRoot = tmpl;
    atexit(removeFolder);
    // Has to be read before the change of folder below, or the way back would be lost.
    gStartDir = std::filesystem::current_path().string();
    // The actors' folder is the current one (no Path System): the officer's
    // definition and bank, so scene files naming "Cop" find a character.
    if (chdir(gRoot.c_str()) != 0 || mkdir("ActorDef", 0755) != 0 || mkdir("Cop", 0755) != 0) return false;
    const std::string definition = "[actor]\nactorName = Cop\nfps = 20\n";
    const Bytes bank = arrestscene::BuildOfficerBank();
    if (!writeFile("ActorDef/Cop.adf", definition.data(), definition.size()) ||
        !writeFile("Cop/animbank.o", bank.data(), bank.size()))
        return false;

    // The manager must exist before any slot is set, and the level is in place before the
    // character system is made and initialised.
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    LevelManager* level = new ("LevelManager", CLASS_LEVEL) LevelManager();
    gSystemManager->SetSlot(SLOT_LEVELMANAGER, level);
    LevelDat l;
    LevelDatLevelObject spot;
    spot.position[0] = 3.0f, spot.position[2] = 7.0f;
    // A rotation of unit length, as 0.36 + 0.64 = 1.
    spot.rotation[1] = 0.6f, spot.rotation[3] = 0.8f;
    l.levelObjects[2].push_back(spot);
    const Bytes bytes = WriteLevelDat(l);
    void* image = MEM_alloc("level.dat", int32_t(bytes.size()), uint32_t(CLASS_LEVEL));
    if (!image) return false;
    memcpy(image, bytes.data(), bytes.size());
    if (!level->SetUpImage(image, bytes.size(), -1, -1)) return false;
    gCharacters = new ("Character System", CLASS_LEVEL) CharacterSystem();
    gSystemManager->SetSlot(SLOT_CHARACTER, gCharacters);
    gCharacters->Init();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready) __builtin_trap();
    // Each run ends back in the starting folder, so the scratch folder has to be entered again
    // before the relative paths below work.
    if (chdir(gRoot.c_str()) != 0) __builtin_trap();
    // Every numbered scene file gets the same bytes, so the input is read whichever number the
    // scene picks.
    for (int n = 1; n <= arrestscene::kSceneAnimations; ++n)
        if (!writeFile("ActorDef/ArrestSeq" + std::to_string(n) + ".ini", data, size)) __builtin_trap();

    gCharacters->LevelInit();
    gEnds = 0;
    gCharacters->StartArrestScene(0, onEnd, nullptr);
    if (!gCharacters->IsArrestSceneActive() || gEnds != 0) __builtin_trap();
    const int32_t actors = gCharacters->GetActorCount();
    if (actors < 0 || actors > kMaxSceneActors) __builtin_trap();
    // There must be at least one sequence even for an empty file, which makes the index check
    // below meaningful.
    if (gCharacters->mSequenceCount < 1 || gCharacters->mSequenceCount > kMaxSceneSequences) __builtin_trap();
    if (gCharacters->mCurrentSequence < 0 || gCharacters->mCurrentSequence >= gCharacters->mSequenceCount)
        __builtin_trap();
    // Goes one below the first actor and two past the last: with 2 actors it asks for -1 to 3, and
    // -1, 2 and 3 must not play.
    for (int32_t i = -1; i <= actors + 1; ++i) {
        const bool plays = gCharacters->PlaysInCurrentSequence(i);
        if (plays && (i < 0 || i >= actors)) __builtin_trap();
        if (plays && gCharacters->GetActor(i)->mChannels.mStopped) __builtin_trap();
    }
    // At most 28 ticks pass, and the loop stops early if the scene ends by itself.
    for (int step = 0; step < 4 && gCharacters->IsArrestSceneActive(); ++step) {
        SimTick += 7;
        gCharacters->UpdateActors();
    }
    // The second stop must change nothing. The count has to be 1 whether the scene ended in the
    // loop or at the first stop.
    gCharacters->StopArrestScene();
    gCharacters->StopArrestScene();
    if (gCharacters->IsArrestSceneActive() || gEnds != 1) __builtin_trap();
    gCharacters->LevelDeInit();
    // The next input reuses the same file names, so the parsed files must not stay cached.
    ReleaseAllCachedIniFiles();
    if (chdir(gStartDir.c_str()) != 0) __builtin_trap();
    return 0;
}
