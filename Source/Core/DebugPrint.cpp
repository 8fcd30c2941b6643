#include "Source/Core/DebugPrint.h"

int DebugPrintf(const char*, ...) { return 0; }
