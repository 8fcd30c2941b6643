// The game's own widget classes, in one list that the front end registers
// when it starts (the toolkit registers its own). A layout may name any of
// them; a class left out here is refused by name where a layout asks for it.
#include "Source/FrontEnd/Flow/FrontEndClasses.h"

#include "Source/FrontEnd/Hud/FlashText.h"
#include "Source/FrontEnd/Hud/HudElement.h"
#include "Source/FrontEnd/Hud/HudMap.h"
#include "Source/FrontEnd/Hud/HudRearView.h"
#include "Source/FrontEnd/Hud/HudText.h"
#include "Source/FrontEnd/Hud/MNeedle.h"
#include "Source/FrontEnd/Hud/MTicker.h"
#include "Source/FrontEnd/Hud/PursuitMeter.h"
#include "Source/FrontEnd/Ime/GIME.h"
#include "Source/FrontEnd/InRace/RaceDialogs.h"
#include "Source/FrontEnd/InRace/SimGUIInterface.h"
#include "Source/FrontEnd/Screens/CarSelectScreen.h"
#include "Source/FrontEnd/Screens/ControllerScreen.h"
#include "Source/FrontEnd/Screens/DriverProfileScreen.h"
#include "Source/FrontEnd/Screens/LoadingScreen.h"
#include "Source/FrontEnd/Screens/LobbyScreen.h"
#include "Source/FrontEnd/Screens/MainMenu.h"
#include "Source/FrontEnd/Screens/OptionsScreen.h"
#include "Source/FrontEnd/Screens/ReplayScreen.h"
#include "Source/FrontEnd/Screens/TitleScreen.h"
#include "Source/FrontEnd/Screens/TourneyStatus.h"
#include "Source/FrontEnd/Screens/TrackSelectScreen.h"
#include "Source/FrontEnd/Widgets/ActorWidget.h"
#include "Source/FrontEnd/Widgets/CarWidget.h"
#include "Source/FrontEnd/Widgets/Credits.h"
#include "Source/FrontEnd/Widgets/FEParticle.h"
#include "Source/FrontEnd/Widgets/LapList.h"
#include "Source/FrontEnd/Widgets/ListWidgets.h"
#include "Source/FrontEnd/Widgets/NavWidgets.h"
#include "Source/FrontEnd/Widgets/QRZWidgets.h"
#include "Source/FrontEnd/Widgets/TreeWidget.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "Source/FrontEnd/Widgets/ZOLTWidget.h"
#include "gui/GClassRegistry.h"
#include "gui/GInterface.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GListBox.h"
#include "gui/widgets/GSliderBar.h"

namespace {

// A class, its factory and the kind recorded as its parent.
#define CLASS(Kind, factory, Parent) {Kind::StaticClassName(), factory, Parent::StaticClassName()}
// Short form for a class built by the toolkit's GUI_MakeKind template rather than by a named
// factory function. MADE(QRZPause, GDialog) becomes the row QRZPause::StaticClassName(),
// &GUI_MakeKind<QRZPause>, GDialog::StaticClassName(). Both names come from the classes
// themselves, so a misspelt kind or parent stops the build instead of becoming a wrong string in
// the table. Nothing here compares the parent with the real C++ base class, so keep the two in
// step by hand.
#define MADE(Kind, Parent) CLASS(Kind, &GUI_MakeKind<Kind>, Parent)

// One row for each class; to add a widget, include its header and add a row, since the length is
// worked out from the array. Where a parent is itself in this list, its row stands before those of
// its children: ZOLTWidget, then ActorWidget, then TreeWidget; likewise PC_PickList before
// PC_LapList, FlashText before HudText, and MNeedle before the two gauges built on it. Keep that
// order for new rows. MAudioFX is written out in full because it records no parent, and CLASS
// would need a class there to ask for its name.
GClassEntry gFrontEndClasses[] = {
    // Screens and their pages.
    CLASS(TitleScreen, &GUI_CreateTitleScreen, GDialog),
    CLASS(MainMenu, &GUI_CreateMainMenu, GInterface),
    CLASS(LobbyScreen, &GUI_CreateLobbyScreen, GInterface),
    CLASS(ReplayScreen, &GUI_CreateReplayScreen, GInterface),
    CLASS(TourneyStatus, &GUI_CreateTourneyStatus, GInterface),
    CLASS(TrackSelectScreen, &GUI_CreateTrackSelectScreen, GInterface),
    MADE(CarSelectScreen, GInterface),
    MADE(OptionsScreen, GInterface),
    MADE(AudioScreen, GWidget),
    MADE(GraphicsScreen, GWidget),
    MADE(ControllerScreen, GWidget),
    MADE(QRZControlRemapDlg, GMsgBox),
    MADE(DeadZoneDialog, GDialog),
    MADE(DriverProfileScreen, GWidget),
    CLASS(QuickRaceLoadingScreen, &GUI_CreateQuickRaceLoadingScreen, GWidget),
    // The menus' controls.
    CLASS(RolloverButton, &QRZ_CreateRolloverButton, GButton),
    CLASS(QRZOptionsView, &QRZ_CreateOptionsView, GWidget),
    CLASS(QRZSingleChallengeView, &QRZ_CreateSingleChallengeView, GWidget),
    CLASS(QRZSpinButton, &QRZ_CreateSpinButton, GButton),
    CLASS(QRZTypeWriter, &QRZ_CreateTypeWriter, GWidget),
    CLASS(QRZTypeWriterText, &QRZ_CreateTypeWriterText, GText),
    CLASS(QRZEditText, &QRZ_CreateEditText, GEditText),
    CLASS(ToggleButton, &QRZ_CreateToggleButton, GToggleButton),
    CLASS(PC_PickList, &QRZ_CreatePickList, GComboBox),
    CLASS(PC_LapList, &QRZ_CreateLapList, PC_PickList),
    CLASS(TypeSpinCtl, &QRZ_CreateTypeSpinCtl, GWidget),
    CLASS(CmnSlider, &QRZ_CreateCmnSlider, GSliderBar),
    MADE(CmnPauseNav, GButton),
    MADE(CmnScreenNav, GButton),
    MADE(ToolTip, GToolTip),
    {MAudioFX::StaticClassName(), &GUI_MakeKind<MAudioFX>, nullptr},
    CLASS(QRImgList, &QRZ_CreateImgList, GImageList),
    CLASS(ImgWheel, &QRZ_CreateImgWheel, GWidget),
    CLASS(ColorWheel, &QRZ_CreateColorWheel, GWidget),
    CLASS(QRZCredits, &QRZ_CreateCredits, GWidget),
    CLASS(FEParticle, &QRZ_CreateFEParticle, GWidget),
    CLASS(ZOLTWidget, &QRZ_CreateZOLTWidget, GWidget),
    CLASS(ActorWidget, &QRZ_CreateActorWidget, ZOLTWidget),
    CLASS(CarWidget, &QRZ_CreateCarWidget, ZOLTWidget),
    CLASS(TreeWidget, &QRZ_CreateTreeWidget, ActorWidget),
    CLASS(GIME, &GUI_CreateGIME, GEditText),
    CLASS(GIMECandidateList, &GUI_CreateGIMECandidateList, GListBox),
    CLASS(GIMEDebugScreen, &GUI_CreateGIMEDebugScreen, GInterface),
    // The race: its screen, dialogs and HUD.
    MADE(SimGUIInterface, GInterface),
    MADE(QRZPause, GDialog),
    MADE(QRZStartingGrid, GDialog),
    MADE(QRZCountDown, GWidget),
    MADE(QRZRaceResults, GDialog),
    MADE(QRZEndGame, GDialog),
    MADE(QRZReplayControls, GDialog),
    MADE(QRZLetterBox, GWidget),
    MADE(QRZCopVsPerpResults, GDialog),
    CLASS(HudView, &QRZ_CreateHudView, GWidget),
    CLASS(FlashText, &QRZ_CreateFlashText, GText),
    CLASS(HudText, &QRZ_CreateHudText, FlashText),
    CLASS(HudStaticArt, &QRZ_CreateHudStaticArt, GStaticImage),
    CLASS(MNeedle, &QRZ_CreateMNeedle, GWidget),
    CLASS(HudTachometer, &QRZ_CreateHudTachometer, MNeedle),
    CLASS(HudSpeedometer, &QRZ_CreateHudSpeedometer, MNeedle),
    CLASS(HudDashboard, &QRZ_CreateHudDashboard, GWidget),
    CLASS(MTicker, &QRZ_CreateMTicker, GWidget),
    CLASS(HudRearView, &QRZ_CreateHudRearView, GWidget),
    CLASS(HudMap, &QRZ_CreateHudMap, GWidget),
    CLASS(WCuffometer, &QRZ_CreateCuffometer, GWidget),
    CLASS(ProgressBar, &QRZ_CreateProgressBar, GStaticImage),
    CLASS(ChyronCtl, &QRZ_CreateChyronCtl, GWidget),
};

#undef MADE
#undef CLASS

}  // namespace

// Hands over the array itself, with no length beside it. The list has no closing row to mark its
// end, so turning gFrontEndClasses into a pointer would lose the only record of how many rows
// there are.
void RegisterFrontEndClasses() { GUI_RegisterClasses(gFrontEndClasses); }

// Gives read access to the same rows that RegisterFrontEndClasses hands to the toolkit, so what a
// caller walks here cannot drift from what is registered. It does no registering itself and may be
// called before or after that step.
const GClassEntry* GetFrontEndClasses(int* count) {
    // The size of the whole array over the size of one row gives the number of rows, so the count
    // follows each row added or removed. This holds only while gFrontEndClasses is a true array in
    // this scope.
    if (count) *count = int(sizeof gFrontEndClasses / sizeof gFrontEndClasses[0]);
    // The array lives as long as the program: the caller may keep the pointer and must not free
    // it.
    return gFrontEndClasses;
}
