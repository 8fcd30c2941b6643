// GMenu: entries by index and by id, measuring, keys over separators and
// disabled entries, cascades placed inside the view, the hover delay, and the
// modal run ending accepted from a second-level sub-menu or cancelled.
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/GManager.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/widgets/GMenu.h"
#include "tests/support/TempDir.h"

namespace {

// Falls back to "" when GetNarrow returns null, because a std::string must not be built from a
// null pointer.
std::string S(const GUIStr& s) { return s.GetNarrow() ? s.GetNarrow() : ""; }

// Holds one menu cascade of three levels. The fields are null or 0 until MakeMenu fills them, so a
// test calls it before anything else.
class Menus : public WidgetTest {
protected:
    // A menu at (100, 100) with "File" (sub-menu: "Open", "Recent" (sub-menu:
    // "One", "Two")), a separator, "Edit" (disabled) and "Quit".
    GMenu* MakeMenu() {
        menu = new GMenu(root);
        menu->mName = "menu";
        menu->mStyle |= GS_HIDE | GS_ABSOLUTE | GS_NOTIFY;
        menu->mBounds = GRect(100, 100, 0, 0);
        menu->mDelay = 0.0f;
        menu->AddItem("File");
        menu->AddItem("", MIF_SEPARATORLINE);
        edit = menu->AddItem("Edit", MIF_DISABLED);
        quit = menu->AddItem("Quit");
        menu->Begin();
        // The argument is an entry index, and the separator counts: File is 0, the separator 1,
        // Edit 2 and Quit 3.
        file = menu->CreateSubMenu(0);
        file->AddItem("Open");
        file->AddItem("Recent");
        recent = file->CreateSubMenu(1);
        one = recent->AddItem("One");
        two = recent->AddItem("Two");
        return menu;
    }
    // Sends the key straight to the given menu, so the result can be read on return. The modal
    // tests use a scripted device instead.
    void Key(GUI* w, uint32_t key, uint32_t flags = 0) { w->SendEvent(GEVENT_KEYDOWN, key, flags); }
    // Dispatches first, so that notifications still waiting in the queue are counted as well.
    size_t HeardCount(int event) {
        Dispatch();
        return Heard({event}).size();
    }
    // The mouse over an entry of an open menu.
    void MouseOver(GMenu* m, int index) {
        // The rectangle is in the menu's client coordinates and is set by measuring. The point
        // lies 2 pixels inside its corner, clear of the row above. This only places the mouse; the
        // caller sends the GEVENT_MOUSEMOVE.
        const GRect r = m->ClientToScreen(m->GetItem(index)->mRect);
        GUI_SetMousePos(GPoint(r.x + 2, r.y + 2));
    }

    GMenu* menu = nullptr;
    GMenu* file = nullptr;
    GMenu* recent = nullptr;
    // Ids, not indexes: inserting, removing or sorting shifts an index, while an id stays with its
    // entry. 0 stands for no entry.
    uint32_t edit = 0, quit = 0, one = 0, two = 0;
};

TEST_F(Menus, EntriesAreKeptByIndexAndFoundById) {
    MakeMenu();
    EXPECT_EQ(menu->GetItemCount(), 4);
    EXPECT_EQ(quit - edit, 4u);
    EXPECT_EQ(menu->GetItemId(9), 0u);
    EXPECT_EQ(menu->FindItem(quit), 3);
    EXPECT_EQ(menu->FindSubMenuItem(file), 0);
    EXPECT_EQ(menu->GetSubMenu(0), file);
    EXPECT_EQ(menu->GetSubMenu(3), nullptr);
    EXPECT_EQ(GMenuItem_GetMenu(two), recent);
    EXPECT_EQ(GMenuItem_GetParentItem(two), file->GetItemId(1));
    EXPECT_EQ(GMenuItem_GetParentItem(quit), 0u) << "the top menu is no sub-menu";
    EXPECT_EQ(GMenuItem_IsEnabled(edit), 0);
    EXPECT_EQ(GMenuItem_Enable(edit, 1), 1);
    EXPECT_EQ(GMenuItem_IsEnabled(edit), 1);
    EXPECT_EQ(GMenuItem_Enable(1, 1), 0) << "no entry has that id";
    EXPECT_EQ(GMenuItem_Set(quit, "Exit", 0, 7, 0), 1);
    EXPECT_EQ(S(menu->GetItemText(3)), "Exit");
    EXPECT_EQ(menu->GetItemUserData(3), 7u);
    GMenuItem_SetToolTip(quit, "Leave");
    EXPECT_EQ(S(GMenuItem_GetToolTip(quit)), "Leave");
    EXPECT_EQ(S(GMenuItem_GetText(3)), "");
    menu->SetHighlight(2, 0, 3);
    EXPECT_EQ(menu->GetItemFlags(2) & MIF_HIGHLIGHTED, uint32_t(MIF_HIGHLIGHTED));
    EXPECT_EQ(menu->GetItemFlags(3) & MIF_HIGHLIGHTED, 0u);
    // An index past the end clears the selection to -1 instead of being clamped to the last entry.
    menu->SetCurrent(9);
    EXPECT_EQ(menu->GetCurrent(), -1);

    const uint32_t first = menu->InsertItem(0, "zebra");
    // Index 99 is past the end and appends. The order is now zebra, File, separator, Edit, Exit,
    // apple, which puts apple at 5 and File at 1 for the removal below.
    menu->InsertItem(99, "apple");
    EXPECT_EQ(menu->GetItemId(0), first);
    EXPECT_EQ(S(menu->GetItemText(5)), "apple");
    EXPECT_EQ(menu->RemoveItem(17), GUI_ERR_NOTFOUND);
    // Read before the removal, which destroys the sub-menu. After it, file and recent must not be
    // dereferenced, so the checks look up ids.
    const uint32_t fileId = file->mId;
    EXPECT_EQ(menu->RemoveItem(1), GUI_OK) << "File and its sub-menus go";
    EXPECT_EQ(GUI_GetWidget(fileId), nullptr);
    EXPECT_EQ(GMenuItem_Find(two), nullptr);
    // The order is by text without regard to case, since byte order would put Edit before apple,
    // and the separator goes last.
    menu->SortItems(&GMenu_CompareItemText);
    std::vector<std::string> names;
    for (int i = 0; i < menu->GetItemCount(); ++i) names.push_back(S(menu->GetItemText(i)));
    EXPECT_EQ(names, (std::vector<std::string>{"apple", "Edit", "Exit", "zebra", ""}));
    menu->RemoveAllItems();
    EXPECT_EQ(menu->GetItemCount(), 0);
}

TEST_F(Menus, MeasuringStacksTheEntriesAtTheWidestWidth) {
    MakeMenu();
    menu->mLeftMargin = 4;
    menu->mRightMargin = 6;
    menu->mLineSpacing = 2;
    driver->lineWidth = 2;
    menu->MeasureItems();
    EXPECT_EQ(menu->GetItem(0)->mRect, GRect(0, 0, 42, 18)) << "4 x 8 + margins, 16 + 2";
    EXPECT_EQ(menu->GetItem(1)->mRect, GRect(0, 18, 42, 8)) << "a separator is four line widths";
    // The tops add up: 18 for File, 8 for the separator and 18 for Edit make 44. The last row of
    // 18 brings the menu to a height of 62.
    EXPECT_EQ(menu->GetItem(3)->mRect, GRect(0, 44, 42, 18));
    EXPECT_EQ(menu->mBounds, GRect(100, 100, 42, 62));
    menu->mMinWidth = 80;
    menu->MeasureItems();
    EXPECT_EQ(menu->GetItem(2)->mRect.width, 80);
    EXPECT_EQ(file->mLeftMargin, 0) << "styles are copied when the sub-menu is made";
}

TEST_F(Menus, KeysStepOverSeparatorsButNotDisabledEntries) {
    MakeMenu();
    menu->Open();
    Dispatch();
    Forget();
    Key(menu, GKEY_DOWN);
    EXPECT_EQ(menu->GetCurrent(), 0);
    Key(menu, GKEY_DOWN);
    EXPECT_EQ(menu->GetCurrent(), 2) << "the separator is passed, the disabled entry is not";
    EXPECT_EQ(HeardCount(MEVENT_SELCHANGED), 2u);
    Key(menu, GKEY_RETURN);
    EXPECT_EQ(HeardCount(WEVENT_ACCEPT), 0u) << "a disabled entry cannot be accepted";
    Key(menu, GKEY_DOWN);
    Key(menu, GKEY_DOWN);
    EXPECT_EQ(menu->GetCurrent(), 0) << "DOWN wraps to the first entry";
    Key(menu, GKEY_UP);
    EXPECT_EQ(menu->GetCurrent(), 3) << "UP on the first entry goes to the last";

    // One entry: UP and DOWN keep it and still report.
    Key(recent, GKEY_UP);
    EXPECT_EQ(recent->GetCurrent(), 1) << "UP from nothing takes the last";
    // Two moves up to index 0. It is selected by hand, and whatever that reports is dispatched and
    // forgotten before the two keys are counted.
    recent->RemoveItem(0);
    recent->SetCurrent(0);
    Dispatch();
    Forget();
    Key(recent, GKEY_DOWN);
    Key(recent, GKEY_UP);
    EXPECT_EQ(recent->GetCurrent(), 0);
    EXPECT_EQ(HeardCount(MEVENT_SELCHANGED), 2u);
    menu->Close();
}

TEST_F(Menus, SubMenusOpenToTheRightLeftOrInsideTheView) {
    MakeMenu();
    menu->Open();
    menu->MeasureItems();  // 32 wide, rows of 16
    struct Case {
        int menuX, menuY;
        // The view is 640 x 480 and File is the top row. Right is 100 + 32 - 3 = 129. At 600 that
        // would be 629, and 629 + 48 passes 640, so left is used: 600 - 48 + 3 = 555. Upwards
        // gives 460 + 16 - 32 = 444.
        GPoint expected;
    };
    file->mOverlap = 3;
    // Sub-menu "File" is 48 x 32 ("Recent" is six letters).
    const Case cases[] = {
        {100, 100, GPoint(129, 100)},  // to the right, downwards
        {100, 460, GPoint(129, 444)},  // to the right, upwards (bottom-left at the entry's bottom)
        {600, 100, GPoint(555, 100)},  // to the left
        {600, 460, GPoint(555, 444)},  // to the left, upwards
    };
    for (const Case& c : cases) {
        menu->mBounds.x = c.menuX;
        menu->mBounds.y = c.menuY;
        file->Close();
        ASSERT_EQ(menu->OpenSubMenu(0), 1);
        EXPECT_EQ(file->mBounds.GetTopLeft(), c.expected) << c.menuX << "," << c.menuY;
        EXPECT_TRUE(file->IsOpen());
        EXPECT_TRUE(file->HasFocus());
    }
    EXPECT_EQ(menu->OpenSubMenu(0), 0) << "already showing";
    EXPECT_EQ(menu->OpenSubMenu(3), 0) << "no sub-menu";
    // Fits nowhere: pushed inside the view.
    file->Close();
    // With the two it had, 42 rows of 16 come to 672, taller than the view. The width, 17 letters
    // of 8 = 136, still fits to the right of the menu, so only y is pushed.
    for (int i = 0; i < 40; ++i) file->AddItem("a long entry name");
    menu->mBounds.x = 300;
    menu->mBounds.y = 200;
    ASSERT_EQ(menu->OpenSubMenu(0), 1);
    EXPECT_EQ(file->mBounds.y, 480 - file->mBounds.height);
    EXPECT_EQ(file->mBounds.x, 329);
    menu->Close();
    EXPECT_FALSE(file->IsOpen());
    EXPECT_FALSE(file->IsVisible());
}

TEST_F(Menus, TheHoverDelayOpensSubMenus) {
    MakeMenu();
    menu->Open();
    menu->MeasureItems();
    Frame();
    MouseOver(menu, 0);
    menu->SendEvent(GEVENT_MOUSEMOVE, 0, 0);
    EXPECT_TRUE(file->IsOpen()) << "with no delay at the first move";
    file->Close();

    menu->mDelay = 1.0f;
    MouseOver(menu, 3);
    menu->SendEvent(GEVENT_MOUSEMOVE, 0, 0);
    MouseOver(menu, 0);
    menu->SendEvent(GEVENT_MOUSEMOVE, 0, 0);
    EXPECT_EQ(menu->GetCurrent(), 0);
    EXPECT_FALSE(file->IsOpen());
    // The second argument is the idle time in ticks. The three further events bring the sum to
    // 140, so the exact tick of opening is not pinned.
    for (int i = 0; i < 11; ++i) menu->SendEvent(GEVENT_MOUSEIDLE, 10, 0);
    EXPECT_FALSE(file->IsOpen()) << "110 of 120 ticks";
    menu->SendEvent(GEVENT_MOUSEIDLE, 10, 0);
    menu->SendEvent(GEVENT_MOUSEIDLE, 10, 0);
    menu->SendEvent(GEVENT_MOUSEIDLE, 10, 0);
    EXPECT_TRUE(file->IsOpen()) << "after about a second";
    // Over a separator the current entry stays.
    Frame();
    MouseOver(menu, 1);
    menu->SendEvent(GEVENT_MOUSEMOVE, 0, 0);
    EXPECT_EQ(menu->GetCurrent(), 0);
    // A press outside cancels the whole cascade.
    MouseOver(file, 0);
    file->SendEvent(GEVENT_MOUSEMOVE, 0, 0);
    EXPECT_EQ(file->GetCurrent(), 0);
    Dispatch();
    EXPECT_EQ(menu->GetCurrent(), 0) << "the path to the open sub-menu stays current";
    GUI_SetMousePos(GPoint(5, 470));
    // The point (5, 470) lies outside both open menus. The press is sent to the sub-menu, yet the
    // top menu loses its current entry too.
    file->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(menu->GetCurrent(), -1);
    menu->Close();
}

TEST_F(Menus, AcceptingInASecondLevelSubMenuEndsTheTopRun) {
    MakeMenu();
    auto* keys = new ScriptedKeyboard;
    GUI_AddInputDevice(keys);
    // File, into its sub-menu (Open), down to Recent, into it (One), down to
    // Two, accept. The run ends at the accepting press: what follows is not
    // read by it.
    keys->Wait(2).Tap(GKEY_DOWN).Wait().Tap(GKEY_RIGHT).Wait().Tap(GKEY_DOWN).Wait().Tap(GKEY_RIGHT).Wait()
        .Tap(GKEY_DOWN).Wait().Press(GKEY_RETURN);
    EXPECT_EQ(menu->DoModal(), two);
    EXPECT_TRUE(keys->Done());
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_FALSE(recent->IsVisible());
    EXPECT_EQ(GUI_GetModalWidget(), nullptr);
}

TEST_F(Menus, EscapeInASubMenuCancelsTheCascade) {
    MakeMenu();
    auto* keys = new ScriptedKeyboard;
    GUI_AddInputDevice(keys);
    // RETURN on File opens its sub-menu, because an entry with a sub-menu is entered rather than
    // accepted. The escape then goes to the sub-menu.
    keys->Wait(2).Tap(GKEY_DOWN).Wait().Tap(GKEY_RETURN).Wait().Tap(GKEY_ESCAPE);
    file->AddHook(GEVENT_KEYDOWN, [](GUI* w, int, GParam key, GParam) -> GResult {
        if (key == GKEY_ESCAPE) w->mUserData = 1;  // the escape reached the open sub-menu
        return 0;
    });
    // At x 620 a menu 32 wide would end at 652, so it moves left to 608. A cancelled run returns
    // 0, the value for no entry.
    EXPECT_EQ(menu->DoModalAt(GPoint(620, 470)), 0u);
    EXPECT_EQ(file->mUserData, 1u);
    EXPECT_TRUE(keys->Done());
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(menu->mBounds.x + menu->mBounds.width, 640) << "placed inside the view";
}

TEST_F(Menus, AClickOutsideTheCascadeCancelsTheRun) {
    MakeMenu();
    auto* keys = new ScriptedKeyboard;
    auto* mouse = new ScriptedMouse;
    GUI_AddInputDevice(keys);
    GUI_AddInputDevice(mouse);
    // File's sub-menu opens by keys; then a press far from every menu. A
    // late escape only stops the run should the press not reach it.
    keys->Wait(2).Tap(GKEY_DOWN).Wait().Tap(GKEY_RETURN).Wait(8).Tap(GKEY_ESCAPE);
    // The click has to come after the keys have opened the sub-menu and before the late escape, so
    // a changed Wait in one script must be weighed against the other.
    mouse->Wait(6).MoveTo(5, 5).Wait().Click(0).Wait(4);
    // A cancel by escape would return 0 as well, so the return value cannot tell the two apart.
    // Both menus carry a hook, since the escape could reach either.
    file->AddHook(GEVENT_KEYDOWN, [](GUI* w, int, GParam key, GParam) -> GResult {
        if (key == GKEY_ESCAPE) w->mUserData = 1;
        return 0;
    });
    menu->AddHook(GEVENT_KEYDOWN, [](GUI* w, int, GParam key, GParam) -> GResult {
        if (key == GKEY_ESCAPE) w->mUserData = 1;
        return 0;
    });
    EXPECT_EQ(menu->DoModal(), 0u);
    EXPECT_EQ(file->mUserData + menu->mUserData, 0u) << "the press cancelled, not the escape";
    EXPECT_FALSE(file->IsOpen());
}

int gAsked = 0;

TEST_F(Menus, OpeningAsksForEveryEntryOfTheCascade) {
    MakeMenu();
    gAsked = 0;
    // A hook may enable, disable or relabel each entry as the menu opens.
    menu->AddHook(MEVENT_UPDATEMENUITEM, [](GUI*, int, GParam a, GParam) -> GResult {
        ++gAsked;
        GMenuItem_Enable(uint32_t(a), 1);
        return 0;
    });
    menu->Open();
    // The separator is asked for as well. The hook on the top menu also hears about the sub-menus'
    // entries, although only the top menu was opened.
    EXPECT_EQ(gAsked, 4 + 2 + 2) << "four entries, File's two, Recent's two";
    EXPECT_EQ(GMenuItem_IsEnabled(edit), 1);
    menu->Open();
    EXPECT_EQ(gAsked, 8) << "an open menu does not open again";
    menu->Close();
}

TEST_F(Menus, PropertiesReadAndWrite) {
    MakeMenu();
    testsupport::TempDir scratch{"qrz_menu"};
    GUI_SetDataPath((scratch.path() + "/").c_str());
    {
        GPropertyStore out{GUIStr("menu.gui")};
        out.SelectSection("m.GMenu");
        menu->mMenuStyle = MS_ITEMTOOLTIPS;
        menu->mOverlap = 4;
        menu->mDelay = 0.25f;
        menu->WriteProperties(&out);
        auto* copy = new GMenu(root);
        copy->ReadProperties(&out);
        EXPECT_EQ(copy->mMenuStyle, uint32_t(MS_ITEMTOOLTIPS));
        EXPECT_EQ(copy->mOverlap, 4);
        EXPECT_FLOAT_EQ(copy->mDelay, 0.25f);
        EXPECT_NE(copy->mStyle & GS_OVERLAP, 0u);
        EXPECT_NE(copy->mStyle & GS_NOSCROLL, 0u);
    }
    // The store is gone by now, since its block has ended, and the path is reset before scratch
    // goes out of scope.
    GUI_SetDataPath(nullptr);
}

}  // namespace
