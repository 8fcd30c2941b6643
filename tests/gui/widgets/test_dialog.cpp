// GDialog and GMsgBox: the ways a dialog is accepted and cancelled and the
// exit codes they give, its time-out, its opening and closing around a
// modal run, message boxes made from layout files, and a whole screen of
// the toolkit's widgets loaded from a layout and worked by scripted input.
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/GInputDeviceTestSeam.h"
#include "gui/GManager.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/GUITestSeam.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GImage.h"
#include "gui/widgets/GScrollBar.h"
#include "gui/widgets/GScrollView.h"
#include "gui/widgets/GSliderBar.h"
#include "gui/widgets/GToolTip.h"
#include "tests/support/TempDir.h"

namespace {


// A keyboard whose every poll is one tick of the clock, so that a modal run
// gets its idle turns (and a dialog's time-out runs) without real time.
class TickingKeyboard : public ScriptedKeyboard {
public:
    int Read() override {
        ManualClock::Advance(1);
        return ScriptedKeyboard::Read();
    }
};

class Dialogs : public WidgetTest {
protected:
    // A 200 x 100 dialog with OK and cancel children, begun.
    GDialog* MakeDialog(uint32_t dialogStyle = DS_KEYOK | DS_KEYCANCEL) {
        auto* d = Root(new GDialog(nullptr));
        d->mName = "dialog";
        d->mBounds = GRect(0, 0, 200, 100);
        d->mDialogStyle = dialogStyle;
        ok = new Probe(d, "<OK>", GS_TAB);
        ok->mBounds = GRect(10, 70, 50, 20);
        cancel = new Probe(d, "<CANCEL>", GS_TAB);
        cancel->mBounds = GRect(140, 70, 50, 20);
        ok->SetTabOrder(1);
        cancel->SetTabOrder(2);
        d->Begin();
        return d;
    }
    // The exit code the dialog holds after the queue has run.
    static int CodeAfterDispatch(GDialog* d) {
        Dispatch();
        return d->mExitCode;
    }
    TickingKeyboard* AddKeyboard() {
        auto* keys = new TickingKeyboard;
        GUI_AddInputDevice(keys);
        return keys;
    }

    // An edit field of the dialog, begun; the dialog open as a modal run
    // opens it.
    static GEditText* EditIn(GDialog* d) {
        d->Enable(1);
        d->Show(1);
        auto* e = new GEditText(d);
        e->mBounds = GRect(10, 10, 100, 20);
        e->Begin();
        return e;
    }

    Probe* ok = nullptr;
    Probe* cancel = nullptr;
};

TEST_F(Dialogs, KeysPadButtonsAndChildrenAcceptOrCancelOnTheFirstPressOnly) {
    struct Case {
        const char* what;
        uint32_t style;
        int (*act)(GDialog* d, Probe* ok, Probe* cancel);
        int code;
    } const cases[] = {
        {"Return", 3, [](GDialog* d, Probe*, Probe*) { return d->OnKeyDown(GKEY_RETURN, 0); }, 2},
        {"Escape", 3, [](GDialog* d, Probe*, Probe*) { return d->OnKeyDown(GKEY_ESCAPE, 0); }, 3},
        {"held Return", 3, [](GDialog* d, Probe*, Probe*) { return d->OnKeyDown(GKEY_RETURN, 1); }, 0},
        {"Return without DS_KEYOK", DS_KEYCANCEL,
         [](GDialog* d, Probe*, Probe*) { return d->OnKeyDown(GKEY_RETURN, 0); }, 0},
        {"Escape without DS_KEYCANCEL", DS_KEYOK,
         [](GDialog* d, Probe*, Probe*) { return d->OnKeyDown(GKEY_ESCAPE, 0); }, 0},
        {"pad 7", 3, [](GDialog* d, Probe*, Probe*) { return d->OnButtonDown(7, 0); }, 2},
        {"pad 8", 3, [](GDialog* d, Probe*, Probe*) { return d->OnButtonDown(8, 0); }, 3},
        {"held pad 7", 3, [](GDialog* d, Probe*, Probe*) { return d->OnButtonDown(7, 2); }, 0},
        {"pad 8 without DS_KEYCANCEL", DS_KEYOK, [](GDialog* d, Probe*, Probe*) { return d->OnButtonDown(8, 0); }, 0},
        {"OK pressed", 0,
         [](GDialog* d, Probe* o, Probe*) { return d->OnChildEvent(o, BEVENT_PRESSED, 0, 0), 1; }, 2},
        {"cancel pressed", 0,
         [](GDialog* d, Probe*, Probe* c) { return d->OnChildEvent(c, BEVENT_PRESSED, 0, 0), 1; }, 3},
        {"OK's other events", 3,
         [](GDialog* d, Probe* o, Probe*) { return d->OnChildEvent(o, GEVENT_MOUSEDOWN, 0, 0), 0; }, 0},
        // A field of the dialog with the focus passes them on to it.
        {"Return in a field", 3, [](GDialog* d, Probe*, Probe*) { return EditIn(d)->SendEvent(GEVENT_KEYDOWN, GKEY_RETURN, 0), 1; }, 2},
        {"Escape in a field", 3, [](GDialog* d, Probe*, Probe*) { return EditIn(d)->SendEvent(GEVENT_KEYDOWN, GKEY_ESCAPE, 0), 1; }, 3},
        {"pad 7 in a field", 3, [](GDialog* d, Probe*, Probe*) { return EditIn(d)->SendEvent(GEVENT_BUTTONDOWN, 7, 0), 1; }, 2},
        {"pad 8 in a field", 3, [](GDialog* d, Probe*, Probe*) { return EditIn(d)->SendEvent(GEVENT_BUTTONDOWN, 8, 0), 1; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GDialog* d = MakeDialog(c.style);
        const int handled = c.act(d, ok, cancel);
        EXPECT_EQ(handled, c.code != 0 ? 1 : handled);
        EXPECT_EQ(d->mExitCode, 0) << "posted, not sent";
        EXPECT_EQ(CodeAfterDispatch(d), c.code);
    }
}

TEST_F(Dialogs, APressOutsideCancelsAtOnceWhenAsked) {
    GDialog* d = MakeDialog(DS_CANCELONNCHIT);
    d->mBounds = GRect(100, 100, 200, 100);
    GUI_SetMousePos(GPoint(150, 150));
    d->OnMouseDown(0, 0);
    EXPECT_EQ(d->mExitCode, 0) << "inside";
    GUI_SetMousePos(GPoint(20, 20));
    d->OnMouseDown(0, 1);
    EXPECT_EQ(d->mExitCode, 0) << "not a first press";
    EXPECT_EQ(d->OnMouseDown(2, 0), 1);
    EXPECT_EQ(d->mExitCode, 3) << "sent at once, any button";

    GDialog* plain = MakeDialog();
    plain->OnMouseDown(0, 0);
    EXPECT_EQ(CodeAfterDispatch(plain), 0);
}

TEST_F(Dialogs, AModalRunOpensTheDialogAndGivesTheFocusBack) {
    Probe* screen = RootProbe("screen", GS_TAB);
    screen->mBounds = GRect(0, 0, 640, 480);
    screen->Begin();
    screen->SetFocus();
    ASSERT_TRUE(screen->HasFocus());
    GDialog* d = MakeDialog();
    EXPECT_NE(d->mStyle & (GS_DISABLE | GS_HIDE), 0u) << "closed until its run";
    TickingKeyboard* keys = AddKeyboard();
    keys->Wait(3).Tap(GKEY_RETURN);
    struct Seen {
        bool shown = false, centred = false, okFocused = false;
    } seen;
    static Seen* sSeen;
    sSeen = &seen;
    const int code = d->RunModal([](GUI* w) {
        sSeen->shown = w->IsVisible() && w->IsEnabled();
        sSeen->centred = w->mBounds == GRect(220, 190, 200, 100);
        sSeen->okFocused = w->FindChild("<OK>")->HasFocus();

    });
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.centred);
    EXPECT_TRUE(seen.okFocused) << "the first tab stop";
    EXPECT_NE(d->mStyle & GS_HIDE, 0u);
    EXPECT_NE(d->mStyle & GS_DISABLE, 0u);
    EXPECT_TRUE(screen->HasFocus()) << "back where it was";
    EXPECT_EQ(d->mPrevFocusId, 0u);

    // Not centred when asked not to be; Escape cancels.
    d->mDialogStyle |= DS_NOAUTOCENTER;
    d->mBounds = GRect(3, 4, 200, 100);
    keys->Wait(2).Tap(GKEY_ESCAPE);
    EXPECT_EQ(d->RunModal(), 3);
    EXPECT_EQ(d->mBounds, GRect(3, 4, 200, 100));
}

TEST_F(Dialogs, ALonelyDialogTimesOutWithCode8UnlessClosedFirst) {
    GDialog* d = MakeDialog();
    d->mTimeOut = 2.5f;
    TickingKeyboard* keys = AddKeyboard();
    const uint32_t start = ManualClock::Tick();
    EXPECT_EQ(d->RunModal(), 8);
    const uint32_t took = ManualClock::Tick() - start;
    EXPECT_GE(took, 300u) << "2.5 s at 120 ticks a second";
    EXPECT_LE(took, 305u);

    // Each run starts the clock again; a key before the time is up wins.
    keys->Wait(200).Tap(GKEY_ESCAPE);
    EXPECT_EQ(d->RunModal(), 3);
    d->mElapsed = 1.0f;
    d->ResetTimeOut();
    EXPECT_EQ(d->mElapsed, 0.0f);
}

TEST_F(Dialogs, DialogStyleDefaultsAndPropertiesRoundTrip) {
    testsupport::TempDir dir("qrz_dialogs");
    GUI_SetDataPath((dir.path() + "/").c_str());
    dir.write("d.gui", "[bare.GDialog]\r\n[timed.GDialog]\r\nGDialog.mDialogStyle=DS_CANCELONNCHIT\r\n"
                       "GDialog.mTimeOut=2.5\r\n");
    GDialog bare(nullptr), timed(nullptr);
    EXPECT_EQ(bare.mStyle & 0x8Bu, 0x8Bu) << "disabled, hidden, absolute and modal from the start";
    bare.mDialogStyle = 0;
    {
        GPropertyStore store(GUIStr("d.gui"));
        store.SelectSection("bare.GDialog");
        bare.ReadProperties(&store);
        store.SelectSection("timed.GDialog");
        timed.ReadProperties(&store);
    }
    EXPECT_EQ(bare.mDialogStyle, uint32_t(DS_KEYOK | DS_KEYCANCEL));
    EXPECT_EQ(timed.mDialogStyle, uint32_t(DS_CANCELONNCHIT));
    EXPECT_EQ(timed.mTimeOut, 2.5f);
    {
        GPropertyStore store(GUIStr("out.gui"));
        store.SelectSection("bare.GDialog");
        bare.WriteProperties(&store);
        EXPECT_TRUE(store.Get("GDialog.mDialogStyle").IsEmpty());
        EXPECT_TRUE(store.Get("GDialog.mTimeOut").IsEmpty());
        store.SelectSection("timed.GDialog");
        timed.WriteProperties(&store);
        EXPECT_STREQ(store.Get("GDialog.mTimeOut").GetNarrow(), "2.50");
        EXPECT_STREQ(store.Get("GDialog.mDialogStyle").GetNarrow(), "DS_CANCELONNCHIT");
    }
    GUI_SetDataPath(nullptr);
}

class Layouts : public Dialogs {
protected:
    void SetUp() override {
        Dialogs::SetUp();
        GUI_SetDataPath((dir.path() + "/").c_str());
    }
    void TearDown() override {
        GUI_SetDataPath(nullptr);
        Dialogs::TearDown();
    }
    void Write(const std::string& name, const std::string& text) { dir.write(name, text); }
    testsupport::TempDir dir{"qrz_layouts"};
};

TEST_F(Layouts, MessageBoxesComeFromLayoutFilesWithTheirTextAndTitle) {
    Write("box.gui", "[ask.GMsgBox]\r\nGUI.mBounds=[0, 0] 200, 80\r\nCHILDREN=box_parts.gui\r\n"
                     "[plain.GDialog]\r\n");
    Write("box_parts.gui", "[<TITLE>.Probe]\r\n[<TEXT>.Probe]\r\n[<OK>.Probe]\r\nGUI.mStyle=GS_TAB\r\n");
    GMsgBox* box = GMsgBox::Create(GUIStr("box.gui"), GUIStr("ask"), GUIStr("GMsgBox"), nullptr,
                                   GUIStr("Quit the race?"), GUIStr("Pause"));
    ASSERT_NE(box, nullptr);
    Root(box);
    EXPECT_TRUE(box->IsBegun());
    EXPECT_TRUE(box->FindChild("<TEXT>")->GetText().EqualsText("Quit the race?"));
    EXPECT_TRUE(box->FindChild("<TITLE>")->GetText().EqualsText("Pause"));
    EXPECT_EQ(box->mOkId, box->FindChildId("<OK>"));
    EXPECT_EQ(box->mCancelId, 0u);
    // Its buttons close it as a dialog's do.
    box->OnChildEvent(box->FindChild("<OK>"), BEVENT_PRESSED, 0, 0);
    EXPECT_EQ(CodeAfterDispatch(box), 2);

    // A section of another class leaves nothing behind.
    const uint32_t widgets = GUI_GetWidgetCount();
    EXPECT_EQ(GMsgBox::Create(GUIStr("box.gui"), GUIStr("plain"), GUIStr("GDialog"), nullptr, GUIStr("x"),
                              GUIStr("y")),
              nullptr);
    Dispatch();
    EXPECT_EQ(GUI_GetWidgetCount(), widgets);
}

// A settings screen of every widget here, from layout files: a dialog with
// a tooltip, a scroll view with its grey bar, a grey slider, a text view and
// grey OK and cancel buttons. The mouse drags the bar's thumb and clicks the
// slider, and Return accepts.
TEST_F(Layouts, AWholeScreenLoadsAndRunsOnScriptedInput) {
    Write("settings.gui",
          "[settings.GDialog]\r\nGUI.mBounds=[0, 0] 320, 200\r\nGUI.mStyle=GS_DISABLE|GS_HIDE|GS_ABSOLUTE|GS_MODAL\r\nGWidget.mWidgetStyle=WS_STDTOOLTIP\r\n"
          "GDialog.mTimeOut=60\r\nCHILDREN=settings_items.gui\r\n");
    Write("settings_items.gui",
          "[cars.GScrollView]\r\nGUI.mBounds=[10, 10] 120, 100\r\nGScrollView.mStep=[10, 10]\r\n"
          "CHILDREN=cars_items.gui\r\n"
          "[volume.GSliderBar]\r\nGUI.mBounds=[140, 10] 160, 20\r\nGSliderBar.mMax=100\r\nGSliderBar.mStep=10\r\n"
          "GSliderBar.mSliderStyle=SBS_GREYBAR\r\nGUI.mToolTip=Music volume\r\n"
          "[notes.GTextView]\r\nGUI.mBounds=[140, 40] 160, 60\r\nGUI.mText=Pick a car\r\n"
          "GScrollView.mScrollViewStyle=SVS_NOHSCROLL\r\nCHILDREN=notes_text.gui\r\n"
          "[<OK>.GButton]\r\nGButton.mButtonStyle=BS_GREYBUTTON\r\nGUI.mBounds=[10, 170] 60, 20\r\nGUI.mStyle=GS_TAB\r\n"
          "GUI.mText=OK\r\nGUI.mToolTip=Keep these settings\r\n"
          "[<CANCEL>.GButton]\r\nGButton.mButtonStyle=BS_GREYBUTTON\r\nGUI.mBounds=[250, 170] 60, 20\r\n"
          "GUI.mStyle=GS_TAB\r\nGUI.mText=Cancel\r\n");
    Write("cars_items.gui", "[list.Probe]\r\nGUI.mBounds=[0, 0] 100, 400\r\n"
                            "[bar.GScrollBar]\r\nGUI.mStyle=GS_OVERLAP|GS_NOSCROLL|GS_NOFOCUS\r\n"
                            "GScrollBar.mScrollStyle=SS_GREYBAR\r\n");
    Write("notes_text.gui", "[<TEXT>.Probe]\r\nGUI.mBounds=[0, 0] 150, 200\r\n");

    GUI* made = GUI_CreateWidget(GUIStr("settings.gui"), GUIStr("settings"), GUIStr("GDialog"), nullptr);
    ASSERT_NE(made, nullptr);
    auto* dialog = Root(static_cast<GDialog*>(made));
    ASSERT_TRUE(dialog->IsKindOf("GDialog"));
    auto* cars = static_cast<GScrollView*>(dialog->FindChild("cars"));
    auto* volume = static_cast<GSliderBar*>(dialog->FindChild("volume"));
    auto* notes = static_cast<GTextView*>(dialog->FindChild("notes"));
    ASSERT_TRUE(cars && volume && notes);
    ASSERT_TRUE(cars->IsKindOf("GScrollView") && volume->IsKindOf("GSliderBar") && notes->IsKindOf("GTextView"));
    EXPECT_TRUE(notes->GetText().EqualsText("Pick a car"));
    EXPECT_NE(dialog->mStdToolTipId, 0u);
    GScrollBar* bar = cars->GetVScrollBar();
    ASSERT_NE(bar, nullptr);
    // The grey looks are real widgets: repeating grey arrows, an image-box
    // thumb; the dialog binds its grey OK and cancel buttons.
    for (GUI* arrow : {bar->GetMinus(), bar->GetPlus(), volume->FindChild("<MINUS>"), volume->FindChild("<PLUS>")}) {
        ASSERT_TRUE(arrow && arrow->IsKindOf("GButton"));
        EXPECT_EQ(static_cast<GButton*>(arrow)->mButtonStyle, uint32_t(BS_GREYBUTTON | BS_REPEAT));
    }
    for (GUI* thumb : {bar->GetThumb(), volume->FindChild("<TAB>")}) {
        ASSERT_TRUE(thumb && thumb->IsKindOf("GImageBox"));
        EXPECT_EQ(static_cast<GImageBox*>(thumb)->mBoxStyle, uint32_t(IBS_BUTTON));
    }
    GUI* ok = dialog->FindChild("<OK>");
    GUI* cancel = dialog->FindChild("<CANCEL>");
    ASSERT_TRUE(ok && ok->IsKindOf("GButton") && cancel && cancel->IsKindOf("GButton"));
    EXPECT_EQ(dialog->mOkId, ok->mId);
    EXPECT_EQ(dialog->mCancelId, cancel->mId);

    // The dialog opens centred at (160, 140). Grey parts are 16 thousandths
    // of the view's width, 10 pixels here. The bar is at the cars list's
    // right edge: x 280..290, its thumb at the top of the track (y 160..180).
    auto* mouse = new ScriptedMouse;
    GUI_AddInputDevice(mouse);
    TickingKeyboard* keys = AddKeyboard();
    mouse->Wait(3).MoveTo(280, 170).Wait().Press(0).Wait().MoveTo(280, 190).Wait().MoveTo(280, 200).Wait(2)
        .Release(0).Wait(2)
        .MoveTo(380, 160).Wait().Click(0).Wait(2);
    keys->Wait(20).Tap(GKEY_RETURN);
    const int code = dialog->RunModal();
    EXPECT_EQ(code, 2) << "accepted by Return, not timed out";
    EXPECT_TRUE(mouse->Done());
    EXPECT_TRUE(keys->Done());
    // 400 pixels of content in 10-pixel steps in a 100-pixel view: 30 steps
    // to scroll. The thumb (a quarter of the 80-pixel track, 20) moved 30 of
    // its 60 pixels of travel: step 15.
    EXPECT_EQ(bar->GetThumb()->mBounds.height, 20);
    EXPECT_EQ(bar->GetPos(), 15);
    EXPECT_LT(cars->mScroll.y, 0) << "the thumb drag scrolled the list";
    EXPECT_EQ(cars->mScroll.y, -10 * bar->GetPos());
    // The slider's track lies between its 10-pixel arrows, x 10..150 of it,
    // at screen x 310..450.
    EXPECT_EQ(volume->GetTrack().x, 10);
    EXPECT_EQ(volume->GetTrack().width, 140);
    EXPECT_EQ(volume->GetPos(), (380 - 310) * 100 / 140) << "the click on the track";
    EXPECT_EQ(GUI_GetCaptureId(), 0u);
    EXPECT_NE(dialog->mStyle & GS_HIDE, 0u);
}

}  // namespace
