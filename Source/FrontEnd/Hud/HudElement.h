// The HUD's frame: the view container that refreshes its widgets 15 times a
// second while the race runs, and the link through which every HUD widget
// finds its player's car, camera and the game settings. The HUD only reads
// the simulation; it never changes it.
#pragma once
#include <cstdint>

#include "gui/GWidget.h"

class QVVehicle;
class VQCameraDirector;
class Race;

// The HUD's refresh event (no arguments).
constexpr int HUDEVENT_UPDATE = 104;

// Embedded in every HUD widget that reads the game.
class HudElement {
public:
    explicit HudElement(GUI* owner) : mOwner(owner) {}
    virtual ~HudElement() = default;
    HudElement(const HudElement&) = delete;
    HudElement& operator=(const HudElement&) = delete;

    // The owner's nearest HudView; null without one.
    GUI* GetView() const;
    // 0 or 1 for the view's player, -1 without a view.
    int GetViewIndex() const;
    // The view's player's car; null without a view or car.
    QVVehicle* GetCar() const;
    // The view's camera director; null without a view or director.
    VQCameraDirector* GetCameraDirector() const;
    static int GetSetting(int n);

    GUI* mOwner;
};

class HudView : public GWidget {
public:
    explicit HudView(GUI* parent);
    ~HudView() override;

    GUI_KIND(HudView, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnTimer(uint32_t timerId) override;
    void OnIdle(uint32_t elapsedTicks) override;

    int GetPlayerIndex() const { return mbIsPlayer2 ? 1 : 0; }
    uint32_t GetTimerId() const { return mTimerId; }

    int32_t mbIsPlayer2 = 0;

private:
    uint32_t mTimerId = 0;
};

GUI* QRZ_CreateHudView(void* parent);

// The game state the HUD reads, in one place.
namespace hudstate {
Race* CurrentRace();
// Whether the simulation is held (pause and result screens).
bool IsSuspended();
bool RaceHasStarted();
// The race clock in ticks (60 a second).
int RaceClock();
// The car's slot in the race, -1 without a car.
int RacerOf(const QVVehicle* car);
bool IsRacerFinished(const Race* race, int racer);
// Out of the race: busted past the limit or knocked out.
bool IsRacerOut(const Race* race, int racer);
// Drives a police car (a player cop or an AI cop): the racer whose call-in
// supports the HUD counts down.
bool IsRacerCop(const Race* race, int racer);
// Humans still racing plus the AI racers of the set-up.
int CountRemainingPlayers(const Race* race);
bool IsArrestSceneRunning();
bool IsTwoPlayer();
// The car slot the set-up gives a player, -1 for none.
int PlayerRacer(int player);
}  // namespace hudstate
