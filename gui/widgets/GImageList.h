// GImageList: a horizontal, circular strip of picture cells (a carousel).
// Every cell shows one frame of the list's animation and carries an item
// with an id, an enabled flag and a user value. The current cell glides to a
// fixed slot of the view on a 1/30 s toolkit timer; keys and mouse button 0
// choose it, skipping disabled items. The strip has no ends: positions wrap,
// and the current cell is an unbounded index, so moving past the last cell
// goes on to the first in the same direction. Only cells near the view hold
// their frame images.
#pragma once
#include <cstdint>

#include "gui/GContainer.h"
#include "gui/GResource.h"
#include "gui/GWidget.h"

// ILS_ flags ("GImageList.mILStyle").
enum : uint32_t {
    ILS_CLIP = 0x1,            // images also clipped to their part of the widget
    ILS_SHAPEOFFSET = 0x2,     // images moved by their shape's origin
    ILS_SHAPESIZE = 0x4,       // images drawn at their shape's own size
    ILS_SELECTDISABLED = 0x8,  // disabled items may become current
};

extern const GFlagEntry gImageListStyleFlags[];

// One cell's item. Every live item is in one table sorted by id, whichever
// list holds it, so the per-item operations find it by id alone.
class GImageItem : public GObject {
public:
    GImageItem(int frameIndex, uint32_t userValue, int enabled);
    ~GImageItem() override;
    GImageItem(const GImageItem&) = delete;
    GImageItem& operator=(const GImageItem&) = delete;

    // The live item of an id; null for 0 or an unknown id.
    static GImageItem* Find(uint32_t id);

    // 1 when the frame image is loaded (or already was).
    int LoadShape(const GAnim& anim);
    void ReleaseShape();

    uint32_t mItemId;
    int mEnabled;
    uint32_t mUserValue;
    GShape mShape;
    int mFrameIndex;
};

class GImageList : public GWidget {
public:
    explicit GImageList(GUI* parent);
    ~GImageList() override;

    GUI_KIND(GImageList, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnTimer(uint32_t timerId) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnMouseIdle(uint32_t ticks, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;

    // Added: the selection hooks a derived list overrides, and the drawing of
    // one item.
    virtual void OnSelChanged();
    virtual void OnSelCentered();
    virtual void DrawItem(GDisplayDriver* driver, uint32_t itemId, const GRect& rect, const GColor* color);
    virtual uint32_t GetItemColor(GDisplayDriver* driver, uint32_t itemId);

    // The new item's id; 0 when it could not be made or added.
    uint32_t AddItem(int frameIndex, uint32_t userValue, int enabled);
    uint32_t AddItemByName(const char* frameName, uint32_t userValue, int enabled);
    void RemoveItem(uint32_t itemId);
    void Clear();
    // 1 when the current cell moved to another position.
    int SetCenter(int index, int scroll);
    int SetCenterById(uint32_t itemId, int scroll);
    uint32_t GetCenterItem() const;
    uint32_t GetItemAt(int index) const;
    int FindItem(uint32_t itemId) const;  // position, -1 when none
    int GetCellAtPoint(const GPoint& point) const;
    void ScrollTo(int index);
    void SnapToCenter(int ignored = 0);
    void UpdateShapes();
    int NextEnabled(int index) const;
    int PrevEnabled(int index) const;

    int IsItemEnabled(uint32_t itemId) const;
    void EnableItem(uint32_t itemId, int enabled);
    uint32_t GetItemData(uint32_t itemId) const;
    void SetItemData(uint32_t itemId, uint32_t value);
    GHandle GetItemShape(uint32_t itemId) const;

    int GetCount() const { return int(mCells.GetCount()); }
    int GetCurrent() const { return mCurrent; }
    uint32_t GetTimerId() const { return mTimerId; }
    // Position in 0 .. count-1 of an unbounded index; 0 without cells.
    int Wrap(int index) const;

    GAnim mAnim;
    GContainer mCells;  // of GImageItem, owning, in order of addition
    GSize mCellSize;    // cx: the cell width
    GSize mImageSize;   // 0: the shape's own extent
    int32_t mCenterCell = 0;
    int32_t mCurrent = 0;
    float mSpeed = 1.0f;  // cells per second
    uint32_t mILStyle = 0;

private:
    GImageItem* CellAt(int position) const;
    bool Selectable(int index) const;
    int FirstVisible() const;
    int VisibleCount() const;
    bool Near(int index) const;
    int CenterOffset(int index) const;
    // Makes an index current as a key or the mouse does.
    void Choose(int target, bool byKey);
    void SetScrollX(int x);

    uint32_t mTimerId = 0;
};

// Factories of the class records (the toolkit's class list names them).
GUI* GUI_CreateGImageList(void* parentArgument);
