// The audio open on the recording engine with every bank "loaded" (the
// engine slot of a bank is its number), the listener at the origin looking
// down +z, and cars with bodies of the test's own.
#pragma once
#include <memory>
#include <vector>

#include "Source/Audio/AudioWorld.h"
#include "Source/World/Bodies/Newton.h"
#include "tests/Source/Audio/AudioTestEnv.h"

class WorldSoundEnv : public AudioEnv {
protected:
    void SetUp() override {
        AudioEnv::SetUp();
        Open();
        for (int b = 0; b < kAudioBanks; ++b) PretendBankLoaded(b, b);
        rules->mPlayerCarSlot[0] = -1;  // no own car unless a test gives one
        RaceStarted = false;
    }
    void TearDown() override {
        for (QVVehicle* car : cars->mCars)
            if (car) car->mBody = nullptr;
        RaceStarted = false;
        AudioEnv::TearDown();
    }

    // A car in a slot with a body at a place, pointing down +z.
    QVVehicle* Car(int slot, VECTOR3 at, VECTOR3 velocity = {0, 0, 0}) {
        QVVehicle* car = cars->mCars[slot];
        if (!car) {
            car = new QVVehicle();
            car->mSlot = slot;
            cars->mCars[slot] = car;
            cars->mCarCount = std::max(cars->mCarCount, slot + 1);
        }
        bodies.push_back(std::make_unique<NewtonBody>());
        NewtonBody* b = bodies.back().get();
        b->Reset();
        b->active = 1;
        b->position = at;
        b->velocity = velocity;
        b->orientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        car->mBody = b;
        return car;
    }
    audio::PlayerSound& Player(int p = 0) { return audio::gWorld.players[p]; }
    int32_t PatchOn(int channel) const { return audio->GetChannel(channel)->patch; }
    // Voices started from a bank (the bank's number is its engine slot here).
    int PlaysFromBank(int bank, int patch) const {
        return engine.Count("play " + std::to_string(bank) + " " + std::to_string(patch) + " ");
    }

    std::vector<std::unique_ptr<NewtonBody>> bodies;
};
