// Toolkit start and shutdown: the host table, the heap carved from the
// platform heap (or lent by the host), the version check, and the parts
// started in order and stopped in reverse.
#include "gui/gui.h"

#include <cstring>

#include "gui/GStrProvider.h"
#include "nixa/memory.h"

namespace {
bool gInitialised = false;
GUIHostCallbacks gHost{};
int32_t gPool = 0;
uint32_t gHeapSize = 0;
bool gHostHeap = false;
void* gHeapMemory = nullptr;
GLockHandle gHostLock = nullptr;
char* gTextBuffer = nullptr;

int InitTextBuffer() {
    gTextBuffer = static_cast<char*>(GUI_New(GUI_TEXTBUFFER_SIZE));
    return gTextBuffer ? GUI_OK : GUI_ERR_INVALID;
}

int ShutdownTextBuffer() {
    GUI_Delete(gTextBuffer);
    gTextBuffer = nullptr;
    return GUI_OK;
}

int InitHostLock() {
    if (!gHost.createLock) return GUI_OK;  // a host without locks: nothing is locked
    gHostLock = gHost.createLock();
    return gHostLock ? GUI_OK : GUI_ERR_NOMEMORY;
}

int ShutdownHostLock() {
    GUI_DeleteHostLock(gHostLock);
    gHostLock = nullptr;
    return GUI_OK;
}

int InitCaches() {
    GUI_SetStringProvider(nullptr);
    return GUI_OK;
}

int ShutdownCaches() {
    GUI_SetStringProvider(nullptr);
    return GUI_OK;
}

// Stops every part; the first nonzero result ends the stop there.
int StopParts() {
    int rc;
    if ((rc = ShutdownCaches()) != GUI_OK) return rc;
    if ((rc = ShutdownHostLock()) != GUI_OK) return rc;
    if ((rc = ShutdownTextBuffer()) != GUI_OK) return rc;
    return GUI_OK;
}

int StartParts() {
    int rc;
    if ((rc = InitTextBuffer()) != GUI_OK) return rc;
    if ((rc = InitHostLock()) != GUI_OK) return rc;
    if ((rc = InitCaches()) != GUI_OK) return rc;
    return GUI_OK;
}

void ForgetHeap() {
    gGUIHeap = 0;
    gPool = 0;
    gHeapSize = 0;
    gHostHeap = false;
    gHeapMemory = nullptr;
}

// Gives up the toolkit heap; false (heap kept) while blocks are still allocated.
bool ReleaseHeap() {
    if (gHostHeap) {
        ForgetHeap();
        return true;
    }
    if (!gHeapMemory) {
        ForgetHeap();
        return true;
    }
    MEM_checkall();
    if (MEM_largestfree(gPool) < int32_t(gHeapSize)) return false;
    GUI_HeapShutdownHook();
    MEM_removepool(gPool);
    MEM_free(gHeapMemory);
    ForgetHeap();
    return true;
}

// Undoes a start that failed part-way.
int FailInit(int rc) {
    StopParts();
    if (!ReleaseHeap()) {
        // Cannot happen when every part freed what it took; keep the pool
        // rather than free memory still in use.
        ForgetHeap();
    }
    gInitialised = false;
    return rc;
}

int SetUpHeap(uint32_t heapSize, const GUIHeapParameters& params) {
    if (params.flags & GUIHEAP_HOSTPOOL) {
        if (params.heapSize == 0) return GUI_ERR_NOHEAPSIZE;
        // The index becomes part of every allocation's flags word: anything
        // outside the pool bits would turn into allocation flags.
        if (params.poolIndex < 0 || uint32_t(params.poolIndex) > MEMF_POOLMASK) return GUI_ERR_INVALID;
        gPool = params.poolIndex;
        gHeapSize = params.heapSize;
        gHostHeap = true;
        gGUIHeap = uint32_t(gPool);
        return GUI_OK;
    }
    if (heapSize == 0) return GUI_ERR_NOMEMORY;
    if (heapSize > uint32_t(INT32_MAX)) return GUI_ERR_NOMEMORY;
    const int index = MEM_findfreepool();
    if (index < 2 || index > int(MEMF_POOLMASK)) return GUI_ERR_INVALID;
    const uint32_t align = (params.flags & GUIHEAP_ALIGN) ? params.alignment : 4;
    const uint32_t large = (params.flags & GUIHEAP_LARGEALIGN) ? params.largeAlignment : 32;
    void* memory = MEM_alloc("GUI", int32_t(heapSize), MEMF_LARGEALIGN);
    if (!memory) return GUI_ERR_NOMEMORY;
    const int32_t freeBytes = MEM_addpool(index, "GUI", memory, int32_t(heapSize), align, large, 0, false, false, true);
    if (freeBytes <= 0) {
        MEM_free(memory);
        return GUI_ERR_NOMEMORY;
    }
    gHeapMemory = memory;
    gPool = index;
    gHeapSize = uint32_t(freeBytes);
    gHostHeap = false;
    gGUIHeap = uint32_t(gPool);
    return GUI_OK;
}
}  // namespace

int GUI_Init(const GUIHostCallbacks* callbacks, uint32_t heapSize, const GUIHeapParameters* params,
             const char* version) {
    if (!callbacks) return GUI_ERR_NULLARG;
    if (!version || strcmp(version, GUI_VERSION) != 0) return GUI_ERR_VERSION;
    if (gInitialised) return GUI_ERR_INVALID;
    gHost = *callbacks;
    gInitialised = true;
    if (heapSize == 0 && !params) return FailInit(GUI_ERR_NULLARG);
    const GUIHeapParameters heapParams = params ? *params : GUIHeapParameters{};
    int rc = SetUpHeap(heapSize, heapParams);
    if (rc != GUI_OK) return FailInit(rc);
    rc = StartParts();
    if (rc != GUI_OK) return FailInit(rc);
    return GUI_OK;
}

int GUI_Shutdown() {
    if (!gInitialised) return GUI_ERR_NOTINIT;
    const int rc = StopParts();
    if (rc != GUI_OK) return rc;
    if (!ReleaseHeap()) return GUI_ERR_HEAPINUSE;
    // The host table stays: locks made while running may be deleted later.
    gInitialised = false;
    return GUI_OK;
}

bool GUI_IsInitialised() { return gInitialised; }

int32_t GUI_GetHeapPool() { return gInitialised ? gPool : 0; }
uint32_t GUI_GetHeapSize() { return gHeapSize; }

float GUI_GetFreeMemoryRatio() {
    if (!gInitialised || gHeapSize == 0) return 0.0f;
    return float(MEM_largestfree(gPool)) / float(gHeapSize);
}

char* GUI_GetTextBuffer() { return gTextBuffer; }
GLockHandle GUI_GetHostLock() { return gHostLock; }

GLockHandle GUI_CreateHostLock() { return gHost.createLock ? gHost.createLock() : nullptr; }

void GUI_EnterHostLock(GLockHandle lock) {
    if (lock && gHost.enterLock) gHost.enterLock(lock);
}

void GUI_LeaveHostLock(GLockHandle lock) {
    if (lock && gHost.leaveLock) gHost.leaveLock(lock);
}

void GUI_DeleteHostLock(GLockHandle lock) {
    if (lock && gHost.deleteLock) gHost.deleteLock(lock);
}

// Tasks arrive with the manager; until then there is nothing to run them.
void GUI_AddTask(void (*)(int32_t)) {}
void GUI_RemoveTask(void (*)(int32_t)) {}
