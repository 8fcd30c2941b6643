// The image list: item ids and the item table, wrapping positions, the
// shape pass that keeps images only near the view, the glide to the centre
// slot on the timer, keys and the mouse choosing the current cell, and the
// cells it draws.
#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GTimerTestSeam.h"
#include "gui/widgets/GImageList.h"
#include "tests/support/TempDir.h"

namespace {

// Each test starts with an empty, begun list of 300 by 50 whose cells are 100 wide, so three whole
// cells fit. The scroll numbers in the tests follow from this: cell i has its left edge at i * 100
// + mScroll.x, so a negative scroll moves the strip left.
class ImageLists : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        std::vector<std::string> frames;
        for (int i = 0; i < 100; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "F%03d", i);
            frames.push_back(name);
        }
        // Frame names run from F000 to F099, five bytes with the terminator. A frame is 40 wide,
        // so centred in its cell it starts (100 - 40) / 2 = 30 in.
        driver->DefineAnim("cars", frames, 40, 30);
        list = new (0, "test") GImageList(root);
        list->mName = "list";
        list->mStyle |= GS_NOTIFY;
        list->mBounds = GRect(0, 0, 300, 50);
        list->mCellSize = GSize(100, 0);
        list->Begin();
    }
    // Item i shows frame i and carries i * 10 as its data. ids[i] belongs to position i until an
    // item is removed. A failed assertion here leaves this helper but not the calling test, which
    // goes on.
    void Fill(int count, std::initializer_list<int> disabled = {}) {
        ASSERT_EQ(list->mAnim.Load(GUIStr("cars"), 0), 0);
        for (int i = 0; i < count; ++i) ids.push_back(list->AddItem(i, uint32_t(i * 10), 1));
        for (int p : disabled) list->EnableItem(ids[size_t(p)], 0);
    }
    int Key(uint32_t key) { return int(list->SendEvent(GEVENT_KEYDOWN, key, 0)); }
    // Sends the timer event by hand with the list's own timer id, so one call is one step and the
    // results do not depend on real time.
    void Tick() { list->SendEvent(GEVENT_TIMER, list->GetTimerId()); }
    // Queued notifications have to be dispatched before they can be counted. The count runs on
    // until Forget, so a second call in the same test includes what the first one saw.
    size_t HeardCount(int event) {
        Dispatch();
        return Heard({event}).size();
    }
    // Walks the ids in order of position and keeps those with a non-zero shape, so the result is
    // sorted and can be compared directly.
    std::vector<int> Loaded() {
        std::vector<int> positions;
        for (size_t i = 0; i < ids.size(); ++i)
            if (list->GetItemShape(ids[i])) positions.push_back(int(i));
        return positions;
    }
    GImageList* list = nullptr;
    std::vector<uint32_t> ids;
};

TEST_F(ImageLists, ItemIdsStepByFourAndAreFoundInEveryList) {
    Fill(3);
    GImageList* other = new (0, "test") GImageList(root);
    const uint32_t next = other->AddItem(0, 7, 1);
    EXPECT_NE(ids[0], 0u);
    EXPECT_EQ(ids[1], ids[0] + 4);
    EXPECT_EQ(ids[2], ids[1] + 4);
    EXPECT_EQ(next, ids[2] + 4) << "one counter for all lists";
    // Per-item operations work through the table, whichever list holds it.
    EXPECT_EQ(list->GetItemData(next), 7u);
    list->SetItemData(ids[1], 99);
    EXPECT_EQ(other->GetItemData(ids[1]), 99u);
    EXPECT_EQ(list->GetItemData(0), 0u);
    EXPECT_EQ(list->IsItemEnabled(12345), 0);
    // The id outlives its list in next. Asked through the surviving list, it now gives 0, as an
    // unknown id does.
    GUI_DestroyWidget(other);
    EXPECT_EQ(list->GetItemData(next), 0u) << "gone with its list";
}

TEST_F(ImageLists, PositionsWrap) {
    EXPECT_EQ(list->GetItemAt(3), 0u) << "no cells";
    EXPECT_EQ(list->Wrap(-1), 0);
    Fill(5);
    struct Case {
        int index, position;
    };
    // Negative indexes wrap upwards, unlike the plain % operator: -11 % 5 is -1 in C++, but the
    // position is 4, since -11 = -3 * 5 + 4.
    const Case cases[] = {{-1, 4}, {7, 2}, {5, 0}, {-10, 0}, {-11, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(list->Wrap(c.index), c.position) << c.index;
        EXPECT_EQ(list->GetItemAt(c.index), ids[size_t(c.position)]) << c.index;
    }
    EXPECT_EQ(list->FindItem(ids[3]), 3);
    EXPECT_EQ(list->FindItem(1), -1);
}

TEST_F(ImageLists, OnlyCellsNearTheViewHoldImages) {
    Fill(100);
    // Indexes 0 to 2 are in view. Two more are kept before them and three after, so -2 to 5 are
    // loaded, and among 100 items -2 and -1 are positions 98 and 99.
    std::vector<int> expected = {0, 1, 2, 3, 4, 5, 98, 99};
    EXPECT_EQ(Loaded(), expected);
    EXPECT_EQ(driver->LiveShapes(), 8 + 1) << "and the animation's own frame";
    const auto calls = Frame();
    std::vector<int> lefts;
    for (const auto& c : calls)
        if (c.op == "DrawShape") lefts.push_back(c.rect.x - 30);  // cells are 100 wide, images 40
    EXPECT_EQ(lefts, (std::vector<int>{-100, 0, 100, 200, 300})) << "indexes -1 to 3";
    // Scrolling one turn on drops the ones left behind.
    list->ScrollTo(10);
    EXPECT_EQ(list->mScroll.x, -800);
    expected = {6, 7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(Loaded(), expected);
    EXPECT_EQ(driver->LiveShapes(), 8 + 1);
}

TEST_F(ImageLists, TheStripGlidesToTheCentreSlot) {
    Fill(5);
    // Cell 0 is current and belongs in slot 2, so the strip rests at (2 - 0) * 100 = 200. At 20 a
    // step that takes ten ticks, and the eleventh must neither move it nor announce the arrival
    // again.
    list->mCenterCell = 2;
    list->mSpeed = 6.0f;
    for (int i = 1; i <= 10; ++i) {
        Tick();
        EXPECT_EQ(list->mScroll.x, 20 * i);
    }
    Tick();
    EXPECT_EQ(list->mScroll.x, 200) << "at rest";
    EXPECT_EQ(HeardCount(ILEVENT_SELCENTERED), 1u);
    // Without a speed (the key absent from a layout) nothing moves.
    list->mSpeed = 0.0f;
    // Cell 3 in slot 2 would rest at (2 - 3) * 100 = -100. The tick leaves the scroll at 200, and
    // SnapToCenter below reaches -100 without a speed.
    list->SetCenter(3, 0);
    Tick();
    EXPECT_EQ(list->mScroll.x, 200);
    // SnapToCenter puts the current cell at its slot at once.
    list->mScroll = GPoint(0, 0);
    list->SnapToCenter();
    EXPECT_EQ(list->mScroll.x, -100);
    EXPECT_EQ(HeardCount(ILEVENT_SELCENTERED), 2u);
}

// A layout's speed so great that a step has no int lands at the slot in one
// step instead of overflowing.
TEST_F(ImageLists, AHugeSpeedArrivesInOneStep) {
    Fill(5);
    list->mCenterCell = 2;
    // The sign does not matter: a negative speed ends at the same slot as a positive one.
    for (float speed : {1e30f, -1e30f}) {
        list->mScroll = GPoint(0, 0);
        list->mSpeed = speed;
        Tick();
        EXPECT_EQ(list->mScroll.x, 200) << speed;
    }
}

TEST_F(ImageLists, KeysChooseEnabledCells) {
    Fill(5, {1});
    struct Step {
        uint32_t key;
        int current;
        bool changed;
    };
    // The steps build on each other, each starting from the cell the one before left current. The
    // current index is not wrapped: LEFT from 0 gives -1, which is position 4, so End has nothing
    // to change there.
    const Step steps[] = {
        {GKEY_RIGHT, 2, true},  // 1 is disabled
        {GKEY_LEFT, 0, true},
        {GKEY_LEFT, -1, true},
        {207, -1, false},  // End: already at the last cell, the strip stays
        {199, 0, true},    // Home
        {207, 4, true},
        {GKEY_RIGHT, 5, true},  // past the last: on to the first, same direction
        {GKEY_PAGEDOWN, 8, true},  // two cells visible below: current + 2 + 1
        {GKEY_PAGEUP, 5, true},
    };
    for (const Step& s : steps) {
        Forget();
        // The narrower width stays for the PAGEUP step, so both pages move by three: 5 to 8 and
        // back to 5.
        if (s.key == GKEY_PAGEDOWN) list->mBounds.width = 100;
        // A key the list knows counts as handled even when the current cell stays the same, as
        // with the first End.
        EXPECT_EQ(Key(s.key), 1);
        EXPECT_EQ(list->GetCurrent(), s.current) << s.key;
        EXPECT_EQ(HeardCount(LEVENT_SELCHANGED), s.changed ? 1u : 0u) << s.key;
    }
    EXPECT_EQ(Key(30), 0) << "other keys go on";
}

TEST_F(ImageLists, RightWithOnlyTheCurrentCellEnabledLeavesTheStrip) {
    Fill(5, {1, 2, 3, 4});
    list->mCenterCell = 0;
    // With a speed set, a wrongly chosen index 5, which is position 0 again, would show as
    // movement on the next tick.
    list->mSpeed = 30.0f;
    Key(GKEY_RIGHT);
    EXPECT_EQ(list->GetCurrent(), 0);
    EXPECT_EQ(HeardCount(LEVENT_SELCHANGED), 0u);
    Tick();
    EXPECT_EQ(list->mScroll.x, 0) << "no full turn to the same cell";
    // No enabled cell at all: nothing happens either.
    list->EnableItem(ids[0], 0);
    Key(GKEY_LEFT);
    EXPECT_EQ(list->GetCurrent(), 0);
}

TEST_F(ImageLists, SetCenterOnDisabledItems) {
    Fill(5, {3});
    EXPECT_EQ(list->SetCenter(3, 0), 0);
    EXPECT_EQ(list->GetCurrent(), 0);
    EXPECT_EQ(list->SetCenterById(ids[2], 1), 1);
    EXPECT_EQ(list->GetCenterItem(), ids[2]);
    // The result tells whether a different cell was chosen. Index 7 wraps to position 2, which is
    // already current.
    EXPECT_EQ(list->SetCenter(7, 0), 0) << "position 2 again";
    list->mILStyle = ILS_SELECTDISABLED;
    EXPECT_EQ(list->SetCenter(3, 0), 1);
    EXPECT_EQ(list->NextEnabled(3), 4);
    EXPECT_EQ(list->PrevEnabled(3), 2);
}

TEST_F(ImageLists, CellsAtPointsAndScrolling) {
    Fill(10);
    EXPECT_EQ(list->GetCellAtPoint(GPoint(250, 10)), 2);
    EXPECT_EQ(list->GetCellAtPoint(GPoint(-40, 10)), 0) << "clamped into the widget";
    // ScrollTo moves no further than needed. Cell 5 ends at 600, so 300 of scroll brings it in
    // from the right; cell 1 starts at 100, so -100 brings it back from the left.
    list->ScrollTo(5);
    EXPECT_EQ(list->mScroll.x, -300) << "cell 5 at the right edge";
    list->ScrollTo(1);
    EXPECT_EQ(list->mScroll.x, -100) << "cell 1 at the left edge";
    // A cell width of zero gives cell 0 and must not be divided by.
    list->mCellSize = GSize(0, 0);
    EXPECT_EQ(list->GetCellAtPoint(GPoint(250, 10)), 0);
}

TEST_F(ImageLists, TheMouseChoosesTheCellUnderIt) {
    Fill(5, {2});
    Frame();
    list->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_BUTTON0);
    EXPECT_TRUE(list->HasCapture());
    // The event carries no coordinates; the list takes the pointer's position from
    // GUI_SetMousePos. At x = 150 that is cell 1, at 250 the disabled cell 2.
    GUI_SetMousePos(GPoint(150, 10));
    list->SendEvent(GEVENT_MOUSEIDLE, 1, GINPUT_BUTTON0);
    EXPECT_EQ(list->GetCurrent(), 1);
    GUI_SetMousePos(GPoint(250, 10));
    list->SendEvent(GEVENT_MOUSEIDLE, 1, GINPUT_BUTTON0);
    EXPECT_EQ(list->GetCurrent(), 1) << "a disabled cell is passed over";
    list->SendEvent(GEVENT_MOUSEIDLE, 1, 0);
    list->SendEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_FALSE(list->HasCapture());
    EXPECT_EQ(HeardCount(LEVENT_SELCHANGED), 1u);
}

TEST_F(ImageLists, RemovingACellKeepsTheCurrentItem) {
    Fill(5);
    list->mCenterCell = 1;
    list->SetCenter(7, 0);  // position 2, one turn on
    list->mScroll.x = -600;  // at rest: (1 - 7) * 100
    const uint32_t current = list->GetCenterItem();
    list->RemoveItem(12345);
    EXPECT_EQ(list->GetCount(), 5);
    // The current item moves from position 2 to 1, now among four. Index and scroll must change
    // together, or the strip would jump or glide after a removal.
    list->RemoveItem(ids[0]);
    EXPECT_EQ(list->GetCount(), 4);
    EXPECT_EQ(list->GetCenterItem(), current) << "the same item stays current";
    Tick();
    EXPECT_EQ(list->mScroll.x, -100 * (list->GetCurrent() - 1)) << "and at rest where it was";
    // Removing the current one makes its successor current.
    list->RemoveItem(current);
    EXPECT_EQ(list->GetCenterItem(), ids[3]);
    list->Clear();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetCurrent(), 0);
    EXPECT_EQ(list->mScroll, GPoint(0, 0));
}

TEST_F(ImageLists, ItemsByFrameName) {
    EXPECT_EQ(list->AddItemByName("F002", 0, 1), 0u) << "no animation";
    EXPECT_EQ(list->GetCount(), 0);
    ASSERT_EQ(list->mAnim.Load(GUIStr("cars"), 0), 0);
    const uint32_t id = list->AddItemByName("F002", 0, 1);
    ASSERT_NE(id, 0u);
    EXPECT_NE(list->GetItemShape(id), 0u);
    EXPECT_EQ(driver->GetShape(list->GetItemShape(id))->frame, 2);
    // An unknown frame name still makes an item with an id of its own, while a list with no
    // animation adds nothing and returns 0.
    const uint32_t none = list->AddItemByName("ZZZZ", 0, 1);
    EXPECT_NE(none, 0u) << "added; its image never loads";
    EXPECT_EQ(list->GetItemShape(none), 0u);
}

TEST_F(ImageLists, ColoursFollowTheItemState) {
    Fill(3, {2});
    // The first item is current without being chosen, so it has the selected colour.
    EXPECT_EQ(list->GetItemColor(driver, ids[0]), uint32_t(driver->GetColor(CLRS_SELECTED)));
    EXPECT_EQ(list->GetItemColor(driver, ids[1]), uint32_t(driver->GetColor(CLRS_NORMAL)));
    EXPECT_EQ(list->GetItemColor(driver, ids[2]), uint32_t(driver->GetColor(CLRS_DISABLED)));
    // 3 is a count of items here, not an item id, and an unknown id gives colour 0.
    EXPECT_EQ(list->GetItemColor(driver, 3), 0u);
}

TEST_F(ImageLists, TheTimerGoesWithTheList) {
    // The id is read before the list is destroyed, because the list cannot be asked afterwards.
    const uint32_t timer = list->GetTimerId();
    ASSERT_NE(GUI_FindTimer(timer), nullptr);
    GUI_DestroyWidget(list);
    EXPECT_EQ(GUI_FindTimer(timer), nullptr);
}

}  // namespace
