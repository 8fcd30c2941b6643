// The HUD's view container, its refresh clock and the game state it reads.
#include "Source/FrontEnd/Hud/HudElement.h"

#include <cstring>

#include "Source/Core/GameClock.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"
#include "gui/GTimer.h"

namespace {
constexpr float kHudPeriod = 0.06666667f;  // 15 refreshes a second
}  // namespace

// ---------------------------------------------------------------- hudstate

namespace hudstate {

Race* CurrentRace() {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    return races ? races->GetRace() : nullptr;
}

bool IsSuspended() { return SimulationPaused.load(); }
bool RaceHasStarted() { return RaceStarted; }
// Without a race the global tick count stands in for the race's own clock.
int RaceClock() {
    const Race* race = CurrentRace();
    return race ? race->GetRaceTime() : RaceTicks;
}

int RacerOf(const QVVehicle* car) {
    // Checks the slot against the racer table's size, so a result other than -1 can index it.
    if (!car || car->mSlot < 0 || car->mSlot >= kRaceMaxRacers) return -1;
    return car->mSlot;
}

bool IsRacerFinished(const Race* race, int racer) {
    const RacerEntry* e = race ? race->GetRacerEntry(racer) : nullptr;
    return e && e->HasFinished();
}

bool IsRacerOut(const Race* race, int racer) {
    const RacerEntry* e = race ? race->GetRacerEntry(racer) : nullptr;
    // An mOutTime of -1 means no time has been set; a knocked-out racer counts as out even then.
    return e && (e->mOutTime != -1 || e->IsKnockedOut());
}

bool IsRacerCop(const Race* race, int racer) { return race && race->IsRacerCop(racer); }

// Walks the slots for humans who are not arrested, retired or out, then adds the AI count from the
// settings. Two humans, one of them arrested, and three AI racers give 1 + 3 = 4. The AI share
// does not fall as AI racers drop out; without a race the result is 0.
int CountRemainingPlayers(const Race* race) {
    if (!race) return 0;
    int n = 0;
    for (int r = 0; r < kRaceMaxRacers; ++r) {
        const RacerEntry* e = race->GetRacerEntry(r);
        if (!e || !e->IsHuman() || e->mArrested || e->mRetired || IsRacerOut(race, r)) continue;
        ++n;
    }
    return n + GetGameSetting(kSettingAIRacers);
}

bool IsArrestSceneRunning() {
    const CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER);
    return characters && characters->IsArrestSceneActive();
}

bool IsTwoPlayer() {
    const GameRules* rules = GetGameRules();
    return rules && rules->IsTwoPlayer();
}

int PlayerRacer(int player) {
    const GameRules* rules = GetGameRules();
    // The player number indexes a two-entry choice, so other values are turned away before the
    // lookup.
    if (!rules || (player != 0 && player != 1)) return -1;
    return rules->mPlayerCarSlot[player];
}

}  // namespace hudstate

// ---------------------------------------------------------------- HudElement

GUI* HudElement::GetView() const {
    if (!mOwner) return nullptr;
    GUI* view = mOwner->FindAncestor(HudView::StaticClassName(), nullptr, 0);
    // GetViewIndex casts the result to HudView without a check of its own, so the kind is
    // confirmed here.
    return view && view->IsKindOfClass(&HudView::StaticClassName) ? view : nullptr;
}

int HudElement::GetViewIndex() const {
    const GUI* view = GetView();
    return view ? static_cast<const HudView*>(view)->GetPlayerIndex() : -1;
}

QVVehicle* HudElement::GetCar() const {
    // The view's player index, 0 or 1, doubles as the car manager's index and, in
    // GetCameraDirector, as the index into the director array. Both must turn away -1 first.
    const int index = GetViewIndex();
    if (index < 0) return nullptr;
    CarManager* cars = GetSubsystem<CarManager>(SLOT_CARMANAGER);
    return cars ? cars->GetCar(index) : nullptr;
}

VQCameraDirector* HudElement::GetCameraDirector() const {
    const int index = GetViewIndex();
    return index < 0 ? nullptr : gCameraDirectors[index];
}

int HudElement::GetSetting(int n) { return GetGameSetting(n); }

// ---------------------------------------------------------------- HudView

HudView::HudView(GUI* parent) : GWidget(parent) {
    mStyle = (mStyle & ~GS_TAB) | GS_DISABLE;
    // This one timer drives the refresh: OnTimer broadcasts HUDEVENT_UPDATE to the widgets below,
    // which then read the game through their HudElement.
    mTimerId = GUI_SetTimer(mId, kHudPeriod);
}

HudView::~HudView() {
    if (mTimerId) GUI_KillTimer(mTimerId);
}

int HudView::ReadProperties(GPropertyStore* store) {
    if (store) store->ReadLong("HudView.mbIsPlayer2", mbIsPlayer2, 0);
    return GWidget::ReadProperties(store);
}

int HudView::WriteProperties(GPropertyStore* store) {
    if (store) store->WriteLong("HudView.mbIsPlayer2", mbIsPlayer2, 0);
    return GWidget::WriteProperties(store);
}

void HudView::Draw(GDisplayDriver* driver) {
    // The view paints nothing of its own; it just selects its font in the driver.
    if (driver) driver->SelectFont(GetFont());
}

GResult HudView::OnBegin() {
    const GResult result = GWidget::OnBegin();
    // Gives the widgets their first values without waiting for the timer, and does so even while
    // the simulation is held.
    Broadcast(HUDEVENT_UPDATE, 0, 0, GUIBC_POST);
    return result;
}

void HudView::OnTimer(uint32_t timerId) {
    // While the simulation is held no refresh goes out, so the widgets keep what they last showed.
    if (timerId == mTimerId && mTimerId != 0 && !hudstate::IsSuspended()) Broadcast(HUDEVENT_UPDATE, 0, 0, 0);
    GWidget::OnTimer(timerId);
}

// Decides the visibility afresh on every idle call, apart from the refresh timer, so it also
// follows changes made while the simulation is held.
void HudView::OnIdle(uint32_t elapsedTicks) {
    QVVehicle* car = nullptr;
    if (CarManager* cars = GetSubsystem<CarManager>(SLOT_CARMANAGER)) car = cars->GetCar(GetPlayerIndex());
    const VQCameraDirector* director = gCameraDirectors[GetPlayerIndex()];
    const Race* race = hudstate::CurrentRace();
    const int racer = hudstate::RacerOf(car);
    // Needs the HUD setting, a car and a driving view, and no arrest flag for this racer. A
    // missing camera director counts as a driving view, and a missing race as no arrest.
    const bool show = GetGameSetting(kSettingHudVisible) != 0 && car && (!director || director->IsDrivingView()) &&
                      !(race && race->IsRacerArrestFlagSet(racer));
    Show(show ? 1 : 0);
    GWidget::OnIdle(elapsedTicks);
}

GUI* QRZ_CreateHudView(void* p) { return new (0, "HudView") HudView(static_cast<GUI*>(p)); }

