// Toolkit base: the allocation entry points over the toolkit heap, the root
// class of every toolkit object and the scoped host lock.
#pragma once
#include <cstddef>
#include <cstdint>

// Pool flags word of the toolkit heap (its pool index), set by GUI_Init.
// Zero selects the platform's current default pool.
extern uint32_t gGUIHeap;

// Flag for short-lived scratch blocks: placed at the high end of the pool.
constexpr uint32_t GUI_MEM_SCRATCH = 0x100;

// Every toolkit block comes from here; null when the pool is exhausted.
// Tags are accepted for the caller's benefit and never recorded.
void* GUI_New(size_t size);
void* GUI_NewArray(size_t size);
void* GUI_NewFlags(size_t size, uint32_t flags);
void* GUI_NewTagged(size_t size, uint32_t flags, const char* tag);
void GUI_Delete(void* block);  // null accepted
void GUI_DeleteArray(void* block);
void GUI_DeleteFlags(void* block, uint32_t flags);
void GUI_DeleteTagged(void* block, uint32_t flags, const char* tag);
// Called by GUI_Shutdown just before the toolkit heap is given up.
void GUI_HeapShutdownHook();

// Root of every toolkit object. Heap instances live on the toolkit heap:
// `new T(...)` uses GUI_New, `new (flags, "Tag") T(...)` uses GUI_NewTagged.
// The allocators never throw; a failed allocation makes the new-expression
// yield null without running the constructor.
class GObject {
public:
    GObject() = default;
    GObject(const GObject&) = default;
    GObject& operator=(const GObject&) = default;
    virtual ~GObject() = default;

    static void* operator new(size_t size) noexcept { return GUI_New(size); }
    static void* operator new(size_t size, uint32_t flags, const char* tag) noexcept {
        return GUI_NewTagged(size, flags, tag);
    }
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void* operator new[](size_t size) noexcept { return GUI_NewArray(size); }
    static void operator delete(void* block) noexcept { GUI_Delete(block); }
    static void operator delete(void* block, uint32_t flags, const char* tag) noexcept {
        GUI_DeleteTagged(block, flags, tag);
    }
    static void operator delete(void*, void*) noexcept {}
    static void operator delete[](void* block) noexcept { GUI_DeleteArray(block); }
};

// Handle of a lock made through the host's callback table; null = no lock.
using GLockHandle = void*;

// The host's lock callbacks (entries 1-4 of its table). Before GUI_Init, or
// when the host gave no callback, creation yields null and the others do
// nothing. Host locks are recursive: the toolkit nests them.
GLockHandle GUI_CreateHostLock();
void GUI_EnterHostLock(GLockHandle lock);
void GUI_LeaveHostLock(GLockHandle lock);
void GUI_DeleteHostLock(GLockHandle lock);

// Holds a host lock for its lifetime; a null handle locks nothing.
class GAutoLock : public GObject {
public:
    explicit GAutoLock(GLockHandle lock) : mLock(lock) { GUI_EnterHostLock(mLock); }
    ~GAutoLock() override { GUI_LeaveHostLock(mLock); }
    GAutoLock(const GAutoLock&) = delete;
    GAutoLock& operator=(const GAutoLock&) = delete;

private:
    GLockHandle mLock;
};
