// Widget toolkit: start and shutdown, the host's lock callbacks, the toolkit
// heap and the result codes shared by the whole toolkit.
#pragma once
#include <cstddef>
#include <cstdint>
#include "gui/GObject.h"
#include "gui/GTypes.h"
#include "gui/GUIStr.h"

// Result codes of the toolkit's operations; 0 is success everywhere.
enum GUIResult : int {
    GUI_OK = 0,
    GUI_ERR_NOMEMORY = 1,      // out of memory; heap or manager not made
    GUI_ERR_NULLARG = 2,       // null argument
    GUI_ERR_RANGE = 3,         // index out of range
    GUI_ERR_INVALID = 4,       // already initialised, no free pool, invalid request
    GUI_ERR_NOTFOUND = 6,      // item not found
    GUI_ERR_MODAL = 7,         // modal run refused or ended by a failed pass
    GUI_ERR_NOCHILDFILE = 8,   // no children file
    GUI_ERR_NORESOURCE = 9,    // named resource not found by the display driver
    GUI_ERR_NOTINIT = 11,      // toolkit not initialised
    GUI_ERR_HEAPINUSE = 12,    // shutdown refused: the heap still holds blocks
    GUI_ERR_NODRIVER = 13,     // no display driver
    GUI_ERR_NOHEAPSIZE = 16,   // host heap requested without a size
    GUI_ERR_VERSION = 17,      // version text missing or wrong
};

// The version text the host must pass to GUI_Init.
constexpr const char* GUI_VERSION = "1.32.20-R";

// Host callbacks: 0 unused, 1 create lock, 2 enter, 3 leave, 4 delete.
// Locks must be recursive: the toolkit nests them.
struct GUIHostCallbacks {
    void (*unused)();
    void* (*createLock)();
    void (*enterLock)(void* lock);
    void (*leaveLock)(void* lock);
    void (*deleteLock)(void* lock);
};

enum : uint32_t {
    GUIHEAP_HOSTPOOL = 1,     // use the host's pool given in poolIndex, of heapSize bytes
    GUIHEAP_ALIGN = 2,        // alignment given
    GUIHEAP_LARGEALIGN = 4,   // large alignment given
};

struct GUIHeapParameters {
    uint32_t flags;
    int32_t poolIndex;
    uint32_t heapSize;
    uint32_t alignment;        // default 4
    uint32_t largeAlignment;   // default 32
};

// Size of the edit fields' shared text work buffer, taken at start-up.
constexpr size_t GUI_TEXTBUFFER_SIZE = 35840;

// Starts the toolkit. heapSize carves a pool of that size from the platform
// heap; parameters may name a pool of the host's instead.
int GUI_Init(const GUIHostCallbacks* callbacks, uint32_t heapSize, const GUIHeapParameters* params,
             const char* version);
// Stops it; 11 when not running, 12 (heap kept) when blocks are still allocated.
int GUI_Shutdown();
bool GUI_IsInitialised();

// Pool index of the toolkit heap (0 when not running).
int32_t GUI_GetHeapPool();
// Free bytes of the heap at set-up.
uint32_t GUI_GetHeapSize();
// Largest free block / heap size; 0 before set-up.
float GUI_GetFreeMemoryRatio();
// The shared text buffer word wrap assembles its lines in, GUI_TEXTBUFFER_SIZE
// bytes (null when the toolkit is not running). Made first by GUI_Init (4
// when memory is short) and freed by GUI_Shutdown.
char* GUI_GetTextBuffer();
int GUI_InitTextBuffer();
int GUI_FreeTextBuffer();
// The toolkit's own host lock (null when none).
GLockHandle GUI_GetHostLock();
// Whether the host's table can make locks at all.
bool GUI_HostHasLocks();

// Per-frame task functions, called in each idle step of the dispatch pass
// with the ticks since their own previous call. Added once.
void GUI_AddTask(void (*task)(int32_t elapsedTicks));
void GUI_RemoveTask(void (*task)(int32_t elapsedTicks));

// Nearest int, halves to the even neighbour; beyond the int range clamped,
// NaN 0. The toolkit's one rounding of float positions and sizes.
int32_t GUI_RoundToInt(float value);

// ---- seconds and platform ticks ----
int32_t GUI_SecondsToTicks(float seconds);  // rounded to nearest
float GUI_TicksToSeconds(int32_t ticks);    // 0 while the timer is not running

// ---- view space ----
// Ignored when either rectangle has no width or height.
void GUI_SetViewSpace(const GRect& view, const GRect& screen);
const GRect& GUI_GetScreenRect();
GRect GUI_ViewToScreenRect(const GRect& rect);
GPoint GUI_ViewToScreenPoint(const GPoint& point);
GRect GUI_ScreenToViewRect(const GRect& rect);
GPoint GUI_ScreenToViewPoint(const GPoint& point);
// Thousandths of the view width.
int GUI_ScaleByViewWidth(int value);

// ---- widget creation ----
class GUI;
// The widget of section "instance.class" of the file with its children,
// begun; or, without a file name, the class made through the registry and
// begun. Null without a display driver or for an unregistered class.
GUI* GUI_CreateWidget(const GUIStr& fileName, const GUIStr& instanceName, const GUIStr& className,
                      void* parentArgument);
// The widget of one section with its properties read; children neither
// loaded nor begun.
GUI* GUI_CreateFromFile(const char* fileName, const char* sectionName, void* parentArgument);

// ---- the manager's C interface (11, or nothing, before GUI_Init) ----
// One pass of the modal loop without the exit test.
int GUI_Update(GUI* root);
int GUI_DispatchMessages();
// Drops queued pad, character, key and mouse messages of every widget.
void GUI_FlushInputMessages();
uint32_t GUI_GetWidgetCount();
int GUI_IsWidget(uint32_t id);
void GUI_SetIdlePeriod(int32_t ticks);
int32_t GUI_GetIdlePeriod();

// ---- clipboard (off at start) ----
void GUI_EnableClipboard(int on);
int GUI_SetClipboardText(const GUIStr& text);
int GUI_GetClipboardText(GUIStr& out);
int GUI_ClearClipboard();
