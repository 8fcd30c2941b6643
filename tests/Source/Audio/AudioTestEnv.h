// An Audio subsystem opened on the recording sound engine, with GameRules
// (every volume slider at 127, stereo, one view), a PathSystem over a scratch
// folder (AUDIO/SFX, AUDIO/MUSIC, CARS, SAVE) and a car manager.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "Source/Audio/Audio.h"
#include "Source/Audio/AudioModule.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "gui/GToolkit.h"
#include "nixa/timer.h"
#include "tests/Source/Audio/RecordingSoundEngine.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/TempDir.h"

// Builds the systems that Audio works with, registers them in the global system manager and points
// their paths at a scratch folder, so that tests can examine what reaches a recording sound
// engine. A test first writes its data files and adds cars with AddCar, then calls Open, which
// starts the audio and clears the recording. Options and the tick count are global, so SetUp puts
// them in a known state and TearDown restores the options and zeroes the tick again.
class AudioEnv : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGameHeap(); }

    void SetUp() override {
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
        cars = new ("CarManager", CLASS_CARS) CarManager();
        speech = new ("Speech", CLASS_AUDIO) Speech();
        audio = new ("Audio", CLASS_AUDIO) Audio();
        // TearDown leaves the registered systems to the manager's DestroyAll; it deletes only the
        // cars and the manager itself.
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        gSystemManager->SetSlot(SLOT_PATH, paths);
        gSystemManager->SetSlot(SLOT_CARMANAGER, cars);
        gSystemManager->SetSlot(SLOT_SPEECH, speech);
        gSystemManager->SetSlot(SLOT_AUDIO, audio);
        // Relies on the volume settings having consecutive numbers between these two.
        for (int s = kSettingMenuMusicVolume; s <= kSettingEffectsVolume; ++s) rules->SetSetting(s, 127);
        rules->SetSetting(kSettingMusicType, 1);
        rules->SetSetting(kSettingHumanPlayers, 1);
        // The first player has the car in slot 0; -1 means there is no second player's car.
        rules->mPlayerCarSlot[0] = 0;
        rules->mPlayerCarSlot[1] = -1;
        snprintf(paths->mPaths[4], kPathLength, "%s/AUDIO/MUSIC/", dir.path().c_str());
        snprintf(paths->mPaths[5], kPathLength, "%s/AUDIO/SFX/", dir.path().c_str());
        snprintf(paths->mPaths[8], kPathLength, "%s/CARS/", dir.path().c_str());
        snprintf(paths->mPaths[12], kPathLength, "%s/SAVE/", dir.path().c_str());
        // Writing an empty file into each folder is what creates it.
        for (const char* d : {"AUDIO/SFX", "AUDIO/MUSIC", "CARS", "SAVE"}) dir.write(std::string(d) + "/.keep", "");
        // Saved so that TearDown can put them back; a run started with sound or music switched off
        // must still open both here.
        savedNoSound = gOptions.flags[OPT_nosnd];
        savedNoMusic = gOptions.flags[OPT_nomusic];
        gOptions.flags[OPT_nosnd] = 0;
        gOptions.flags[OPT_nomusic] = 0;
        SimTick = 0;
        // Sound's own dice start afresh, so a test's draws never hang on the tests before it.
        audio::gAudio.randomSeeded = false;
    }

    void TearDown() override {
        // Closed first, while the cars and the other systems still exist.
        audio->DeInit();
        for (QVVehicle*& car : cars->mCars) {
            delete car;
            // Cleared through the reference, so the manager is not left with a pointer to a
            // deleted car.
            car = nullptr;
        }
        cars->mCarCount = 0;
        gOptions.flags[OPT_nosnd] = savedNoSound;
        gOptions.flags[OPT_nomusic] = savedNoMusic;
        // Must go before the Audio object is destroyed, or the task would stay registered without
        // it.
        GUI_RemoveTask(Audio::MusicTask);
        CloseAllBigArchives();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        SimTick = 0;
    }

    // Opens the audio (after the test wrote its data files).
    void Open() {
        audio->Init();
        ASSERT_TRUE(audio->IsSoundOpen());
        // Drops what was recorded during Init, so a test sees only the calls it causes itself.
        engine.Clear();
    }

    // A car in a slot, with its car.ini (section "audio") in the cars folder.
    QVVehicle* AddCar(int slot, const std::string& name, const std::string& audioSection) {
        // The section header is added here; callers pass only the key lines.
        dir.write("CARS/" + name + "/car.ini", "[audio]\r\n" + audioSection);
        QVVehicle* car = new QVVehicle();
        snprintf(car->mIdentity.name, sizeof car->mIdentity.name, "%s", name.c_str());
        car->mSlot = slot;
        cars->mCars[slot] = car;
        // The count is the highest used slot plus one, not the number of cars: a single car in
        // slot 3 makes it 4.
        cars->mCarCount = std::max(cars->mCarCount, slot + 1);
        return car;
    }

    testsupport::TempDir dir{"qrz_audio"};
    // As a member it exists before SetUp and outlasts TearDown, so it is there for both Init and
    // DeInit.
    RecordingSoundEngine engine;
    GameRules* rules = nullptr;
    PathSystem* paths = nullptr;
    CarManager* cars = nullptr;
    Speech* speech = nullptr;
    Audio* audio = nullptr;
    int32_t savedNoSound = 0, savedNoMusic = 0;
};
