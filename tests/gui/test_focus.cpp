// Focus rules and tab-stop traversal, the mouse capture, hiding and
// disabling, hit testing over the rectangles of the last draw, and the
// passing-on of unhandled mouse events.
#include "RecordingDriver.h"
#include "ToolkitHarness.h"
#include "gui/GInputDevice.h"
#include "gui/GInputDeviceTestSeam.h"
#include "gui/GInterface.h"
#include "gui/GUITestSeam.h"

namespace {

using harness::Entry;
using harness::Journal;
using harness::JournalOf;

class Focus : public ToolkitTest {
protected:
    // The name of the focused widget, "" when none.
    static std::string Focused() {
        GUI* w = GUI_GetFocusWidget();
        return w && w->mName.GetNarrow() ? w->mName.GetNarrow() : "";
    }
};

TEST_F(Focus, NewHolderIsToldFirstThenTheOldOneAndTheirParents) {
    Probe* root = RootProbe("root");
    Probe* a = new Probe(root, "a");
    Probe* b = new Probe(root, "b");
    EXPECT_EQ(a->SetFocus(), nullptr);
    Journal().clear();
    EXPECT_EQ(b->SetFocus(), a);
    const std::vector<std::string> expected = {
        Entry("b", GEVENT_FOCUSSET, a->mId), Entry("root", GEVENT_CHILDGAINEDFOCUS, b->mId),
        Entry("a", GEVENT_FOCUSLOST, b->mId), Entry("root", GEVENT_CHILDLOSTFOCUS, a->mId)};
    EXPECT_EQ(Journal(), expected);
    // Setting it again changes nothing.
    Journal().clear();
    EXPECT_EQ(b->SetFocus(), b);
    EXPECT_TRUE(Journal().empty());
}

TEST_F(Focus, WhoMayTakeTheFocus) {
    Probe* root = RootProbe("root");
    Probe* box = new Probe(root, "box");
    Probe* inBox = new Probe(box, "inBox");
    Probe* other = new Probe(root, "other");
    Probe* never = new Probe(root, "never", GS_NOFOCUS);
    other->SetFocus();
    box->mStyle |= GS_DISABLE;
    EXPECT_EQ(inBox->SetFocus(), other) << "inside a disabled parent";
    EXPECT_EQ(Focused(), "other");
    never->SetFocus();
    EXPECT_EQ(Focused(), "other");
    box->mStyle &= ~GS_DISABLE;

    // With a modal widget, only it and what is inside it.
    root->Begin();
    ASSERT_EQ(box->BeginModal(), 1);
    EXPECT_EQ(Focused(), "box") << "the run's widget takes the focus";
    other->SetFocus();
    EXPECT_EQ(Focused(), "box");
    inBox->SetFocus();
    EXPECT_EQ(Focused(), "inBox");
    EXPECT_EQ(inBox->SendEvent(GEVENT_SETFOCUS), 1);
    EXPECT_EQ(other->SendEvent(GEVENT_SETFOCUS), 0);
    box->EndModal();
}

TEST_F(Focus, FirstTabStopPrefersChildTabStopsUnlessTheContainerIsATabWindow) {
    Probe* root = RootProbe("root");
    Probe* skipped = new Probe(root, "skipped");  // no GS_TAB
    new Probe(skipped, "hidden-inside", GS_TAB);
    Probe* off = new Probe(root, "off", GS_TAB | GS_DISABLE);
    Probe* box = new Probe(root, "box", GS_TAB);
    Probe* inner1 = new Probe(box, "inner1", GS_TAB);
    Probe* inner2 = new Probe(box, "inner2", GS_TAB);
    (void)off;
    // Tab order, not creation order, decides.
    inner1->SetTabOrder(5);
    inner2->SetTabOrder(1);
    EXPECT_EQ(root->FocusFirstTabStop(), inner2->mId);
    EXPECT_EQ(root->FocusLastTabStop(), inner1->mId);

    box->mStyle |= GS_TABWINDOW;
    GUI_ResetFocusState();
    EXPECT_EQ(root->FocusFirstTabStop(), box->mId);
    // Holding the focus already, a tab window passes it into its children.
    EXPECT_EQ(box->FocusFirstTabStop(), inner2->mId);

    // A container whose children cannot take it takes it itself.
    inner1->mStyle |= GS_DISABLE;
    inner2->mStyle |= GS_NOFOCUS;
    box->mStyle = GS_TAB;
    GUI_ResetFocusState();
    EXPECT_EQ(root->FocusFirstTabStop(), box->mId);
    EXPECT_EQ(Probe(nullptr).FocusFirstTabStop(), 0u) << "nothing to focus";
}

// root
//   a (tab)
//   group (tab)
//     g1 (tab)
//     g2 (tab)
//   b (tab, disabled)
//   c (tab)
// Equal tab orders would put later siblings first; these are numbered.
TEST_F(Focus, TabTraversalIsDepthFirstAndWrapsInsideTheModalWidget) {
    Probe* root = RootProbe("root", GS_MODAL);
    Probe* a = new Probe(root, "a", GS_TAB);
    Probe* group = new Probe(root, "group", GS_TAB);
    Probe* g1 = new Probe(group, "g1", GS_TAB);
    Probe* g2 = new Probe(group, "g2", GS_TAB);
    Probe* b = new Probe(root, "b", GS_TAB | GS_DISABLE);
    Probe* c = new Probe(root, "c", GS_TAB);
    int order = 0;
    for (Probe* w : {a, group, b, c}) w->SetTabOrder(++order);
    g1->SetTabOrder(1);
    g2->SetTabOrder(2);
    a->SetFocus();
    std::vector<std::string> forward;
    for (int i = 0; i < 5; ++i) {
        GUI_GetFocusWidget()->FocusNextTabStop();
        forward.push_back(Focused());
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"g1", "g2", "c", "a", "g1"}));
    std::vector<std::string> backward;
    for (int i = 0; i < 5; ++i) {
        GUI_GetFocusWidget()->FocusPrevTabStop();
        backward.push_back(Focused());
    }
    EXPECT_EQ(backward, (std::vector<std::string>{"a", "c", "g2", "g1", "a"}));
}

TEST_F(Focus, TraversalStaysInsideANestedModalWidget) {
    Probe* root = RootProbe("root");
    new Probe(root, "outside", GS_TAB);
    Probe* dialog = new Probe(root, "dialog", GS_TAB | GS_MODAL);
    Probe* ok = new Probe(dialog, "ok", GS_TAB);
    Probe* cancel = new Probe(dialog, "cancel", GS_TAB);
    cancel->SetTabOrder(1);
    root->Begin();
    ASSERT_EQ(dialog->BeginModal(), 1);
    ok->SetFocus();
    ok->FocusNextTabStop();
    EXPECT_EQ(Focused(), "cancel");
    GUI_GetFocusWidget()->FocusNextTabStop();
    EXPECT_EQ(Focused(), "ok") << "wraps to the modal widget's first tab stop";
    GUI_GetFocusWidget()->FocusPrevTabStop();
    EXPECT_EQ(Focused(), "cancel");
    dialog->EndModal();
}

TEST_F(Focus, CaptureHidingAndDisabling) {
    Probe* root = RootProbe("root");
    Probe* a = new Probe(root, "a");
    Probe* b = new Probe(root, "b");
    Probe* leaf = new Probe(b, "leaf");
    a->SetCapture();
    EXPECT_EQ(GUI_GetCaptureId(), a->mId);
    Journal().clear();
    b->SetCapture();
    EXPECT_EQ(JournalOf({GEVENT_CAPTURECHANGED}), (std::vector<std::string>{Entry("a", GEVENT_CAPTURECHANGED, b->mId)}));

    // Releasing on an ancestor of the holder takes it.
    Journal().clear();
    root->ReleaseCapture();
    EXPECT_EQ(GUI_GetCaptureId(), 0u);
    EXPECT_EQ(JournalOf({GEVENT_CAPTURECHANGED}), (std::vector<std::string>{Entry("b", GEVENT_CAPTURECHANGED, 0)}));
    a->ReleaseCapture();  // nothing held: nothing happens
    EXPECT_EQ(JournalOf({GEVENT_CAPTURECHANGED}).size(), 1u);

    // Hiding takes the capture but leaves the focus.
    leaf->SetCapture();
    leaf->SetFocus();
    Journal().clear();
    b->Show(0);
    EXPECT_EQ(GUI_GetCaptureId(), 0u);
    EXPECT_EQ(GUI_GetFocusId(), leaf->mId);
    EXPECT_EQ(JournalOf({GEVENT_CAPTURECHANGED}), (std::vector<std::string>{Entry("leaf", GEVENT_CAPTURECHANGED, 0)}));
    b->SetCapture();
    EXPECT_EQ(GUI_GetCaptureId(), 0u) << "a hidden widget cannot capture";
    b->Show(1);

    // Disabling takes both.
    leaf->SetCapture();
    Journal().clear();
    b->Enable(0);
    EXPECT_EQ(GUI_GetCaptureId(), 0u);
    EXPECT_EQ(GUI_GetFocusId(), 0u);
    EXPECT_EQ(JournalOf({GEVENT_FOCUSLOST}), (std::vector<std::string>{Entry("leaf", GEVENT_FOCUSLOST, 0)}));
    EXPECT_FALSE(leaf->IsEnabled());
    EXPECT_TRUE(leaf->IsVisible());
}

// Every way of destroying a subtree gives up the focus before the capture,
// and tells the holder while it is still a whole object.
TEST_F(Focus, DestroyingTheHolderTellsItFocusFirstThenCaptureWhileItIsStillWhole) {
    struct Route {
        const char* name;
        void (*destroy)(GUI* root, GUI* box);
    };
    const Route routes[] = {
        {"GUI_DestroyWidget", [](GUI*, GUI* box) { GUI_DestroyWidget(box); }},
        {"RemoveChild", [](GUI* root, GUI* box) { root->RemoveChild(box); }},
        {"GEVENT_DESTROYCHILD", [](GUI* root, GUI* box) { root->SendEvent(GEVENT_DESTROYCHILD, box->mId, 0); }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        Probe* root = RootProbe("root");
        Probe* box = new Probe(root, "box");
        Probe* leaf = new Probe(box, "leaf");
        root->Begin();
        leaf->SetFocus();
        leaf->SetCapture();
        const uint32_t leafId = leaf->mId;
        Journal().clear();
        route.destroy(root, box);
        EXPECT_EQ(GUI_GetFocusId(), 0u);
        EXPECT_EQ(GUI_GetCaptureId(), 0u);
        EXPECT_EQ(GUI_GetWidget(leafId), nullptr);
        // The holder's own handler saw the losses, after the end of the subtree.
        const std::vector<std::string> expected = {Entry("leaf", GEVENT_END), Entry("box", GEVENT_END),
                                                   Entry("leaf", GEVENT_FOCUSLOST, 0),
                                                   Entry("box", GEVENT_CHILDLOSTFOCUS, leafId),
                                                   Entry("leaf", GEVENT_CAPTURECHANGED, 0)};
        const std::vector<std::string> seen =
            JournalOf({GEVENT_END, GEVENT_CAPTURECHANGED, GEVENT_FOCUSLOST, GEVENT_CHILDLOSTFOCUS});
        EXPECT_EQ(seen, expected);
        GUI_DestroyWidget(root);
        mRoots.clear();
    }
}

// ---------------------------------------------------------------- mouse

// root (0,0 300x200)
//   back  (10,10 100x100)
//     inner (5,5 20x20)
//   front (50,50 100x100), in front of back
//   overlap (250,150 100x100, GS_OVERLAP) sticks out of root
class Mouse : public Focus {
protected:
    void SetUp() override {
        Focus::SetUp();
        mSavedMouse = GUI_GetMousePos();
        root = RootProbe("root");
        root->mBounds = GRect(0, 0, 300, 200);
        back = new Probe(root, "back");
        back->mBounds = GRect(10, 10, 100, 100);
        inner = new Probe(back, "inner");
        inner->mBounds = GRect(5, 5, 20, 20);
        front = new Probe(root, "front");
        front->mBounds = GRect(50, 50, 100, 100);
        overlap = new Probe(root, "overlap", GS_OVERLAP);
        overlap->mBounds = GRect(250, 150, 100, 100);
        overlap->SendToBack();
        front->BringToTop();
        root->Begin();
        root->DrawTree(&driver, GUIDRAW_LAYOUT);
    }
    std::string TargetAt(int x, int y) {
        GUI_SetMousePos(GPoint(x, y));
        GUI* w = GUI_GetWidget(root->GetMouseTarget());
        return w ? w->mName.GetNarrow() : "";
    }
    void TearDown() override {
        GUI_SetMousePos(mSavedMouse);
        Focus::TearDown();
    }
    GPoint mSavedMouse;
    RecordingDriver driver;
    Probe* root = nullptr;
    Probe* back = nullptr;
    Probe* inner = nullptr;
    Probe* front = nullptr;
    Probe* overlap = nullptr;
};

TEST_F(Mouse, HitTestingFindsTheDeepestFrontMostWidget) {
    struct Case {
        int x, y;
        const char* expected;
    } cases[] = {
        {1, 1, "root"},     {20, 20, "inner"},  {12, 12, "back"},   {60, 60, "front"},
        {105, 105, "front"},  // overlap of back and front: front is in front
        {320, 220, "overlap"},  // outside the root, inside the overlapping child's cover
        {320, 10, ""},          // inside the root's cover only: nobody is under the mouse
        {400, 400, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TargetAt(c.x, c.y), c.expected) << c.x << "," << c.y;

    // Hidden and disabled widgets are not hit.
    front->mStyle |= GS_HIDE;
    EXPECT_EQ(TargetAt(105, 105), "back");
    front->mStyle = GS_DISABLE;
    EXPECT_EQ(TargetAt(105, 105), "back");
    front->mStyle = 0;
    // The capture holder gets everything.
    inner->SetCapture();
    EXPECT_EQ(TargetAt(400, 400), "inner");
    inner->ReleaseCapture();
    // A modal widget catches the mouse wherever it is.
    back->mStyle |= GS_MODAL;
    ASSERT_EQ(back->BeginModal(), 1);
    EXPECT_EQ(TargetAt(290, 10), "back");
    EXPECT_EQ(TargetAt(20, 20), "inner");
    back->EndModal();
}

TEST_F(Mouse, UnhandledMouseEventsGoBehindAndThenToTheParent) {
    GUI_SetMousePos(GPoint(105, 105));
    front->mouseResult = 0;
    back->mouseResult = 0;
    root->mouseResult = 1;
    Journal().clear();
    front->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    EXPECT_EQ(JournalOf({GEVENT_MOUSEDOWN}),
              (std::vector<std::string>{Entry("front", GEVENT_MOUSEDOWN), Entry("back", GEVENT_MOUSEDOWN),
                                        Entry("root", GEVENT_MOUSEDOWN)}));
    // Outside every sibling and the parent: nobody.
    GUI_SetMousePos(GPoint(400, 400));
    EXPECT_EQ(front->FindNextMouseTarget(), 0u);
    // A modal widget or the capture holder passes nothing on.
    GUI_SetMousePos(GPoint(105, 105));
    front->SetCapture();
    EXPECT_EQ(front->FindNextMouseTarget(), 0u);
    front->ReleaseCapture();
    front->mStyle |= GS_MODAL;
    EXPECT_EQ(front->FindNextMouseTarget(), 0u);
}

TEST_F(Mouse, APressFocusesAndARepeatDoesNot) {
    Probe* button = new Probe(front, "button", GS_TAB);
    button->mBounds = GRect(0, 0, 10, 10);
    GUI_SetMousePos(GPoint(55, 55));
    EXPECT_EQ(front->SendEvent(GEVENT_MOUSEDOWN, 0, 0), 1);
    EXPECT_EQ(Focused(), "button") << "the pressed widget's first tab stop";
    back->SetFocus();
    EXPECT_EQ(front->SendEvent(GEVENT_MOUSEDOWN, 0, 1), 0) << "a repeat";
    EXPECT_EQ(Focused(), "back");
    button->mStyle |= GS_DISABLE;
    EXPECT_EQ(front->SendEvent(GEVENT_MOUSEDOWN, 0, 0), 1);
    EXPECT_EQ(Focused(), "front") << "no tab stop inside: the widget itself";

    // The focus follows the mouse for GS_MOUSEFOCUS.
    back->mStyle |= GS_MOUSEFOCUS;
    EXPECT_EQ(back->SendEvent(GEVENT_MOUSEMOVE, 0x00010001u, 0), 1);
    EXPECT_EQ(Focused(), "back");
    EXPECT_EQ(back->SendEvent(GEVENT_MOUSEMOVE, 0x00010001u, 0), 0) << "holding it already";
}

TEST_F(Mouse, MoveDeltasArriveAsSignedHalves) {
    GPoint seen;
    class Mover : public Probe {
    public:
        Mover(GUI* parent, GPoint* out) : Probe(parent, "mover"), mOut(out) {}
        int OnMouseMove(const GPoint& delta, uint32_t) override {
            *mOut = delta;
            return 1;
        }
        GPoint* mOut;
    };
    Mover* m = new Mover(root, &seen);
    m->Begin();
    m->SendEvent(GEVENT_MOUSEMOVE, (uint32_t(uint16_t(-3)) << 16) | uint16_t(7), 0);
    EXPECT_EQ(seen, GPoint(7, -3));
}

TEST_F(Mouse, TheMouseDevicePostsToTheWidgetUnderTheMouse) {
    auto* mouse = new ScriptedMouse;
    mouse->MoveTo(20, 20).Wait().Press(0).Wait().Release(0);
    GUI_AddInputDevice(mouse);
    Journal().clear();
    for (int i = 0; i < 3; ++i) {
        GUI_PollInputDevices(root);
        Dispatch();
    }
    const std::vector<std::string> downs = JournalOf({GEVENT_MOUSEDOWN});
    ASSERT_FALSE(downs.empty());
    EXPECT_EQ(downs[0].rfind("inner ", 0), 0u) << downs[0];
    EXPECT_EQ(Focused(), "inner");
}

}  // namespace
