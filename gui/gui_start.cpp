// Toolkit start and shutdown: the host table, the heap carved from the
// platform heap, and the version check. Thin for now: the manager, widgets
// and tasks arrive with the rest of the toolkit.
#include "gui/gui.h"

#include <cstring>

#include "nixa/memory.h"

namespace {
bool gInitialised = false;
GUIHostCallbacks gHost{};
int32_t gPool = 0;
uint32_t gHeapSize = 0;
bool gHostHeap = false;
void* gHeapMemory = nullptr;
constexpr const char* kVersion = "1.32.20-R";
}  // namespace

int GUI_Init(const GUIHostCallbacks* callbacks, uint32_t heapSize, const GUIHeapParameters* params,
             const char* version) {
    if (!callbacks) return 2;
    if (!version || strcmp(version, kVersion) != 0) return 17;
    if (gInitialised) return 4;
    if (heapSize == 0 && !params) return 2;
    gHost = *callbacks;
    if (params && (params->flags & 1)) {
        if (params->heapSize == 0 && heapSize == 0) return 16;
        gPool = params->poolIndex;
        gHostHeap = true;
        gHeapSize = uint32_t(MEM_largestfree(gPool));
    } else {
        uint32_t size = heapSize ? heapSize : params->heapSize;
        uint32_t align = (params && (params->flags & 2)) ? params->alignment : 4;
        uint32_t large = (params && (params->flags & 4)) ? params->largeAlignment : 32;
        int index = MEM_findfreepool();
        if (index >= 64) return 4;
        gHeapMemory = MEM_alloc("GUI heap", int32_t(size), MEMF_LARGEALIGN);
        if (!gHeapMemory) return 1;
        gHeapSize = uint32_t(MEM_addpool(index, "GUI", gHeapMemory, int32_t(size), align, large, 0, false, false, true));
        if (gHeapSize == 0) {
            MEM_free(gHeapMemory);
            gHeapMemory = nullptr;
            return 1;
        }
        gPool = index;
        gHostHeap = false;
    }
    gInitialised = true;
    return 0;
}

int GUI_Shutdown() {
    if (!gInitialised) return 11;
    if (!gHostHeap) {
        // A heap that still holds blocks means something leaked; keep it.
        if (MEM_largestfree(gPool) != int32_t(gHeapSize)) return 12;
        MEM_removepool(gPool);
        MEM_free(gHeapMemory);
        gHeapMemory = nullptr;
    }
    gPool = 0;
    gHeapSize = 0;
    gInitialised = false;
    return 0;
}

bool GUI_IsInitialised() { return gInitialised; }

void* GUI_New(size_t size) {
    if (!gInitialised) return nullptr;
    return MEM_alloc("GUI", int32_t(size), uint32_t(gPool));
}

void GUI_Delete(void* p) {
    if (p) MEM_free(p);
}

int32_t GUI_GetHeapPool() { return gInitialised ? gPool : 0; }
uint32_t GUI_GetHeapSize() { return gHeapSize; }

void GUI_AddTask(void (*)(int32_t)) {}
