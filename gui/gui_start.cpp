// Toolkit start and shutdown: the host table, the heap carved from the
// platform heap (or lent by the host), the version check, and the parts
// started in order and stopped in reverse.
#include "gui/GToolkit.h"
#include "gui/GWidget.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GManager.h"
#include "gui/GPropertyStore.h"
#include "gui/GScript.h"
#include "gui/GStrProvider.h"
#include "gui/GStringCache.h"
#include "gui/GTimer.h"
#include "gui/GUI.h"
#include "gui/PoolStr.h"
#include "gui/widgets/GWidgetClasses.h"
#include "nixa/memory.h"

namespace {
// Starts and stops the toolkit and holds the state the rest of it asks for: the host's callbacks,
// the pool its objects come from, a text buffer and the clipboard. GUI_Init checks its arguments,
// sets up the heap and then starts the parts, which allocate from that heap; GUI_Shutdown stops
// the parts first and gives its own heap back only when nothing in it is still allocated. A failed
// start is undone through the same stop path. The later functions convert between seconds and
// ticks and between view and screen rectangles, create widgets, and pass calls on to the manager.
bool gInitialised = false;
GUIHostCallbacks gHost{};
int32_t gStartPool = 0;
// Bytes usable in the pool, not the size asked for: SetUpHeap stores what MEM_addpool reports, or
// the host's own figure. ReleaseHeap compares it with the largest free block.
uint32_t gHeapSize = 0;
bool gHostHeap = false;
// Owned, and set only when SetUpHeap took the memory itself; it stays null with a host pool, which
// must not be freed here.
void* gHeapMemory = nullptr;
GLockHandle gHostLock = nullptr;
char* gTextBuffer = nullptr;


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

// The clipboard: off unless the host turns it on; the holder is made on first use.
bool gClipboardOn = false;
GUIStr* gClipboard = nullptr;

void DeleteClipboard() {
    delete gClipboard;
    gClipboard = nullptr;
}

// The string pool, the manager and the toolkit's host lock start together.
int InitManager() {
    int rc = GUI_CreateManager();
    if (rc != GUI_OK) return rc;
    GUI_ResetFocusState();
    return InitHostLock();
}

int ShutdownStringPool() {
    // Entries left by widgets still alive go when their owners go; nothing
    // else holds the pool.
    return GUI_OK;
}

int ShutdownManager() {
    {
        GAutoLock lock(gHostLock);
        GUI_DestroyManager();
    }
    GUI_ResetFocusState();
    return GUI_OK;
}

// Stops every part; the first nonzero result ends the stop there.
int StopParts() {
    int rc;
    DeleteClipboard();
    if ((rc = GUI_ShutdownTimers()) != GUI_OK) return rc;
    if ((rc = GUI_ShutdownScript()) != GUI_OK) return rc;
    if ((rc = GUI_ShutdownCaches()) != GUI_OK) return rc;
    if ((rc = GUI_ShutdownInputState()) != GUI_OK) return rc;
    if ((rc = GUI_DestroyInputDeviceList()) != GUI_OK) return rc;
    if ((rc = ShutdownStringPool()) != GUI_OK) return rc;
    // Has to come before ShutdownHostLock, since destroying the manager takes the host lock.
    if ((rc = ShutdownManager()) != GUI_OK) return rc;
    if ((rc = ShutdownHostLock()) != GUI_OK) return rc;
    if ((rc = GUI_FreeTextBuffer()) != GUI_OK) return rc;
    if ((rc = GUI_ClearScriptRegistry()) != GUI_OK) return rc;
    return GUI_OK;
}

// Returns at the first failure and leaves the parts already started running; GUI_Init hands the
// code to FailInit to stop them. The text buffer comes from GUI_New, so SetUpHeap must have
// succeeded first.
int StartParts() {
    int rc;
    // Each start begins with the clipboard off, so a host that wants it calls GUI_EnableClipboard
    // after GUI_Init, not before.
    gClipboardOn = false;
    if ((rc = GUI_InitTextBuffer()) != GUI_OK) return rc;
    if ((rc = GUI_InitScript()) != GUI_OK) return rc;
    if ((rc = InitManager()) != GUI_OK) return rc;
    if ((rc = GUI_InitInputState()) != GUI_OK) return rc;
    if ((rc = GUI_CreateInputDeviceList()) != GUI_OK) return rc;
    if ((rc = GUI_InitCaches()) != GUI_OK) return rc;
    if ((rc = GUI_InitTimers()) != GUI_OK) return rc;
    return GUI_OK;
}

void ForgetHeap() {
    gGUIHeap = 0;
    gStartPool = 0;
    gHeapSize = 0;
    gHostHeap = false;
    gHeapMemory = nullptr;
}

// Gives up the toolkit heap; false (heap kept) while blocks are still allocated.
bool ReleaseHeap() {
    // A host pool belongs to the host, so it is dropped without looking for blocks still
    // allocated.
    if (gHostHeap) {
        ForgetHeap();
        return true;
    }
    if (!gHeapMemory) {
        ForgetHeap();
        return true;
    }
    MEM_checkall();
    // An empty pool is one free block of the full size recorded at the start. With 1000 bytes
    // recorded and one block still out, the largest free piece is below 1000 and the heap is kept.
    if (MEM_largestfree(gStartPool) < int32_t(gHeapSize)) return false;
    GUI_HeapShutdownHook();
    // The pool is taken away from the allocator before its memory is freed, so no pool is left
    // over freed memory.
    MEM_removepool(gStartPool);
    MEM_free(gHeapMemory);
    ForgetHeap();
    return true;
}

// Undoes a start that failed part-way.
int FailInit(int rc) {
    // Also runs for parts that were never started, so every stop function has to cope with that.
    StopParts();
    if (!ReleaseHeap()) {
        // Cannot happen when every part freed what it took; keep the pool
        // rather than free memory still in use.
        ForgetHeap();
    }
    gInitialised = false;
    return rc;
}

// Chooses between two sources: a pool the host already has, described wholly by params, or a new
// pool carved from a block taken here. The state variables are set only on success, so after a
// failure ReleaseHeap finds no memory to free.
int SetUpHeap(uint32_t heapSize, const GUIHeapParameters& params) {
    if (params.flags & GUIHEAP_HOSTPOOL) {
        if (params.heapSize == 0) return GUI_ERR_NOHEAPSIZE;
        // The index becomes part of every allocation's flags word: anything
        // outside the pool bits would turn into allocation flags.
        if (params.poolIndex < 0 || uint32_t(params.poolIndex) > MEMF_POOLMASK) return GUI_ERR_INVALID;
        gStartPool = params.poolIndex;
        gHeapSize = params.heapSize;
        gHostHeap = true;
        gGUIHeap = uint32_t(gStartPool);
        return GUI_OK;
    }
    if (heapSize == 0) return GUI_ERR_NOMEMORY;
    if (heapSize > uint32_t(INT32_MAX)) return GUI_ERR_NOMEMORY;
    const int index = MEM_findfreepool();
    if (index < 2 || index > int(MEMF_POOLMASK)) return GUI_ERR_INVALID;
    // 16, not 4: toolkit objects hold 8-byte pointers and SSE-aligned members on x86-64.
    const uint32_t align = (params.flags & GUIHEAP_ALIGN) ? params.alignment : 16;
    const uint32_t large = (params.flags & GUIHEAP_LARGEALIGN) ? params.largeAlignment : 32;
    void* memory = MEM_alloc("GUI", int32_t(heapSize), MEMF_LARGEALIGN);
    if (!memory) return GUI_ERR_NOMEMORY;
    const int32_t freeBytes = MEM_addpool(index, "GUI", memory, int32_t(heapSize), align, large, 0, false, false, true);
    if (freeBytes <= 0) {
        MEM_free(memory);
        return GUI_ERR_NOMEMORY;
    }
    gHeapMemory = memory;
    gStartPool = index;
    gHeapSize = uint32_t(freeBytes);
    gHostHeap = false;
    gGUIHeap = uint32_t(gStartPool);
    return GUI_OK;
}
}  // namespace

int GUI_Init(const GUIHostCallbacks* callbacks, uint32_t heapSize, const GUIHeapParameters* params,
             const char* version) {
    if (!callbacks) return GUI_ERR_NULLARG;
    if (!version || strcmp(version, GUI_VERSION) != 0) return GUI_ERR_VERSION;
    // The checks up to here return directly, because FailInit would stop a toolkit that is already
    // running.
    if (gInitialised) return GUI_ERR_INVALID;
    // The toolkit's own classes, registered once whatever the program; says
    // which of them a program has shadowed.
    GUI_RegisterToolkitClasses();
    GPropertyStore::ForgetMissingKeys();
    // Copied, so the caller's table need not outlive the call; the copy must be in place before
    // StartParts makes the host lock.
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
    // On either early return below, gInitialised stays true: GUI_Init keeps refusing, and another
    // GUI_Shutdown goes through the sequence again.
    const int rc = StopParts();
    if (rc != GUI_OK) return rc;
    if (!ReleaseHeap()) return GUI_ERR_HEAPINUSE;
    // The host table stays: locks made while running may be deleted later.
    gInitialised = false;
    return GUI_OK;
}

bool GUI_IsInitialised() { return gInitialised; }

int32_t GUI_GetHeapPool() { return gInitialised ? gStartPool : 0; }
uint32_t GUI_GetHeapSize() { return gHeapSize; }

// Measures the largest single free block, not the total. In a heap of 1000 bytes with free pieces
// of 300 and 200 the result is 0.3, so fragmentation lowers it as well as use.
float GUI_GetFreeMemoryRatio() {
    if (!gInitialised || gHeapSize == 0) return 0.0f;
    return float(MEM_largestfree(gStartPool)) / float(gHeapSize);
}

int GUI_InitTextBuffer() {
    gTextBuffer = static_cast<char*>(GUI_New(GUI_TEXTBUFFER_SIZE));
    return gTextBuffer ? GUI_OK : GUI_ERR_INVALID;
}

int GUI_FreeTextBuffer() {
    GUI_Delete(gTextBuffer);
    gTextBuffer = nullptr;
    return GUI_OK;
}

char* GUI_GetTextBuffer() { return gTextBuffer; }
GLockHandle GUI_GetHostLock() { return gHostLock; }

bool GUI_HostHasLocks() { return gHost.createLock != nullptr; }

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

void GUI_AddTask(void (*task)(int32_t elapsedTicks)) {
    if (GManager* manager = GUI_GetManager()) manager->AddTask(task);
}

void GUI_RemoveTask(void (*task)(int32_t elapsedTicks)) {
    if (GManager* manager = GUI_GetManager()) manager->RemoveTask(task);
}

// ---------------------------------------------------------------- seconds and ticks

namespace {

// Nearest integer, halves to the even neighbour. A float outside the int
// range (or not a number) has no int: it is clamped to the range (NaN to 0)
// instead of converted.
int32_t NearestClamped(float v) {
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    const float r = std::nearbyint(v);
    // INT32_MAX has no exact float, so the test is against 2147483648, the first value that does
    // not fit. In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    if (r >= 2147483648.0f) return INT32_MAX;
    if (r <= -2147483648.0f) return INT32_MIN;
    return int32_t(r);
}

int32_t ClampToInt(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

}  // namespace

int32_t GUI_RoundToInt(float value) { return NearestClamped(value); }

int32_t GUI_SecondsToTicks(float seconds) { return NearestClamped(seconds * float(GUI_GetTickRate())); }

float GUI_TicksToSeconds(int32_t ticks) {
    const uint32_t rate = GUI_GetTickRate();
    return rate == 0 ? 0.0f : float(ticks) / float(rate);
}

// ---------------------------------------------------------------- view space

namespace {

GRect gScreenRect(0, 0, 640, 480);
float gScaleX = 1.0f, gScaleY = 1.0f;
float gInvScaleX = 1.0f, gInvScaleY = 1.0f;
float gOffX = 0.0f, gOffY = 0.0f;

// Single precision throughout; halves go to the even neighbour.
int Nearest(float v) { return NearestClamped(v); }

// A rectangle's far edge, formed without int overflow.
float FarEdge(int origin, int size) { return float(int64_t(origin) + size); }

GRect FromEdges(int left, int top, int right, int bottom) {
    return GRect(left, top, ClampToInt(int64_t(right) - left), ClampToInt(int64_t(bottom) - top));
}

}  // namespace

void GUI_SetViewSpace(const GRect& view, const GRect& screen) {
    // A zero side is ignored and the earlier mapping kept, since it would lead to a division by 0
    // here or in the inverse scales.
    if (view.width == 0 || view.height == 0 || screen.width == 0 || screen.height == 0) return;
    GUI_ViewSpaceRect() = view;
    gScreenRect = screen;
    gScaleX = float(screen.width) / float(view.width);
    gScaleY = float(screen.height) / float(view.height);
    gOffX = float(int64_t(screen.x) - view.x);
    gOffY = float(int64_t(screen.y) - view.y);
    gInvScaleX = 1.0f / gScaleX;
    gInvScaleY = 1.0f / gScaleY;
}

const GRect& GUI_GetScreenRect() { return gScreenRect; }

// Maps the edges and takes the size from their difference, so rectangles that touch in the view
// still touch on screen. At scale 1.5 and offset 0, x 1 width 1 becomes edges 2 and 3, and x 2
// width 1 becomes 3 and 4; scaling the width alone would round 1.5 up to 2 and make them overlap.
GRect GUI_ViewToScreenRect(const GRect& rect) {
    const int left = Nearest(float(rect.x) * gScaleX + gOffX);
    const int top = Nearest(float(rect.y) * gScaleY + gOffY);
    const int right = Nearest(FarEdge(rect.x, rect.width) * gScaleX + gOffX);
    const int bottom = Nearest(FarEdge(rect.y, rect.height) * gScaleY + gOffY);
    return FromEdges(left, top, right, bottom);
}

GPoint GUI_ViewToScreenPoint(const GPoint& point) {
    return GPoint(Nearest(float(point.x) * gScaleX + gOffX), Nearest(float(point.y) * gScaleY + gOffY));
}

GRect GUI_ScreenToViewRect(const GRect& rect) {
    const int left = Nearest(float(rect.x) * gInvScaleX - gOffX);
    const int top = Nearest(float(rect.y) * gInvScaleY - gOffY);
    const int right = Nearest(FarEdge(rect.x, rect.width) * gInvScaleX - gOffX);
    const int bottom = Nearest(FarEdge(rect.y, rect.height) * gInvScaleY - gOffY);
    return FromEdges(left, top, right, bottom);
}

GPoint GUI_ScreenToViewPoint(const GPoint& point) {
    return GPoint(Nearest(float(point.x) * gInvScaleX - gOffX), Nearest(float(point.y) * gInvScaleY - gOffY));
}

// The value is in thousandths of the view width: 250 in a view 640 wide gives 160. The product is
// formed in 64 bits, and the division drops the fraction, so 1 gives 0 there.
int GUI_ScaleByViewWidth(int value) { return ClampToInt(int64_t(value) * GUI_ViewSpaceRect().width / 1000); }

// ---------------------------------------------------------------- widget creation

GUI* GUI_CreateFromFile(const char* fileName, const char* sectionName, void* parentArgument) {
    if (!fileName || !sectionName) return nullptr;
    GPropertyStore store{GUIStr(fileName)};
    store.SelectSection(sectionName);
    GUIStr instance, className;
    if (!GUI_SplitName(sectionName, instance, className)) return nullptr;
    GUI* widget = GUI_CreateLayoutClass(className.GetNarrow(), parentArgument, fileName, sectionName);
    if (!widget) return nullptr;
    widget->mName = instance;
    // The store lives only for this call, so a widget must not keep the pointer. Begin is left to
    // the caller.
    widget->ReadProperties(&store);
    return widget;
}

// Takes one of two routes. With file, instance and class all given, the widget is read from its
// section; if one of them is empty, it is made from the class alone and only named. Either way it
// is begun before it is returned.
GUI* GUI_CreateWidget(const GUIStr& fileName, const GUIStr& instanceName, const GUIStr& className,
                      void* parentArgument) {
    if (!GUI_GetDisplayDriver()) return nullptr;
    const char* file = fileName.GetNarrow();
    const char* instance = instanceName.GetNarrow();
    const char* cls = className.GetNarrow();
    if (!fileName.IsEmpty() && !instanceName.IsEmpty() && !className.IsEmpty()) {
        if (!file || !instance || !cls) return nullptr;  // wide names name no section
        GUIStr section;
        section.FormatA("%s.%s", instance, cls);
        GUI* widget = GUI_CreateFromFile(file, section.GetNarrow(), parentArgument);
        if (!widget) return nullptr;
        // Children come before Begin, because a widget may look them up by name as it begins, as
        // GButton does.
        if (widget->mChildFile && !widget->mChildFile->IsEmpty()) widget->LoadChildren(1);
        widget->Begin();
        return widget;
    }
    GUI* widget = GUI_CreateClass(cls, parentArgument);
    if (!widget) return nullptr;
    widget->mName = instanceName;
    widget->Begin();
    return widget;
}

// ---------------------------------------------------------------- the manager's C interface

int GUI_Update(GUI* root) {
    GManager* manager = GUI_GetManager();
    if (!gInitialised || !manager) return GUI_ERR_NOTINIT;
    manager->Dispatch();
    const int rc = GUI_PollInputDevices(root);
    if (rc != GUI_OK) return rc;
    return GUI_Render(root);
}

int GUI_DispatchMessages() {
    GManager* manager = GUI_GetManager();
    if (!gInitialised || !manager) return GUI_ERR_NOTINIT;
    manager->Dispatch();
    return GUI_OK;
}

void GUI_FlushInputMessages() {
    if (GManager* manager = GUI_GetManager()) manager->FlushMessageRange(GEVENT_SYSBUTTONDOWN, GEVENT_MOUSEUP);
}

uint32_t GUI_GetWidgetCount() {
    GManager* manager = GUI_GetManager();
    return manager ? manager->GetWidgetCount() : 0;
}

int GUI_IsWidget(uint32_t id) {
    GManager* manager = GUI_GetManager();
    if (!gInitialised || !manager) return 0;
    GAutoLock lock(gHostLock);
    return manager->FindWidget(id) ? 1 : 0;
}

void GUI_SetIdlePeriod(int32_t ticks) {
    if (GManager* manager = GUI_GetManager()) manager->mIdlePeriod = ticks;
}

int32_t GUI_GetIdlePeriod() {
    GManager* manager = GUI_GetManager();
    return manager ? manager->mIdlePeriod : 0;
}

// ---------------------------------------------------------------- clipboard

void GUI_EnableClipboard(int on) { gClipboardOn = on != 0; }

int GUI_SetClipboardText(const GUIStr& text) {
    if (!gClipboardOn) return 0;
    if (!gClipboard) gClipboard = new (0, "GUIStr") GUIStr();
    if (!gClipboard) return 0;
    *gClipboard = text;
    return 1;
}

int GUI_GetClipboardText(GUIStr& out) {
    if (!gClipboardOn || !gClipboard) return 0;
    out = *gClipboard;
    return 1;
}

int GUI_ClearClipboard() {
    // While the clipboard is off its text is kept, not cleared: turned off and on again, it still
    // returns the old text.
    if (!gClipboardOn || !gClipboard) return 0;
    DeleteClipboard();
    return 1;
}
