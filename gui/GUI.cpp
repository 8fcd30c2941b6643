// GUI: construction and destruction, the tree and its three orderings,
// lookups, properties and children files.
#include "gui/GUI.h"

#include <cstdarg>
#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GColor.h"
#include "gui/GDisplayDriver.h"
#include "gui/GManager.h"
#include "gui/GMemBlock.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/GTimer.h"
#include "gui/INIFile.h"
#include "gui/GToolkit.h"
#include "nixa/print.h"

// Keeps a tree of widgets and moves it to and from property files. A parent holds its children in
// three lists: mChildren, sorted by id, owns them and destroys them through DestroySubtree, while
// mZList and mTabList borrow the same pointers, sorted by z and tab key. Code that adds, moves or
// drops a child must keep the three in step. LoadChildren makes widgets from a file's sections and
// ReadProperties fills them; LoadChildFile then begins them, and WriteChildren goes the other way.
// Hook entries form one program-wide list that turns handler names into functions and back.
const GFlagEntry gGUIStyleFlags[] = {
    {"GS_DISABLE", 0, GS_DISABLE},
    {"GS_HIDE", 0, GS_HIDE},
    {"GS_TAB", 0, GS_TAB},
    {"GS_TABWINDOW", 0, GS_TABWINDOW},
    {"GS_ABSOLUTE", 0, GS_ABSOLUTE},
    {"GS_OVERLAP", 0, GS_OVERLAP},
    {"GS_NOSCROLL", 0, GS_NOSCROLL},
    {"GS_MODAL", 0, GS_MODAL},
    {"GS_MOUSEFOCUS", 0, GS_MOUSEFOCUS},
    {"GS_NOTIFY", 0, GS_NOTIFY},
    {"GS_NOFOCUS", 0, GS_NOFOCUS},
    {"GS_BACKGROUND", 0, GS_BACKGROUND},
    {"GS_POPUP", 0, GS_POPUP},
    {"GS_NOCLIP", 0, GS_NOCLIP},
    {"GS_TOOLWINDOW", 0, GS_TOOLWINDOW},
    {"GS_SILENT", 0, GS_SILENT},
    {"GS_INHERITTEXT", 0, GS_INHERITTEXT},
    {"GS_CMDLISTENER", 0, GS_CMDLISTENER},
    {"GS_DONTCLIPCHILDREN", 0, GS_DONTCLIPCHILDREN},
    {nullptr, 0, 0},
};

// Serves both ReadProperties and WriteProperties, so a flag is read back under the name it was
// written with. The null name ends the table.
const GFlagEntry gGUILayoutFlags[] = {
    {"LAYOUT_RIGHT", 0, LAYOUT_RIGHT},
    {"LAYOUT_LEFT", 0, LAYOUT_LEFT},
    {"LAYOUT_TOP", 0, LAYOUT_TOP},
    {"LAYOUT_BOTTOM", 0, LAYOUT_BOTTOM},
    {"LAYOUT_VCENTER", 0, LAYOUT_VCENTER},
    {"LAYOUT_HCENTER", 0, LAYOUT_HCENTER},
    {"LAYOUT_SHRINKTOFIT", 0, LAYOUT_SHRINKTOFIT},
    {"LAYOUT_SIZETOPARENT", 0, LAYOUT_SIZETOPARENT},
    {"LAYOUT_SIZETOVIEW", 0, LAYOUT_SIZETOVIEW},
    {"LAYOUT_SIZETOW", 0, LAYOUT_SIZETOW},
    {"LAYOUT_SIZETOH", 0, LAYOUT_SIZETOH},
    {"LAYOUT_OUTER_RIGHT", 0, LAYOUT_OUTER_RIGHT},
    {"LAYOUT_OUTER_LEFT", 0, LAYOUT_OUTER_LEFT},
    {"LAYOUT_OUTER_TOP", 0, LAYOUT_OUTER_TOP},
    {"LAYOUT_OUTER_BOTTOM", 0, LAYOUT_OUTER_BOTTOM},
    {"LAYOUT_LAST", 0, LAYOUT_LAST},
    {"LAYOUT_HIDDEN", 0, LAYOUT_HIDDEN},
    {"LAYOUT_LIMITTOPARENT", 0, LAYOUT_LIMITTOPARENT},
    {nullptr, 0, 0},
};

// ---------------------------------------------------------------- hook entries

namespace {
// Starts as a constant null, set before any constructor of a static object runs, so entries
// defined in other source files can link themselves in whatever order those files are initialised.
GHookEntry* gHookEntries = nullptr;
}

// Takes the checksums of both names once, so that ReadHookBindings can match a file's key and
// value by comparing numbers. The entry puts itself at the head of the list, so the entry
// constructed last is met first in a search.
GHookEntry::GHookEntry(GClassId classId, GHookFunction function, const char* handlerName, int event,
                       const char* eventName, uint32_t value)
    : mClass(classId),
      mFunction(function),
      mHandlerCrc(GCrc::FromString(handlerName)),
      mHandlerName(handlerName),
      mEvent(event),
      mEventCrc(GCrc::FromString(eventName)),
      mEventName(eventName),
      mValue(value),
      mNext(gHookEntries) {
    gHookEntries = this;
}

GHookEntry::~GHookEntry() {
    // Walks the links rather than the entries: link points at whichever pointer leads to the
    // current entry, so removing the head needs no case of its own.
    for (GHookEntry** link = &gHookEntries; *link; link = &(*link)->mNext) {
        if (*link == this) {
            *link = mNext;
            break;
        }
    }
}

GHookEntry* GUI_GetHookEntryList() { return gHookEntries; }

// ---------------------------------------------------------------- orderings

namespace {

// The key is a pointer to an id, not to a widget as in the z and tab comparisons, so a lookup by
// bare id needs no widget. The key passed with a comparison must have the form it expects.
int CompareIdKey(const void* item, const void* key) {
    const uint32_t a = static_cast<const GUI*>(item)->mId;
    const uint32_t b = *static_cast<const uint32_t*>(key);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareZKey(const void* item, const void* key) {
    // Compared instead of subtracted, because the difference of two distant int keys can overflow
    // and turn the order round.
    const int32_t a = static_cast<const GUI*>(item)->mZOrder;
    const int32_t b = static_cast<const GUI*>(key)->mZOrder;
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareTabKey(const void* item, const void* key) {
    const int32_t a = static_cast<const GUI*>(item)->mTabOrder;
    const int32_t b = static_cast<const GUI*>(key)->mTabOrder;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A null widget orders before any other.
int CompareNullFirst(const void* a, const void* b, int32_t (*key)(const GUI*), int sign) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    const int32_t ka = key(static_cast<const GUI*>(a));
    const int32_t kb = key(static_cast<const GUI*>(b));
    return sign * (ka < kb ? -1 : (ka > kb ? 1 : 0));
}
int32_t ZKey(const GUI* w) { return w->mZOrder; }
int32_t TabKey(const GUI* w) { return w->mTabOrder; }

// Element deleter of mChildren: the child's subtree ends and is destroyed.
void DestroySubtree(void* item) {
    GUI* child = static_cast<GUI*>(item);
    // The end event goes out while the subtree is still linked together, so handlers can reach the
    // widgets below. Clearing mChildren further down runs this deleter again for the next level,
    // so the descendants are gone before the widget itself is deleted.
    child->End();
    // Told while the holders are still whole objects: focus first, then capture.
    child->TakeFocusFromSubtree();
    child->ReleaseCapture();
    child->mTabList.Clear();
    child->mZList.Clear();
    child->mChildren.Clear();
    delete child;
}

const GContainer& ListOf(const GUI* widget, int kind) {
    switch (kind) {
        case GUILIST_Z: return widget->mZList;
        case GUILIST_TAB:
        case GUILIST_TABREVERSE: return widget->mTabList;
        default: return widget->mChildren;
    }
}

// Item at index of a list kind; kind 3 reads the tab list from its end.
GUI* ListAt(const GContainer& list, int kind, int index) {
    const int count = int(list.GetCount());
    if (index < 0 || index >= count) return nullptr;
    // Mirrors the position, so one sorted list serves both directions: in a list of 5, reverse
    // position 1 is stored position 3. ListIndex applies the same mirror the other way.
    if (kind == GUILIST_TABREVERSE) index = count - 1 - index;
    return static_cast<GUI*>(list.GetAt(uint32_t(index)));
}

int ListIndex(const GContainer& list, int kind, const GUI* widget) {
    const int index = list.IndexOf(widget);
    if (index < 0 || kind != GUILIST_TABREVERSE) return index;
    return int(list.GetCount()) - 1 - index;
}

// Files whose children are being loaded, outermost first: a file that names
// itself (directly or through others) would otherwise load without end.
constexpr int kMaxChildFileNesting = 32;
// Holds the pooled names themselves, not copies. A name stays here for as long as its file and the
// files below it are loading.
const PoolStr* gLoading[kMaxChildFileNesting];
int gLoadingDepth = 0;

// Longest children-file name taken from data.
constexpr int kMaxChildFileName = 259;

}  // namespace

int GUI::CompareZAscending(const void* a, const void* b) { return CompareNullFirst(a, b, ZKey, 1); }
int GUI::CompareZDescending(const void* a, const void* b) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    return CompareNullFirst(a, b, ZKey, -1);
}
int GUI::CompareTabAscending(const void* a, const void* b) { return CompareNullFirst(a, b, TabKey, 1); }
int GUI::CompareTabDescending(const void* a, const void* b) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    return CompareNullFirst(a, b, TabKey, -1);
}

// ---------------------------------------------------------------- life cycle

GUI::GUI(GUI* parent) {
    // The id must exist before AddChild, which sorts mChildren by it. The z and tab keys still
    // have their initial values here, so properties read later have to move the widget within the
    // parent's lists.
    if (GManager* manager = GUI_GetManager()) mId = manager->RegisterWidget(this);
    if (parent) parent->AddChild(this);
}

// Clears mParent but leaves the parent's lists alone, so a widget that has a parent must be taken
// out of them before it is deleted directly, as GUI_DestroyWidget does.
GUI::~GUI() {
    delete mHooks;
    mHooks = nullptr;
    // Focus and capture held here or below are given up first.
    TakeFocusFromSubtree();
    ReleaseCapture();
    SetChildFileName(nullptr);
    mName.Empty();
    mParent = nullptr;
    GManager* manager = GUI_GetManager();
    if (manager) {
        // A widget destroyed during its own modal run must not stay on the stack.
        if (manager->IsModal(this)) manager->RemoveModal(this);
        manager->UnregisterWidget(this);
    }
    // An id of 0 stands for no widget, as in FindChildById, so there are no timers to look for.
    if (mId) GUI_KillWidgetTimers(mId);
    mTabList.Clear();
    mZList.Clear();
    mChildren.Clear();
}

// Destroys a widget from outside its parent. It works like DestroySubtree but also detaches the
// widget from the parent's lists, since the delete here is explicit and an entry left in mChildren
// would later be destroyed a second time. A null widget is accepted, and the result is 0 either
// way.
int GUI_DestroyWidget(GUI* widget) {
    if (!widget) return 0;
    widget->End();
    widget->TakeFocusFromSubtree();
    widget->ReleaseCapture();
    widget->mZList.Clear();
    widget->mTabList.Clear();
    widget->mChildren.Clear();
    if (GUI* parent = widget->mParent) {
        parent->mZList.Detach(widget);
        parent->mTabList.Detach(widget);
        parent->mChildren.Detach(widget);
    }
    widget->mParent = nullptr;
    delete widget;
    return 0;
}

// ---------------------------------------------------------------- tree

int GUI::AddChild(GUI* child) {
    // Refusing the widget itself, and further down an ancestor, keeps the parent links free of
    // circles; GetRoot and the upward searches would otherwise never stop.
    if (child == this) return 4;
    if (!child) return 2;
    // A widget cannot hold its own ancestor.
    if (IsDescendantOf(child)) return 4;
    // Moving detaches the child from the old lists without destroying it. Adding it to the parent
    // it already has takes the same path and so just sorts it in again.
    if (GUI* old = child->mParent) {
        old->mZList.Detach(child);
        old->mTabList.Detach(child);
        const int rc = old->mChildren.Detach(child);
        if (rc != 0) return rc;
        // No longer owned by the old parent, whatever happens below.
        child->mParent = nullptr;
    }
    // mChildren is the owner and the only list given a deleter. If a later insertion fails, the
    // earlier ones are detached again and mParent stays null, so on failure the child belongs to
    // the caller.
    int rc = mChildren.SortedInsert(CompareIdKey, &child->mId, child, DestroySubtree);
    if (rc != 0) return rc;
    rc = mZList.SortedInsert(CompareZKey, child, child);
    if (rc != 0) {
        mChildren.Detach(child);
        return rc;
    }
    rc = mTabList.SortedInsert(CompareTabKey, child, child);
    if (rc != 0) {
        mZList.Detach(child);
        mChildren.Detach(child);
        return rc;
    }
    child->mParent = this;
    return 0;
}

// A null parent takes the widget out of the tree without destroying it; from then on the caller
// has to add it elsewhere or destroy it.
int GUI::SetParent(GUI* parent) {
    if (parent) return parent->AddChild(this);
    if (mParent) {
        mParent->mZList.Detach(this);
        mParent->mTabList.Detach(this);
        mParent->mChildren.Detach(this);
        mParent = nullptr;
    }
    return 0;
}

GUI* GUI::GetChildAt(int index, int kind) const { return ListAt(ListOf(this, kind), kind, index); }

// Steps through positions as the list kind sees them, so the reverse tab kind needs no code here.
// With 5 siblings and GUILIST_TABREVERSE, stored position 0 counts as position 4, the last: the
// result is null without wrap and the widget at stored position 4 with it. An only child with wrap
// gets itself.
GUI* GUI::GetNextSibling(int wrap, int kind) const {
    if (!mParent) return nullptr;
    const GContainer& list = ListOf(mParent, kind);
    const int index = ListIndex(list, kind, this);
    if (index < 0) return nullptr;
    const int count = int(list.GetCount());
    if (index + 1 < count) return ListAt(list, kind, index + 1);
    return wrap ? ListAt(list, kind, 0) : nullptr;
}

GUI* GUI::GetPrevSibling(int wrap, int kind) const {
    if (!mParent) return nullptr;
    const GContainer& list = ListOf(mParent, kind);
    const int index = ListIndex(list, kind, this);
    if (index < 0) return nullptr;
    if (index > 0) return ListAt(list, kind, index - 1);
    return wrap ? ListAt(list, kind, int(list.GetCount()) - 1) : nullptr;
}

// Lower z keys are nearer the front, so the head of the ascending list is the front child.
GUI* GUI::GetFrontChild() const { return static_cast<GUI*>(mZList.GetAt(0)); }

GUI* GUI::GetBackChild() const {
    const uint32_t count = mZList.GetCount();
    return count ? static_cast<GUI*>(mZList.GetAt(count - 1)) : nullptr;
}

uint32_t GUI::GetSiblingCount() const { return mParent ? mParent->mChildren.GetCount() - 1 : 0; }

GUI* GUI::FindChild(const char* name) const {
    if (!name) return nullptr;
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
        GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
        if (child && child->mName.EqualsText(name)) return child;
    }
    return nullptr;
}

GUI* GUI::FindChild(const char16_t* name) const {
    if (!name) return nullptr;
    // Converted once, so that the loop compares without building a string for each child.
    const GUIStr wide(name);
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
        GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
        if (child && child->mName == wide) return child;
    }
    return nullptr;
}

uint32_t GUI::FindChildId(const char* name) const {
    const GUI* child = FindChild(name);
    return child ? child->mId : 0;
}

GUI* GUI::FindChildById(uint32_t id) const {
    if (id == 0) return nullptr;
    // With four or more children the lookup relies on the id order of mChildren; with fewer a
    // plain scan does. Both give null for an unknown id.
    if (mChildren.GetCount() >= 4) return static_cast<GUI*>(mChildren.FindSorted(CompareIdKey, &id));
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
        GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
        if (child && child->mId == id) return child;
    }
    return nullptr;
}

GUI* GUI::FindSibling(const char* name) const {
    if (!mParent || !name) return nullptr;
    for (uint32_t i = 0; i < mParent->mChildren.GetCount(); ++i) {
        GUI* sibling = static_cast<GUI*>(mParent->mChildren.GetAt(i));
        if (sibling && sibling != this && sibling->mName.EqualsText(name)) return sibling;
    }
    return nullptr;
}

GUI* GUI::FindSiblingById(uint32_t id) const {
    if (!mParent || id == mId) return nullptr;
    return mParent->FindChildById(id);
}

// Follows pairs of step code and name ended by a 0: 1 goes to a child, 2 to a sibling, 3 to the
// parent, which must have that name. FindPath(3, "a", 1, "b", 0) yields child b of a parent called
// a. The closing 0 is required, because after a step that succeeds the next code is read
// unconditionally.
GUI* GUI::FindPath(int step, ...) const {
    va_list args;
    va_start(args, step);
    const GUI* widget = this;
    while (step != 0 && widget) {
        const char* name = va_arg(args, const char*);
        if (!name) {
            widget = nullptr;
            break;
        }
        switch (step) {
            case 1: widget = widget->FindChild(name); break;
            case 2: widget = widget->FindSibling(name); break;
            case 3:
                widget = widget->mParent;
                if (widget && !widget->mName.EqualsText(name)) widget = nullptr;
                break;
            default: widget = nullptr; break;
        }
        if (widget) step = va_arg(args, int);
    }
    va_end(args);
    return const_cast<GUI*>(widget);
}

// Searches upward from the parent, so the widget never finds itself. When both a class and a name
// are given, both must match. Flag value 1 asks for the exact class name; without it, a widget
// that IsKindOf accepts will do. With neither criterion the result is null.
GUI* GUI::FindAncestor(const char* className, const char* name, uint32_t flags) const {
    const bool byName = name && *name;
    const bool byClass = className && *className;
    if (!byName && !byClass) return nullptr;
    for (GUI* w = mParent; w; w = w->mParent) {
        if (byName && !w->mName.EqualsText(name)) continue;
        if (byClass) {
            const bool match = (flags & 1) ? std::strcmp(w->GetClassName(), className) == 0 : w->IsKindOf(className) != 0;
            if (!match) continue;
        }
        return w;
    }
    return nullptr;
}

GUI* GUI::GetRoot() {
    GUI* w = this;
    while (w->mParent) w = w->mParent;
    return w;
}

// A widget is not its own descendant, so ContainsId and IsAncestorOfId also answer no for the
// widget's own id.
int GUI::IsDescendantOf(const GUI* widget) const {
    if (!widget) return 0;
    for (const GUI* w = mParent; w; w = w->mParent)
        if (w == widget) return 1;
    return 0;
}

int GUI::ContainsId(uint32_t id) const {
    const GUI* w = GUI_GetWidget(id);
    return w && w->IsDescendantOf(this) ? 1 : 0;
}

GUI* GUI::IsAncestorOfId(uint32_t id) const {
    GUI* w = GUI_GetWidget(id);
    return w && w->IsDescendantOf(this) ? w : nullptr;
}

int GUI::HasAncestorId(uint32_t id) const {
    if (id == 0) return 0;
    for (const GUI* w = mParent; w; w = w->mParent)
        if (w->mId == id) return 1;
    return 0;
}

void GUI::ForEachChild(int (*fn)(GUI* child, GParam a, void* userData), GParam a, void* userData,
                       GItemCompare comparator) {
    if (!fn) return;
    // The sorted order is worked out once, before the first call of fn, and leaves the list itself
    // in id order.
    const GIndexArray map = comparator ? mChildren.SortedIndexMap(comparator) : GIndexArray();
    const uint32_t count = mChildren.GetCount();
    // fn may add or remove children, so the index is held below both the count at the start and
    // the present one. A 0 from fn ends the walk.
    for (uint32_t i = 0; i < count && i < mChildren.GetCount(); ++i) {
        GUI* child = static_cast<GUI*>(mChildren.GetAtMapped(i, comparator ? &map : nullptr));
        if (fn(child, a, userData) == 0) break;
    }
}

void GUI::BringToTop() {
    if (!mParent) return;
    GUI* front = mParent->GetFrontChild();
    if (!front || front == this) return;
    // Takes over the front child's key instead of going below it, so repeated calls do not drive
    // the keys downward.
    mZOrder = front->mZOrder;
    // Its key now equals the head's: placing it at the head keeps the list
    // sorted, also when several siblings share that key.
    mParent->mZList.Detach(this);
    mParent->mZList.InsertAt(this, 0);
}

void GUI::SendToBack() {
    if (!mParent) return;
    GUI* back = mParent->GetBackChild();
    if (!back || back == this) return;
    // One more than the last key, so the widget sorts behind the others without a tie: behind a
    // back child of key 5 it gets 6.
    mZOrder = back->mZOrder + 1;
    ReinsertInParent(true, false);
}

void GUI::SetZOrder(int z) {
    mZOrder = z;
    ReinsertInParent(true, false);
}

void GUI::SetTabOrder(int n) {
    mTabOrder = n;
    ReinsertInParent(false, true);
}

// Puts the widget where its changed key calls for, since sorted insertion only works while the
// list is in order. It is inserted only if Detach found it, so a failed Detach cannot lead to a
// second entry.
void GUI::ReinsertInParent(bool z, bool tab) {
    if (!mParent) return;
    if (z && mParent->mZList.Detach(this) == 0) mParent->mZList.SortedInsert(CompareZKey, this, this);
    if (tab && mParent->mTabList.Detach(this) == 0) mParent->mTabList.SortedInsert(CompareTabKey, this, this);
}

void GUI::RemoveChild(GUI* child) {
    if (!child || child->mParent != this) return;
    // The borrowed lists let go first, so neither is left with a pointer to a widget that the
    // owning list has given up. ClearChildren keeps the same order.
    mZList.Detach(child);
    mTabList.Detach(child);
    mChildren.Remove(child);
}

void GUI::ClearChildren() {
    mZList.Clear();
    mTabList.Clear();
    mChildren.Clear();
}

void GUI::Begin() { Broadcast(GEVENT_BEGIN, 0, 0, 0); }
void GUI::End() { Broadcast(GEVENT_END, 0, 0, GUIBC_CHILDRENFIRST); }

// ---------------------------------------------------------------- attributes

uint32_t GUI::SetCursor(uint32_t cursor) {
    const uint32_t previous = mCursor;
    mCursor = cursor;
    return previous;
}

void* GUI::GetUserPointer() const {
    // Starts with the widget itself, so its own pointer hides those of its ancestors; null when no
    // widget up to the root has one.
    for (const GUI* w = this; w; w = w->mParent)
        if (w->mUserPtr) return w->mUserPtr;
    return nullptr;
}

void GUI::SetTabStop(int on) {
    if (on)
        mStyle |= GS_TAB;
    else
        mStyle &= ~GS_TAB;
}

// A disabled widget is no tab stop even with GS_TAB set; the flag stays, so the widget is one
// again once GS_DISABLE goes.
int GUI::IsTabStop() const { return (mStyle & GS_TAB) && !(mStyle & GS_DISABLE) ? 1 : 0; }

int GUI::TestStyle(uint32_t mask, int any) const {
    // A mask of 0 gives 0 when any is set and 1 when it is not.
    return any ? (mStyle & mask) != 0 : (mStyle & mask) == mask;
}

int GUI::TestLayout(uint32_t mask, int any) const {
    return any ? (mLayout & mask) != 0 : (mLayout & mask) == mask;
}

// The nearest non-zero handle wins, the widget's own first; 0 means that no widget up to the root
// has a font.
uint32_t GUI::GetFont() const {
    for (const GUI* w = this; w; w = w->mParent)
        if (w->mFont) return w->mFont;
    return 0;
}

uint32_t GUI::GetPalette() const {
    for (const GUI* w = this; w; w = w->mParent)
        if (w->mPalette) return w->mPalette;
    return 0;
}

// ---------------------------------------------------------------- virtual defaults

int GUI::IsKindOfClass(GClassId classId) const { return classId == &GUI::StaticClassName ? 1 : 0; }

int GUI::IsKindOf(const char* name) const { return GUI_IsKindName(name, StaticClassName()); }

int GUI_IsKindName(const char* name, const char* kind) { return name && kind && std::strcmp(name, kind) == 0 ? 1 : 0; }

void GUI::SetText(const GUIStr& text) { mText = text; }

// With GS_INHERITTEXT the text comes from the parent, which may in turn ask its own. A root with
// the style returns its own text. The result is a reference into whichever widget answers, so it
// must not outlive that widget.
const GUIStr& GUI::GetText() const {
    if ((mStyle & GS_INHERITTEXT) && mParent) return mParent->GetText();
    return mText;
}

// ---------------------------------------------------------------- properties

int GUI::ReadProperties(GPropertyStore* store) {
    if (!store) return 2;
    GUIStr childFile;
    store->ReadString("CHILDREN", childFile, GUI_EmptyStr());
    SetChildFileName(childFile.GetNarrow());
    store->ReadFlags("GUI.mLayout", mLayout, gGUILayoutFlags, 0);
    store->ReadLong("GUI.mZOrder", mZOrder, 0);
    store->ReadLong("GUI.mTabOrder", mTabOrder, 0);
    store->ReadFlags("GUI.mStyle", mStyle, gGUIStyleFlags, 0);
    store->ReadRect("GUI.mBounds", mBounds, GUI_NullRect());
    GUIStr fontName, paletteName;
    store->ReadString("GUI.mFont", fontName, GUI_EmptyStr());
    store->ReadString("GUI.mPalette", paletteName, GUI_EmptyStr());
    GColor color(mColor);
    store->ReadColor("GUI.mColor", color, GColor(0xFFFFFFFFu));
    mColor = color;
    store->ReadText("GUI.mText", mText, GUI_EmptyStr());
    store->ReadText("GUI.mToolTip", mToolTip, GUI_EmptyStr());

    if (GDisplayDriver* driver = GUI_GetDisplayDriver()) {
        // An empty name, or no driver, leaves the handle as it was instead of setting it to 0.
        if (!fontName.IsEmpty()) mFont = driver->GetFont(fontName);
        if (!paletteName.IsEmpty()) mPalette = driver->GetPalette(paletteName);
    }
    // The keys were read straight into the members while the widget kept its old place in the
    // parent's lists, so both lists need the move now.
    ReinsertInParent(true, true);
    // Bindings from an earlier read go first, so that reading again replaces them rather than
    // adding to them.
    if (mHooks) mHooks->Clear();
    ReadHookBindings(store);
    return 0;
}

// Turns keys into hooks. A * key names an event and its value a handler function; a # key names an
// event and its value a message used as a command.
void GUI::ReadHookBindings(GPropertyStore* store) {
    const uint32_t count = store->GetKeyCount();
    for (uint32_t i = 0; i < count; ++i) {
        const char* key = store->GetKeyName(i).GetNarrow();
        if (!key || (key[0] != '*' && key[0] != '#')) continue;  // wide keys are ignored too
        const char* value = store->GetValue(i).GetNarrow();
        if (key[0] == '*') {
            const uint32_t eventCrc = GCrc::FromString(key + 1);
            const uint32_t handlerCrc = GCrc::FromString(value);
            if (eventCrc == 0 || handlerCrc == 0) continue;
            for (GHookEntry* entry = GUI_GetHookEntryList(); entry; entry = entry->mNext) {
                // The class test lets several classes register a handler of the same name for the
                // same event. The search stops at the first entry that fits, which is the one
                // linked in last.
                if (entry->mEventCrc == eventCrc && entry->mHandlerCrc == handlerCrc && IsKindOfClass(entry->mClass)) {
                    AddHook(entry->mEvent, entry->mFunction);
                    break;
                }
            }
        } else {
            if (!value || !*value) continue;
            const int event = GUI_GetEventId(key + 1);
            const uint32_t command = GCrc::FromString(value);
            // Taken only when the event is known and the value's checksum belongs to a known
            // message; WriteHookBindings needs that message name to write the binding back.
            if (event != 0 && GUI_GetMessageName(command)) SetCommandHook(event, value);
        }
    }
}

int GUI::WriteProperties(GPropertyStore* store) {
    if (!store) return 2;
    store->WriteTyped("CHILDREN", GetChildFileName(), "FILE", nullptr, "");
    store->WriteFlags("GUI.mLayout", mLayout, gGUILayoutFlags, 0);
    store->WriteLong("GUI.mZOrder", mZOrder, 0);
    store->WriteLong("GUI.mTabOrder", mTabOrder, 0);
    store->WriteFlags("GUI.mStyle", mStyle, gGUIStyleFlags, 0);
    store->WriteRect("GUI.mBounds", mBounds, GUI_NullRect());
    // Fonts and palettes are stored by name, the form ReadProperties hands to the driver; without
    // a driver both names stay empty.
    GUIStr fontName, paletteName;
    if (GDisplayDriver* driver = GUI_GetDisplayDriver()) {
        fontName = driver->GetFontName(mFont);
        paletteName = driver->GetPaletteName(mPalette);
    }
    // An unknown handle has no name: written as the default, so not stored.
    store->WriteTyped("GUI.mFont", fontName.GetNarrow() ? fontName.GetNarrow() : "", "FONT", nullptr, "");
    store->WriteTyped("GUI.mPalette", paletteName.GetNarrow() ? paletteName.GetNarrow() : "", "PALETTE", nullptr, "");
    store->WriteColor("GUI.mColor", GColor(mColor), GColor(0xFFFFFFFFu));
    store->WriteText("GUI.mText", mText, GUI_EmptyStr());
    store->WriteText("GUI.mToolTip", mToolTip, GUI_EmptyStr());
    WriteHookBindings(store);
    return 0;
}

void GUI::WriteHookBindings(GPropertyStore* store) {
    if (!mHooks) return;
    GUIStr key;
    for (GHookEntry* entry = GUI_GetHookEntryList(); entry; entry = entry->mNext) {
        if (!entry->mEventName || !entry->mHandlerName) continue;
        // Only a hooked function that has an entry can be written, as the entry supplies both
        // names; a hook set by code without an entry is left out.
        if (mHooks->FindFunction(entry->mEvent) != entry->mFunction) continue;
        key = "*";
        key.AppendA(entry->mEventName);
        store->WriteTyped(key.GetNarrow(), entry->mHandlerName, "HOOK", nullptr, nullptr);
    }
    for (GEventEntry* event = GUI_GetEventList(); event; event = event->mNext) {
        // The hook table yields the command as a checksum, so its text has to be looked up; a
        // command without a known name is skipped.
        const uint32_t command = mHooks->FindHandler(event->mNumber);
        const char* message = command ? GUI_GetMessageName(command) : nullptr;
        if (!message) continue;
        key = "#";
        key.AppendA(event->mName);
        store->WriteTyped(key.GetNarrow(), message, "CMD", nullptr, nullptr);
    }
}

// ---------------------------------------------------------------- children files

const char* GUI::GetChildFileName() const {
    const char* name = mChildFile ? mChildFile->GetNarrow() : nullptr;
    return name ? name : "";
}

void GUI::SetChildFileName(const char* name) {
    if (!name) name = "";
    // The early return also covers a caller that passes this widget's own pooled name back, which
    // must not be released and then read.
    if (std::strcmp(name, GetChildFileName()) == 0) return;
    // Names come from layout files: refuse what no file name can be.
    if (std::strlen(name) > size_t(kMaxChildFileName)) {
        PRINT_warning("GUI::SetChildFileName - children file name of %u characters refused\n",
                      unsigned(std::strlen(name)));
        // An overlong name counts as an empty one, so a name set earlier is still dropped; 259
        // characters are accepted and 260 are not. With no earlier name there is nothing left to
        // do.
        name = "";
        if (!mChildFile) return;
    }
    if (mState & GUISTATE_CACHEREF) {
        // Released by name, so this has to come before mChildFile is given up.
        GINIDataCache::Release(GUIStr(GetChildFileName()));
        mState &= ~GUISTATE_CACHEREF;
    }
    GUI_ReleasePoolString(mChildFile);
    mChildFile = nullptr;
    if (!*name) return;
    mChildFile = GUI_PoolString(name);
    // The state bit records that a reference was really taken, so a later change of name releases
    // it even if the keep setting has been switched in between.
    if (mChildFile && GUI_GetKeepChildFiles() && GINIDataCache::Acquire(GUIStr(name)))
        mState |= GUISTATE_CACHEREF;
}

int GUI::LoadChildren(int recursive) {
    if (!mChildFile || mChildFile->IsEmpty()) return 8;
    if (mName.IsEmpty()) return 7;
    // Comparing pointers relies on the pool holding one object per name. With file A naming B and
    // B naming A, the third load finds A at position 0 and returns 0 without loading.
    for (int i = 0; i < gLoadingDepth; ++i) {
        if (gLoading[i] == mChildFile) {
            PRINT_warning("GUI::LoadChildren - \"%s\" names itself as children file; not loaded again\n",
                          GetChildFileName());
            return 0;
        }
    }
    if (gLoadingDepth >= kMaxChildFileNesting) {
        PRINT_warning("GUI::LoadChildren - children files nested deeper than %d levels; \"%s\" not loaded\n",
                      kMaxChildFileNesting, GetChildFileName());
        return 0;
    }
    gLoading[gLoadingDepth++] = mChildFile;
    {
        // The inner block ends the store's life before the files below are loaded, so nested loads
        // do not pile up stores.
        GPropertyStore store{GUIStr(GetChildFileName())};
        const uint32_t sections = store.GetSectionCount();
        GUIStr instance, className;
        for (uint32_t i = 0; i < sections; ++i) {
            const char* section = store.GetSectionName(i).GetNarrow();
            if (!section || !*section) continue;
            store.SelectSection(section);
            if (!GUI_SplitName(section, instance, className)) continue;
            GUI* child = GUI_CreateLayoutClass(className.GetNarrow(), this, GetChildFileName(), section);
            if (!child) continue;
            // The name is set before the child's own load, as LoadChildren refuses a widget
            // without one.
            child->mName = instance;
            child->ReadProperties(&store);
            // The mark tells children made by this load from those already present, so that the
            // second pass does not load the latter again.
            if (recursive && child->mChildFile && !child->mChildFile->IsEmpty())
                child->mState |= GUISTATE_CHILDRENPENDING;
        }
    }
    if (recursive) {
        for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
            GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
            if (!child || !(child->mState & GUISTATE_CHILDRENPENDING)) continue;
            child->mState &= ~GUISTATE_CHILDRENPENDING;
            child->LoadChildren(1);
        }
    }
    // Popped only after the nested loads, which need the name on the stack to detect a circle.
    // Code added between push and pop must not return early.
    --gLoadingDepth;
    return 0;
}

int GUI::SetChildFile(const char* name) {
    if (!name) return 4;
    SetChildFileName(name);
    return LoadChildFile();
}

int GUI::LoadChildFile() {
    if (!mChildFile || mChildFile->IsEmpty()) return 0;
    // The nested files are loaded before the first begin event, so handlers can already find
    // siblings and the widgets below them. The loop also begins direct children that were there
    // before the load.
    LoadChildren(1);
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i)
        if (GUI* child = static_cast<GUI*>(mChildren.GetAt(i))) child->Begin();
    return 0;
}

int GUI::WriteChildren(int recursive) {
    if (mChildren.GetCount() == 0 || !mChildFile || mChildFile->IsEmpty() || mName.IsEmpty()) return 0;
    {
        GPropertyStore store{GUIStr(GetChildFileName())};
        // A read-only file is passed over, yet the loop further down still goes on to the
        // children's own files.
        if (!store.IsReadOnly()) {
            GUIStr section;
            for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
                GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
                if (!child || child->mName.IsEmpty()) continue;
                // Builds the instance.class form that LoadChildren splits again; a child without a
                // name has no such section and is skipped.
                section.FormatA("%s.%s", child->mName.GetNarrow() ? child->mName.GetNarrow() : "",
                                child->GetClassName());
                store.SelectSection(section.GetNarrow());
                child->WriteProperties(&store);
            }
        }
    }
    if (recursive) {
        for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
            GUI* child = static_cast<GUI*>(mChildren.GetAt(i));
            if (child && !child->mName.IsEmpty() && child->mChildFile && !child->mChildFile->IsEmpty())
                child->WriteChildren(1);
        }
    }
    return 0;
}
