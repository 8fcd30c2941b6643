// GUI: the root class of every widget. One node of a widget tree with its
// three child orderings, style and layout flags, bounds, text, colour, font,
// palette, hooks and the 42 virtual operations through which it is told of
// events and drawn. Widgets refer to each other by id wherever a reference
// may outlive the widget; the manager maps ids to live widgets.
#pragma once
#include <cstdint>

#include "gui/GContainer.h"
#include "gui/GEvents.h"
#include "gui/GFlagText.h"
#include "gui/GObject.h"
#include "gui/GTypes.h"
#include "gui/GUIStr.h"
#include "gui/PoolStr.h"

class GUI;
class GDisplayDriver;
class GPropertyStore;
class GHookContainer;

// Event arguments are 32-bit numbers or pointers (texts, the display driver,
// the audio-effect record): wide enough for a native pointer.
using GParam = uintptr_t;
// Event results: nonzero means handled.
using GResult = intptr_t;
// A class's identity is its class-name function.
using GClassId = const char* (*)();
// 1 when name is the kind's name, exactly (a null name is no kind's).
int GUI_IsKindName(const char* name, const char* kind);

// A widget class's kind: its name (the class's own, spelled once), its
// identity (the name function's address) and its type checks, which answer
// for the kind and then ask Base. Base is the kind it answers as besides
// itself: usually the class it derives from, an ancestor further up where
// the class does not answer as its direct base. Opens a public section.
#define GUI_ABSTRACT_KIND(Class, Base)                                                      \
public:                                                                                     \
    static constexpr const char* StaticClassName() { return #Class; }                       \
    int IsKindOfClass(GClassId classId) const override {                                     \
        return classId == &Class::StaticClassName ? 1 : Base::IsKindOfClass(classId);        \
    }                                                                                       \
    int IsKindOf(const char* name) const override {                                          \
        return GUI_IsKindName(name, StaticClassName()) ? 1 : Base::IsKindOf(name);           \
    }
// The same for a class that widgets are made of: it gives its name.
#define GUI_KIND(Class, Base)                                                               \
    GUI_ABSTRACT_KIND(Class, Base)                                                          \
    const char* GetClassName() const override { return StaticClassName(); }

// A function hook: called before the widget's handler; nonzero ends delivery.
using GHookFunction = GResult (*)(GUI* widget, int event, GParam a, GParam b);

// GS_ style flags ("GUI.mStyle").
enum : uint32_t {
    GS_DISABLE = 0x1,
    GS_HIDE = 0x2,
    GS_TAB = 0x4,
    GS_ABSOLUTE = 0x8,
    GS_OVERLAP = 0x20,
    GS_NOSCROLL = 0x40,
    GS_MODAL = 0x80,
    GS_MOUSEFOCUS = 0x100,
    GS_NOTIFY = 0x200,
    GS_NOFOCUS = 0x1000,
    GS_BACKGROUND = 0x2000,
    GS_POPUP = 0x4000,
    GS_NOCLIP = 0x8000,
    GS_TOOLWINDOW = 0x10000,
    GS_TABWINDOW = 0x20004,  // includes GS_TAB
    GS_SILENT = 0x40000,
    GS_DONTCLIPCHILDREN = 0x80000,
    GS_INHERITTEXT = 0x100000,
    GS_CMDLISTENER = 0x200000,
};

// LAYOUT_ flags ("GUI.mLayout").
enum : uint32_t {
    LAYOUT_RIGHT = 0x1,
    LAYOUT_LEFT = 0x2,
    LAYOUT_TOP = 0x4,
    LAYOUT_BOTTOM = 0x8,
    LAYOUT_VCENTER = 0x10,
    LAYOUT_HCENTER = 0x20,
    LAYOUT_SHRINKTOFIT = 0x40,
    LAYOUT_SIZETOPARENT = 0x80,
    LAYOUT_SIZETOVIEW = 0x100,
    LAYOUT_SIZETOW = 0x200,
    LAYOUT_SIZETOH = 0x400,
    LAYOUT_OUTER_RIGHT = 0x800,
    LAYOUT_OUTER_LEFT = 0x1000,
    LAYOUT_OUTER_TOP = 0x2000,
    LAYOUT_OUTER_BOTTOM = 0x4000,
    LAYOUT_LAST = 0x8000,
    LAYOUT_HIDDEN = 0x10000,
    LAYOUT_LIMITTOPARENT = 0x20000,
    // The four bits that size a widget before its children are placed.
    LAYOUT_SIZING = LAYOUT_SIZETOPARENT | LAYOUT_SIZETOVIEW | LAYOUT_SIZETOW | LAYOUT_SIZETOH,
};

// mState bits.
enum : uint32_t {
    GUISTATE_MODAL = 0x1,            // on the modal stack
    GUISTATE_BEGUN = 0x2,
    GUISTATE_HOOKSSUSPENDED = 0x4,   // own function hooks skipped by SendEvent
    GUISTATE_CHILDRENPENDING = 0x8,  // children file still to load
    GUISTATE_CACHEREF = 0x10,        // holds a data-cache reference to mChildFile
};

// Flag tables of "GUI.mStyle" and "GUI.mLayout".
extern const GFlagEntry gGUIStyleFlags[];
extern const GFlagEntry gGUILayoutFlags[];

// GetChildAt / sibling list kinds.
enum : int {
    GUILIST_CHILDREN = 0,
    GUILIST_Z = 1,        // front first
    GUILIST_TAB = 2,
    GUILIST_TABREVERSE = 3,
};

// DrawTree flags.
enum : uint32_t {
    GUIDRAW_LAYOUT = 0x1,      // run the layout pass first
    GUIDRAW_NOCHILDREN = 0x2,  // this widget only
};

// Broadcast flags.
enum : uint32_t {
    GUIBC_CHILDRENFIRST = 0x1,
    GUIBC_POST = 0x2,
    GUIBC_DIRECTONLY = 0x4,
};

// The record WEVENT_AUDIOEFFECT points at.
struct GAudioEffectInfo {
    GUI* widget;
    int event;
    GParam a;
    GParam b;
};

// A named hook function that ".gui" files bind with "*EVENTNAME=HandlerName".
// Static records; each pushes itself at the head of one global list.
struct GHookEntry {
    GHookEntry(GClassId classId, GHookFunction function, const char* handlerName, int event,
               const char* eventName, uint32_t value = 0);
    ~GHookEntry();
    GHookEntry(const GHookEntry&) = delete;
    GHookEntry& operator=(const GHookEntry&) = delete;

    GClassId mClass;
    GHookFunction mFunction;
    uint32_t mHandlerCrc;
    const char* mHandlerName;
    int mEvent;
    uint32_t mEventCrc;
    const char* mEventName;
    uint32_t mValue;  // stored, not read
    GHookEntry* mNext;
};
// Newest record first.
GHookEntry* GUI_GetHookEntryList();

class GUI : public GObject {
public:
    explicit GUI(GUI* parent);
    ~GUI() override;
    GUI(const GUI&) = delete;
    GUI& operator=(const GUI&) = delete;

    static constexpr const char* StaticClassName() { return "GUI"; }

    // ---- virtual operations, slot order ----
    virtual const char* GetClassName() const = 0;
    virtual int IsKindOfClass(GClassId classId) const;
    virtual int IsKindOf(const char* name) const;
    virtual int ReadProperties(GPropertyStore* store);
    virtual int WriteProperties(GPropertyStore* store);
    virtual void Layout(uint32_t flags);
    virtual void SetText(const GUIStr& text);
    virtual const GUIStr& GetText() const;
    virtual int IsMouseOver();
    virtual int FilterEvent(int event, GParam a, GParam b);
    virtual int BeginModal();
    virtual void EndModal();
    virtual GResult HandleEvent(int event, GParam a, GParam b);
    virtual void OnChildEvent(GUI* child, int event, GParam a, GParam b);
    virtual void OnCommand(GUI* sender, uint32_t command);
    virtual int OnSetCursor(GDisplayDriver* driver);
    virtual void LayoutChildren(GDisplayDriver* driver);
    // 0 when pushed; nonzero when the driver's rectangle stacks are full (the
    // widget and its subtree are then not drawn and EndDraw is not called).
    virtual int BeginDraw(GDisplayDriver* driver);
    virtual void Draw(GDisplayDriver* driver);
    virtual void EndDraw(GDisplayDriver* driver);
    virtual GResult OnBegin();
    virtual void OnInitialUpdate();
    virtual void OnTimer(uint32_t timerId);
    virtual void OnIdle(uint32_t elapsedTicks);
    virtual void OnEnd();
    virtual void OnCaptureChanged(GUI* newHolder);
    virtual void OnFocusLost(GUI* newFocus);
    virtual void OnFocusSet(GUI* oldFocus);
    virtual void OnChildLostFocus(GUI* child);
    virtual void OnChildGainedFocus(GUI* child);
    virtual int OnExit(int code, GUI* target);
    virtual int OnKeyDown(uint32_t key, uint32_t flags);
    virtual int OnSysKeyDown(uint32_t key, uint32_t flags);
    virtual int OnKeyUp(uint32_t key, uint32_t flags);
    virtual int OnChar(uint32_t ch, uint32_t flags);
    virtual int OnButtonDown(uint32_t button, uint32_t flags);
    virtual int OnButtonUp(uint32_t button, uint32_t flags);
    virtual int OnMouseIdle(uint32_t ticks, uint32_t flags);
    virtual int OnMouseMove(const GPoint& delta, uint32_t flags);
    virtual int OnMouseDown(uint32_t button, uint32_t flags);
    virtual int OnMouseUp(uint32_t button, uint32_t flags);

    // ---- tree ----
    int AddChild(GUI* child);
    int SetParent(GUI* parent);  // null: detach from the parent without destroying
    GUI* GetParent() const { return mParent; }
    uint32_t GetId() const { return mId; }
    uint32_t GetChildCount() const { return mChildren.GetCount(); }
    GUI* GetChildAt(int index, int kind = GUILIST_CHILDREN) const;
    GUI* GetNextSibling(int wrap, int kind) const;
    GUI* GetPrevSibling(int wrap, int kind) const;
    GUI* GetFrontChild() const;
    GUI* GetBackChild() const;
    uint32_t GetSiblingCount() const;
    GUI* FindChild(const char* name) const;
    GUI* FindChild(const char16_t* name) const;
    uint32_t FindChildId(const char* name) const;
    GUI* FindChildById(uint32_t id) const;
    GUI* FindSibling(const char* name) const;
    GUI* FindSiblingById(uint32_t id) const;
    // (step, name) pairs ended by a step of 0: 1 child, 2 sibling, 3 parent.
    GUI* FindPath(int step, ...) const;
    GUI* FindAncestor(const char* className, const char* name, uint32_t flags) const;
    GUI* GetRoot();
    int IsDescendantOf(const GUI* widget) const;
    int ContainsId(uint32_t id) const;
    GUI* IsAncestorOfId(uint32_t id) const;
    int HasAncestorId(uint32_t id) const;
    // fn(child, a, userData) per child until it returns 0; comparator orders them.
    void ForEachChild(int (*fn)(GUI* child, GParam a, void* userData), GParam a, void* userData,
                      GItemCompare comparator = nullptr);
    static int CompareZAscending(const void* a, const void* b);
    static int CompareZDescending(const void* a, const void* b);
    static int CompareTabAscending(const void* a, const void* b);
    static int CompareTabDescending(const void* a, const void* b);
    void BringToTop();
    void SendToBack();
    void SetZOrder(int z);
    void SetTabOrder(int n);
    void RemoveChild(GUI* child);
    void ClearChildren();
    void Begin();
    void End();

    // ---- attributes ----
    void SetName(const GUIStr& name) { mName = name; }
    const GUIStr& GetName() const { return mName; }
    uint32_t SetCursor(uint32_t cursor);
    void* SetUserPointer(void* p) { mUserPtr = p; return p; }
    void* GetUserPointer() const;
    void SetTabStop(int on);
    int IsTabStop() const;
    int TestStyle(uint32_t mask, int any) const;
    int TestLayout(uint32_t mask, int any) const;
    uint32_t GetFont() const;
    uint32_t GetPalette() const;
    int IsBegun() const { return (mState & GUISTATE_BEGUN) != 0; }

    // ---- children files ----
    int SetChildFile(const char* name);
    void SetChildFileName(const char* name);
    const char* GetChildFileName() const;
    int LoadChildren(int recursive);
    int LoadChildFile();
    int WriteChildren(int recursive);

    // ---- events, hooks and commands ----
    GResult SendEvent(int event, GParam a = 0, GParam b = 0);
    GResult SendEventToChild(uint32_t childId, int event, GParam a = 0, GParam b = 0);
    int PostEvent(int event, GParam a = 0, GParam b = 0);
    int PostEventFront(int event, GParam a = 0, GParam b = 0);
    int PeekMessage(int* event, GParam* a, GParam* b, int first, int last, int remove);
    GResult Broadcast(int event, GParam a, GParam b, uint32_t flags);
    int AddHook(int event, GHookFunction function);
    int SetCommandHook(int event, const char* messageName);
    int IsHookedTo(int event, GHookFunction function) const;
    uint32_t GetHookCommand(int event) const;
    int HasHooks() const;
    void SuspendHooks(int on);
    void SetCommandListener(int on);
    void BroadcastCommand(uint32_t command);
    void BroadcastCommandByName(const char* name);
    // Issues a command hook's command (nothing for 0).
    void SendCommand(uint32_t command) { BroadcastCommand(command); }

    // ---- focus, capture, mouse ----
    GUI* SetFocus();
    int MayTakeFocus() const;
    int IsCandidateTabStop() const;
    int HasFocus() const;
    uint32_t FocusFirstTabStop();
    uint32_t FocusLastTabStop();
    uint32_t FocusNextTabStop();
    uint32_t FocusPrevTabStop();
    void TakeFocusFromSubtree();
    void SetCapture();
    void ReleaseCapture();
    int HasCapture() const;
    void Show(int visible);
    void Enable(int enable);
    int IsEnabled() const;
    int IsVisible() const;
    int IsInModal() const;
    GUI* FindModalAncestor() const;
    GUI* GetModalRoot() const { return FindModalAncestor(); }
    int IsMouseOverCover() const;
    uint32_t GetMouseTarget();
    uint32_t FindNextMouseTarget();
    static uint32_t FindMouseTargetIn(GUI* widget);

    // ---- layout, coordinates, drawing ----
    void DrawTree(GDisplayDriver* driver, uint32_t flags);
    GPoint ClientToScreen(const GPoint& point) const;
    GRect ClientToScreen(const GRect& rect) const;
    GPoint ScreenToClient(const GPoint& point) const;
    GRect ScreenToClient(const GRect& rect) const;
    GRect GetExtent() const;
    // The rectangle Layout places against.
    GRect GetLayoutReference() const;

    // ---- modal run ----
    // startCallback(widget) runs once after the widget became modal.
    int RunModal(void (*startCallback)(GUI* widget) = nullptr);
    void Exit(int code, uint32_t targetId = 0);

    // ---- fields ----
    uint32_t mId = 0;
    GContainer mChildren;  // by id, owning
    GContainer mZList;     // by mZOrder, front first
    GContainer mTabList;   // by mTabOrder
    GUI* mParent = nullptr;
    uint32_t mStyle = 0;
    int32_t mZOrder = 0;
    int32_t mTabOrder = 0;
    GUIStr mName;
    PoolStr* mChildFile = nullptr;
    GRect mBounds;
    GPoint mScroll;
    uint32_t mLayout = 0;
    uint32_t mUserData = 0;
    uint32_t mColor = 0xFFFFFFFF;
    GUIStr mText;
    uint32_t mFont = 0;
    uint32_t mPalette = 0;
    GRect mScreenRect;
    GRect mCoverRect;
    uint32_t mCursor = 0;
    GHookContainer* mHooks = nullptr;
    uint32_t mAudioEffectId = 0;
    int32_t mExitCode = 0;
    void* mUserPtr = nullptr;
    GUIStr mToolTip;
    uint32_t mIdleStamp = 0;
    uint32_t mState = 0;

protected:
    // Re-inserts this widget into the parent's z and tab lists (keys changed).
    void ReinsertInParent(bool z, bool tab);

private:
    friend class GManager;
    void ReadHookBindings(GPropertyStore* store);
    void WriteHookBindings(GPropertyStore* store);
};

// ---- C interface over widgets ----
// Sends GEVENT_END to the subtree, empties it, detaches and deletes the widget.
int GUI_DestroyWidget(GUI* widget);
GResult GUI_SendEventToId(uint32_t id, int event, GParam a = 0, GParam b = 0);
// Safe from any thread: queues under the host lock.
int GUI_PostMessage(uint32_t targetId, int event, GParam a = 0, GParam b = 0);
int GUI_SetGlobalHook(int event, GHookFunction function);
GUI* GUI_GetModalWidget();
GUI* GUI_GetWidget(uint32_t id);
void GUI_ForEachModal(int (*fn)(GUI* widget, GParam a, GParam b), GParam a, GParam b);

// Focus and capture: one toolkit-wide value each, held as an id.
GUI* GUI_GetFocusWidget();  // null when the id names no live widget
GUI* GUI_GetCaptureWidget();
// Start and stop of the toolkit: nobody holds either.
void GUI_ResetFocusState();
// Takes the capture and then the focus from their holders, telling each.
void GUI_DropFocusAndCapture();

// The factory of a kind made from its parent alone (a class list's entry).
template <class Kind>
GUI* GUI_MakeKind(void* parentArgument) {
    return new (0, Kind::StaticClassName()) Kind(static_cast<GUI*>(parentArgument));
}
