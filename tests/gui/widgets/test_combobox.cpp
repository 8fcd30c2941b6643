// GComboBox: the list operations, opening and closing with one open list at
// a time, keys and choices passed through the open list, the field's edits
// matched against the items, and the drop button.
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/widgets/GComboBox.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GListBox.h"
#include "tests/support/TempDir.h"

namespace {

// Fixture of the combo box tests. The drop-down list and, on request, the button are made by hand
// under the names the combo box looks for. Tests act through keys, mouse events or calls, and
// compare the field's text, the selected row and the reports the root heard.
class ComboBoxes : public WidgetTest {
protected:
    // A combo box 150 x 20 with a drop-down list below it of rows 15 high,
    // items "red", "green", ... as asked.
    GComboBox* MakeCombo(const char* name, int y, std::vector<std::string> items, bool button = false) {
        auto* combo = new GComboBox(root);
        combo->mName = name;
        combo->mStyle |= GS_NOTIFY;
        combo->mBounds = GRect(10, y, 150, 20);
        // The list has to exist before the items are added: a combo box without one refuses
        // AddString with -1.
        auto* list = new GListBox(combo);
        list->mName = "<LIST>";
        list->mBounds = GRect(0, 20, 150, 60);
        list->mListStyle = LS_DROPDOWN;
        // The probe stands in for the drop button and writes down what it is sent. GS_NOTIFY lets
        // the combo box hear it.
        if (button) new Probe(combo, "<BUTTON>", GS_NOTIFY);
        for (const std::string& item : items) combo->AddString(GUIStr(item.c_str()));
        // Begin comes last, with list, button and items in place.
        combo->Begin();
        return combo;
    }
    static std::string Text(const GComboBox* c) {
        const char* t = c->GetText().GetNarrow();
        // An empty field may give a null pointer, from which a std::string must not be built.
        return t ? t : "";
    }
    // A full key stroke, down and up. The result is the answer to the down event alone.
    static int Key(GComboBox* c, uint32_t key, uint32_t flags = 0) {
        const int r = int(c->SendEvent(GEVENT_KEYDOWN, key, flags));
        c->SendEvent(GEVENT_KEYUP, key, flags);
        return r;
    }
    // Empties the message queue before reading, so reports that are still queued are found in the
    // journal.
    std::vector<std::string> HeardNow(std::initializer_list<int> events) {
        Dispatch();
        return Heard(events);
    }
    // Rows 0 to 4 in this order. "blue" comes before "black", which the type-ahead and sorting
    // tests depend on.
    const std::vector<std::string> kColours{"red", "green", "blue", "cyan", "black"};
};

TEST_F(ComboBoxes, OpeningAnEmptyDropDownListDoesNothing) {
    GComboBox* combo = MakeCombo("combo", 10, {});
    Forget();
    // With no rows there is nothing to show, so the call neither opens the list nor reports
    // anything. One item is enough to change that.
    combo->ShowList(1);
    EXPECT_FALSE(combo->IsListOpen());
    EXPECT_TRUE(HeardNow({CEVENT_LISTACTIVATE}).empty());
    combo->AddString(GUIStr("one"));
    combo->ShowList(1);
    EXPECT_TRUE(combo->IsListOpen());
    GListBox* list = combo->GetList();
    // The mask also holds GS_TAB and GS_HIDE, which are not expected, so an open list must have
    // lost both.
    EXPECT_EQ(list->mStyle & (GS_OVERLAP | GS_MODAL | GS_NOTIFY | GS_NOFOCUS | GS_NOCLIP | GS_TAB | GS_HIDE),
              uint32_t(GS_OVERLAP | GS_MODAL | GS_NOTIFY | GS_NOFOCUS | GS_NOCLIP));
    EXPECT_EQ(list->mListStyle & (LS_MENUSELECT | LS_DROPDOWN | LS_WANTKEYINPUT),
              uint32_t(LS_MENUSELECT | LS_DROPDOWN | LS_WANTKEYINPUT));
    // GS_POPUP is on the combo box only while its list is open; the close below takes it off
    // again.
    EXPECT_TRUE(combo->mStyle & GS_POPUP);
    EXPECT_EQ(list->GetTable().GetFirstSelected(), 0) << "the first enabled row when nothing is chosen";
    combo->ShowList(0);
    EXPECT_FALSE(combo->mStyle & GS_POPUP);
    EXPECT_TRUE(list->mStyle & GS_HIDE);
    // The first value of the report is 1 for opening and 0 for closing.
    EXPECT_EQ(HeardNow({CEVENT_LISTACTIVATE}),
              (std::vector<std::string>{"root<-combo CEVENT_LISTACTIVATE 1 0", "root<-combo CEVENT_LISTACTIVATE 0 0"}));
}

TEST_F(ComboBoxes, OnlyOneListIsOpenAtATime) {
    GComboBox* first = MakeCombo("first", 10, kColours);
    GComboBox* second = MakeCombo("second", 200, kColours);
    first->ShowList(1);
    Forget();
    // Opening the second closes the first, and the close is reported ahead of the opening.
    second->ShowList(1);
    EXPECT_FALSE(first->IsListOpen());
    EXPECT_TRUE(second->IsListOpen());
    EXPECT_EQ(HeardNow({CEVENT_LISTACTIVATE}), (std::vector<std::string>{"root<-first CEVENT_LISTACTIVATE 0 0",
                                                                          "root<-second CEVENT_LISTACTIVATE 1 0"}));
    GComboBox::CloseAllLists();
    EXPECT_FALSE(second->IsListOpen());
}

TEST_F(ComboBoxes, DownOpensAndMatchesTheFieldAndKeysThenWorkTheList) {
    GComboBox* combo = MakeCombo("combo", 10, kColours);
    combo->SetFocus();
    // The text matches no item, so opening falls back to row 0 and the field takes over "red".
    combo->SetText(GUIStr("purple"));
    EXPECT_EQ(Key(combo, GKEY_DOWN), 1);
    EXPECT_TRUE(combo->IsListOpen());
    EXPECT_EQ(combo->GetCurSel(), 0) << "no item matches: row 0";
    EXPECT_EQ(Text(combo), "red");
    // Open: keys go to the list; Return chooses.
    Key(combo, GKEY_DOWN);
    // From row 0 the two strokes lead to row 2, "blue".
    Key(combo, GKEY_DOWN);
    EXPECT_EQ(combo->GetList()->GetTable().GetFirstSelected(), 2);
    Forget();
    // Return makes the highlighted row the choice and closes the list. The messages are dispatched
    // before either is checked.
    Key(combo, GKEY_RETURN);
    Dispatch();
    EXPECT_FALSE(combo->IsListOpen());
    EXPECT_EQ(Text(combo), "blue");
    EXPECT_EQ(combo->GetCurSel(), 2);
    // Only the final choice is reported; the rows passed on the way are not.
    EXPECT_EQ(HeardNow({CEVENT_ITEMSELECTED}), std::vector<std::string>{"root<-combo CEVENT_ITEMSELECTED 0 0"});
    // Opening again matches the field's text; typing searches the list.
    Key(combo, GKEY_UP);
    // The key that opens the list does not also move in it: the row is still 2, the one that
    // matches "blue".
    EXPECT_EQ(combo->GetList()->GetTable().GetFirstSelected(), 2);
    // The letter finds "cyan" in row 3. Only the highlight moves.
    combo->SendEvent(GEVENT_CHAR, 'c', 0);
    EXPECT_EQ(combo->GetList()->GetTable().GetFirstSelected(), 3) << "type-ahead in the open list";
    EXPECT_EQ(Text(combo), "blue") << "the field keeps its text until a choice";
}

TEST_F(ComboBoxes, SetCurSelRefusesWhatCannotBeSelected) {
    GComboBox* combo = MakeCombo("combo", 10, kColours);
    ASSERT_EQ(combo->SetCurSel(1), 1);
    // Disables "cyan", so row 3 exists but cannot be chosen.
    combo->EnableItem(3, 0);
    struct Case {
        int row;
        const char* what;
    };
    // Five items give rows 0 to 4, so 5 is the first row past the end. A refused call answers 0
    // and leaves both the text and the earlier choice, row 1, as they were.
    for (const Case& c : {Case{3, "a disabled row"}, Case{5, "past the rows"}, Case{-1, "no row"}}) {
        EXPECT_EQ(combo->SetCurSel(c.row), 0) << c.what;
        EXPECT_EQ(Text(combo), "green") << c.what;
        EXPECT_EQ(combo->GetCurSel(), 1) << c.what;
    }
    EXPECT_EQ(combo->SelectString(GUIStr("cyan")), 0) << "disabled";
    EXPECT_EQ(combo->SelectString(GUIStr("black")), 1);
    // "black" has five characters, so the caret stands behind the last one.
    EXPECT_EQ(combo->GetCaretPos(), 5) << "the caret at the end";
    EXPECT_EQ(combo->FindString(GUIStr("Black")), -1) << "exact match only";
    combo->GetItem(2)->mValue = 42;
    // An item can also be found by the value stored with it; a value no item has gives -1.
    EXPECT_EQ(combo->FindItemData(42), 2);
    EXPECT_EQ(combo->FindItemData(7), -1);
    // Clearing takes the choice away in three places at once: the field's text, the current row
    // and the list's own selection.
    combo->ClearSelection();
    EXPECT_EQ(Text(combo), "");
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetList()->GetTable().GetFirstSelected(), -1);
    combo->SetCurSel(4);
    combo->Sort([](const GListItem* a, const GListItem* b, int) { return GListItem_CompareText(a, b); });
    // The selection belongs to the item and not to the row number: "black" was row 4 and is still
    // selected after the sort moved it to row 0.
    EXPECT_EQ(combo->GetCurSel(), 0) << "\"black\" sorts first";
    combo->DeleteString(0);
    // Deleting the selected item leaves nothing selected; the next row does not move into its
    // place.
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetCount(), 4);
    combo->ResetContent();
    EXPECT_EQ(combo->GetCount(), 0);
}

TEST_F(ComboBoxes, UserStringsAddANewTextOnceWhenEditingEnds) {
    GComboBox* combo = MakeCombo("combo", 10, kColours);
    combo->mComboStyle = CBS_USERSTRINGS;
    // Setting the text adds nothing yet. Only the end of the edit compares it with the items and
    // appends "orange" as row 5, which makes six.
    combo->SetText(GUIStr("orange"));
    combo->SendEvent(EEVENT_ENDEDIT, 0, 0);
    EXPECT_EQ(combo->GetCount(), 6);
    EXPECT_EQ(combo->GetCurSel(), 5);
    EXPECT_EQ(HeardNow({CEVENT_ITEMSELECTED}).size(), 1u);
    Forget();
    combo->SendEvent(EEVENT_ENDEDIT, 0, 0);
    combo->SetText(GUIStr("green"));
    combo->SendEvent(EEVENT_ENDEDIT, 0, 0);
    EXPECT_EQ(combo->GetCount(), 6) << "known texts add nothing";
    EXPECT_EQ(combo->GetCurSel(), 1);
    combo->SetText(GUIStr());
    combo->SendEvent(EEVENT_ENDEDIT, 0, 0);
    EXPECT_EQ(combo->GetCount(), 6) << "an empty field adds no empty item";
    // None of the three edits above is reported, not even "green", which did move the selection to
    // row 1. In this mode only the newly added text was.
    EXPECT_TRUE(HeardNow({CEVENT_ITEMSELECTED}).empty());

    // Without user strings a matching text selects and is reported.
    combo->mComboStyle = 0;
    // With the style at 0 the same kind of match, here "cyan" in row 3, is reported.
    combo->SetText(GUIStr("cyan"));
    combo->SendEvent(EEVENT_ENDEDIT, 0, 0);
    EXPECT_EQ(combo->GetCurSel(), 3);
    EXPECT_EQ(HeardNow({CEVENT_ITEMSELECTED}).size(), 1u);
}

TEST_F(ComboBoxes, MaxVisibleLimitsTheOpenListsRows) {
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("item" + std::to_string(i));
    GComboBox* combo = MakeCombo("combo", 10, ten);
    combo->mMaxVisible = 4;
    combo->ShowList(1);
    // The height is read after a frame has laid out the open list. Ten rows of 15 would need 150;
    // the limit of four gives 60.
    Frame();
    EXPECT_EQ(combo->GetList()->mBounds.height, 4 * 15);
}

TEST_F(ComboBoxes, EscapeRestoresTheTextAndClosesTheList) {
    GComboBox* combo = MakeCombo("combo", 10, kColours);
    // The choice is made before the focus is taken, because Escape goes back to the text the field
    // had at that moment.
    combo->SelectString(GUIStr("green"));
    combo->SetFocus();
    Key(combo, GKEY_DOWN);
    Key(combo, GKEY_DOWN);
    // By now the list is open with its highlight moved on from "green", and the field holds a
    // half-typed text. Escape has to undo both.
    combo->SetText(GUIStr("gre"));
    ASSERT_TRUE(combo->IsListOpen());
    Key(combo, GKEY_ESCAPE);
    Dispatch();
    EXPECT_FALSE(combo->IsListOpen());
    EXPECT_EQ(Text(combo), "green") << "the text it had when it took the focus";
    EXPECT_EQ(combo->GetCurSel(), 1);
}

TEST_F(ComboBoxes, TheFocusLeavingClosesTheList) {
    GComboBox* combo = MakeCombo("combo", 10, kColours);
    auto* other = new Probe(root, "other", GS_TAB);
    other->Begin();
    combo->SetFocus();
    combo->ShowList(1);
    // No messages are dispatched before the check, so the list must close within the focus change
    // itself.
    other->SetFocus();
    EXPECT_FALSE(combo->IsListOpen());
}

TEST_F(ComboBoxes, AComboBoxIsNoEditFieldToTypeQueries) {
    GComboBox* combo = MakeCombo("combo", 10, {});
    struct Case {
        const char* name;
        int answer;
    };
    // The combo box has a caret and an edit style, yet it denies being a GEditText or GText, so
    // code that picks out edit fields by class passes it over.
    for (const Case& c : {Case{"GComboBox", 1}, Case{"GWidget", 1}, Case{"GUI", 1}, Case{"GEditText", 0},
                          Case{"GText", 0}})
        EXPECT_EQ(combo->IsKindOf(c.name), c.answer) << c.name;
    EXPECT_FALSE(combo->IsKindOfClass(&GEditText::StaticClassName));
    EXPECT_TRUE(combo->IsKindOfClass(&GWidget::StaticClassName));
    EXPECT_TRUE(combo->mLayout & LAYOUT_SHRINKTOFIT);
}

TEST_F(ComboBoxes, TheButtonOpensTheListAndShowsItsState) {
    GComboBox* combo = MakeCombo("combo", 10, {}, true);
    auto* button = static_cast<Probe*>(combo->FindChild("<BUTTON>"));
    // The button's enabled state is brought up to date with the frame, so it is checked after one,
    // both without rows and with them.
    Frame();
    EXPECT_TRUE(button->mStyle & GS_DISABLE) << "no rows: disabled";
    for (const std::string& c : kColours) combo->AddString(GUIStr(c.c_str()));
    Frame();
    EXPECT_FALSE(button->mStyle & GS_DISABLE);
    Forget();
    // The press is handed to the combo box directly, as if the button had sent it. It opens the
    // list and also takes the focus.
    combo->OnChildEvent(button, BEVENT_PRESSED, 0, 0);
    EXPECT_TRUE(combo->IsListOpen());
    EXPECT_TRUE(combo->HasFocus());
    combo->ShowList(0);
    // The probe's own lines are picked out by their beginning; rfind with position 0 matches only
    // at the start. The button is checked while the list is open and unchecked when it closes.
    std::vector<std::string> checks;
    for (const std::string& line : harness::Journal())
        if (line.rfind("<BUTTON> BEVENT_SETCHECK", 0) == 0) checks.push_back(line);
    EXPECT_EQ(checks, (std::vector<std::string>{"<BUTTON> BEVENT_SETCHECK 1 0", "<BUTTON> BEVENT_SETCHECK 0 0"}));
}

TEST_F(ComboBoxes, TheMouseChoosesInTheListAndAClickElsewhereCloses) {
    GComboBox* combo = MakeCombo("combo", 10, kColours);
    // A read-only field has nothing to edit, so a click anywhere in it opens the list.
    combo->mEditStyle |= ETS_READONLY;
    // Shrinking is turned off so that the box keeps its 150 x 20 and the click at (20, 15) lands
    // in it.
    combo->mLayout &= ~LAYOUT_SHRINKTOFIT;
    Frame();
    GUI_SetMousePos(GPoint(20, 15));
    combo->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    EXPECT_TRUE(combo->IsListOpen()) << "a click on a read-only field opens";
    EXPECT_TRUE(combo->HasFocus());
    // The list has just opened and needs a frame to be laid out before the mouse can be placed
    // over its rows.
    Frame();
    GListBox* list = combo->GetList();
    // Over row 3 (list at y 30): hover selects, press and release choose.
    GUI_SetMousePos(GPoint(20, 30 + 3 * 15 + 2));
    list->SendEvent(GEVENT_MOUSEMOVE, 0, 0);
    list->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    list->SendEvent(GEVENT_MOUSEUP, 0, 0);
    Dispatch();
    EXPECT_FALSE(combo->IsListOpen());
    EXPECT_EQ(Text(combo), "cyan");
    EXPECT_EQ(combo->GetCurSel(), 3);

    combo->ShowList(1);
    Frame();
    // Far outside both the field and the list.
    GUI_SetMousePos(GPoint(400, 400));
    list->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    EXPECT_TRUE(combo->IsListOpen()) << "the list took the capture with this press";
    list->ReleaseCapture();
    // The low bit marks a repeat, and a repeat must not close the list. The capture is released
    // before and after, so that each press is judged alone.
    list->SendEvent(GEVENT_MOUSEDOWN, 0, 1);
    EXPECT_TRUE(combo->IsListOpen()) << "a repeat";
    list->ReleaseCapture();
    combo->OnChildEvent(list, GEVENT_MOUSEDOWN, 0, 0);
    EXPECT_FALSE(combo->IsListOpen()) << "a first press outside the list";
    // Closing this way chooses nothing, so the field still shows the earlier choice.
    EXPECT_EQ(Text(combo), "cyan");
}

TEST_F(ComboBoxes, AStaticListIsAlwaysOpenAndPassesBackWhatItLeaves) {
    GComboBox* combo = MakeCombo("combo", 10, kColours);
    combo->mComboStyle = CBS_STATIC;
    GListBox* list = combo->GetList();
    // The style changed after the box had begun with a drop-down list, so the list is shown and
    // enabled by hand.
    list->Show(1);
    list->Enable(1);
    combo->ShowList(0);
    EXPECT_TRUE(combo->IsListOpen());
    EXPECT_FALSE(list->mStyle & GS_HIDE) << "never hidden by the combo box";
    combo->SetFocus();
    list->GetTable().SelectItem(0, 1);
    // Sent to the combo box, but it is the list that moves, from row 0 to row 1.
    combo->SendEvent(GEVENT_KEYDOWN, GKEY_DOWN, 0);
    EXPECT_EQ(list->GetTable().GetFirstSelected(), 1) << "keys go to the list";
    // A key the list leaves to its parent comes back to the field, once.
    combo->SendEvent(GEVENT_KEYUP, GKEY_DOWN, 0);
    // The list has no use for this key and hands it back to its parent. If the combo box passed it
    // on to the list again, the two would go round without end.
    combo->SendEvent(GEVENT_CHAR, 'q', GMOD_LCONTROL);
    EXPECT_EQ(list->GetTable().GetFirstSelected(), 1);
}

TEST_F(ComboBoxes, WithoutAListEveryListOperationIsRefused) {
    auto* combo = new GComboBox(root);
    combo->mName = "bare";
    combo->Begin();
    // Without a list the answers stay harmless: -1 where a row is asked for, 0 for counts and
    // success, null for an item.
    EXPECT_EQ(combo->AddString(GUIStr("x")), -1);
    EXPECT_EQ(combo->GetCount(), 0);
    EXPECT_EQ(combo->GetItem(0), nullptr);
    EXPECT_EQ(combo->FindString(GUIStr("x")), -1);
    EXPECT_EQ(combo->SetCurSel(0), 0);
    EXPECT_EQ(combo->SendToList(GEVENT_KEYDOWN, GKEY_DOWN, 0), 0);
    combo->ShowList(1);
    EXPECT_FALSE(combo->IsListOpen());
    combo->SetFocus();
    // Typing still works, since the field does not need the list.
    combo->SendEvent(GEVENT_CHAR, 'a', 0);
    EXPECT_EQ(Text(combo), "a") << "a plain edit field";
}

// A dialog with a combo box and a list worked by scripted keys in one modal
// run: the combo opens, type-ahead picks in its list and Return chooses;
// Tab moves on to the list, where Down picks; Escape ends the run.
TEST_F(ComboBoxes, AModalPassPicksByScriptedKeys) {
    auto* dialog = Root(new GDialog(nullptr));
    dialog->mBounds = GRect(0, 0, 300, 200);
    auto* combo = new GComboBox(dialog);
    combo->mName = "colour";
    combo->mStyle |= GS_TAB;  // as a layout gives it
    combo->mBounds = GRect(10, 10, 150, 20);
    auto* drop = new GListBox(combo);
    drop->mName = "<LIST>";
    drop->mBounds = GRect(0, 20, 150, 60);
    auto* cars = new GListBox(dialog);
    cars->mName = "cars";
    cars->mBounds = GRect(170, 10, 120, 60);
    for (const std::string& c : kColours) combo->AddString(GUIStr(c.c_str()));
    for (const char* car : {"coupe", "van", "truck"}) cars->GetTable().AddItem(GListItem(car));
    // The tab order decides where the script's Tab goes: from the combo box to the list of cars.
    combo->SetTabOrder(1);
    cars->SetTabOrder(2);
    dialog->Begin();

    auto* keys = new ScriptedKeyboard;
    GUI_AddInputDevice(keys);
    // The waits give the modal loop passes between the keys. Down opens the list at row 0, 'b'
    // moves to "blue", the next row with that letter, and Return takes it. After Tab, two Downs in
    // the list of cars go from no selection to row 0 and then row 1. Escape ends the run as
    // cancelled.
    keys->Wait(2).Tap(GKEY_DOWN).Wait().Char('b').Wait().Tap(GKEY_RETURN).Wait(2).Tap(GKEY_TAB).Wait()
        .Tap(GKEY_DOWN).Wait().Tap(GKEY_DOWN).Wait().Press(GKEY_ESCAPE);
    EXPECT_EQ(dialog->RunModal(), GDIALOG_CANCELLED);
    // The whole script was played, so the run did not end before its last key.
    EXPECT_TRUE(keys->Done());
    EXPECT_EQ(Text(combo), "blue");
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_FALSE(combo->IsListOpen());
    EXPECT_EQ(cars->GetTable().GetFirstSelected(), 1);
}

TEST_F(ComboBoxes, PropertiesReadAndWrite) {
    testsupport::TempDir dir("qrz_combo");
    // The slash is needed because the stores below are opened by bare file name, relative to this
    // path.
    GUI_SetDataPath((dir.path() + "/").c_str());
    dir.write("c.gui", "[c.GComboBox]\r\nGComboBox.mComboStyle=CBS_USERSTRINGS|CBS_STATIC\r\nGComboBox.mMaxVisible=6\r\n");
    // Made without a parent: reading and writing properties needs no widget tree and no Begin.
    GComboBox combo(nullptr);
    {
        GPropertyStore store(GUIStr("c.gui"));
        store.SelectSection("c.GComboBox");
        combo.ReadProperties(&store);
    }
    // The flags stand in the file by name, joined with a bar, and are read back into one value.
    EXPECT_EQ(combo.mComboStyle, uint32_t(CBS_USERSTRINGS | CBS_STATIC));
    EXPECT_EQ(combo.mMaxVisible, 6);
    {
        GPropertyStore store(GUIStr("out.gui"));
        store.SelectSection("c.GComboBox");
        combo.WriteProperties(&store);
        // Read from the store just written, so it shows the number as text under the same key that
        // the file used.
        EXPECT_STREQ(store.Get("GComboBox.mMaxVisible").GetNarrow(), "6");
    }
    // The path is global and the directory is temporary, so it is reset to keep later tests from
    // looking there.
    GUI_SetDataPath(nullptr);
}

}  // namespace
