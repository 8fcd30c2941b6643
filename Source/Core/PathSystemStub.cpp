// Stub of the Path System (see PathSystem.h).
#include "Source/Core/PathSystem.h"

#include <cstring>

#include "Source/Core/SystemManager.h"

PathSystem::PathSystem() { memset(mPaths, 0, sizeof mPaths); }

// Gives an empty string, never null, when slot 1 holds no Path System or the index lies outside 0
// to 31, so a caller can join the result to a file name unchecked. With the slot empty,
// loadTextFile in Text.cpp builds plain "unicodeText.ENG" for English.
const char* GetPath(int index) {
    PathSystem* p = GetSubsystem<PathSystem>(SLOT_PATH);
    // The index is signed, so both ends are tested before the array is read; p comes first because
    // GetSubsystem gives null before the System Manager exists.
    return (p && index >= 0 && index < 32) ? p->mPaths[index] : "";
}

// 0 stands for no error: PlatformSystem::Init hands the result to SetInitError, where a 0 changes
// nothing.
int GetModuleFolderError() { return 0; }
bool FileExists(const char* name) { return FILE_exists(name); }
bool FileOpen(const char* name, uint32_t flags, int32_t priority, FILEHANDLE* out) {
    return FILE_open(name, flags, priority, out);
}
void CloseAllBigArchives() {}
