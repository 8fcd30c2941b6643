// GTree: items and their row caches, expanding and collapsing, selection by
// keys, mouse and pad, scrolling, drawing, and a layout without a row height.
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/widgets/GTree.h"
#include "tests/support/TempDir.h"

namespace {

// Drives a tree widget through its own calls and through key, mouse, pad and scroll events sent
// straight to it, then compares row texts, selected rows, draw calls and notifications with fixed
// lists. The fixture builds a small tree whose row numbers the tests rely on. Items and rows are
// separate state: expanding or collapsing an item in code leaves the row list alone until
// UpdateRows runs, so row numbers are read after that call. Notifications are counted after a
// dispatch, and Forget starts a new count.
std::string S(const GUIStr& s) { return s.GetNarrow() ? s.GetNarrow() : ""; }

class Trees : public WidgetTest {
protected:
    // A tree at (10, 20), 200 x 60 (four rows of 15), indent 12, whose root
    // "root" holds a, b (with b1, b2) and c; nothing expanded.
    GTree* MakeTree(uint32_t style = 0) {
        tree = new GTree(root);
        tree->mName = "tree";
        tree->mStyle |= GS_NOTIFY;
        tree->mBounds = GRect(10, 20, 200, 60);
        tree->mIndent = 12;
        tree->mTreeStyle = style;
        tree->GetRoot()->mText = "root";
        for (const char* t : {"a", "b", "c"}) tree->GetRoot()->AddChild(new GTreeItem(t));
        b = tree->GetRoot()->GetChild(1);
        b->AddChild(new GTreeItem("b1"));
        b->AddChild(new GTreeItem("b2"));
        tree->UpdateRows();
        tree->Begin();
        return tree;
    }
    // Gives the numbering used below: root 0, a 1, b 2, b1 3, b2 4, c 5. Changing the items in
    // MakeTree shifts these numbers in the tests that call this.
    void ExpandAll() {
        tree->GetRoot()->SetExpanded(1);
        b->SetExpanded(1);
        tree->UpdateRows();
    }
    // A row without an item becomes "<null>", so a gap in the row list fails the comparison
    // instead of crashing the test.
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        for (int r = 0; r < tree->GetRowCount(); ++r) {
            const GTreeItem* item = tree->GetItemAtRow(r);
            out.push_back(item ? S(item->mText) : "<null>");
        }
        return out;
    }
    // Walks the rows from the top, so the result is ascending whatever the order of selection, and
    // a selected item hidden under a collapsed parent does not appear.
    std::vector<int> Selected() const {
        std::vector<int> out;
        for (int r = 0; r < tree->GetRowCount(); ++r)
            if (tree->IsRowSelected(r)) out.push_back(r);
        return out;
    }
    // The event goes straight to the tree, so no focus is needed. The flags hold a modifier mask,
    // or 1 for a repeated key.
    void Key(uint32_t key, uint32_t flags = 0) { tree->SendEvent(GEVENT_KEYDOWN, key, flags); }
    // Dispatches first, because notifications still in the queue would not be counted.
    size_t HeardCount(int event) {
        Dispatch();
        return Heard({event}).size();
    }
    // Uses the bounds from MakeTree and the default row height of 15; a test that changes either
    // must not rely on it. Unscrolled, row 2 gives y = 20 + 0 + 30 + 2 = 52. The scroll offset is
    // negative when scrolled down, so at -30 the same row lies at y = 22.
    void MouseOverRow(int r) { GUI_SetMousePos(GPoint(40, 20 + tree->mScroll.y + r * 15 + 2)); }
    // The position comes from the global mouse position, not the event, so it must be set before
    // the press. Modifiers go with the press alone.
    void Click(int r, uint32_t flags = 0) {
        MouseOverRow(r);
        tree->SendEvent(GEVENT_MOUSEDOWN, 0, flags);
        tree->SendEvent(GEVENT_MOUSEUP, 0, 0);
    }

    // Null until MakeTree runs, as is b, so a test calls that first.
    GTree* tree = nullptr;
    GTreeItem* b = nullptr;
};

TEST_F(Trees, ANewTreeShowsOnlyItsCollapsedRoot) {
    auto* empty = new GTree(root);
    EXPECT_EQ(empty->GetRowCount(), 1);
    ASSERT_NE(empty->GetItemAtRow(0), nullptr);
    EXPECT_EQ(empty->GetItemAtRow(0), empty->GetRoot());
    EXPECT_EQ(empty->GetItemAtRow(1), nullptr);
    EXPECT_EQ(empty->mRowHeight, 15);

    MakeTree();
    EXPECT_EQ(Rows(), std::vector<std::string>{"root"}) << "children appear only once the root is expanded";
    tree->GetRoot()->SetExpanded(1);
    EXPECT_EQ(tree->GetRowCount(), 1) << "the caches wait for UpdateRows";
    tree->UpdateRows();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"root", "a", "b", "c"}));
    b->SetExpanded(1);
    tree->UpdateRows();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"root", "a", "b", "b1", "b2", "c"}));
    // Depth counts from the root at 0: b is 1 and b2 is 2.
    EXPECT_EQ(b->GetChild(1)->mDepth, 2);
    EXPECT_EQ(b->mVisibleDescendants, 2);
    EXPECT_EQ(tree->GetRowOfItem(b->GetChild(1)->mId), 4);
    EXPECT_EQ(tree->GetRowOfItem(empty->GetRoot()->mId), -1) << "another tree's item";
    EXPECT_EQ(tree->GetRowOfItem(0), -1);
}

TEST_F(Trees, ItemsTakeIdsInStepsOfFourAndAreFoundById) {
    MakeTree();
    GTreeItem* a = tree->GetRoot()->GetChild(0);
    GTreeItem* c = tree->GetRoot()->GetChild(2);
    // The three items are made one after another, so a to c is two steps of 4. b1 and b2 are made
    // later and do not come between them.
    EXPECT_EQ(c->mId - a->mId, 8u);
    EXPECT_EQ(GTree_FindItem(b->mId), b);
    // The id is kept before the removal, as the child can't be asked for it afterwards.
    const uint32_t gone = b->GetChild(0)->mId;
    b->RemoveAllChildren();
    EXPECT_EQ(GTree_FindItem(gone), nullptr);
    EXPECT_EQ(GTree_FindItem(0), nullptr);
    EXPECT_EQ(b->GetRootId(), tree->GetRoot()->mId);
    EXPECT_EQ(a->GetNextSibling(), b);
    EXPECT_EQ(a->GetPrevSibling(), nullptr);
    EXPECT_EQ(tree->GetRoot()->GetChild(9), nullptr);
    tree->GetRoot()->InsertChild(new GTreeItem("first"), 0);
    // An index past the end appends: the children are first, a, b, c, so "last" lands at index 4.
    tree->GetRoot()->InsertChild(new GTreeItem("last"), 99);
    EXPECT_EQ(S(tree->GetRoot()->GetChild(0)->mText), "first");
    EXPECT_EQ(S(tree->GetRoot()->GetChild(4)->mText), "last");
}

TEST_F(Trees, CollapsingDeselectsDescendantsAndTheCachesCountVisibleRowsOnly) {
    MakeTree(TRS_MULTISELECT);
    ExpandAll();
    // The result tells whether the row's state changed, which is why the repeated call on row 4
    // gives 0.
    EXPECT_EQ(tree->SetRowSelected(3, 1), 1);
    EXPECT_EQ(tree->SetRowSelected(4, 1), 1);
    EXPECT_EQ(tree->SetRowSelected(4, 1), 0) << "no change";
    // Rows 3 and 4 vanish with b's children, so c moves up from row 5 to row 3.
    b->SetExpanded(0);
    tree->UpdateRows();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"root", "a", "b", "c"}));
    EXPECT_FALSE(b->GetChild(0)->IsSelected());
    EXPECT_FALSE(b->GetChild(1)->IsSelected());
    EXPECT_EQ(tree->GetRowOfItem(b->GetChild(0)->mId), -1) << "hidden";
    EXPECT_EQ(tree->GetRowOfItem(tree->GetRoot()->GetChild(2)->mId), 3);

    // Disabling keeps the selection below; enabling again clears it.
    b->SetExpanded(1);
    tree->UpdateRows();
    tree->SetRowSelected(3, 1);
    b->SetDisabled(1);
    EXPECT_TRUE(b->GetChild(0)->IsSelected());
    b->SetDisabled(0);
    EXPECT_FALSE(b->GetChild(0)->IsSelected());
    // CollapseAll folds every level.
    tree->GetRoot()->CollapseAll();
    EXPECT_FALSE(b->IsExpanded());
    tree->UpdateRows();
    EXPECT_EQ(tree->GetRowCount(), 1);
}

TEST_F(Trees, SelectionOperationsRespectDisabledRows) {
    MakeTree();
    ExpandAll();
    tree->GetRoot()->GetChild(0)->SetDisabled(1);  // row 1
    EXPECT_EQ(tree->SelectRow(1, 1), 0) << "a disabled row is refused";
    EXPECT_EQ(tree->SelectRow(2, 1), 1);
    EXPECT_EQ(tree->SelectRow(3, 1), 1);
    EXPECT_EQ(Selected(), std::vector<int>{3}) << "single selection";
    EXPECT_EQ(tree->SelectRange(0, 5), 0) << "only with TRS_MULTISELECT";
    // The search starts after the given row and passes over disabled row 1. From the last row
    // there is nothing further, hence -1 below.
    EXPECT_EQ(tree->GetNextSelectableRow(0), 2);
    EXPECT_EQ(tree->GetPrevSelectableRow(2), 0);
    EXPECT_EQ(tree->GetNextSelectableRow(5), -1);
    EXPECT_EQ(tree->GetFirstSelectedRow(), 3);

    tree->mTreeStyle = TRS_MULTISELECT;
    // Sets the flag directly because SelectRow refuses a disabled row; the range below must meet
    // one that is already selected.
    tree->GetRoot()->GetChild(0)->mFlags |= TIF_SELECTED;
    EXPECT_EQ(tree->SelectRange(2, 4), 2) << "rows 2 and 4 change; 3 stays";
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3, 4})) << "the disabled row keeps its state";
    // Rows 1 to 4 are cleared as well, the disabled row 1 included, yet the result is 1.
    EXPECT_EQ(tree->SelectRange(-1, 5), 1);
    EXPECT_EQ(Selected(), std::vector<int>{5}) << "without an anchor it selects the caret alone";
    tree->DeselectAll();
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(tree->GetFirstSelectedRow(), -1);
    tree->SetAnchorRow(2);
    EXPECT_EQ(tree->GetAnchorRow(), 2);
    // There are six rows, so 40 is out of range and the earlier anchor stays.
    tree->SetAnchorRow(40);
    EXPECT_EQ(tree->GetAnchorRow(), 2);
    // Without multiple selection the anchor reads as -1, even though row 2 was set before.
    tree->mTreeStyle = 0;
    EXPECT_EQ(tree->GetAnchorRow(), -1);
}

TEST_F(Trees, KeysMoveTheCaretOverEnabledRowsAndReportChanges) {
    MakeTree();
    ExpandAll();
    tree->GetRoot()->GetChild(0)->SetDisabled(1);  // row 1
    Key(GKEY_UP);
    EXPECT_EQ(tree->mCaretRow, -1) << "UP without a caret does nothing";
    Key(GKEY_DOWN);
    EXPECT_EQ(tree->mCaretRow, 0);
    Key(GKEY_DOWN);
    EXPECT_EQ(tree->mCaretRow, 2) << "the disabled row is passed over";
    EXPECT_EQ(Selected(), std::vector<int>{2});
    // One report for row 0 and one for row 2; the UP that did nothing adds none.
    EXPECT_EQ(HeardCount(TEVENT_SELCHANGED), 2u);
    tree->GetRoot()->GetChild(0)->SetDisabled(0);
    Forget();
    Key(GKEY_UP);
    Key(GKEY_UP);
    EXPECT_EQ(tree->mCaretRow, 0) << "UP on row 1 reaches the root";
    EXPECT_EQ(Selected(), std::vector<int>{0});
    EXPECT_EQ(HeardCount(TEVENT_SELCHANGED), 2u);
    // From row 0 with four visible rows: 0 + 4 + 1 = 5, the last row. PAGEUP takes the same
    // distance back, 5 - 4 - 1 = 0.
    Key(GKEY_PAGEDOWN);
    EXPECT_EQ(tree->mCaretRow, 5) << "caret + visible rows + 1";
    EXPECT_EQ(tree->GetBottomRow(), 5);
    Key(GKEY_DOWN);
    EXPECT_EQ(tree->mCaretRow, 5) << "DOWN on the last row does nothing";
    Key(GKEY_PAGEUP);
    EXPECT_EQ(tree->mCaretRow, 0);
    EXPECT_EQ(tree->GetTopRow(), 0);

    // RETURN accepts: the selected row's item folds or unfolds.
    Forget();
    // Two steps from row 0 put the caret and selection on row 2, which is b.
    Key(GKEY_DOWN);
    Key(GKEY_DOWN);
    Key(GKEY_RETURN, 1);
    EXPECT_EQ(HeardCount(WEVENT_ACCEPT), 0u) << "repeats are ignored";
    Key(GKEY_RETURN);
    Dispatch();
    EXPECT_FALSE(b->IsExpanded());
    // Six rows less b1 and b2. The test does not call UpdateRows here, so accepting must refresh
    // the rows itself.
    EXPECT_EQ(tree->GetRowCount(), 4);
    tree->SendEvent(GEVENT_BUTTONDOWN, 7, 0);  // the pad's accept button
    Dispatch();
    EXPECT_TRUE(b->IsExpanded());
    // On the pad, button 3 steps the caret down from b to b1 and button 4 steps it back up.
    tree->SendEvent(GEVENT_BUTTONDOWN, 3, 0);
    EXPECT_EQ(tree->mCaretRow, 3);
    tree->SendEvent(GEVENT_BUTTONDOWN, 4, 0);
    EXPECT_EQ(tree->mCaretRow, 2);
}

TEST_F(Trees, ShiftExtendsTheSelectionFromTheAnchor) {
    MakeTree(TRS_MULTISELECT);
    ExpandAll();
    Key(GKEY_DOWN);
    Key(GKEY_DOWN);
    // Plain moves carry the anchor with the caret: the first DOWN reaches row 0, the second row 1.
    EXPECT_EQ(tree->GetAnchorRow(), 1);
    Key(GKEY_DOWN, GMOD_LSHIFT);
    Key(GKEY_DOWN, GMOD_RSHIFT);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3}));
    // The anchor stays at row 1 while the caret goes from 3 back to 2, so the range shrinks and
    // row 3 is dropped.
    Key(GKEY_UP, GMOD_LSHIFT);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
}

TEST_F(Trees, ClicksSelectAndTheReleaseReports) {
    MakeTree();
    ExpandAll();
    Frame();
    Forget();
    MouseOverRow(2);
    tree->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    EXPECT_EQ(Selected(), std::vector<int>{2});
    EXPECT_EQ(tree->mCaretRow, 2);
    EXPECT_TRUE(tree->HasCapture());
    EXPECT_TRUE(tree->HasFocus());
    // Press and release together give a single report, though the selection already changed on the
    // press.
    tree->SendEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_EQ(HeardCount(TEVENT_SELCHANGED), 1u);
    // Again on the selected row: nothing until the release.
    Forget();
    tree->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    EXPECT_EQ(HeardCount(TEVENT_SELCHANGED), 0u);
    EXPECT_EQ(Selected(), std::vector<int>{2});
    tree->SendEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_EQ(HeardCount(TEVENT_SELCHANGED), 1u);
    // A double click on the caret row accepts.
    Forget();
    tree->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_DOUBLECLICK);
    EXPECT_EQ(HeardCount(WEVENT_ACCEPT), 1u);
    // HeardCount has dispatched the accept by now, so b, the item on row 2, is folded.
    EXPECT_FALSE(b->IsExpanded());

    tree->mTreeStyle = TRS_MULTISELECT;
    // With b folded the rows are root, a, b, c, so row 3 in the clicks below is c, not b1.
    tree->UpdateRows();
    Click(1);
    Click(3, GMOD_LCONTROL);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 3}));
    Click(3, GMOD_LCONTROL);
    EXPECT_EQ(Selected(), std::vector<int>{1});
    // The range starts at row 1, the plain click, and not at row 3, which was clicked last with
    // control.
    Click(3, GMOD_LSHIFT);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3}));
    Click(2);
    EXPECT_TRUE(Selected().empty()) << "a plain click on a selected row clears the selection";
    Click(2);
    EXPECT_EQ(Selected(), std::vector<int>{2});
    Click(2);
    EXPECT_TRUE(Selected().empty()) << "a click on the only selected row deselects it";
}

TEST_F(Trees, ScrollingMovesByWholeRows) {
    MakeTree();
    ExpandAll();  // six rows, four visible
    EXPECT_EQ(tree->GetVisibleRowCount(), 4);
    // Six rows less four visible leave 2 as the furthest top row, so asking for row 5 stops there,
    // at an offset of -2 * 15 = -30.
    EXPECT_EQ(tree->ScrollToRow(5), 2);
    EXPECT_EQ(tree->mScroll.y, -30);
    EXPECT_EQ(tree->GetTopRow(), 2);
    EXPECT_EQ(tree->GetBottomRow(), 5);
    tree->EnsureVisible(0);
    EXPECT_EQ(tree->GetTopRow(), 0);
    // Row 9 does not exist; the view goes to the end of the list.
    tree->EnsureVisible(9);
    EXPECT_EQ(tree->GetBottomRow(), 5);
    // The scroll type and amount to send, and the top row expected afterwards.
    struct Case {
        int type, amount, top;
    };
    // The order matters, as each case starts from the top row the one before left; the first
    // starts at 2. Types 1 and 0 step a row down and up, 4 takes the amount as the top row, and
    // the last case shows type 3 staying at the limit of 2.
    for (const Case& c : {Case{5, 0, 0}, Case{1, 0, 1}, Case{1, 0, 2}, Case{0, 0, 1}, Case{4, 2, 2}, Case{2, 0, 0},
                          Case{6, 0, 2}, Case{3, 0, 2}}) {
        EXPECT_EQ(tree->OnVScroll(GParam(c.type), GParam(c.amount)), 1);
        EXPECT_EQ(tree->GetTopRow(), c.top) << c.type;
    }
    GScrollBar* bar = AddProbeBar(tree, 0);
    bar->Begin();
    tree->UpdateScrollBar(bar);
    EXPECT_TRUE(bar->IsVisible());
    EXPECT_TRUE(bar->IsEnabled());
    // One row remains where four fit, so the bar that was just shown has nothing to scroll.
    tree->GetRoot()->CollapseAll();
    tree->UpdateRows();
    tree->UpdateScrollBar(bar);
    EXPECT_FALSE(bar->IsVisible()) << "every row fits";
}

TEST_F(Trees, DrawingIndentsRowsAndDrawsExpandBoxes) {
    MakeTree(TRS_DEFICON | TRS_LINES);
    tree->mRowHeight = 15;
    tree->mExpandIconSize = 9;
    ExpandAll();
    tree->mBounds.height = 120;  // every row fits
    b->SetExpanded(0);
    tree->UpdateRows();
    tree->SelectRow(1, 1);
    const auto& calls = Frame();
    std::vector<std::string> texts;
    int boxes = 0;
    for (const auto& c : calls) {
        if (c.op == "DrawText") texts.push_back(c.text + "@" + std::to_string(c.rect.x) + "," + std::to_string(c.rect.y));
        // The icon size of 9 set above is what tells an expand box from other outlined rectangles.
        if (c.op == "DrawRect" && c.mode == 0 && c.rect.width == 9) ++boxes;
    }
    // Text starts one indent past the item's own level: the root at 10 + 12 = 22, its children at
    // 10 + 24 = 34. Each row adds 15 to the tree's top of 20.
    EXPECT_EQ(texts, (std::vector<std::string>{"root@22,20", "a@34,35", "b@34,50", "c@34,65"}));
    EXPECT_EQ(boxes, 1) << "b has children and a parent";
    int lines = 0;
    for (const auto& c : calls) lines += c.op == "DrawLine" ? 1 : 0;
    EXPECT_EQ(lines, 3 * 2 + 2) << "connectors of a, b, c; b's minus and plus strokes";
}

TEST_F(Trees, OwnerDrawnRowsGoThroughTheDrawItemEvent) {
    MakeTree(TRS_OWNERDRAW);
    ExpandAll();
    // Static because the hook is a lambda without captures; reset below so that a repeated run
    // starts from zero.
    static int sDrawn;
    sDrawn = 0;
    // The second parameter carries the item. A result of 1 makes the tree leave out its own text
    // for that row, 0 lets it draw as usual.
    tree->AddHook(TEVENT_DRAWITEM, [](GUI*, int, GParam, GParam item) -> GResult {
        ++sDrawn;
        return reinterpret_cast<GTreeItem*>(item)->mText.EqualsText("b") ? 1 : 0;  // b is drawn by the host
    });
    std::vector<std::string> texts;
    for (const auto& c : Frame())
        if (c.op == "DrawText") texts.push_back(c.text);
    EXPECT_EQ(sDrawn, 6) << "every row from the top to the last";
    // b's text is left to the hook. b2 would start at y = 20 + 4 * 15 = 80, just where the widget
    // ends, and c lies lower still.
    EXPECT_EQ(texts, (std::vector<std::string>{"root", "a", "b1"})) << "rows below the widget draw no text";
}

TEST_F(Trees, ALayoutWithoutARowHeightShowsAndHitsNoRows) {
    testsupport::TempDir scratch{"qrz_tree"};
    ASSERT_TRUE(scratch.write("tree.gui", "[t.GTree]\r\nGTree.mTreeStyle=TRS_DEFICON\r\n"
                                          "[u.GTree]\r\nGTree.mRowHeight=16\r\nGTree.mTreeStyle=TRS_DEFICON\r\n"));
    // The path needs its closing slash, and is reset at the end so that later tests do not look in
    // the temporary folder.
    GUI_SetDataPath((scratch.path() + "/").c_str());
    {
        GPropertyStore store{GUIStr("tree.gui")};
        auto* t = new GTree(root);
        t->mName = "t";
        store.SelectSection("t.GTree");
        t->ReadProperties(&store);
        // The section names no row height, and reading it replaces the constructor's 15 with 0.
        EXPECT_EQ(t->mRowHeight, 0);
        const std::vector<std::string> said = mWarnings.take();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("\"t\""), std::string::npos) << said[0];
        t->ReadProperties(&store);
        EXPECT_TRUE(mWarnings.take().empty()) << "said once";
        EXPECT_EQ(t->GetVisibleRowCount(), 0);
        EXPECT_EQ(t->GetTopRow(), 0);
        // A bottom row before the top row makes a walk from top to bottom empty.
        EXPECT_EQ(t->GetBottomRow(), -1);
        t->mBounds = GRect(0, 0, 100, 100);
        t->Begin();
        Frame();
        // The point lies inside the widget's bounds, so the press misses for want of a row height
        // and not because of its place.
        GUI_SetMousePos(GPoint(5, 5));
        t->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
        EXPECT_FALSE(t->HasCapture());
        EXPECT_EQ(t->GetFirstSelectedRow(), -1);

        auto* u = new GTree(root);
        store.SelectSection("u.GTree");
        u->ReadProperties(&store);
        // 16 * 2 / 3 is 10.67, cut down to 10.
        EXPECT_EQ(u->mExpandIconSize, 10) << "two thirds of 16";
        GPropertyStore out{GUIStr("out.gui")};
        out.SelectSection("u.GTree");
        u->WriteProperties(&out);
        int32_t height = 0;
        // The default is 0, so reading 16 proves that the height was written.
        out.ReadInt("GTree.mRowHeight", height, 0);
        EXPECT_EQ(height, 16);
    }
    GUI_SetDataPath(nullptr);
}

TEST_F(Trees, SortingOrdersChildrenByText) {
    MakeTree();
    GTreeItem* top = tree->GetRoot();
    top->AddChild(new GTreeItem(""));
    top->AddChild(new GTreeItem("B0"));
    b->AddChild(new GTreeItem("B0"));
    b->AddChild(new GTreeItem("a9"));
    auto byText = [](const GTreeItem* x, const GTreeItem* y, const GTreeItem*) { return GTreeItem_CompareText(x, y); };
    // The 1 sorts the levels below too, which is why b's children are checked as well.
    top->SortChildren(byText, 1);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < top->GetChildCount(); ++i) names.push_back(S(top->GetChild(i)->mText));
    // Case is ignored, so "b" comes before "B0" and "B0" before "c". Empty text goes last instead
    // of first.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "B0", "c", ""}));
    std::vector<std::string> inner;
    for (uint32_t i = 0; i < b->GetChildCount(); ++i) inner.push_back(S(b->GetChild(i)->mText));
    EXPECT_EQ(inner, (std::vector<std::string>{"a9", "B0", "b1", "b2"}));
    // A null item sorts after a real one, from either side.
    EXPECT_EQ(GTreeItem_CompareText(nullptr, b), 1);
    EXPECT_EQ(GTreeItem_CompareText(b, nullptr), -1);

    // A root remains, without children or text, so the tree still has its one row.
    tree->DeleteAllItems();
    EXPECT_EQ(tree->GetRowCount(), 1);
    EXPECT_EQ(tree->GetRoot()->GetChildCount(), 0u);
    EXPECT_TRUE(tree->GetRoot()->mText.IsEmpty());
}

}  // namespace
