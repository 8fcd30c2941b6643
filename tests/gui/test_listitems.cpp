// List items and the item table: copies, growth, the selection rules, row
// moves, enabled-row walks and sorting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestHeap.h"

#include "gui/GListItem.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"

namespace {

// The item tables work without any host service, so every callback is null.
const GUIHostCallbacks kListitemsHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

// Each test gets a fresh toolkit on a 1 MB heap and an empty table. The helpers build rows, set
// flags and print the selection as a digit string, so a case can state its before and after as
// text.
class ListItemTables : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testheap::Ensure());
        ASSERT_EQ(GUI_Init(&kListitemsHost, 1 << 20, nullptr, GUI_VERSION), 0);
        table = new GListItemTable;
    }
    // The table goes first because its items live on the toolkit heap. GUI_Shutdown then returns 0
    // only if nothing is left there, which makes every test here a leak test as well.
    void TearDown() override {
        delete table;
        EXPECT_EQ(GUI_Shutdown(), 0) << "items left on the toolkit heap";
    }

    // Rows 0..n-1 with texts "r0".. and values 0..n-1.
    void Fill(int rows) {
        // AddItem appends a row, so value and row number agree only when the table was empty.
        // Passing a temporary works because the table keeps its own copy.
        for (int r = 0; r < rows; ++r) table->AddItem(GListItem(("r" + std::to_string(r)).c_str(), r));
    }
    // One digit per row from row 0 on, with a row that has no item read as '0': five rows with
    // only row 1 selected give "01000".
    std::string Selected() const {
        std::string s;
        for (int r = 0; r < table->GetRowCount(); ++r) s += table->IsItemSelected(r) ? '1' : '0';
        return s;
    }
    // Writes the flag directly because SetItemSelected refuses disabled rows, and some cases must
    // start with a disabled row selected, as in "00011000". Only LIF_SELECTED changes, so Disable
    // may run before it.
    void Select(const char* pattern) {
        for (int r = 0; pattern[r]; ++r) {
            GListItem* item = table->GetItem(r, 0);
            if (!item) continue;
            if (pattern[r] == '1')
                item->mFlags |= LIF_SELECTED;
            else
                item->mFlags &= ~LIF_SELECTED;
        }
    }
    void Disable(std::initializer_list<int> rows) {
        for (int r : rows) table->SetItemDisabled(r, 1);
    }

    // Stays null if SetUp stops at a failed assertion; TearDown still runs then, and deleting null
    // does nothing.
    GListItemTable* table = nullptr;
};

// GetNarrow can return null, which std::string must not be built from, so null becomes an empty
// string.
std::string ItemNarrow(const GUIStr& s) { return s.GetNarrow() ? s.GetNarrow() : ""; }

TEST_F(ListItemTables, ItemCopyAndSetText) {
    GListItem item("alpha", 7);
    EXPECT_EQ(ItemNarrow(item.mText), "alpha");
    EXPECT_EQ(item.mValue, 7);
    EXPECT_EQ(item.mFlags, 0u);
    item.mFlags = LIF_DISABLED;
    item.mText2 = "tip";
    item.mExtra = 12;

    // Assignment has to carry all five fields across: text, value, flags, second text and extra.
    GListItem copy;
    copy = item;
    EXPECT_EQ(ItemNarrow(copy.mText), "alpha");
    EXPECT_EQ(copy.mValue, 7);
    EXPECT_EQ(copy.mFlags, uint32_t(LIF_DISABLED));
    EXPECT_EQ(ItemNarrow(copy.mText2), "tip");
    EXPECT_EQ(copy.mExtra, 12);

    // SetText starts the item over: value, flags, second text and extra are cleared too. A caller
    // who wants to keep them must set them again after the text.
    copy.SetText("beta");
    EXPECT_EQ(ItemNarrow(copy.mText), "beta");
    EXPECT_EQ(copy.mValue, 0);
    EXPECT_EQ(copy.mFlags, 0u);
    EXPECT_TRUE(copy.mText2.IsEmpty());
    EXPECT_EQ(copy.mExtra, 0);
    EXPECT_EQ(ItemNarrow(item.mText), "alpha") << "the source is untouched";
}

TEST_F(ListItemTables, SetItemGrowsTheTableAndStoresACopy) {
    GListItem item("cell", 42);
    item.mExtra = 3;
    // Storing at row 5, column 2 of an empty table grows it to 6 rows and 3 columns, one more than
    // each index. The other cells hold no item.
    ASSERT_EQ(table->SetItem(item, 5, 2), 0);
    EXPECT_EQ(table->GetRowCount(), 6);
    EXPECT_EQ(table->GetColumnCount(), 3);
    GListItem* stored = table->GetItem(5, 2);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &item);
    EXPECT_EQ(stored->mValue, 42);
    EXPECT_EQ(stored->mExtra, 3);
    item.mText = "changed";
    EXPECT_EQ(ItemNarrow(table->GetItemText(5, 2)), "cell");

    // Replacing frees the old copy (the clean shutdown checks it).
    ASSERT_EQ(table->SetItem(GListItem("new", 1), 5, 2), 0);
    EXPECT_EQ(table->GetItemValue(5, 2), 1);
    // A cell without an item, or an index outside the table, reads as null, 0 or empty text. Only
    // the writing call reports a bad index, with 3.
    EXPECT_EQ(table->GetItem(0, 0), nullptr);
    EXPECT_EQ(table->GetItemValue(0, 0), 0);
    EXPECT_TRUE(table->GetItemText(0, 1).IsEmpty());
    EXPECT_TRUE(table->GetItemText(-1, 0).IsEmpty());
    EXPECT_EQ(table->GetItem(9, 0), nullptr);
    EXPECT_EQ(table->SetItem(item, -1, 0), 3);

    // Removing an item empties its cell but keeps the row, so the table still has 6 rows.
    table->RemoveItem(5, 2);
    EXPECT_EQ(table->GetItem(5, 2), nullptr);
    EXPECT_EQ(table->GetRowCount(), 6);

    // AddItem makes a new row at the end, here row 6, and does not fill the empty cells before it.
    ASSERT_EQ(table->AddItem(GListItem("appended")), 0);
    EXPECT_EQ(table->GetRowCount(), 7);
    EXPECT_EQ(ItemNarrow(table->GetItemText(6, 0)), "appended");
}

TEST_F(ListItemTables, RowsAndColumns) {
    Fill(3);
    // The return value is the index of the new row, which has no items yet.
    EXPECT_EQ(table->AddRow(), 3);
    EXPECT_EQ(table->GetItem(3, 0), nullptr);
    EXPECT_EQ(table->InsertRow(0), 0);
    EXPECT_EQ(table->GetItemValue(1, 0), 0);
    EXPECT_EQ(table->RemoveRow(0), 0);
    EXPECT_EQ(table->RemoveRow(9), 3);
    EXPECT_EQ(table->AddColumn(), 1);
    // Row 1 now holds value 1 in column 0 and 9 in column 1. Inserting a column at 0 moves them to
    // columns 1 and 2, and removing it brings them back.
    EXPECT_EQ(table->SetItem(GListItem("x", 9), 1, 1), 0);
    EXPECT_EQ(table->InsertColumn(0), 0);
    EXPECT_EQ(table->GetItemValue(1, 2), 9);
    EXPECT_EQ(table->GetItemValue(1, 1), 1);
    EXPECT_EQ(table->RemoveColumn(0), 0);
    EXPECT_EQ(table->GetItemValue(1, 0), 1);
    EXPECT_EQ(table->Clear(), 0);
    EXPECT_EQ(table->GetRowCount(), 0);
}

// The result tells whether the given row itself changed, not whether the selection did: selecting
// row 1 in "11000" clears row 0 and still returns 0. A refused row leaves the whole selection
// alone.
TEST_F(ListItemTables, SelectItemIsSingleSelection) {
    struct Case {
        const char* before;
        int row, select;
        int result;
        const char* after;
    };
    // Row 2 disabled, row 4 has no item.
    const Case cases[] = {
        {"01000", 1, 1, 0, "01000"},  // already the only selection
        {"11000", 1, 1, 0, "01000"},  // others go, no change for the row itself
        {"01000", 3, 1, 1, "00010"},
        {"01000", 1, 0, 1, "00000"},
        {"01000", 0, 0, 0, "00000"},  // deselects everything even without a change
        {"01000", 2, 1, 0, "01000"},  // disabled: refused, nothing touched
        {"01000", 4, 1, 0, "01000"},  // no item
        {"01000", 9, 1, 0, "01000"},
    };
    for (const Case& k : cases) {
        // Clearing drops the flags along with the items, so no case inherits selected or disabled
        // rows from the one before.
        table->Clear();
        Fill(4);
        table->AddRow();
        Disable({2});
        Select(k.before);
        EXPECT_EQ(table->SelectItem(k.row, k.select), k.result) << k.before << " row " << k.row;
        EXPECT_EQ(Selected(), k.after) << k.before << " row " << k.row;
    }
}

// The result counts newly selected rows: 2..5 covers four rows, two of them disabled, so 2. The
// two ends differ when out of range. A bad "to" is clamped, so 5..20 selects rows 5 to 7; a bad
// "from" reduces the range to the single row "to", so -1..6 selects only row 6.
TEST_F(ListItemTables, SelectRangeRules) {
    struct Case {
        const char* before;
        int from, to;
        int result;
        const char* after;
    };
    // Eight rows, rows 3 and 4 disabled.
    const Case cases[] = {
        {"00000000", 2, 5, 2, "00100100"},
        {"10000001", 2, 5, 2, "00100100"},   // rows outside the range lose their selection
        {"00100000", 2, 5, 1, "00100100"},   // already selected rows do not count
        {"00000000", 5, 2, 2, "00100100"},   // backwards
        {"10000001", 6, 6, 1, "00000010"},
        {"00000000", -1, 6, 1, "00000010"},  // from outside: exclusive selection of to
        {"01000000", 8, 1, 0, "01000000"},   // to already selected: no change
        {"01000000", 8, 3, 0, "01000000"},   // to disabled: refused
        {"00000000", 5, 20, 3, "00000111"},  // to past the end
        {"00000000", 2, -5, 3, "11100000"},
        // Disabled rows outside the range lose their selection too; inside
        // it they are left as they are.
        {"00011000", 5, 7, 3, "00000111"},
        {"00011000", 7, 5, 3, "00000111"},
        {"00011000", 0, 2, 3, "11100000"},
        {"00011000", 2, 5, 2, "00111100"},
    };
    for (const Case& k : cases) {
        table->Clear();
        Fill(8);
        Disable({3, 4});
        Select(k.before);
        EXPECT_EQ(table->SelectRange(k.from, k.to), k.result) << k.before << " " << k.from << ".." << k.to;
        EXPECT_EQ(Selected(), k.after) << k.before << " " << k.from << ".." << k.to;
    }
}

// Unlike SelectItem, this changes one row and leaves the others selected, so rows 0 and 3 end up
// selected together. It returns 1 only for a real change; a disabled or empty row gives 0.
TEST_F(ListItemTables, SetItemSelectedAndQueries) {
    Fill(5);
    table->AddRow();  // row 5: no item
    Disable({1});
    EXPECT_EQ(table->SetItemSelected(0, 1), 1);
    EXPECT_EQ(table->SetItemSelected(0, 1), 0);
    EXPECT_EQ(table->SetItemSelected(1, 1), 0);
    EXPECT_EQ(table->SetItemSelected(5, 1), 0);
    EXPECT_EQ(table->SetItemSelected(3, 1), 1);
    EXPECT_EQ(Selected(), "100100");
    EXPECT_EQ(table->GetFirstSelected(), 0);
    EXPECT_EQ(table->GetSelectedCount(), 2);
    EXPECT_EQ(table->SetItemSelected(0, 0), 1);
    EXPECT_EQ(table->GetFirstSelected(), 3);
    table->DeselectAll();
    EXPECT_EQ(table->GetFirstSelected(), -1);
    EXPECT_EQ(table->GetSelectedCount(), 0);

    // A row without an item cannot be disabled: the call returns 0 and the row still reads as not
    // disabled.
    EXPECT_EQ(table->SetItemDisabled(5, 1), 0);
    EXPECT_EQ(table->IsItemDisabled(1), 1);
    EXPECT_EQ(table->IsItemDisabled(5), 0);
    EXPECT_EQ(table->SetItemDisabled(1, 0), 1);
    EXPECT_EQ(table->IsItemDisabled(1), 0);
}

// The walks skip disabled rows and rows without an item. With 0 and 3 disabled and 4 emptied, only
// 1, 2 and 5 remain, so from 2 the next is 5 and the previous is 1. A start outside the table
// enters at the near end, and -1 means there is no such row.
TEST_F(ListItemTables, EnabledRowWalks) {
    Fill(6);
    Disable({0, 3});
    table->RemoveItem(4, 0);
    struct Case {
        int row, next, prev;
    };
    const Case cases[] = {
        {-1, 1, -1}, {0, 1, -1}, {1, 2, -1}, {2, 5, 1}, {4, 5, 2}, {5, -1, 2}, {9, -1, 5},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(table->GetNextEnabled(k.row), k.next) << "after " << k.row;
        EXPECT_EQ(table->GetPrevEnabled(k.row), k.prev) << "before " << k.row;
    }
}

// Indexes are clamped to the existing rows: 10 to -3 becomes 3 to 0 and gives "3012". The target
// is the row's place in the finished order, so 0 to 3 puts it last, "1230".
TEST_F(ListItemTables, MoveRowClampsBothIndexes) {
    // An empty table has no row to clamp to; the move must simply return 0.
    EXPECT_EQ(table->MoveRow(0, 1), 0);
    Fill(4);
    struct Case {
        int from, to;
        const char* order;
    };
    const Case cases[] = {{10, -3, "3012"}, {0, 3, "1230"}, {-1, 1, "1023"}, {2, 2, "0123"}};
    for (const Case& k : cases) {
        table->Clear();
        Fill(4);
        table->MoveRow(k.from, k.to);
        std::string order;
        for (int r = 0; r < 4; ++r) order += char('0' + table->GetItemValue(r, 0));
        EXPECT_EQ(order, k.order) << k.from << "->" << k.to;
    }
}

TEST_F(ListItemTables, CompareText) {
    GListItem upper("Apple"), lower("apple"), banana("banana"), empty, zed("Zed");
    GListItem wide(GUIStr(u"BANANA"));
    struct Case {
        const GListItem *a, *b;
        int result;
    };
    // Null and empty texts sort after any real text, and two of a kind are equal. Letter case and
    // narrow or wide storage make no difference, so "banana" equals the wide "BANANA".
    const Case cases[] = {
        {nullptr, nullptr, 0}, {nullptr, &lower, 1}, {&lower, nullptr, -1},
        {&empty, &empty, 0},   {&empty, &lower, 1},  {&lower, &empty, -1},
        {&upper, &lower, 0},   {&lower, &banana, -1}, {&zed, &banana, 1},
        {&wide, &banana, 0},   {&banana, &wide, 0},   {&upper, &wide, -1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(GListItem_CompareText(k.a, k.b), k.result)
            << (k.a ? ItemNarrow(k.a->mText) : "null") << " vs " << (k.b ? ItemNarrow(k.b->mText) : "null");
    }
}

// Sorting folds case with the same table as every string comparison:
// texts that compare equal without case sort as equal, and no others.
TEST_F(ListItemTables, CompareTextAgreesWithTheStringComparisons) {
    // The texts mix narrow and wide storage and include awkward folds: dotted and dotless i, and
    // the Latin-1 letter 0xFF, whose capital U+0178 lies outside Latin-1. No result is written
    // down; the two comparisons only have to agree.
    const GUIStr texts[] = {
        GUIStr("\xC9t\xE9"), GUIStr(u"\u00e9T\u00c9"), GUIStr("\xE9t\xE9"), GUIStr("ETE"),
        GUIStr(u"\u0130"),    GUIStr(u"\u0131"),        GUIStr("i"),          GUIStr("I"),
        GUIStr(u"\u0414"),    GUIStr(u"\u0434"),        GUIStr("\xFF"),       GUIStr(u"\u0178"),
    };
    for (const GUIStr& a : texts) {
        for (const GUIStr& b : texts) {
            const GListItem ia(a), ib(b);
            const int order = GListItem_CompareText(&ia, &ib);
            EXPECT_EQ(order == 0, a.EqualsNoCase(b)) << a.GetAt(0) << " vs " << b.GetAt(0);
            // Swapping the arguments must flip the sign, or the order of a sort would depend on
            // which item is passed first.
            EXPECT_EQ(order, -GListItem_CompareText(&ib, &ia)) << a.GetAt(0) << " vs " << b.GetAt(0);
        }
    }
    // ItemNarrow Latin-1 capitals fold like their wide twins.
    const GListItem capital("\xC9" "cole"), small("\xE9" "clair"), wide(GUIStr(u"\u00c9CLAIR"));
    // The two narrow literals above are split after the escape because the following c would
    // otherwise be read as another hex digit.
    EXPECT_EQ(GListItem_CompareText(&small, &wide), 0);
    EXPECT_EQ(GListItem_CompareText(&capital, &small), 1) << "o after l";
}

TEST_F(ListItemTables, SortRowsByColumn) {
    const char* names[] = {"pear", "Apple", "", "fig", "banana"};
    for (int r = 0; r < 5; ++r) {
        // Column 0 has the same text in every row, so only a sort by column 1 can produce the
        // expected order.
        table->SetItem(GListItem("key", r), r, 0);
        table->SetItem(GListItem(names[r], r), r, 1);
    }
    table->SetItemSelected(0, 1);
    table->SortRows(1, nullptr);
    EXPECT_EQ(table->GetItemValue(0, 1), 0) << "no function: nothing happens";
    int columnSeen = -1;
    // SortRows takes a plain function, so the lambda cannot capture and reaches the local variable
    // through this static pointer.
    static int* seen;
    seen = &columnSeen;
    table->SortRows(1, [](const GListItem* a, const GListItem* b, int column) {
        *seen = column;
        return GListItem_CompareText(a, b);
    });
    EXPECT_EQ(columnSeen, 1);
    std::vector<std::string> sorted;
    for (int r = 0; r < 5; ++r) sorted.push_back(ItemNarrow(table->GetItemText(r, 1)));
    EXPECT_EQ(sorted, (std::vector<std::string>{"Apple", "banana", "fig", "pear", ""}));
    // Row 0, "pear", was selected before the sort. It lands behind Apple, banana and fig, so the
    // first selected row is now 3.
    EXPECT_EQ(table->GetFirstSelected(), 3) << "whole rows move, with their state";
}

}  // namespace
