// A small world for race tests: GameRules, a fake AI entity list with one
// entity and one physics car per racer, the track, the front end, speech,
// audio and RaceManager, all in a System Manager of their own.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Source/AI/AISystem.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/RaceModes.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/Cars.h"
#include "tests/Source/CarTableFixture.h"
#include "Source/World/Track/TrackManager.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/FakeCarEntity.h"

class RaceWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGameHeap(); }

    void SetUp() override {
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        carTable = InstallPlainCarTable(6);
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        ai = new ("AI::System", CLASS_LEVEL) AI::System();
        cars = new ("CarManager", CLASS_CARS) CarManager();
        tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
        fe = new ("FrontEnd", CLASS_UI) FrontEnd();
        speech = new ("Speech", CLASS_AUDIO) Speech();
        audio = new ("Audio", CLASS_AUDIO) Audio();
        races = new ("RaceManager", CLASS_LEVEL) RaceManager();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        gSystemManager->SetSlot(SLOT_AI, ai);
        gSystemManager->SetSlot(SLOT_CARMANAGER, cars);
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
        gSystemManager->SetSlot(SLOT_FRONTEND, fe);
        gSystemManager->SetSlot(SLOT_SPEECH, speech);
        gSystemManager->SetSlot(SLOT_AUDIO, audio);
        gSystemManager->SetSlot(SLOT_RACEMANAGER, races);

        // One human and three AI racers over three laps unless a test says otherwise.
        rules->SetSetting(kSettingGameMode, 1);
        rules->SetSetting(kSettingRaceType, 0);
        rules->SetSetting(kSettingTimeLimit, 10800);
        rules->SetSetting(kSettingLaps, 3);
        rules->SetSetting(kSettingRaceCount, 1);
        rules->SetSetting(kSettingHumanPlayers, 1);
        rules->SetSetting(kSettingAIRacers, 3);
        rules->SetSetting(kSettingDifficulty, 0);
        rules->mPlayerCarSlot[0] = 0;
        rules->mPlayerCarSlot[1] = -1;
        rules->mBustLimit = 0;  // bust limit
        SimTick = 0;
        RaceTicks = 0;
        for (int i = 0; i < kRaceMaxRacers; ++i) {
            entities[i].reset();
            vehicles[i] = QVVehicle();
        }
        AI::CreateEntityList();
    }

    void TearDown() override {
        // The race is ours; the clone, and any race it made, are RaceManager's.
        if (races->mRace == race) races->mRace = nullptr;
        delete race;
        race = nullptr;
        // The entities are ours, not the list's.
        AI::DestroyEntityList();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
    }

    // Makes the race of a type (and game mode) through the factory.
    // Starts from an empty field.
    Race* makeRace(int raceType, int gameMode = 1) {
        rules->SetSetting(kSettingGameMode, gameMode);
        rules->SetSetting(kSettingRaceType, raceType);
        AI::GetEntityList()->Clear();
        for (int i = 0; i < kRaceMaxRacers; ++i) {
            entities[i].reset();
            vehicles[i] = QVVehicle();
            cars->mCars[i] = nullptr;
        }
        delete race;
        race = CreateRace(raceType, gameMode, "test race", CLASS_LEVEL);
        return race;
    }

    // A racer in a car slot: an AI entity with a car and a race car, a
    // physics car, the grid entry, and its racer entry.
    void addRacer(int slot, int kind, float progress = 0.0f) {
        // Made now, it takes the next slot of the entity list.
        entities[slot] = std::make_unique<testsupport::FakeCarEntity>();
        testsupport::FakeCarEntity& e = *entities[slot];
        e.mType = kind;
        e.mHasRaceCar = kind != kRacerKindCop && kind != kRacerKindPlayerCop;
        // Before its first lap (lap -1) a race car's progress is minus its remaining distance.
        e.mRemainingDistance = -progress;
        cars->mCars[slot] = &vehicles[slot];
        vehicles[slot].mSlot = slot;
        e.mCar = &vehicles[slot];
        RaceEntry* grid = rules->GetRaceEntry(slot);
        grid->mHuman = (kind == kRacerKindPlayer || kind == kRacerKindPlayerCop) ? 1 : 0;
        grid->mCop = (kind == kRacerKindPlayerCop || kind == kRacerKindCop) ? 1 : 0;
        char name[24];
        snprintf(name, sizeof name, "Racer%d", slot);
        race->SetupRacerEntry(slot, kind, name, nullptr, 0, 0);
    }

    // The usual field: a human in slot 0 and AI racers in 1..n.
    void addField(int aiRacers) {
        addRacer(0, kRacerKindPlayer);
        for (int i = 1; i <= aiRacers; ++i) addRacer(i, kRacerKindRacer);
    }

    // Completes laps 1..laps for a racer, one lap every `lapTicks`.
    void runLaps(int slot, int laps, int lapTicks, int offset = 0) {
        for (int lap = 1; lap <= laps; ++lap) race->OnLineCrossed(slot, lap, lap * lapTicks + offset);
    }

    RacerEntry& entry(int slot) { return *race->GetRacerEntry(slot); }

    GameRules* rules = nullptr;
    CarTable* carTable = nullptr;
    AI::System* ai = nullptr;
    CarManager* cars = nullptr;
    TrackManager* tracks = nullptr;
    FrontEnd* fe = nullptr;
    Speech* speech = nullptr;
    Audio* audio = nullptr;
    RaceManager* races = nullptr;
    Race* race = nullptr;
    std::unique_ptr<testsupport::FakeCarEntity> entities[kRaceMaxRacers];
    QVVehicle vehicles[kRaceMaxRacers];
};
