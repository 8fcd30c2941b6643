// Data paths and file helpers. Stub: the paths stay empty and the save folder
// is not created until the file layer and the Path System are built.
#pragma once
#include <cstdint>
#include "Source/Core/Subsystem.h"
#include "nixa/file.h"

class PathSystem : public EmptySubsystem {
public:
    PathSystem();
    char mPaths[32][260];
};

const char* GetPath(int index);
int GetModuleFolderError();
bool FileExists(const char* name);
bool FileOpen(const char* name, uint32_t flags, int32_t priority, FILEHANDLE* out);
void CloseAllBigArchives();
