/*
 * Runs the replay list's screen and answers its two buttons. OnBegin looks up the controls and
 * fills the list; OnChildEvent then compares the pressed child with the stored pointers. Viewing
 * ends the screen with an accept code, while deleting goes through a question and a confirmation
 * box.
 */
#include "Source/FrontEnd/Screens/ReplayScreen.h"

#include <cstring>

#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "gui/GClassRegistry.h"
#include "gui/widgets/GButton.h"

namespace {

constexpr uint32_t kDeleteBoxFlags = 66;  // two buttons

// Null when the child is missing or of another class, so a layout may leave a control out.
template <class T>
T* ChildOf(GUI* screen, const char* name, const char* className) {
    GUI* child = screen->FindChild(name);
    return child && child->IsKindOf(className) ? static_cast<T*>(child) : nullptr;
}

}  // namespace

GResult ReplayScreen::OnBegin() {
    const GResult result = GInterface::OnBegin();
    mView = ChildOf<GButton>(this, "<VIEW>", GButton::StaticClassName());
    mDelete = ChildOf<GButton>(this, "<DELETE>", GButton::StaticClassName());
    mReplays = ChildOf<PC_PickList>(this, "<REPLAYS>", PC_PickList::StaticClassName());
    if (mReplays) {
        // The list empties itself when it begins; it begins before it is filled.
        if (!mReplays->IsBegun()) mReplays->Begin();
        mReplays->AddString(GUIStr("Test replay 1"), 0);
        mReplays->AddString(GUIStr("Test replay 2"), 1);
        mReplays->AddString(GUIStr("Test replay 3"), 2);
    }
    return result;
}

void ReplayScreen::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    GInterface::OnChildEvent(child, event, a, b);
    // The base class has already handled the event; only button presses matter from here on.
    if (event != BEVENT_PRESSED || !child) return;
    if (mView && child == mView) {
        // The menus hand the game loop the replay to play.
        Exit(kFlowAccept);
        // The stack is cleared only after Exit has been given its code.
        if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->ClearScreenStack();
    } else if (mDelete && child == mDelete) {
        MMsgBox ask(GUIStr("Are you sure you want to delete the replay?"), GUIStr("Delete"), kDeleteBoxFlags);
        // Any other answer closes the question and nothing follows.
        if (ask.DoModal() == kFlowAccept) {
            MMsgBox done(GUIStr("Replay deleted."));
            done.DoModal();
        }
    }
}

GUI* GUI_CreateReplayScreen(void* parentArgument) { return new (0, "ReplayScreen") ReplayScreen(parentArgument); }

