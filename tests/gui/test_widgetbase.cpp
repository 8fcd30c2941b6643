// GWidget: identity and factories, the tab keys and pad buttons that move
// the focus, scroll requests climbing to the first ancestor that scrolls,
// accept and cancel with the four parent hooks bound from ".gui" keys,
// the standard tooltip and scroll-bar children, and its two properties.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "TestHeap.h"

#include "gui/GClassRegistry.h"
#include "gui/GClassRegistryTestSeam.h"
#include "gui/GInputDevice.h"
#include "gui/GInterface.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/GWidget.h"
#include "gui/widgets/GScrollBar.h"
#include "gui/widgets/GToolTip.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "ToolkitFolderTest.h"

namespace {

// Counts what GWidget hands to its added operations.
class Probe : public GWidget {
public:
    explicit Probe(GUI* parent, int scrolls = 0) : GWidget(parent), mScrolls(scrolls) {}
    void OnAccept() override { ++accepts; }
    void OnCancel() override { ++cancels; }
    void UpdateScrollBar(GUI* bar) override { updated.push_back(bar); }
    int OnVScroll(GParam, GParam) override { return mScrolls ? ++vscrolls : 0; }
    int OnHScroll(GParam, GParam) override { return mScrolls ? ++hscrolls : 0; }
    int OnKeyDown(uint32_t key, uint32_t flags) override {
        if (catchKeys) {
            keys.push_back(key);
            return 1;
        }
        return GWidget::OnKeyDown(key, flags);
    }
    GResult HandleEvent(int event, GParam a, GParam b) override {
        if (event == WEVENT_ACCEPT || event == WEVENT_CANCEL) received.push_back(event);
        return GWidget::HandleEvent(event, a, b);
    }

    int mScrolls;
    int accepts = 0, cancels = 0, vscrolls = 0, hscrolls = 0;
    bool catchKeys = false;
    std::vector<uint32_t> keys;
    std::vector<int> received;
    std::vector<GUI*> updated;
};

class Widgets : public ToolkitFolderTest {
protected:
    Widgets() : ToolkitFolderTest("qrz_widget") {}
    void TearDown() override {
        for (GUI* w : roots) GUI_DestroyWidget(w);
        ToolkitFolderTest::TearDown();
    }
    template <class T>
    T* Root(T* w) {
        roots.push_back(w);
        return w;
    }
    // Reads a widget's properties from one section of a file.
    void ReadFrom(GUI* w, const std::string& file, const char* section) {
        GPropertyStore store(GUIStr(file.c_str()));
        ASSERT_NE(store.SelectSection(section), nullptr);
        w->ReadProperties(&store);
    }

    std::vector<GUI*> roots;
};

TEST_F(Widgets, AWidgetIsATabStopOfItsOwnClass) {
    GWidget* w = Root(new GWidget(nullptr));
    EXPECT_NE(w->mStyle & GS_TAB, 0u);
    EXPECT_EQ(w->mWidgetStyle, 0u);
    EXPECT_EQ(w->mTabKeys, 31u);
    EXPECT_STREQ(w->GetClassName(), "GWidget");
    EXPECT_EQ(w->IsKindOf("GWidget"), 1);
    EXPECT_EQ(w->IsKindOf("GUI"), 1);
    EXPECT_EQ(w->IsKindOf("GWidge"), 0);
    EXPECT_EQ(w->IsKindOf(nullptr), 0);
    EXPECT_EQ(w->IsKindOfClass(&GWidget::StaticClassName), 1);
    EXPECT_EQ(w->IsKindOfClass(&GUI::StaticClassName), 1);
    EXPECT_EQ(w->IsKindOfClass(&GInterface::StaticClassName), 0);
}

TEST_F(Widgets, WidgetAndInterfaceRecordNoParentClass) {
    int seen = 0;
    for (const GClassEntry* e = GUI_GetClassList(); e; e = e->mNext) {
        if (std::string(e->mName) == "GWidget" || std::string(e->mName) == "GInterface") {
            ++seen;
            EXPECT_EQ(e->mParentName, nullptr) << e->mName;
        }
    }
    EXPECT_EQ(seen, 2);
}

TEST_F(Widgets, FactoriesBuildByClassName) {
    GUI* parent = Root(GUI_CreateClass("GWidget", nullptr));
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->GetParent(), nullptr);
    GUI* child = GUI_CreateClass("GWidget", parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_EQ(parent->FindChildById(child->mId), child);
    // An interface is always a root, whatever it is given.
    GUI* screen = Root(GUI_CreateClass("GInterface", parent));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetParent(), nullptr);
    EXPECT_STREQ(screen->GetClassName(), "GInterface");
    EXPECT_NE(screen->mStyle & GS_MODAL, 0u);
    EXPECT_EQ(parent->GetChildCount(), 1u);
}

// Three tab stops inside a modal panel that records the keys reaching it.
class TabKeys : public Widgets {
protected:
    void SetUp() override {
        Widgets::SetUp();
        panel = Root(new Probe(nullptr));
        panel->mStyle |= GS_MODAL;
        panel->catchKeys = true;
        a = new GWidget(panel);
        b = new GWidget(panel);
        c = new GWidget(panel);
        panel->Begin();
    }
    Probe* panel = nullptr;
    GWidget* a = nullptr;
    GWidget* b = nullptr;
    GWidget* c = nullptr;
};

TEST_F(TabKeys, TabAndArrowsMoveTheFocusUnlessControlOrAltIsDown) {
    struct Case {
        uint32_t key;
        uint32_t flags;
        char focus;  // 'a', 'b' or 'c' afterwards; '-' passed to the panel
    } cases[] = {
        {GKEY_TAB, 0, 'c'},           {GKEY_TAB, GMOD_LSHIFT, 'a'},  {GKEY_TAB, GMOD_RSHIFT, 'a'},
        {GKEY_UP, 0, 'a'},            {GKEY_LEFT, 0, 'a'},           {GKEY_RIGHT, 0, 'c'},
        {GKEY_DOWN, 0, 'c'},          {GKEY_TAB, GMOD_LCONTROL, '-'}, {GKEY_TAB, GMOD_RALT, '-'},
        {GKEY_DOWN, GMOD_LALT, '-'}, {GKEY_RETURN, 0, '-'},         {GKEY_TAB, 0x30000002, 'c'},
    };
    for (const Case& k : cases) {
        b->SetFocus();
        panel->keys.clear();
        // Handled: 1. Passed up: the parent hears it, the result stays b's 0.
        const GResult r = b->SendEvent(GEVENT_KEYDOWN, k.key, k.flags);
        EXPECT_EQ(r, k.focus == '-' ? 0 : 1) << k.key << " " << k.flags;
        GUI* focus = GUI_GetFocusWidget();
        if (k.focus == '-') {
            EXPECT_EQ(focus, b) << k.key << " " << k.flags;
            EXPECT_EQ(panel->keys, std::vector<uint32_t>{k.key}) << k.key << " " << k.flags;
        } else {
            EXPECT_EQ(focus, k.focus == 'a' ? a : c) << k.key << " " << k.flags;
            EXPECT_TRUE(panel->keys.empty());
        }
    }
}

TEST_F(TabKeys, TheTabKeysPropertyChoosesWhichKeysMove) {
    WriteFile("keys.gui",
              "[none.GWidget]\r\nGWidget.mTabKeys=NULL\r\n\r\n"
              "[tabonly.GWidget]\r\nGWidget.mTabKeys=TABKEY_TAB\r\n\r\n"
              "[all.GWidget]\r\nGUI.mZOrder=0\r\n");
    const uint32_t moves[] = {GKEY_TAB, GKEY_UP, GKEY_LEFT, GKEY_RIGHT, GKEY_DOWN};
    struct Case {
        const char* section;
        uint32_t tabKeys;
        size_t passed;  // keys that reach the panel
    } cases[] = {{"none.GWidget", 0, 5}, {"tabonly.GWidget", TABKEY_TAB, 4}, {"all.GWidget", 31, 0}};
    for (const Case& k : cases) {
        b->mTabKeys = 7;
        ReadFrom(b, "keys.gui", k.section);
        EXPECT_EQ(b->mTabKeys, k.tabKeys) << k.section;
        panel->keys.clear();
        for (uint32_t key : moves) {
            b->SetFocus();
            b->SendEvent(GEVENT_KEYDOWN, key, 0);
        }
        EXPECT_EQ(panel->keys.size(), k.passed) << k.section;
    }
}

TEST_F(TabKeys, PadButtonsOneAndTwoMoveTheFocusWhateverTheTabKeys) {
    b->mTabKeys = 0;
    b->SetFocus();
    EXPECT_EQ(b->SendEvent(GEVENT_BUTTONDOWN, 1, 0), 1);
    EXPECT_EQ(GUI_GetFocusWidget(), c);
    c->mTabKeys = 0;
    EXPECT_EQ(c->SendEvent(GEVENT_BUTTONDOWN, 2, 0), 1);
    EXPECT_EQ(GUI_GetFocusWidget(), b);
    // Other buttons are not GWidget's: b leaves them to its parent.
    EXPECT_EQ(b->SendEvent(GEVENT_BUTTONDOWN, 3, 0), 0);
    EXPECT_EQ(GUI_GetFocusWidget(), b);
}

// The value buttons 3 and 4, on a widget that has no value to change, move
// the focus as Right and Left do: only where its tab keys let those move.
TEST_F(TabKeys, PadButtonsThreeAndFourMoveTheFocusAsRightAndLeft) {
    b->mTabKeys = TABKEY_RIGHT | TABKEY_LEFT;
    b->SetFocus();
    EXPECT_EQ(b->SendEvent(GEVENT_BUTTONDOWN, 3, 0), 1);
    EXPECT_EQ(GUI_GetFocusWidget(), c);
    c->mTabKeys = TABKEY_LEFT;
    EXPECT_EQ(c->SendEvent(GEVENT_BUTTONDOWN, 4, 0), 1);
    EXPECT_EQ(GUI_GetFocusWidget(), b);
    // Without them, b leaves the buttons to its parent.
    b->mTabKeys = TABKEY_UP | TABKEY_DOWN | TABKEY_TAB;
    EXPECT_EQ(b->SendEvent(GEVENT_BUTTONDOWN, 3, 0), 0);
    EXPECT_EQ(b->SendEvent(GEVENT_BUTTONDOWN, 4, 0), 0);
}

TEST_F(Widgets, ScrollRequestsClimbToTheFirstAncestorThatScrolls) {
    Probe* outer = Root(new Probe(nullptr, 1));
    GWidget* dialog = new GWidget(outer);
    Probe* scroller = new Probe(dialog, 1);
    Probe* plain = new Probe(scroller);
    GWidget* leaf = new GWidget(plain);
    EXPECT_EQ(leaf->SendEvent(WEVENT_VSCROLL, 1, 0), 1);
    EXPECT_EQ(leaf->SendEvent(WEVENT_HSCROLL, 0, 0), 1);
    EXPECT_EQ(scroller->vscrolls, 1);
    EXPECT_EQ(scroller->hscrolls, 1);
    EXPECT_EQ(plain->vscrolls, 0);

    // Inside a modal dialog whose widgets do not scroll, the request stops
    // at the dialog: the scroller above it never hears of it.
    GWidget* inside = new GWidget(dialog);
    dialog->mStyle |= GS_MODAL;
    EXPECT_EQ(inside->SendEvent(WEVENT_VSCROLL, 1, 0), 0);
    dialog->mStyle &= ~GS_MODAL;
    dialog->mStyle |= GS_POPUP;
    EXPECT_EQ(inside->SendEvent(WEVENT_VSCROLL, 1, 0), 0);
    EXPECT_EQ(outer->vscrolls, 0);
    dialog->mStyle &= ~GS_POPUP;
    EXPECT_EQ(inside->SendEvent(WEVENT_VSCROLL, 1, 0), 1);
    EXPECT_EQ(outer->vscrolls, 1);
    // No ancestor at all: 0.
    GWidget* lone = Root(new GWidget(nullptr));
    EXPECT_EQ(lone->SendEvent(WEVENT_VSCROLL, 1, 0), 0);
}

TEST_F(Widgets, AcceptAndCancelReachTheirOperations) {
    Probe* w = Root(new Probe(nullptr));
    w->SendEvent(WEVENT_ACCEPT, 0, 0);
    w->SendEvent(WEVENT_CANCEL, 0, 0);
    w->SendEvent(WEVENT_CANCEL, 0, 0);
    EXPECT_EQ(w->accepts, 1);
    EXPECT_EQ(w->cancels, 2);
}

TEST_F(Widgets, ParentHooksBoundFromGuiKeysPassAcceptAndCancelUp) {
    WriteFile("hooks.gui",
              "[aa.GWidget]\r\n*WEVENT_ACCEPT=GWidget_ACCEPT_PARENT\r\n\r\n"
              "[ac.GWidget]\r\n*WEVENT_ACCEPT=GWidget_CANCEL_PARENT\r\n\r\n"
              "[ca.GWidget]\r\n*WEVENT_CANCEL=GWidget_ACCEPT_PARENT\r\n\r\n"
              "[cc.GWidget]\r\n*WEVENT_CANCEL=GWidget_CANCEL_PARENT\r\n\r\n"
              "[bad.GWidget]\r\n*WEVENT_ACCEPT=GWidget_NO_SUCH_HOOK\r\n");
    struct Case {
        const char* section;
        int sent;
        std::vector<int> parentGets;
    } cases[] = {
        {"aa.GWidget", WEVENT_ACCEPT, {WEVENT_ACCEPT}}, {"ac.GWidget", WEVENT_ACCEPT, {WEVENT_CANCEL}},
        {"ca.GWidget", WEVENT_CANCEL, {WEVENT_ACCEPT}}, {"cc.GWidget", WEVENT_CANCEL, {WEVENT_CANCEL}},
        {"bad.GWidget", WEVENT_ACCEPT, {}},
    };
    for (const Case& k : cases) {
        Probe* parent = Root(new Probe(nullptr));
        Probe* child = new Probe(parent);
        parent->Begin();
        GUI_DispatchMessages();
        ReadFrom(child, "hooks.gui", k.section);
        child->SendEvent(k.sent, 0, 0);
        // The child's own handler still runs; the parent hears in the next pass.
        EXPECT_EQ(child->received, std::vector<int>{k.sent}) << k.section;
        EXPECT_TRUE(parent->received.empty()) << k.section;
        GUI_DispatchMessages();
        EXPECT_EQ(parent->received, k.parentGets) << k.section;
    }
    // Without a parent the hooks do nothing.
    GWidget* lone = Root(new GWidget(nullptr));
    EXPECT_EQ(GWidget_ACCEPT_PARENT(lone, WEVENT_ACCEPT, 0, 0), 0);
    EXPECT_EQ(GWidget_CANCEL_PARENT(nullptr, WEVENT_ACCEPT, 0, 0), 0);
}

TEST_F(Widgets, StandardChildrenComeOnceAndScrollBarsGetTheirKind) {
    Probe* w = Root(new Probe(nullptr));
    w->mWidgetStyle = WS_STDTOOLTIP | WS_STDVSCROLL | WS_STDHSCROLL;
    w->Begin();
    ASSERT_EQ(w->GetChildCount(), 3u);
    GUI* tip = w->GetChildAt(0);
    auto* vbar = static_cast<GScrollBar*>(w->GetChildAt(1));
    auto* hbar = static_cast<GScrollBar*>(w->GetChildAt(2));
    EXPECT_STREQ(tip->GetClassName(), "GToolTip");
    EXPECT_STREQ(vbar->GetClassName(), "GScrollBar");
    EXPECT_STREQ(hbar->GetClassName(), "GScrollBar");
    EXPECT_NE(tip->mLayout & LAYOUT_SHRINKTOFIT, 0u);
    EXPECT_NE(tip->mStyle & GS_ABSOLUTE, 0u);
    EXPECT_EQ(tip->IsBegun(), 1);
    EXPECT_EQ(vbar->mScrollStyle, uint32_t(SS_GREYBAR));
    EXPECT_EQ(hbar->mScrollStyle, uint32_t(SS_GREYBAR | SS_HORZ));
    EXPECT_EQ(vbar->IsBegun(), 1);  // begun by the broadcast under way

    // Ending and beginning again, with all three on, reuses the children
    // made the first time: one tooltip and one bar of each kind.
    vbar->mScrollStyle = hbar->mScrollStyle = 0;
    for (int round = 0; round < 2; ++round) {
        w->End();
        EXPECT_EQ(vbar->IsBegun(), 0);
        w->Begin();
        ASSERT_EQ(w->GetChildCount(), 3u) << "round " << round;
        EXPECT_EQ(w->GetChildAt(0), tip);
        EXPECT_EQ(w->GetChildAt(1), vbar);
        EXPECT_EQ(w->GetChildAt(2), hbar);
        EXPECT_EQ(tip->IsBegun(), 1);
        EXPECT_EQ(vbar->IsBegun(), 1);
        EXPECT_EQ(hbar->IsBegun(), 1);
        EXPECT_EQ(vbar->mScrollStyle, 0u) << "an existing bar is not set up again";
    }
    EXPECT_EQ(w->mStdToolTipId, tip->mId);
    EXPECT_EQ(w->mStdVScrollId, vbar->mId);
    EXPECT_EQ(w->mStdHScrollId, hbar->mId);

    // A standard child that is gone is made anew, and only that one.
    const uint32_t oldVbar = vbar->mId;
    w->RemoveChild(vbar);
    w->End();
    w->Begin();
    ASSERT_EQ(w->GetChildCount(), 3u);
    EXPECT_EQ(w->GetChildAt(0), tip);
    EXPECT_EQ(w->GetChildAt(1), hbar);
    vbar = static_cast<GScrollBar*>(w->GetChildAt(2));
    EXPECT_NE(vbar->mId, oldVbar);
    EXPECT_EQ(w->mStdVScrollId, vbar->mId);
    EXPECT_EQ(vbar->mScrollStyle, uint32_t(SS_GREYBAR));
    EXPECT_EQ(vbar->IsBegun(), 1);

    // A scroll bar of the widget's own (from its file, say) is not taken for
    // the standard one.
    Probe* other = Root(new Probe(nullptr));
    new GScrollBar(other);
    other->mWidgetStyle = WS_STDVSCROLL;
    other->Begin();
    EXPECT_EQ(other->GetChildCount(), 2u);

    // The scroll-bar child named by WEVENT_UPDATESCROLLBAR is handed over;
    // other children are not.
    w->updated.clear();
    w->SendEvent(WEVENT_UPDATESCROLLBAR, vbar->mId, 0);
    w->SendEvent(WEVENT_UPDATESCROLLBAR, tip->mId, 0);
    w->SendEvent(WEVENT_UPDATESCROLLBAR, 12345, 0);
    EXPECT_EQ(w->updated, std::vector<GUI*>{vbar});
}

TEST_F(Widgets, TheTwoPropertiesAreWrittenOnlyWhenNotDefault) {
    GWidget* w = Root(new GWidget(nullptr));
    {
        GPropertyStore store(GUIStr("out.gui"));
        store.SelectSection("w.GWidget");
        w->WriteProperties(&store);
        EXPECT_TRUE(store.Get("GWidget.mTabKeys").IsEmpty());
        EXPECT_TRUE(store.Get("GWidget.mWidgetStyle").IsEmpty());
        w->mTabKeys = TABKEY_TAB | TABKEY_RIGHT;
        w->mWidgetStyle = WS_STDTOOLTIP | WS_STDHSCROLL;
        w->WriteProperties(&store);
        EXPECT_STREQ(store.Get("GWidget.mTabKeys").GetNarrow(), "TABKEY_TAB|TABKEY_RIGHT");
        EXPECT_STREQ(store.Get("GWidget.mWidgetStyle").GetNarrow(), "WS_STDTOOLTIP|WS_STDHSCROLL");
    }
    GWidget* back = Root(new GWidget(nullptr));
    ReadFrom(back, "out.gui", "w.GWidget");
    EXPECT_EQ(back->mTabKeys, TABKEY_TAB | TABKEY_RIGHT);
    EXPECT_EQ(back->mWidgetStyle, WS_STDTOOLTIP | WS_STDHSCROLL);
}

}  // namespace
