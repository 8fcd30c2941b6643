/*
 * Lets one player pick a car, its paint and gearbox, and writes the choice into that player's grid
 * entry on leaving. OnBegin binds the child widgets, fills the lists and takes the first
 * selection. Strip and wheel events then only change the selected car, shown car and paint and
 * restart a countdown; when OnIdle has run it down and the strip is at rest, ApplySelection loads
 * the car, so cars scrolled past quickly are not loaded. Money and unlocked cars come from the
 * first player's profile, paint and gearbox from the player's own. OnExit lets the player go on
 * only with an available car.
 */
#include "Source/FrontEnd/Screens/CarSelectScreen.h"

#include <algorithm>
#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Audio/Speech.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/PlayerProfile.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Hud/FlashText.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Hud/MTicker.h"
#include "Source/FrontEnd/Text/TextArgs.h"
#include "Source/FrontEnd/Widgets/CarWidget.h"
#include "Source/FrontEnd/Widgets/ListWidgets.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GListItem.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GImage.h"
#include "gui/widgets/GText.h"
#include "nixa/print.h"

namespace {

constexpr int kCantBuySound = 66;
constexpr int kCantBuyVolume = 63;
constexpr uint32_t kCantBuyBox = 0x2101;  // one button, with the box's sound
constexpr int kAnswerOK = 2;
constexpr uint32_t kFullColour = 0xFFFFFFFFu;
constexpr uint32_t kDimColour = 0xAFFFFFFFu;
constexpr float kTickerSeconds = 100.0f;
constexpr int kTickerCopies = 4;
constexpr int kRememberedPaintCars = 2;  // the profile keeps the paint of cars 0 and 1

// Scan codes of the zoom keys.
constexpr uint32_t kKeyMinus = 12, kKeyEquals = 13, kKeyPadMinus = 74, kKeyPadPlus = 78;

// While this is null, Ask opens a real modal box; once set, the hook answers and no box is made.
CarSelectAskHook gAskHook = nullptr;

GUIStr Text(const char* key) {
    GUIStr text;
    text.SetTextKey(key);
    return text;
}

int Ask(const GUIStr& text, uint32_t flags) {
    if (gAskHook) return gAskHook(text, flags);
    MMsgBox box(text, flags);
    return box.DoModal();
}

// The class is checked before the cast, so a tag that names another kind of widget gives null,
// just like a missing one. classId has to be the class of T, and callers must expect null.
template <class T>
T* ChildAs(GUI* parent, const char* tag, GClassId classId) {
    GUI* child = parent->FindChild(tag);
    return child && child->IsKindOfClass(classId) ? static_cast<T*>(child) : nullptr;
}

// Null is accepted because many of the screen's children are optional.
void ShowEnable(GUI* w, bool on) {
    if (!w) return;
    w->Show(on ? 1 : 0);
    w->Enable(on ? 1 : 0);
}

bool IsZoomKey(uint32_t key) {
    return key == kKeyMinus || key == kKeyEquals || key == kKeyPadMinus || key == kKeyPadPlus;
}

Speech* TheSpeech() { return GetSubsystem<Speech>(SLOT_SPEECH); }

// Stops the car presentation when one is playing; true when one was.
bool StopPlayingSpeech() {
    Speech* speech = TheSpeech();
    if (!speech || !speech->IsStreamPlaying()) return false;
    speech->Stop();
    return true;
}

}  // namespace

// The previous hook is returned so that the caller can put it back.
CarSelectAskHook SetCarSelectAskHook(CarSelectAskHook hook) {
    const CarSelectAskHook previous = gAskHook;
    gAskHook = hook;
    return previous;
}

// Any id other than 0 and 1, a negative one included, falls through to the last name.
const char* CarSelectScreen::ThumbnailFrame(int car) { return car == 0 ? "hsvx" : car == 1 ? "ford" : "ferr"; }

const char* CarSelectScreen::LogoFrame(int car) { return car == 0 ? "hsvc" : car == 1 ? "ts50" : "mode"; }

// Type 6 is the one that depends on the player: IsPoliceRace(6, 0) is true and IsPoliceRace(6, 1)
// is false, while type 4 is true for both.
bool CarSelectScreen::IsPoliceRace(int raceType, int playerIndex) {
    switch (raceType) {
        case 4: case 9: case 10: case 11: case 13: return true;
        case 6: return playerIndex == 0;
        default: return false;
    }
}

CarSelectScreen::~CarSelectScreen() {
    // The children may be gone already: the view is looked up by its id.
    GUI* view = mViewId ? GUI_GetWidget(mViewId) : nullptr;
    // The camera needs resetting only if ApplySelection has recorded a car. The class is checked
    // again because the widget was found by id alone.
    if (mLoadedCar >= 0 && view && view->IsKindOfClass(&CarWidget::StaticClassName)) static_cast<CarWidget*>(view)->ResetCamera();
}

// The player index is a stored property, which lets the same class serve as either player's
// screen.
int CarSelectScreen::ReadProperties(GPropertyStore* store) {
    if (store) store->ReadLong("CarSelectScreen.mPlayerIndex", mPlayerIndex, 0);
    return GInterface::ReadProperties(store);
}

int CarSelectScreen::WriteProperties(GPropertyStore* store) {
    if (store) store->WriteLong("CarSelectScreen.mPlayerIndex", mPlayerIndex, 0);
    return GInterface::WriteProperties(store);
}

// Falls back to the first player's profile when the player has none. The result is still null when
// there are no game rules and OnBegin found no profile, so every caller tests it.
PlayerProfile* CarSelectScreen::PlayerProfileOf() const {
    GameRules* rules = GetGameRules();
    PlayerProfile* own = rules ? rules->GetDriverProfile(mPlayerIndex) : nullptr;
    return own ? own : mProfile;
}

bool CarSelectScreen::ViewHoldsCar() const { return mView && mView->IsEnabled() && mView->HasCar(); }

void CarSelectScreen::StopSpeech() { StopPlayingSpeech(); }

void CarSelectScreen::BindChildren() {
    mShowcase = FindChild("<Showcase>");
    mColours = ChildAs<ColorWheel>(this, "<CAR_COLOR>", &ColorWheel::StaticClassName);
    mLogo = ChildAs<GAnimImage>(this, "<logotype>", &GAnimImage::StaticClassName);
    mStatus = FindChild("<t1>");
    mLock = FindChild("<lock>");
    mCost = FindChild("<Cost>");
    mBank = FindChild("<BNK2>");
    mDebugColour = FindChild("<DEBUG_BASICCOLOR>");
    mStrip = ChildAs<QRImgList>(this, "<CAR_IL>", &QRImgList::StaticClassName);
    mView = ChildAs<CarWidget>(this, "<CAR>", &CarWidget::StaticClassName);
    // The id is kept beside the pointer because the destructor may run after the view is gone and
    // can then look it up without touching mView.
    mViewId = mView ? mView->mId : 0;
    mStats = ChildAs<MTicker>(this, "<STATS>", &MTicker::StaticClassName);
    mRotateHint = FindChild("<TRot>");
    mGearbox = ChildAs<GToggleButton>(this, "<TRANY>", &GToggleButton::StaticClassName);
    mButtonA = FindChild("<btna>");
    mButtonY = FindChild("<btny>");
    mHint = FindChild("<t3>");
    mCaption = ChildAs<GText>(this, "t0", &GText::StaticClassName);
    mNext = FindChild("Next");
    mTitle = ChildAs<FlashText>(this, "<ft>", &FlashText::StaticClassName);
    mDescription = ChildAs<GText>(this, "<DESCRIBE_CAR>", &GText::StaticClassName);
    mPaintLabel = FindChild("<PAINTLABEL>");
    mGearLabel = FindChild("<GEARLABEL>");
    // These are the unlit colours that LightFocusedLabels puts back, so they must be read before
    // that method first changes a label.
    mPaintLabelColour = mPaintLabel ? mPaintLabel->mColor : 0;
    mGearLabelColour = mGearLabel ? mGearLabel->mColor : 0;
}

// In a police race the paint is a fixed one, and storing it would overwrite the player's own
// choice. The limit on cars is tested on mSelectedCar but the array is indexed by mShownCar, hence
// the separate range check on the latter.
void CarSelectScreen::RememberPaint() {
    PlayerProfile* profile = PlayerProfileOf();
    if (profile && !mPoliceCar && mSelectedCar >= 0 && mSelectedCar < kRememberedPaintCars && mShownCar >= 0 &&
        mShownCar < kProfileCars)
        profile->mPaint[mShownCar] = int16_t(mPaint);
}

// Called on every idle, it sets each label's colour afresh, so a label goes back to its plain
// colour once focus leaves. A control counts as focused also when the focus is on a widget inside
// it.
void CarSelectScreen::LightFocusedLabels() {
    const GUI* focus = GUI_GetFocusWidget();
    const struct {
        GUI* label;
        const GUI* control;
        uint32_t plain;
    } labels[] = {{mPaintLabel, mColours, mPaintLabelColour}, {mGearLabel, mGearbox, mGearLabelColour}};
    for (const auto& l : labels) {
        if (!l.label) continue;
        const bool lit = l.control && focus && (l.control == focus || l.control->ContainsId(focus->mId));
        l.label->mColor = lit ? kLitLabel : l.plain;
    }
}

// The name slots hold as many cars as there are slots, whatever the table's
// length: a longer table leaves its further cars unnamed here.
void CarSelectScreen::FillNames() {
    // All slots are emptied first, so those past the end of the table or from the traffic car
    // onwards hold no old name.
    for (GUIStr& name : mCarNames) name.Empty();
    const int count = mCars ? std::min<int>(mCars->count, kNameSlots) : 0;
    for (int i = 0; i < count; ++i) {
        // The traffic car closes the list of cars a player may drive.
        if (mCars->IsTrafficCar(i)) break;
        const char* name = mCars->GetName(i);
        // An empty name is what ApplySelection and Describe treat as a car that cannot be shown.
        mCarNames[i] = name ? name : "";
    }
}

// Centres the strip on the profile's last car. The centre is a position in the strip, not a car
// id; the id travels as the item's data and is read back in TakeCentre.
void CarSelectScreen::FillStrip() {
    if (!mStrip) return;
    mStrip->mILStyle = ILS_SELECTDISABLED;
    mStrip->Clear();
    const int lastCar = mProfile ? mProfile->mLastCar : -1;
    int centre = -1, position = 0;
    for (int car : kOfferedCars) {
        // A car that could not be added does not advance position, so position keeps matching the
        // items really in the strip.
        if (mStrip->AddItemByName(ThumbnailFrame(car), uint32_t(car), 1) == 0) continue;
        if (centre < 0 && car == lastCar) centre = position;
        ++position;
    }
    if (position == 0) return;
    // When the last car is not among the items, the last item is centred: with three items added,
    // position is 3 and the centre becomes 2.
    if (centre < 0) centre = position - 1;
    mStrip->SetCenter(centre, 0);
    mStrip->SnapToCenter();
    mStrip->CountItems();
}

// A stored paint is used only if the car has it. With 4 paints, a stored 3 is kept, while 4 or -1
// gives 0; a car without paints also gives 0.
int CarSelectScreen::ProfilePaint(int car) const {
    const PlayerProfile* profile = PlayerProfileOf();
    const int stored = profile && car >= 0 && car < kProfileCars ? profile->mPaint[car] : 0;
    const int paints = mCars ? mCars->GetSkinCount(car) : 0;
    if (paints <= 0) return 0;
    return stored >= 0 && stored < paints ? stored : 0;
}

// The selection follows the strip's centre cell.
void CarSelectScreen::TakeCentre() {
    const int oldCar = mSelectedCar, oldPaint = mPaint;
    if (mStrip && mStrip->GetCount() > 0) mSelectedCar = int(mStrip->GetItemData(mStrip->GetCenterItem()));
    mShownCar = mSelectedCar;
    // The last car is noted as soon as it is centred, whether or not it is available.
    if (PlayerProfile* profile = PlayerProfileOf()) profile->mLastCar = mSelectedCar;
    // The wheel may still list the previous car's colours here. FillPaints replaces this value
    // when it refills the wheel for a newly shown car.
    if (mColours && !mPoliceCar) mPaint = mColours->mIndex;
    // An event that changes neither car nor paint leaves a running countdown alone.
    if (mPaint != oldPaint || mSelectedCar != oldCar) RestartCountdown();
}

GResult CarSelectScreen::OnBegin() {
    const GResult result = GInterface::OnBegin();
    mCars = GetCarTable();
    GameRules* rules = GetGameRules();
    mProfile = rules ? rules->GetDriverProfile(0) : nullptr;
    BindChildren();
    for (GUI* w : {mShowcase, static_cast<GUI*>(mStats), mRotateHint, mDebugColour}) ShowEnable(w, false);
    if (rules && rules->IsEventTreeMode()) {
        ShowEnable(mLock, false);
        ShowEnable(mCost, false);
        // With the pointers cleared, the later ShowEnable calls on the lock and the price do
        // nothing in this mode.
        mLock = mCost = nullptr;
    }
    if (mColours) {
        mColours->BringToTop();
        mColours->Clear();
    }
    const bool twoPlayers = rules && rules->IsTwoPlayer();
    if (mCaption && twoPlayers) mCaption->SetText(Text(mPlayerIndex == 1 ? "kTxtPlayer2" : "kTxtPlayer1"));

    FillNames();

    // The grid entry is the player's from here on.
    RaceEntry* entry = nullptr;
    if (rules && (mPlayerIndex == 0 || mPlayerIndex == 1)) entry = rules->GetRaceEntry(rules->mPlayerCarSlot[mPlayerIndex]);
    mPoliceCar = rules && IsPoliceRace(rules->GetSetting(kSettingRaceType), mPlayerIndex) ? 1 : 0;
    if (entry) {
        entry->mHuman = 1;
        entry->mCop = mPoliceCar;
    }

    FillStrip();
    if (mStrip && mStrip->GetCount() > 0) mShownCar = mSelectedCar = int(mStrip->GetItemData(mStrip->GetCenterItem()));
    // The shown car must be known before its paint can be looked up in the profile.
    mPaint = mPoliceCar ? kPoliceRacePaint : ProfilePaint(mShownCar);
    if (mColours) {
        // The wheel takes the paint before TakeCentre runs, because TakeCentre copies the wheel's
        // index back into mPaint and would otherwise lose the stored one.
        mColours->mIndex = mPaint;
        mColours->UpdateButtons();
    }
    TakeCentre();
    Refresh();

    // This has to follow Refresh, which has just switched the button on. The view and the button
    // come back when the countdown ends and ApplySelection runs.
    for (GUI* w : {static_cast<GUI*>(mView), mStatus, mLock, mCost, mButtonA}) ShowEnable(w, false);
    RestartCountdown();

    if (mGearbox) {
        mGearbox->Clear();
        mGearbox->AddItem(GListItem(Text("kTxtAutomatic"), 0));
        mGearbox->AddItem(GListItem(Text("kTxtManual"), 1));
        const PlayerProfile* profile = PlayerProfileOf();
        // Row 0 is automatic and row 1 manual; any stored value other than 1, or no profile,
        // selects automatic.
        mGearbox->SelectItem(profile && profile->mTransmission == 1 ? 1 : 0, 1);
    }
    return result;
}

void CarSelectScreen::OnInitialUpdate() {
    GInterface::OnInitialUpdate();
    // Until this is set OnIdle ignores the countdown, so no car is loaded before the initial
    // update. The countdown is then started again at its full length.
    mCountdownArmed = 1;
    RestartCountdown();
}

// The wait is the key repeat delay plus a tenth of a second. A held arrow key therefore starts
// repeating, and restarting the countdown, before it can run out.
void CarSelectScreen::RestartCountdown() {
    uint32_t interval = 0, delay = 0;
    GUI_GetKeyRepeat(&interval, &delay);
    mCountdown = int32_t(delay) + GUI_SecondsToTicks(0.1f);
}

void CarSelectScreen::OnIdle(uint32_t elapsedTicks) {
    GInterface::OnIdle(elapsedTicks);
    LightFocusedLabels();
    // Zero or less means the selection has already been applied, so nothing more happens until
    // RestartCountdown is called.
    if (!mCountdownArmed || mCountdown <= 0) return;
    mCountdown -= int32_t(elapsedTicks);
    if (mCountdown > 0) return;
    // Cleared before ApplySelection for two reasons: Refresh shows the wheel and the hint only at
    // zero, and ApplySelection may restart the countdown, which clearing it afterwards would undo.
    mCountdown = 0;
    if (mStripSettled)
        ApplySelection();
    else
        mCountdown = 1;  // try again once the strip is at rest
}

// In event tree mode each car is available. Otherwise the first player's profile decides, for
// either player's screen, and a missing profile or an id outside its array counts as locked.
bool CarSelectScreen::IsAvailable() const {
    const GameRules* rules = GetGameRules();
    if (rules && rules->IsEventTreeMode()) return true;
    return mProfile && mSelectedCar >= 0 && mSelectedCar < kProfileCars && mProfile->mCarUnlocked[mSelectedCar] != 0;
}

// Ids from 3 up cost the higher of the selected entry's two prices, lower ids the first price of
// the shown entry. With prices of 400 and 500, car 3 costs 500 and car 1 costs 400. Without an
// entry for the shown car the price is 0.
int CarSelectScreen::GetPrice() const {
    const CarTableEntry* shown = mCars ? mCars->EntryAt(mShownCar) : nullptr;
    if (!shown) return 0;
    if (mSelectedCar >= 3) {
        const CarTableEntry* selected = mCars->EntryAt(mSelectedCar);
        if (selected) return std::max(selected->prices[0], selected->prices[1]);
    }
    return shown->prices[0];
}

// Brings the widgets in line with the current selection. It also stops a playing car presentation
// and returns to the short description, so anything that starts the presentation must come after
// it.
void CarSelectScreen::Refresh() {
    const bool available = IsAvailable();
    // The same button serves for going on and for unlocking; OnExit decides which by checking
    // availability.
    if (mNext) {
        mNext->SetText(Text(available ? "kTxtRace" : "kTxtUnlock"));
        mNext->mToolTip = available ? Text("kTxtBeginRace") : GUIStr();
    }
    if (mCost) mCost->SetText(FillTextArgs(Text("kTxtCarCost"), {GetPrice()}));
    ShowEnable(mCost, false);
    ShowEnable(mLock, false);
    ShowEnable(mGearbox, true);
    ShowEnable(mStatus, false);
    ShowEnable(mButtonA, true);
    // While the countdown runs these two are left as they are, not hidden.
    if (mCountdown <= 0) {
        ShowEnable(mButtonY, true);
        ShowEnable(mHint, true);
    }
    ShowEnable(mShowcase, true);
    if (mView && mView->HasCar()) mView->ResetMotion();
    if (mColours) {
        // The wheel needs at least two colours to choose from. In a police race FillPaints leaves
        // it empty, so this test keeps it hidden there.
        const bool wheel = mColours->GetCount() > 1 && mSelectedCar < 3 && mCountdown <= 0;
        ShowEnable(mColours, wheel);
    }
    StopSpeech();
    if (mLogo) mLogo->mAnim.SetFrameByName(GUIStr(LogoFrame(mShownCar)));
    if (mBank) {
        GUIStr bank = Text("kTxtColon");
        bank += Text("kTxtSpace");
        bank += Text("kTxtSpace");
        GUIStr money;
        FormatInteger(mProfile ? mProfile->mMoney : 0, money);
        bank += money;
        mBank->SetText(bank);
    }
    if (mTitle) {
        const GameRules* rules = GetGameRules();
        if (rules && rules->IsTwoPlayer())
            mTitle->SetText(Text(mPlayerIndex == 0 ? "kTxtPlayer1" : "kTxtPlayer2"));
        else
            mTitle->SetText(Text("kTxtCarSelect"));
    }
    Describe(false);
}

// Refills the wheel only when the shown car has changed since the last fill. For the same car it
// returns at once, which leaves the paint the player has just picked in place.
void CarSelectScreen::FillPaints() {
    if (mShownCar == mColourListCar) return;
    mColourListCar = mShownCar;
    if (mColours) mColours->Clear();
    if (mPoliceCar) {
        mPaint = kPoliceRacePaint;
        return;
    }
    if (!mColours) {
        mPaint = ProfilePaint(mShownCar);
        return;
    }
    const int paints = mCars ? mCars->GetSkinCount(mShownCar) : 0;
    // Colours are added in skin order, so the wheel's index can be used directly as the paint
    // number.
    for (int k = 0; k < paints; ++k) {
        const SkinRecord& skin = mCars->GetSkinRecord(mShownCar, k);
        mColours->AddColour(GUIStr(uint32_t(skin.paintNameId)), skin.paintColor);
    }
    mColours->mIndex = ProfilePaint(mShownCar);
    mColours->UpdateButtons();
    mPaint = mColours->mIndex;
}

// Makes the view match the selection. It is called when the countdown has run out, or early from
// ToggleShowcase, and may run again for the same car without loading it twice.
void CarSelectScreen::ApplySelection() {
    if (!mView) return;
    const int oldPaint = mPaint;
    FillPaints();
    // If refilling the wheel changed the paint, a second countdown and a second pass follow. That
    // pass finds the car already loaded, and its Refresh, with the countdown at zero, can show the
    // wheel.
    if (mPaint != oldPaint) RestartCountdown();
    const bool available = IsAvailable();
    if (mLoadedCar != mSelectedCar || mLoadedPaint != mPaint) {
        if (mLoadedCar >= 0) mView->ResetCamera();
        // Recorded before the load is tried, so a car without a usable name is reported once and
        // not on each later pass.
        mLoadedCar = mSelectedCar;
        mLoadedPaint = mPaint;
        RememberPaint();
        // The old car is let go before the next one is loaded into the same view.
        mView->ReleaseCar();
        // A name the car table does not know never reaches the vehicles.
        const char* name = mShownCar >= 0 && mShownCar < kNameSlots ? mCarNames[mShownCar].GetNarrow() : nullptr;
        if (name && *name && mCars && mCars->FindCarByName(name) >= 0) {
            mView->mCarName = name;
            mView->LoadCar(mPaint);
        } else {
            PRINT_alert("Car selection: car %d has no name in the car table; nothing shown\n", mShownCar);
        }
        if (mLock) ShowEnable(mLock, !available);
        if (mCost) {
            mCost->SetText(FillTextArgs(Text("kTxtCarCost"), {GetPrice()}));
            ShowEnable(mCost, !available);
        }
        if (mStatus) {
            mStatus->SetText(Text(available ? "kTxtAdvance" : "kTxtUnlock"));
            ShowEnable(mStatus, false);
        }
        ShowEnable(mShowcase, available);
    }
    ShowEnable(mView, true);
    // ShowEnable has just enabled the view; a locked car stays visible but is disabled again here,
    // which also makes the zoom keys ignore it.
    mView->Enable(available ? 1 : 0);
    mView->mRotates = available ? 1 : 0;
    Refresh();
}

// With full false the car's name goes into the centred label; with full true the name and its
// statistics go into the ticker. Each form hides the other's widget.
void CarSelectScreen::Describe(bool full) {
    if (!mDescription) return;
    ShowEnable(mDescription, !full);
    if (mStats) ShowEnable(mStats, full);
    const char* name = mShownCar >= 0 && mShownCar < kNameSlots ? mCarNames[mShownCar].GetNarrow() : nullptr;
    GUIStr text = Text("kTxtSpace");
    if (name && *name && mCars) {
        const int maker = mCars->GetMakerNameIdByName(name);
        GUIStr holden;
        holden.SetTextKey("kTxtHOLDEN");
        // The maker is left out when its text id equals that of this key. Comparing ids rather
        // than words makes the test independent of the language shown.
        if (maker > 0 && uint32_t(maker) != holden.GetTextId()) {
            text += GUIStr(uint32_t(maker));
            text += Text("kTxtSpace");
        }
        const int display = mCars->GetDisplayNameIdByName(name);
        if (display > 0) text += GUIStr(uint32_t(display));
    }
    if (!full) {
        mDescription->mColor = IsAvailable() ? kFullColour : kDimColour;
        const GRect before = mDescription->mBounds;
        mDescription->SetText(text);
        mDescription->Layout(LAYOUT_SHRINKTOFIT);
        GRect& after = mDescription->mBounds;
        // Shrinking changes the size, so the label is moved to keep its old centre: at x 100 and
        // width 200, shrunk to 120, it moves to 100 + 80 / 2 = 140.
        after.x = before.x + (before.width - after.width) / 2;
        after.y = before.y + (before.height - after.height) / 2;
        return;
    }
    if (!mView) return;
    text += Text("kTxtColon");
    text += Text("kTxtSpace");
    text += Text("kTxtSpace");
    const GameRules* rules = GetGameRules();
    const bool metric = rules && rules->GetSetting(kSettingMetricUnits) != 0;
    struct Stat {
        const char* label;
        int kind;
        bool spaces;
    } const stats[] = {{metric ? "kTxt0100kphss" : "kTxt060mphss", 0, true},
                       {metric ? "kTxtTopSpeedskph" : "kTxtTopSpeedsmph", metric ? 2 : 1, true},
                       {"kTxtBHPs", 3, false}};
    for (const Stat& s : stats) {
        const int id = mCars ? mCars->GetStatTextId(mShownCar, s.kind) : 0;
        // A statistic without a text is left out together with its label, so no unfilled blank
        // remains.
        if (id == 0) continue;
        text += Text(s.label);
        // The label brings the blank the stat fills; nothing else in the
        // text is read as a blank to fill.
        const GUIStr stat{uint32_t(id)};
        text = FillTextArgs(text, {stat});
        if (s.spaces) {
            text += Text("kTxtSpace");
            text += Text("kTxtSpace");
        }
    }
    if (!mStats) return;
    mStats->Clear();
    for (int i = 0; i < kTickerCopies; ++i) mStats->AddMessage(text, 1, mStats->mColor, 0, kTickerSeconds, 0);
}

// Starts the car's spoken presentation, or stops it if it is playing. The caller checks first that
// the car is available.
void CarSelectScreen::ToggleShowcase() {
    // A press during the countdown applies the selection at once, snapping a moving strip into
    // place first. This comes before the speech starts because ApplySelection ends in Refresh,
    // which stops speech.
    if (mCountdown > 0) {
        if (mStrip && !mStripSettled) {
            mStrip->mScroll.x = 0;
            mStrip->SnapToCenter();
            mStripSettled = 1;
        }
        mCountdown = 0;
        ApplySelection();
    }
    if (StopPlayingSpeech()) {
        Describe(false);
        return;
    }
    // The full description is shown even when there is no speech subsystem.
    if (Speech* speech = TheSpeech()) speech->PlayCarChosen(mSelectedCar);
    Describe(true);
}

void CarSelectScreen::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    // child is tested for null first, since a null child would otherwise equal a widget pointer
    // that was never bound.
    if (child && child == mGearbox && (event == LEVENT_SELCHANGED || event == CEVENT_ITEMSELECTED)) {
        const int row = mGearbox->GetFirstSelected();
        PlayerProfile* profile = PlayerProfileOf();
        if (profile && row >= 0) profile->mTransmission = mGearbox->GetItemValue(row, 0);
    } else if (child && child == mColours && event == WEVENT_ACCEPT && mColours->IsVisible()) {
        const int paint = mColours->mIndex;
        // Accepting the paint already in use neither stores anything nor restarts the countdown.
        if (paint != mPaint) {
            mPaint = paint;
            // Kept at once: Next may come before the car is shown in it.
            RememberPaint();
            RestartCountdown();
        }
    } else if (child && child == mStrip && event == LEVENT_SELCHANGED) {
        TakeCentre();
        Refresh();
        // From here until the strip reports its selection centred, OnIdle holds the load back.
        mStripSettled = 0;
    } else if (child && child == mStrip && event == ILEVENT_SELCENTERED) {
        mStripSettled = 1;
    }
    // The base class receives every event, including those handled above.
    GInterface::OnChildEvent(child, event, a, b);
}

int CarSelectScreen::OnKeyDown(uint32_t key, uint32_t flags) {
    if (IsZoomKey(key)) {
        if (mView && mView->IsEnabled() && mView->HasCar()) {
            // A pending load is put off by each key press, but a countdown that has ended is not
            // started again.
            if (mCountdown > 0) RestartCountdown();
            const bool out = key == kKeyMinus || key == kKeyPadMinus;
            // The minus keys raise the zoom target and the plus keys lower it.
            mView->SetZoomTarget(mView->GetZoomTarget() + (out ? kZoomStep : -kZoomStep));
            mView->mZoomActive = 1;
        }
    } else if (key == GKEY_LEFT || key == GKEY_RIGHT) {
        if (mCountdown > 0) RestartCountdown();
        // The arrows go straight to the strip wherever the focus is, and returning here keeps them
        // from the base class.
        if (mStrip) mStrip->OnKeyDown(key, flags);
        return 1;
    }
    return GInterface::OnKeyDown(key, flags);
}

// Releasing the key freezes the zoom where it is; ViewHoldsCar also covers a view that was never
// bound.
int CarSelectScreen::OnKeyUp(uint32_t key, uint32_t flags) {
    if (IsZoomKey(key) && ViewHoldsCar()) {
        mView->FreezeZoom();
        mView->mZoomActive = 0;
    }
    return GInterface::OnKeyUp(key, flags);
}

// True only when the car was available before the call. A successful purchase also answers false,
// so the player stays on the screen and has to press again to go on.
bool CarSelectScreen::CheckAvailability() {
    if (IsAvailable()) return true;
    const int price = GetPrice();
    const int money = mProfile ? mProfile->mMoney : 0;
    // Having exactly the price is enough: with 500 in the bank, a car at 500 is offered and one at
    // 501 is refused.
    if (price > money) {
        if (Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO)) audio->PlayFrontEndSound(kCantBuySound, kCantBuyVolume);
        Ask(Text("kTxtCantUnlokCar"), kCantBuyBox);
        return false;
    }
    if (Ask(FillTextArgs(Text("kTxtUnlockCar"), {money, price}), MSGBOX_OKCANCEL) != kAnswerOK || !mProfile)
        return false;
    // Money and the unlocked flag change before Refresh, which reads both to set the bank text and
    // the button's label.
    mProfile->mMoney -= price;
    if (mSelectedCar >= 0 && mSelectedCar < kProfileCars) mProfile->mCarUnlocked[mSelectedCar] = 1;
    ++mProfile->mUnlockCount;
    // The car is already in the view and ApplySelection is not run here, so the view is enabled
    // and set turning directly.
    if (mView) {
        mView->Enable(1);
        mView->mRotates = 1;
    }
    Refresh();
    if (mStrip && mStrip->GetCount() > 0) mStrip->EnableItem(mStrip->GetItemAt(0), 1);
    ShowEnable(mLock, false);
    ShowEnable(mCost, false);
    if (mStatus) mStatus->SetText(Text("kTxtAdvance"));
    return false;
}

int CarSelectScreen::OnExit(int code, GUI* target) {
    if (code == kFlowNextScreen) {
        // Returning before the base class is called keeps the screen open. Other exit codes skip
        // this check.
        if (!CheckAvailability()) return 0;
        GameRules* rules = GetGameRules();
        if (rules && (mPlayerIndex == 0 || mPlayerIndex == 1)) {
            if (RaceEntry* entry = rules->GetRaceEntry(rules->mPlayerCarSlot[mPlayerIndex])) {
                // The grid entry is filled only now, from the shown car and its paint; OnBegin set
                // just its human and police flags.
                entry->mCarId = mShownCar;
                entry->mColour = mPaint;
                entry->mFlagValue = 0;
            }
        }
        RememberPaint();
        FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND);
        if (fe) {
            // With two players the first screen leads to the second player's; the second player's
            // screen, or a single player's, clears the stack.
            if (rules && rules->IsTwoPlayer() && mPlayerIndex == 0)
                fe->PushScreen(GUIStr("CarSelectP2"), GUIStr(StaticClassName()));
            else
                fe->ClearScreenStack();
        }
    }
    StopSpeech();
    return GInterface::OnExit(code, target);
}

namespace {

// Ends the screen with the code that OnExit checks. The button's root may be some other kind of
// widget, so its class is tested first.
GResult OnNextPress(GUI* widget, int, GParam, GParam) {
    GUI* root = widget ? widget->GetRoot() : nullptr;
    if (root && root->IsKindOfClass(&GInterface::StaticClassName)) root->Exit(kFlowNextScreen);
    return 0;
}

// Presses whose second parameter has a nonzero low byte are ignored, as are buttons outside a car
// selection screen and cars that are still locked.
GResult OnToggleShowcase(GUI* widget, int, GParam, GParam b) {
    if (!widget || (uint32_t(b) & 0xFFu) != 0) return 0;
    GUI* root = widget->GetRoot();
    if (!root || !root->IsKindOfClass(&CarSelectScreen::StaticClassName)) return 0;
    auto* screen = static_cast<CarSelectScreen*>(root);
    if (screen->IsAvailable()) screen->ToggleShowcase();
    return 0;
}

}  // namespace

// The entries are function statics: they are built on the first call, last until the program ends,
// and further calls add nothing.
void RegisterCarSelectHandlers() {
    static GHookEntry next(&GButton::StaticClassName, &OnNextPress, "CarSelectScreen::OnNextPress", BEVENT_PRESSED,
                           "BEVENT_PRESSED");
    static GHookEntry showcase(&GButton::StaticClassName, &OnToggleShowcase, "CarSelectScreen::ToggleShowcase",
                               BEVENT_PRESSED, "BEVENT_PRESSED");
}
