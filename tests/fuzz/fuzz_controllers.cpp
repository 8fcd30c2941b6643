// Arbitrary bytes as the two controller files: the input is split at the
// first "@@" into "definitions.ini" and "defaults.ini". Loading, looking up
// maps and applying every map entry must stay inside the lists, whatever the
// files say.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Source/Core/Game/Controllers.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/system.h"
#include "tests/Source/TestHeap.h"
#include "tests/fuzz/FuzzIniFile.h"

namespace {


// Ends in a slash, unlike gRoot, so file names are appended to it directly.
std::string gFolder;
std::string gRoot;

// Runs at exit. The files go first and the inner folder before the outer one, because rmdir only
// removes an empty directory.
void removeFolder() {
    unlink((gFolder + "definitions.ini").c_str());
    unlink((gFolder + "defaults.ini").c_str());
    rmdir(gFolder.c_str());
    rmdir(gRoot.c_str());
}

bool setUp() {
    if (!fuzzini::StartQuiet()) return false;
    char tmpl[] = "/tmp/qrz_fuzz_controllers_XXXXXX";
    // mkdtemp replaces the X's in tmpl with a unique suffix, so fuzzers running side by side do
    // not share files.
    if (!mkdtemp(tmpl)) return false;
    gRoot = tmpl;
    gFolder = gRoot + "/Controllers/";
    mkdir(gFolder.c_str(), 0700);
    atexit(removeFolder);
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    PathSystem* paths = new ("Path System", CLASS_LEVEL) PathSystem();
    snprintf(paths->mPaths[15], kPathLength, "%s", gFolder.c_str());
    gSystemManager->SetSlot(SLOT_PATH, paths);
    return true;
}

// Opening with "wb" empties the file first, so nothing of a longer earlier input remains. With
// size 0 the file still exists, but is empty.
void writeFile(const char* name, const uint8_t* data, size_t size) {
    FILE* f = fopen((gFolder + name).c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready) __builtin_trap();

    size_t split = size;
    // Writing the bound as i + 1 < size avoids the wrap that size - 1 would give on empty input.
    for (size_t i = 0; i + 1 < size; ++i)
        if (data[i] == '@' && data[i + 1] == '@') {
            split = i;
            break;
        }
    writeFile("definitions.ini", data, split);
    // Skips the two marker bytes: "ab@@cd" has split 2 and rest 4, leaving "cd". With no marker
    // split equals size, so the first file gets everything and the second is empty.
    const size_t rest = split + 2 <= size ? split + 2 : size;
    writeFile("defaults.ini", data + rest, size - rest);

    using namespace Controllers;
    Definitions* defs = Definitions::Instance();
    DefaultMapList* maps = DefaultMapList::Instance();
    if (!defs || !maps) __builtin_trap();
    for (int i = 0; i < defs->GetCount(); ++i) {
        JoyStick* js = defs->Get(i);
        // Only some match is required, since two sticks in the input may share a name.
        if (!js || defs->FindByName(js->GetName()) == nullptr) __builtin_trap();
    }
    for (int i = 0; i < maps->GetCount(); ++i) {
        DefaultMap* map = maps->Get(i);
        // The count is checked before the loop below uses it to index mEntries.
        if (!map || map->mEntryCount < 0 || map->mEntryCount > kMapEntries) __builtin_trap();
        uint32_t word = 0;
        // The word is carried from entry to entry, so each one is applied on top of the earlier
        // results.
        for (int e = 0; e < map->mEntryCount; ++e) word = ApplyMapEntry(word, map->mEntries[e], map->mController, 1);
        maps->FindByName(map->mName);
    }
    // Each input reuses the same two paths, so the lists and cached ini files are dropped before
    // the next one is written.
    FreeControllerLists();
    ReleaseAllCachedIniFiles();
    return 0;
}
