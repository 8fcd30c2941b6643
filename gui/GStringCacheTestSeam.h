// Test seam of the GUI data cache: what only the tests read.
#pragma once
#include <cstddef>

#include "gui/GStringCache.h"

// Bytes of the host's archive image given to GUI_SetArchive.
size_t GUI_GetArchiveSize();
