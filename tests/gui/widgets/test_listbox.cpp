// GListBox: row geometry and scrolling, keys, type-ahead, mouse selection,
// check marks, drop-down sizing, drawing through the column templates and
// folder listings.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/GUITestSeam.h"
#include "gui/widgets/GListBox.h"
#include "gui/widgets/GToolTip.h"
#include "nixa/disk.h"
#include "tests/support/TempDir.h"

namespace {

// The keys test passes kHome and kEnd through Key in the same place as the toolkit's GKEY_ codes.
constexpr uint32_t kHome = 199;
constexpr uint32_t kEnd = 207;

// Fixture for one list under root. MakeList has to run first in a test, because the other helpers
// use list without checking it. Input goes straight to the list through SendEvent, so its state
// can be checked as soon as the call returns. Notifications are read only after Dispatch, which
// HeardCount calls itself.
class ListBoxes : public WidgetTest {
protected:
    // A list at (10, 20), 200 wide and four rows of 15 high, with a text
    // template for column 0; rows named "row0", "row1", ... unless given.
    GListBox* MakeList(int rows, uint32_t listStyle = 0, std::vector<std::string> texts = {}) {
        list = new GListBox(root);
        list->mName = "list";
        list->mStyle |= GS_NOTIFY;
        // At the default row height of 15, 60 pixels hold exactly four rows. The page sizes, last
        // rows and scroll limits expected below all rest on this.
        list->mBounds = GRect(10, 20, 200, 60);
        list->mListStyle = listStyle;
        // The toolkit's text widget, whichever unit provides it.
        column = GUI_CreateClass("GText", list);
        // The list finds its templates by the names of its children, so the name must be set
        // before Begin below.
        column->mName = "<COLUMN0>";
        column->mBounds = GRect(4, 0, 100, 15);
        // A texts vector shorter than rows is allowed: the rows past its end get the "row" names.
        // The temporary string behind c_str() lives until the whole AddItem statement ends, so the
        // item can read it.
        for (int r = 0; r < rows; ++r)
            list->GetTable().AddItem(GListItem(r < int(texts.size()) ? texts[size_t(r)].c_str()
                                                                      : ("row" + std::to_string(r)).c_str()));
        // Begin comes last, once style, template and rows are in place. A test that adds templates
        // afterwards has to call End and Begin again before the list knows them.
        list->Begin();
        return list;
    }
    // Walks the rows from the top, so the result is in ascending order however the rows came to be
    // selected.
    std::vector<int> Selected() const {
        std::vector<int> out;
        for (int r = 0; r < list->GetRowCount(); ++r)
            if (list->GetTable().IsItemSelected(r)) out.push_back(r);
        return out;
    }
    // The flags carry either modifiers such as GMOD_LSHIFT or, as in the Return test, 1 for a
    // repeated key. The result is the handler's own return value.
    int Key(uint32_t key, uint32_t flags = 0) { return int(list->SendEvent(GEVENT_KEYDOWN, key, flags)); }
    // The cast through uint8_t keeps a character above 127 from being sign-extended into a huge
    // code.
    void Char(char c) { list->SendEvent(GEVENT_CHAR, uint32_t(uint8_t(c)), 0); }
    // The mouse over row r (list coordinates x = 20) after a frame placed the list.
    void MouseAt(int x, int y) { GUI_SetMousePos(GPoint(x, y)); }
    // mScroll.y is zero or negative, so adding it moves the target up as the list scrolls. Row 2
    // of an unscrolled list gives y = 20 + 0 + 30 + 2 = 52, two pixels into the row.
    void MouseOverRow(int r) { MouseAt(30, 20 + list->mScroll.y + list->GetRowTop(r) + 2); }
    // The count runs from the last Forget, not from the last call, so a test that asks twice
    // without forgetting sees the total of both steps.
    size_t HeardCount(int event) {
        Dispatch();
        return Heard({event}).size();
    }

    // Null until MakeList runs. Tests that build several lists rely on this to skip the destroy in
    // their first round.
    GListBox* list = nullptr;
    GUI* column = nullptr;
};

TEST_F(ListBoxes, RowGeometryFollowsTheScrollAndTheRowHeights) {
    MakeList(10);
    struct Case {
        int scrollY;
        int first, count, last;
    };
    // The scroll divided by 15 gives the first row: -30 gives row 2, and the last is 2 + 4 - 1 =
    // 5. At -120 the last would be 11 and is held at 9. At -400 the first would be 26 and is held
    // at 9 too. The count stays 4 because it tells how many rows fit, not how many are left.
    for (const Case& c : {Case{0, 0, 4, 3}, Case{-30, 2, 4, 5}, Case{-120, 8, 4, 9}, Case{-400, 9, 4, 9}}) {
        list->mScroll.y = c.scrollY;
        EXPECT_EQ(list->GetFirstVisibleRow(), c.first) << c.scrollY;
        EXPECT_EQ(list->GetVisibleRowCount(), c.count) << c.scrollY;
        EXPECT_EQ(list->GetLastVisibleRow(), c.last) << c.scrollY;
    }
    list->mScroll.y = 0;
    // With a height of zero there is nothing to divide the scroll by, so the geometry calls answer
    // "no row" (-1) and a count of 0.
    list->mRowHeight = 0;
    EXPECT_EQ(list->GetFirstVisibleRow(), -1);
    EXPECT_EQ(list->GetVisibleRowCount(), 0);
    EXPECT_EQ(list->GetLastVisibleRow(), -1);
    EXPECT_TRUE(Frame().empty()) << "no row height: nothing drawn";

    // Variable heights: rows 1 and 2 are 30 high, the others 15.
    list->mRowHeight = 15;
    // Under this style the mExtra of a row's first cell is its height, and rows without one keep
    // mRowHeight.
    list->mListStyle = LS_VARITEM;
    list->GetTable().GetItem(1, 0)->mExtra = 30;
    list->GetTable().GetItem(2, 0)->mExtra = 30;
    // Rows 0 to 2 take 15 + 30 + 30 = 75.
    EXPECT_EQ(list->GetRowTop(3), 75);
    EXPECT_EQ(list->GetVisibleRowCount(), 2) << "15 + 30 fit 60, the next 30 does not";
    // Row 3 ends at 75 + 15 = 90. From row 0 that is 90 pixels and from row 1 it is 75, both more
    // than 60. From row 2 it is 45, so row 2 is the first position that shows row 3 whole.
    list->EnsureVisible(3);
    EXPECT_EQ(list->GetFirstVisibleRow(), 2) << "scrolled row by row";
    EXPECT_EQ(list->GetLastVisibleRow(), 4) << "30 + 15 + 15";
    list->EnsureVisible(0);
    EXPECT_EQ(list->mScroll.y, 0);
}

TEST_F(ListBoxes, EnsureVisibleMakesARowFirstOrLast) {
    MakeList(10);
    // Row 6 lies below the view, so it becomes the last row and rows 3 to 6 show. The next call,
    // for row 4, therefore finds its row already in view.
    list->EnsureVisible(6);
    EXPECT_EQ(list->GetLastVisibleRow(), 6);
    list->EnsureVisible(4);
    EXPECT_EQ(list->GetFirstVisibleRow(), 3) << "rows in view leave the scroll";
    // Row 1 lies above the view, so this time the row becomes the first one instead of the last.
    list->EnsureVisible(1);
    EXPECT_EQ(list->GetFirstVisibleRow(), 1);
    list->EnsureVisible(99);
    EXPECT_EQ(list->GetLastVisibleRow(), 9) << "clamped to the rows";
}

// Each case builds a new list of ten rows, sends one key and checks the selection, the current
// row, the view and the number of change events.
TEST_F(ListBoxes, KeysMoveTheSelectionOverEnabledRows) {
    struct Case {
        const char* what;
        std::vector<int> disabled;
        int selectedBefore;  // -1: nothing selected
        uint32_t key;
        int selectedAfter;
        bool changed;
    };
    // A page is the four visible rows. Page Down from 1 goes to 5; from 6 it would reach 10, is
    // held at 9 and steps back to 8 because 9 is disabled. Page Up from 3 would reach -1, is held
    // at 0 and steps forward over the disabled rows 0 and 1 to row 2.
    const Case cases[] = {
        {"Up with no selection selects the last enabled row", {9}, -1, GKEY_UP, 8, true},
        {"Down with no selection selects the first enabled row", {0}, -1, GKEY_DOWN, 1, true},
        {"Down skips disabled rows", {2, 3}, 1, GKEY_DOWN, 4, true},
        {"Up skips disabled rows", {2, 3}, 4, GKEY_UP, 1, true},
        {"Down on the last row stays", {}, 9, GKEY_DOWN, 9, false},
        {"Home when the current row is 0 does nothing", {}, 0, kHome, 0, false},
        {"Home goes to the first enabled row", {0}, 5, kHome, 1, true},
        {"End goes to the last enabled row", {9}, 2, kEnd, 8, true},
        {"Page Down moves a page", {}, 1, GKEY_PAGEDOWN, 5, true},
        {"Page Down stops at the last enabled row", {9}, 6, GKEY_PAGEDOWN, 8, true},
        {"Page Up moves a page", {}, 6, GKEY_PAGEUP, 2, true},
        {"Page Up takes the first enabled row after a disabled target", {0, 1}, 3, GKEY_PAGEUP, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list of the round before is destroyed first, so that root holds one list at a time.
        if (list) GUI_DestroyWidget(list);
        MakeList(10);
        for (int r : c.disabled) list->GetTable().SetItemDisabled(r, 1);
        if (c.selectedBefore >= 0) list->GetTable().SelectItem(c.selectedBefore, 1);
        // Delivers and then drops whatever the setup posted, so that the count at the end covers
        // the key alone.
        Dispatch();
        Forget();
        // The key counts as handled even when the selection cannot move, as with Down on the last
        // row.
        EXPECT_EQ(Key(c.key), 1);
        EXPECT_EQ(Selected(), std::vector<int>{c.selectedAfter});
        EXPECT_EQ(list->GetCurrentRow(), c.selectedAfter);
        EXPECT_GE(c.selectedAfter, list->GetFirstVisibleRow()) << "in view";
        EXPECT_LE(c.selectedAfter, list->GetLastVisibleRow()) << "in view";
        EXPECT_EQ(HeardCount(LEVENT_SELCHANGED), c.changed ? 1u : 0u);
    }
}

// Forget is not called in this test, so the accept counts add up: none, none, one after the first
// real press, and two after the pad button.
TEST_F(ListBoxes, ReturnAcceptsOnlyAFirstPressWithASelection) {
    MakeList(3);
    Key(GKEY_RETURN);
    EXPECT_EQ(HeardCount(WEVENT_ACCEPT), 0u) << "no selection";
    list->GetTable().SelectItem(1, 1);
    Key(GKEY_RETURN, 1);
    EXPECT_EQ(HeardCount(WEVENT_ACCEPT), 0u) << "a repeat";
    Key(GKEY_RETURN);
    EXPECT_EQ(HeardCount(WEVENT_ACCEPT), 1u);
    // Pad buttons 3, 4 and 7 act as Down, Up and Return.
    list->SendEvent(GEVENT_BUTTONDOWN, 3, 0);
    // Row 1 was selected before the pad events, so Down goes to 2 and Up returns to 1. A selection
    // is therefore still there for the accepting button.
    EXPECT_EQ(Selected(), std::vector<int>{2});
    list->SendEvent(GEVENT_BUTTONDOWN, 4, 0);
    EXPECT_EQ(Selected(), std::vector<int>{1});
    list->SendEvent(GEVENT_BUTTONDOWN, 7, 0);
    EXPECT_EQ(HeardCount(WEVENT_ACCEPT), 2u);
}

TEST_F(ListBoxes, MultipleSelectionTakesRangesAndAll) {
    MakeList(8, LS_MULTISELECT);
    // Selecting through the table also sets the anchor, which stays at row 2 while Shift moves the
    // current row.
    list->GetTable().SelectItem(2, 1);
    Key(GKEY_DOWN, GMOD_LSHIFT);
    Key(GKEY_DOWN, GMOD_LSHIFT);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(list->GetAnchorRow(), 2);
    // Three steps up take the current row from 4 to 3, 2 and 1. The selection is the span between
    // anchor and current row, so rows 3 and 4 drop out and row 1 joins.
    Key(GKEY_UP, GMOD_LSHIFT);
    Key(GKEY_UP, GMOD_LSHIFT);
    Key(GKEY_UP, GMOD_LSHIFT);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2})) << "the range turns at the anchor";
    Key(30, GMOD_LCONTROL);
    EXPECT_EQ(Selected().size(), 8u) << "Ctrl+A";
    // Up lands on row 6, which shows that selecting all left the last row, 7, as the current one.
    Key(GKEY_UP);
    EXPECT_EQ(Selected(), std::vector<int>{6}) << "without Shift a move selects one row";
    list->mListStyle = 0;
    EXPECT_EQ(list->GetAnchorRow(), -1) << "no anchor without multiple selection";
}

// The characters typed are gathered into one search text until the clock shows a long enough
// pause. The texts are chosen so that a search that was continued and one that was restarted end
// on different rows.
TEST_F(ListBoxes, TypeAheadSearchesFromTheCurrentRowAndStartsAgainAfterAPause) {
    MakeList(6, LS_WANTKEYINPUT, {"Apple", "banana", "ABACUS", "about", "cherry", "abc"});
    Char('a');
    EXPECT_EQ(Selected(), std::vector<int>{0});
    // 60 ticks are within the limit, so the next character extends the text to "ab" instead of
    // replacing it.
    ManualClock::Advance(60);
    Char('b');
    // From row 0 the search passes "Apple" and "banana" and stops at "ABACUS", before "about" and
    // "abc".
    EXPECT_EQ(Selected(), std::vector<int>{2}) << "\"ab\" in any case, from the current row";
    EXPECT_EQ(HeardCount(LEVENT_SELCHANGED), 2u);
    // Had the old text been kept, "abc" would match row 5. A new search for "c" finds "cherry" in
    // row 4 instead.
    ManualClock::Advance(121);
    Char('c');
    EXPECT_EQ(Selected(), std::vector<int>{4}) << "after more than a second a new search";
    ManualClock::Advance(10);
    // Only 10 ticks have passed, so the text is now "cx", which no row begins with.
    Char('x');
    EXPECT_EQ(Selected(), std::vector<int>{4}) << "no match keeps the selection";

    list->mListStyle = 0;
    list->GetTable().DeselectAll();
    // The long pause ends the old search, so "a" would match row 0 if typing still searched.
    ManualClock::Advance(500);
    Char('a');
    EXPECT_TRUE(Selected().empty()) << "typing searches only under LS_WANTKEYINPUT";
}

TEST_F(ListBoxes, FindStringMatchesExactlyOrByPrefix) {
    MakeList(5, 0, {"", "Alpha", "beta", "ALPHABET", "gamma"});
    // Row 1 is disabled, yet it is still found unless the flags ask to skip such rows.
    list->GetTable().SetItemDisabled(1, 1);
    struct Case {
        const char* text;
        uint32_t flags;
        int row;
    };
    // Without flags the whole text must match, case included, so "alpha" finds nothing and "Alpha"
    // finds row 1. The prefix search without case accepts row 1, and skipping disabled rows moves
    // it on to "ALPHABET" in row 3. An empty text finds nothing although row 0 is empty. Nothing
    // is selected, so the search from the current row still reaches row 4.
    for (const Case& c : {Case{"alpha", 0, -1}, Case{"Alpha", 0, 1}, Case{"alpha", LFIND_PREFIXNOCASE, 1},
                          Case{"alpha", LFIND_PREFIXNOCASE | LFIND_SKIPDISABLED, 3}, Case{"", 0, -1},
                          Case{"gamma", LFIND_FROMCURRENT, 4}}) {
        EXPECT_EQ(list->FindString(GUIStr(c.text), c.flags), c.row) << c.text << " " << c.flags;
    }
    GUIStr wide(u"beta");
    EXPECT_EQ(list->FindString(wide, 0), 2) << "wide text compares by character codes";
}

TEST_F(ListBoxes, DropDownHeightIsTheRowsUpToTheDropRows) {
    struct Case {
        uint32_t dropRows;
        int rows;
        int height;
    };
    // The height is the smaller of the two row numbers times 15: 3 rows give 45, and 8 rows held
    // to 5 give 75. Zero drop rows leave the 60 set by MakeList.
    for (const Case& c : {Case{5, 3, 45}, Case{5, 8, 75}, Case{0, 8, 60}}) {
        if (list) GUI_DestroyWidget(list);
        MakeList(c.rows, LS_DROPDOWN);
        list->SetDropRows(int(c.dropRows));
        // The height is checked after a frame, once the list has been laid out.
        Frame();
        EXPECT_EQ(list->mBounds.height, c.height) << c.dropRows << " " << c.rows;
    }
    list->mListStyle = 0;
    // The last case left mDropRows at 0, so a 0 afterwards shows that the call was ignored.
    list->SetDropRows(2);
    EXPECT_EQ(list->mDropRows, 0u) << "only under LS_DROPDOWN";
}

TEST_F(ListBoxes, RemovingTheLastRowsPullsTheViewBack) {
    MakeList(10);
    list->EnsureVisible(9);
    EXPECT_EQ(list->GetFirstVisibleRow(), 6);
    // Row 9 goes before row 8, so the second index still names the row that is meant.
    list->GetTable().RemoveRow(9);
    list->GetTable().RemoveRow(8);
    EXPECT_EQ(list->GetLastVisibleRow(), 7);
    // Eight rows are 8 * 15 = 120 high and the view is 60, so the scroll can be at most 60. It was
    // 90 with row 6 on top.
    EXPECT_EQ(list->mScroll.y, -60) << "no empty space below the last row";
    while (list->GetRowCount()) list->GetTable().RemoveRow(0);
    EXPECT_EQ(list->mScroll.y, 0);
    list->GetTable().AddItem(GListItem("x"));
    list->GetTable().SelectItem(0, 1);
    // Clearing the table must also reset the current row and the anchor, which would otherwise
    // point at a row that is gone.
    list->GetTable().Clear();
    EXPECT_EQ(list->GetCurrentRow(), -1);
    EXPECT_EQ(list->mAnchorRow, -1);
}

// The list has one text widget per column and draws every visible row with it, so the test looks
// both at the recorded draw calls and at the state the widget is left in.
TEST_F(ListBoxes, DrawingGoesThroughTheColumnTemplate) {
    MakeList(6, LS_STDBACKROUND | LS_DIVIDER);
    list->GetTable().SelectItem(1, 1);
    // The style alone gives no line under a row: the cell's own flag adds the row divider to the
    // column divider.
    list->GetTable().GetItem(2, 0)->mFlags |= LIF_DIVIDER;
    std::vector<std::string> texts;
    int fills = 0, lines = 0;
    for (const RecordingDriver::DrawCall& c : Frame()) {
        if (c.op == "DrawText") {
            texts.push_back(c.text);
            // The list's x of 10 plus the template's 4.
            EXPECT_EQ(c.rect.x, 14) << "the template's x within the list";
        }
        if (c.op == "DrawRect" && c.mode == 1) ++fills;
        if (c.op == "DrawLine") ++lines;
    }
    // Rows 0..3 are visible; the one below is tried but clipped away.
    EXPECT_EQ(texts, (std::vector<std::string>{"row0", "row1", "row2", "row3"}));
    EXPECT_EQ(fills, 2) << "background and the selected row";
    EXPECT_EQ(lines, 2) << "the row divider and the column divider";
    EXPECT_TRUE(column->mStyle & GS_HIDE) << "the template is hidden again";
    // Drawing places the template on one row after another, so its position and text have to be
    // put back as well as its visibility.
    EXPECT_EQ(column->mBounds.y, 0);
    EXPECT_TRUE(column->GetText().IsEmpty());

    // Without a column template: background and highlight, no text.
    GUI_DestroyWidget(column);
    list->Begin();
    // End followed by Begin makes the list look up its templates again. From here on column points
    // to a destroyed widget and must not be used.
    list->End();
    list->Begin();
    int textCalls = 0;
    fills = 0;
    for (const RecordingDriver::DrawCall& c : Frame()) {
        // The comparison yields 0 or 1, so adding it counts the matching calls.
        textCalls += c.op == "DrawText";
        fills += c.op == "DrawRect" && c.mode == 1;
    }
    EXPECT_EQ(textCalls, 0);
    EXPECT_EQ(fills, 2);
}

TEST_F(ListBoxes, CellColoursFollowTheRowState) {
    MakeList(4, LS_OWNERDRAW);
    list->GetTable().SetItemDisabled(3, 1);
    list->GetTable().SelectItem(1, 1);
    // Without multiple selection this replaces row 1, so row 2 alone is left to show the selected
    // and focus colours.
    list->GetTable().SelectItem(2, 1);  // single selection: row 2 current and selected
    const auto colorOf = [&](int row) { return list->GetItemColor(driver, row, 0); };
    EXPECT_EQ(colorOf(0), uint32_t(driver->GetColor(CLRS_NORMAL)));
    EXPECT_EQ(colorOf(3), uint32_t(driver->GetColor(CLRS_DISABLED)));
    EXPECT_EQ(colorOf(2), uint32_t(driver->GetColor(CLRS_SELECTED))) << "no focus";
    // Focus changes the colour of the selected row only through the list's state; the row itself
    // is untouched.
    list->SetFocus();
    EXPECT_EQ(colorOf(2), uint32_t(driver->GetColor(CLRS_FOCUS)));
    list->mListStyle |= LS_HIDECARET;
    // With the caret hidden the row takes the normal colour although it is still selected and the
    // list has the focus.
    EXPECT_EQ(colorOf(2), uint32_t(driver->GetColor(CLRS_NORMAL)));
    // Owner drawing asks through events: a hook sees each cell.
    list->mListStyle = LS_OWNERDRAW;
    // The hook is a lambda without captures, so it can reach only static data. The vector outlives
    // the test, which is why it is cleared before use.
    static std::vector<GParam> cells;
    cells.clear();
    list->AddHook(LEVENT_DRAWITEM, [](GUI*, int, GParam, GParam b) -> GResult {
        cells.push_back(b);
        return 1;
    });
    Frame();
    // One call for each of the four visible rows, top to bottom; the disabled row 3 is asked for
    // too.
    EXPECT_EQ(cells, (std::vector<GParam>{0, 1, 2, 3}));
}

// A press changes the selection, captures the mouse and takes the focus at once, while the change
// event is counted after the release. The modifiers are given with the press; the releases carry
// none.
TEST_F(ListBoxes, MouseSelectsOnPressAndReportsOnRelease) {
    MakeList(10, LS_MULTISELECT);
    Frame();
    MouseOverRow(2);
    list->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    EXPECT_EQ(Selected(), std::vector<int>{2});
    EXPECT_TRUE(list->HasCapture());
    EXPECT_TRUE(list->HasFocus());
    list->SendEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_FALSE(list->HasCapture());
    EXPECT_EQ(HeardCount(LEVENT_SELCHANGED), 1u);
    MouseOverRow(3);
    list->SendEvent(GEVENT_MOUSEDOWN, 0, GMOD_LCONTROL);
    list->SendEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 3})) << "Ctrl toggles";
    // The second Ctrl press on row 3 takes it out again, leaving row 2.
    list->SendEvent(GEVENT_MOUSEDOWN, 0, GMOD_LCONTROL);
    list->SendEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_EQ(Selected(), std::vector<int>{2});
    MouseOverRow(0);
    list->SendEvent(GEVENT_MOUSEDOWN, 0, GMOD_LSHIFT);
    list->SendEvent(GEVENT_MOUSEUP, 0, 0);
    // The range ends at row 2, so the two Ctrl clicks on row 3 did not leave the anchor there.
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2})) << "Shift takes the range from the anchor";
    // A double click on a selected row accepts.
    Forget();
    MouseOverRow(1);
    list->SendEvent(GEVENT_MOUSEDOWN, 0, GINPUT_DOUBLECLICK);
    list->SendEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_EQ(HeardCount(WEVENT_ACCEPT), 1u);
    // Below the rows, a press changes nothing.
    MouseAt(30, 300);
    // With nothing selected beforehand, any selected row afterwards could come only from the
    // press.
    list->GetTable().DeselectAll();
    list->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    EXPECT_TRUE(Selected().empty());
}

// In this style moving the mouse is enough to select; press and release then serve to accept.
TEST_F(ListBoxes, MenuSelectFollowsTheMouseAndAcceptsOnRelease) {
    MakeList(5, LS_MENUSELECT);
    Frame();
    MouseOverRow(3);
    list->SendEvent(GEVENT_MOUSEMOVE, 0, 0);
    EXPECT_EQ(Selected(), std::vector<int>{3});
    EXPECT_EQ(HeardCount(LEVENT_SELCHANGED), 1u);
    list->SendEvent(GEVENT_MOUSEMOVE, 0, 0);
    // The total is still 1, so a move within the selected row posts no second change.
    EXPECT_EQ(HeardCount(LEVENT_SELCHANGED), 1u) << "hovering the selected row again";
    list->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    list->SendEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_EQ(HeardCount(WEVENT_ACCEPT), 1u);
}

TEST_F(ListBoxes, ItemToolTipsShowTheRowsSecondText) {
    MakeList(3, LS_ITEMTOOLTIPS);
    list->mWidgetStyle = WS_STDTOOLTIP;
    // MakeList has already begun the list, so it is ended and begun again for the new widget style
    // to take effect.
    list->End();
    list->Begin();
    list->GetTable().GetItem(1, 0)->mText2 = "the second row";
    Frame();
    MouseOverRow(1);
    list->SendEvent(GEVENT_MOUSEIDLE, 0, 0);
    EXPECT_TRUE(list->mToolTip.EqualsText("the second row"));
    MouseOverRow(2);
    list->SendEvent(GEVENT_MOUSEIDLE, 0, 0);
    // Row 2 has no second text, so the tip of row 1 must be cleared and not stay behind.
    EXPECT_TRUE(list->mToolTip.IsEmpty());
    // Moving resets the tip that the list's tooltip child shows.
    auto* tip = static_cast<GToolTip*>(GUI_GetWidget(list->mStdToolTipId));
    ASSERT_NE(tip, nullptr);
    // Empties the message queue first, so that the reset found below comes from the move that
    // follows.
    Dispatch();
    list->SendEvent(GEVENT_MOUSEMOVE, 0, 0);
    int event = 0;
    GParam a = 0, b = 0;
    // The same event as lower and upper bound makes the peek accept the reset alone.
    EXPECT_TRUE(tip->PeekMessage(&event, &a, &b, TTEVENT_RESET, TTEVENT_RESET, 0));
}

TEST_F(ListBoxes, LosingTheFocusOrEscapeReleasesTheCapture) {
    MakeList(3);
    Frame();
    MouseOverRow(0);
    // The press in the second round has to take back the focus and the capture that the first
    // round gave up.
    for (bool byEscape : {false, true}) {
        list->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
        ASSERT_TRUE(list->HasCapture());
        if (byEscape)
            Key(GKEY_ESCAPE);
        else
            root->SetFocus();
        EXPECT_FALSE(list->HasCapture()) << byEscape;
    }
}

TEST_F(ListBoxes, CheckMarksToggleByClickAndSpace) {
    MakeList(4, LS_CHECKSELECT);
    auto* check = new Probe(list, "<CHECK0>");
    // Both marks share one place, since a cell shows only one of them. At x 150 to 165 they are
    // clear of the text column, which ends at 104.
    check->mBounds = GRect(150, 0, 15, 15);
    auto* uncheck = new Probe(list, "<UNCHECK0>");
    uncheck->mBounds = GRect(150, 0, 15, 15);
    list->End();
    list->Begin();
    list->GetTable().SetItemDisabled(1, 1);
    Frame();
    // x = 155 within the list is inside the mark and y = 2 is in row 0. The later click at y = 17
    // falls in row 1, which starts at 15.
    MouseAt(10 + 155, 20 + 2);
    list->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    EXPECT_TRUE(list->GetTable().GetItem(0, 0)->mFlags & LIF_CHECKED);
    EXPECT_TRUE(Selected().empty()) << "a check click leaves the selection";
    Dispatch();
    EXPECT_EQ(Heard({LEVENT_CHECKED}), std::vector<std::string>{"root<-list LEVENT_CHECKED 0 1"});
    MouseAt(10 + 155, 20 + 17);
    list->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    EXPECT_FALSE(list->GetTable().GetItem(1, 0)->mFlags & LIF_CHECKED) << "a disabled row";

    list->GetTable().SelectItem(2, 1);
    // Space acts on the selected row, so no mouse position matters here.
    Key(GKEY_SPACE);
    EXPECT_TRUE(list->GetTable().GetItem(2, 0)->mFlags & LIF_CHECKED);
    list->mListStyle |= LS_MULTISELECT;
    // With multiple selection Space leaves the mark alone; a second toggle would have cleared it.
    Key(GKEY_SPACE);
    EXPECT_TRUE(list->GetTable().GetItem(2, 0)->mFlags & LIF_CHECKED) << "Space with LS_MULTISELECT";

    // Checked cells show the check template, the others the uncheck one.
    Forget();
    Frame();
    // Rows 0 and 2 are checked by now and rows 1 and 3 are not, so the two templates take turns.
    // Only journal lines starting with '<' come from the templates, which keeps other widgets out.
    std::vector<std::string> drawn;
    for (const std::string& line : harness::Journal())
        if (line[0] == '<' && line.find(" draw") != std::string::npos) drawn.push_back(line);
    EXPECT_EQ(drawn, (std::vector<std::string>{"<CHECK0> draw", "<UNCHECK0> draw", "<CHECK0> draw",
                                               "<UNCHECK0> draw"}));
}

TEST_F(ListBoxes, ScrollRequestsAndTheScrollBar) {
    MakeList(10);
    struct Case {
        int type, amount;
        int first;
    };
    // The cases form a chain, each starting where the one before ended: 0, 1, 5, 6, 5, 1, 0, 3.
    // Page End goes on by four rows, and End stops at 10 - 4 = 6, the last position with a full
    // view. Only the thumb position uses the amount.
    for (const Case& c : {Case{SB_LINEEND, 0, 1}, Case{SB_PAGEEND, 0, 5}, Case{SB_END, 0, 6}, Case{SB_LINESTART, 0, 5},
                          Case{SB_PAGESTART, 0, 1}, Case{SB_START, 0, 0}, Case{SB_THUMBPOS, 3, 3}}) {
        list->SendEvent(WEVENT_VSCROLL, GParam(c.type), GParam(c.amount));
        EXPECT_EQ(list->GetFirstVisibleRow(), c.first) << c.type;
    }
    auto* bar = new GScrollBar(list);
    list->UpdateScrollBar(bar);
    EXPECT_FALSE(bar->mStyle & GS_HIDE);
    // The bar counts rows, not pixels: its maximum is the highest first row, 10 - 4 = 6.
    EXPECT_EQ(bar->GetMax(), 6);
    EXPECT_EQ(bar->GetPos(), 3);
    while (list->GetRowCount() > 3) list->GetTable().RemoveRow(0);
    list->UpdateScrollBar(bar);
    EXPECT_TRUE(bar->mStyle & GS_HIDE) << "all rows fit";
}

TEST_F(ListBoxes, ARowHeightLeftZeroByALayoutIsReportedOnce) {
    testsupport::TempDir dir("qrz_listbox");
    // Files named without a folder are looked up under the data path, so the stores below read
    // from the temporary folder.
    GUI_SetDataPath((dir.path() + "/").c_str());
    dir.write("l.gui", "[a.GListBox]\r\nGListBox.mListStyle=LS_MULTISELECT|LS_DROPDOWN\r\nGListBox.mDropRows=4\r\n"
                       "[b.GListBox]\r\nGListBox.mRowHeight=12\r\n");
    GListBox a(nullptr), b(nullptr);
    // The percent signs would show in the warning if the name were ever taken as a format string.
    a.mName = "a%s%n";
    EXPECT_EQ(a.mRowHeight, 15);
    {
        GPropertyStore store(GUIStr("l.gui"));
        store.SelectSection("a.GListBox");
        a.ReadProperties(&store);
        // The same section is read twice, yet a single warning is expected below.
        a.ReadProperties(&store);
        store.SelectSection("b.GListBox");
        b.ReadProperties(&store);
    }
    // The section has no mRowHeight, and reading it replaces the default of 15 with 0.
    EXPECT_EQ(a.mRowHeight, 0);
    EXPECT_EQ(a.mListStyle, uint32_t(LS_MULTISELECT | LS_DROPDOWN));
    EXPECT_EQ(a.mDropRows, 4u);
    EXPECT_EQ(b.mRowHeight, 12);
    const std::vector<std::string> said = mWarnings.take();
    // The check must stop the test here, because the next line reads the first entry.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("\"a%s%n\""), std::string::npos) << "the name is shown, never used as a format";
    {
        GPropertyStore store(GUIStr("out.gui"));
        store.SelectSection("b.GListBox");
        b.WriteProperties(&store);
        EXPECT_STREQ(store.Get("GListBox.mRowHeight").GetNarrow(), "12");
        // b never had a list style, and its zero value leaves no entry in the store.
        EXPECT_TRUE(store.Get("GListBox.mListStyle").IsEmpty());
    }
    // Set back so that later tests do not look for files in this test's folder.
    GUI_SetDataPath(nullptr);
}

TEST_F(ListBoxes, TemplateNamesAreParsedNotFormatted) {
    MakeList(2);
    // Names that look like formats or overflow are no templates.
    for (const char* name : {"<COLUMN%s>", "<COLUMN99>", "<COLUMN>", "<HEADER%n%n>", "<COLUMN1"}) new Probe(list, name);
    auto* header = new Probe(list, "<HEADER0>");
    list->End();
    list->Begin();
    // Only bit 0 is set in either mask: the real column and header 0 count, and none of the five
    // odd names adds a bit.
    EXPECT_EQ(list->mColumnMask, 1u);
    EXPECT_EQ(list->mHeaderMask, 1u);
    EXPECT_EQ(header->mBounds.x, column->mBounds.x) << "the header takes the column's place";
    EXPECT_EQ(header->mBounds.width, column->mBounds.width);
    EXPECT_EQ(list->GetHeader(0), header);
    EXPECT_EQ(list->GetColumn(1), nullptr);
    header->SendEvent(BEVENT_PRESSED, 0, 5);
    Dispatch();
    // The list answers a press on its header with its own event: 0 is the header's column and 5 is
    // the value passed along with the press.
    EXPECT_EQ(Heard({LEVENT_HEADERSELECTED}), std::vector<std::string>{"root<-list LEVENT_HEADERSELECTED 0 5"});
}

TEST_F(ListBoxes, AddFilesListsAFolderByPathWithoutChangingTheCurrentFolder) {
    testsupport::TempDir dir("qrz_listfiles");
    dir.write("one.txt", "1");
    dir.write("two.dat", "2");
    dir.write("three.txt", "3");
    // The folder needs a directory in it to tell the attribute masks apart.
    ASSERT_EQ(::mkdir((dir.path() + "/sub").c_str(), 0755), 0);
    char before[PATH_MAX];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    MakeList(0);

    struct Case {
        const char* pattern;
        uint32_t options;
        uint32_t mask;
        std::vector<std::string> names;
    };
    // An empty pattern takes every name, and the mask then decides between files and directories.
    // ".." is listed as a directory, but "." is not.
    const Case cases[] = {
        {"*.txt", 0, 0xFF, {"one.txt", "three.txt"}},
        {"*.txt", LISTFILES_NOEXTENSION, 0xFF, {"one", "three"}},
        {"", 0, FILEATTR_NORMAL, {"one.txt", "three.txt", "two.dat"}},
        {"", 0, FILEATTR_DIRECTORY, {"..", "sub"}},
        {"", 0, 0xFF & ~FILEATTR_DIRECTORY, {"one.txt", "three.txt", "two.dat"}},
    };
    for (const Case& c : cases) {
        list->GetTable().Clear();
        const int taken = list->AddFiles(0, GUIStr(dir.path().c_str()), GUIStr(c.pattern), c.options, c.mask,
                                         nullptr, 0);
        std::vector<std::string> names;
        for (int r = 0; r < list->GetRowCount(); ++r) names.push_back(list->GetTable().GetItemText(r, 0).GetNarrow());
        // The order in which a folder is read is not fixed, so the names are sorted before they
        // are compared.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << c.pattern << " " << c.mask;
        EXPECT_EQ(taken, int(c.names.size()));
        char now[PATH_MAX];
        ASSERT_NE(::getcwd(now, sizeof now), nullptr);
        EXPECT_STREQ(now, before) << "the current folder stays";
    }
    // Attributes in the item values; a callback instead of rows, 0 stops.
    list->GetTable().Clear();
    list->AddFiles(0, GUIStr(dir.path().c_str()), GUIStr("sub"), LISTFILES_ATTRIBUTES, 0xFF, nullptr, 0);
    EXPECT_EQ(list->GetTable().GetItemValue(0, 0) & FILEATTR_DIRECTORY, int(FILEATTR_DIRECTORY));
    // Static for the same reason as in the colour test: the callback captures nothing.
    static int calls;
    calls = 0;
    const int taken = list->AddFiles(
        0, GUIStr(dir.path().c_str()), GUIStr("*.txt"), 0, 0xFF,
        [](GListBox*, uint32_t, const char*, int, int, uintptr_t user) -> int {
            ++calls;
            return user == 7 ? 0 : 1;
        },
        7);
    // Two files match, but the user value 7 makes the callback return 0 on the first, so the
    // second is never offered. The file that stopped the listing still counts as taken.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(taken, 1);
    // This one row comes from the "sub" listing above.
    EXPECT_EQ(list->GetRowCount(), 1) << "no rows added by a callback listing";
    EXPECT_EQ(list->AddFiles(0, GUIStr((dir.path() + "/missing").c_str()), GUIStr(), 0, 0xFF, nullptr, 0), 0);
}

}  // namespace
