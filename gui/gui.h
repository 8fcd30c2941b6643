// Widget toolkit: start and shutdown, its own heap, tasks.
// (Start-up only for now: the widgets, the INI parser and the strings come
// with the toolkit itself.)
#pragma once
#include <cstddef>
#include <cstdint>

// Host callbacks: 0 unused, 1 create lock, 2 enter, 3 leave, 4 delete.
struct GUIHostCallbacks {
    void (*unused)();
    void* (*createLock)();
    void (*enterLock)(void* lock);
    void (*leaveLock)(void* lock);
    void (*deleteLock)(void* lock);
};

struct GUIHeapParameters {
    uint32_t flags;       // bit 0 host pool, bit 1 alignment given, bit 2 large alignment given
    int32_t poolIndex;
    uint32_t heapSize;
    uint32_t alignment;
    uint32_t largeAlignment;
};

int GUI_Init(const GUIHostCallbacks* callbacks, uint32_t heapSize, const GUIHeapParameters* params,
             const char* version);
int GUI_Shutdown();
bool GUI_IsInitialised();
void* GUI_New(size_t size);
void GUI_Delete(void* p);
// Pool index of the toolkit heap (0 when it has none of its own).
int32_t GUI_GetHeapPool();
uint32_t GUI_GetHeapSize();
void GUI_AddTask(void (*task)(int32_t elapsedTicks));
