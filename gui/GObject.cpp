// Toolkit allocation entry points: everything the toolkit owns lives in its
// own pool so that shutdown can tell whether anything was left behind.
#include "gui/GObject.h"

#include <cstdint>

#include "nixa/memory.h"

uint32_t gGUIHeap = 0;

void* GUI_NewFlags(size_t size, uint32_t flags) {
    if (size > size_t(INT32_MAX)) return nullptr;
    // The toolkit never records tags with the platform allocator.
    return MEM_alloc(nullptr, int32_t(size), flags | gGUIHeap);
}

void* GUI_New(size_t size) { return GUI_NewFlags(size, 0); }
void* GUI_NewArray(size_t size) { return GUI_NewFlags(size, 0); }
void* GUI_NewTagged(size_t size, uint32_t flags, const char*) { return GUI_NewFlags(size, flags); }

void GUI_Delete(void* block) {
    if (block) MEM_free(block);
}
void GUI_DeleteArray(void* block) { GUI_Delete(block); }
void GUI_DeleteFlags(void* block, uint32_t) { GUI_Delete(block); }
void GUI_DeleteTagged(void* block, uint32_t, const char*) { GUI_Delete(block); }

void GUI_HeapShutdownHook() {}
