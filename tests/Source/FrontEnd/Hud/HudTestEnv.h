// The HUD's tests: the front end's widget environment with a race world
// beside it (the car manager with the player's car, an AI entity driving
// it, the race manager with a race of the set-up's type, the AI system).
#pragma once
#include <memory>

#include "Source/AI/AISystem.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/RaceModes.h"
#include "Source/FrontEnd/Hud/HudElement.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/support/FakeCarEntity.h"

class HudTest : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        if (HasFatalFailure()) return;
        ai = new ("AI::System", CLASS_LEVEL) AI::System();
        cars = new ("CarManager", CLASS_CARS) CarManager();
        races = new ("RaceManager", CLASS_LEVEL) RaceManager();
        gSystemManager->SetSlot(SLOT_AI, ai);
        gSystemManager->SetSlot(SLOT_CARMANAGER, cars);
        gSystemManager->SetSlot(SLOT_RACEMANAGER, races);
        AI::CreateEntityList();
        rules->SetSetting(kSettingGameMode, 1);
        rules->SetSetting(kSettingRaceType, 0);
        rules->SetSetting(kSettingLaps, 3);
        rules->SetSetting(kSettingHumanPlayers, 1);
        rules->SetSetting(kSettingAIRacers, 1);
        rules->SetSetting(kSettingHudVisible, 1);
        rules->mPlayerCarSlot[0] = 0;
        rules->mPlayerCarSlot[1] = -1;
        SimulationPaused = false;
        RaceStarted = true;
        RaceTicks = 0;
        MakeRace(0);
    }
    void TearDown() override {
        for (auto& c : cars->mCars) c = nullptr;
        AI::GetEntityList()->Clear();
        for (auto& e : entities) e.reset();
        AI::DestroyEntityList();
        FrontEndWidgetTest::TearDown();
        SimulationPaused = false;
        RaceStarted = false;
        RaceTicks = 0;
    }

    // A race of a type with the player in slot 0 and an AI racer in slot 1.
    Race* MakeRace(int raceType) {
        rules->SetSetting(kSettingRaceType, raceType);
        AI::GetEntityList()->Clear();
        for (int i = 0; i < 2; ++i) {
            entities[i].reset();
            vehicles[i] = QVVehicle();
            cars->mCars[i] = nullptr;
        }
        delete races->mRace;
        races->mRace = CreateRace(raceType, 1, "hud race", CLASS_LEVEL);
        for (int slot = 0; slot < 2; ++slot) {
            entities[slot] = std::make_unique<testsupport::FakeCarEntity>();
            entities[slot]->mType = slot == 0 ? kRacerKindPlayer : kRacerKindRacer;
            entities[slot]->mCar = &vehicles[slot];
            vehicles[slot].mSlot = slot;
            vehicles[slot].mController = entities[slot].get();
            cars->mCars[slot] = &vehicles[slot];
            rules->GetRaceEntry(slot)->mHuman = slot == 0 ? 1 : 0;
            races->mRace->SetupRacerEntry(slot, entities[slot]->mType, slot == 0 ? "Player" : "Rival", nullptr, 0, 0);
        }
        return races->mRace;
    }
    Race* race() const { return races->mRace; }
    QVVehicle& car() { return vehicles[0]; }
    // Race progress: the racer further on is ahead.
    void SetProgress(int slot, float metres) { entities[slot]->mRemainingDistance = -metres; }

    // A begun HUD view of player 1 on a screen, with a child of a class.
    template <class T>
    T* InView(const char* className, const char* name = "w") {
        if (!view) {
            view = static_cast<HudView*>(GUI_CreateClass("HudView", Screen()));
            view->mBounds = GRect(0, 0, 640, 480);
        }
        GUI* w = GUI_CreateClass(className, view);
        w->SetName(GUIStr(name));
        w->mBounds = GRect(10, 10, 200, 20);
        view->Begin();
        w->Begin();
        return static_cast<T*>(w);
    }

    AI::System* ai = nullptr;
    CarManager* cars = nullptr;
    RaceManager* races = nullptr;
    HudView* view = nullptr;
    std::unique_ptr<testsupport::FakeCarEntity> entities[2];
    QVVehicle vehicles[2];
};
