// The world's sounds: the track's tables and the prop materials as read from
// their files, managed requests, the twelve nearest looping emitters, sound
// points, character sounds and collisions.
#include <cstdio>
#include <set>

#include "Source/Core/GameSound.h"
#include "Source/Sim/Physics/Collide.h"
#include "Source/World/Characters/Actor.h"
#include "tests/Source/Audio/WorldSoundEnv.h"

namespace {

// Sends world sounds to an engine that records its calls and checks which patch lands on which
// channel. Looping emitters are requests: StartSound or a sound point registers one, and Update
// gives the nearest ones a slot, starts or stops their channels and empties the list, so a loop
// lasts only while it is asked for again. One-shots play at once, or from Update when they are
// delayed or belong to a sound point. The tests share audio::gWorld, filled from ini files or by
// hand, and SoundPoints adds a player's car to measure from.
class WorldSounds : public WorldSoundEnv {
protected:
    void SetUp() override {
        WorldSoundEnv::SetUp();
        snprintf(paths->mPaths[2], kPathLength, "%s/TRACKS/Demo/", dir.path().c_str());
        dir.write("TRACKS/Demo/.keep", "");
    }
    // The emitter id held by a looping slot of player 0. Slot n plays on channel 94 + n for bank 3
    // and has 82 + n for bank 2.
    int32_t EmitterOn(int slot) const { return audio::gWorld.players[0].slots[slot].emitter; }
};

TEST_F(WorldSounds, TheTwelveNearestOf32LoopingEmittersPlayOnTheirOwnChannels) {
    // 32 emitters from 100 down to 7 away, every one audible.
    auto request = [&](float shift) {
        // Emitter 100 is 100 away and emitter 131 is 100 - 93 = 7 away, so a higher id is nearer.
        // The audible distance is 200.
        for (int i = 0; i < 32; ++i) {
            const VECTOR3 at{0, 0, 100.0f - 3.0f * float(i) + shift};
            audio->StartSound(0x101, 100 + i, 4, 200, &at, nullptr, 120, 0);
        }
    };
    request(0);
    EXPECT_EQ(32, Player().requestCount);
    const VECTOR3 extra{0, 0, 1};
    // At distance 1 this would be the nearest of all, yet a full list does not give up a farther
    // request for it.
    audio->StartSound(0x101, 999, 4, 200, &extra, nullptr, 120, 0);
    EXPECT_EQ(32, Player().requestCount) << "a full list drops the request";
    audio->Update();
    std::set<int32_t> held;
    for (int l = 0; l < 12; ++l) {
        held.insert(EmitterOn(l));
        EXPECT_EQ(4, PatchOn(94 + l)) << l;
        EXPECT_EQ(-1, PatchOn(82 + l)) << l;
    }
    std::set<int32_t> nearest;
    // These are emitters 120 to 131, at distances 40 down to 7.
    for (int i = 20; i < 32; ++i) nearest.insert(100 + i);
    EXPECT_EQ(nearest, held);
    EXPECT_EQ(0, Player().requestCount);
    EXPECT_EQ(12, PlaysFromBank(3, 4));
    // The nearest moves on: each emitter keeps its channel; the one that left
    // frees its slot and its loop stops.
    const int32_t channelOf131 = [&] {
        for (int l = 0; l < 12; ++l)
            if (EmitterOn(l) == 131) return 94 + l;
        return -1;
    }();
    ASSERT_GE(channelOf131, 94);
    // The handle names the voice, so an equal handle after the next update shows that the loop was
    // not started afresh.
    const int32_t handle131 = audio->GetChannel(channelOf131)->handle;
    request(-1.0f);
    audio->Update();
    EXPECT_EQ(handle131, audio->GetChannel(channelOf131)->handle) << "the same voice plays on";
    for (int i = 0; i < 32; ++i) {
        // Emitter 120 goes to 500, beyond its audible 200. Eleven of the old twelve remain, and
        // emitter 119 at 100 - 57 = 43 is the next.
        const VECTOR3 at{0, 0, i == 20 ? 500.0f : 100.0f - 3.0f * float(i)};
        audio->StartSound(0x101, 100 + i, 4, 200, &at, nullptr, 120, 0);
    }
    audio->Update();
    held.clear();
    for (int l = 0; l < 12; ++l) held.insert(EmitterOn(l));
    EXPECT_EQ(0u, held.count(120));
    EXPECT_EQ(1u, held.count(119)) << "the next nearest took the free slot";
    // Nothing asks: every loop stops at the end of the update.
    audio->Update();
    for (int l = 0; l < 12; ++l) EXPECT_EQ(-1, PatchOn(94 + l)) << l;
}

TEST_F(WorldSounds, TheGeneralBankLoopsUseTheirOwnRange) {
    const VECTOR3 at{0, 0, 10};
    // 0x111 is the looping request 0x101 with 0x10 added, which moves it from bank 3 and channel
    // 94 to bank 2 and channel 82.
    audio->StartSound(0x111, 7, 3, 50, &at, nullptr, 100, 0);
    audio->Update();
    EXPECT_EQ(3, PatchOn(82));
    EXPECT_EQ(1, PlaysFromBank(2, 3));
}

TEST_F(WorldSounds, AOneShotPlaysForTheFirstPlayerInRangeOnItsChannel) {
    // The rows share 0x200, the one-shot bit, and the low digit picks the channel. 0x205 and 0x20C
    // both give 118, so the 4 outweighs the 1 or 8 beside it.
    const struct {
        int32_t flags;
        int channel;
    } cases[] = {{0x205, 118}, {0x20C, 118}, {0x209, 117}, {0x203, 113}, {0x202, 120}};
    const VECTOR3 at{0, 0, 10};
    for (const auto& c : cases) {
        engine.Clear();
        audio->StartSound(c.flags, 1, 6, 50, &at, nullptr, 100, 0);
        EXPECT_EQ(6, PatchOn(c.channel)) << std::hex << c.flags;
        // The first two rows share channel 118, so a patch left there by one could pass for the
        // other's.
        audio->StopChannel(c.channel);
    }
    // No channel flag: nothing. Beyond the audible distance: nothing.
    engine.Clear();
    audio->StartSound(0x200, 1, 6, 50, &at, nullptr, 100, 0);
    const VECTOR3 far{0, 0, 60};
    audio->StartSound(0x201, 1, 6, 50, &far, nullptr, 100, 0);
    EXPECT_EQ(0, engine.Count("play "));
    // 0x1000: measured from the player's car, not the camera.
    rules->mPlayerCarSlot[0] = 0;
    AddCar(0, "demo", "");
    Car(0, {0, 0, 55});
    // The source is still 60 from the camera, out of reach of its 50, but only 5 from the car.
    audio->StartSound(0x1201, 1, 6, 50, &far, nullptr, 100, 0);
    EXPECT_EQ(1, engine.Count("play "));
}

TEST_F(WorldSounds, TheTrackFilesFillTheTables) {
    // 77x is read as 77, the digits before the letter. anim2 has no type and so ends its list.
    // emitterinfo1 has a type the loader does not know, but it still takes a place in the table.
    dir.write("TRACKS/Demo/traudio.ini",
              "[trackvol]\r\nvolume = 100\r\n"
              "[wind0]\r\nstart = 3\r\nend = 9\r\nSFXnum = 2\r\ntrackside = 1\r\n[wind1]\r\nstart = -1\r\n"
              "[anim0]\r\ntype = 1004\r\npatch = 5\r\nmaxvol = 90\r\nminvol = 10\r\ndist = 40\r\n"
              "[anim1]\r\ntype = 77x\r\npatch = 6\r\n[anim2]\r\npatch = 7\r\n"
              "[animevent0]\r\npatch = 8\r\ndist = 30\r\noneshot = 1\r\n"
              "[emitterinfo0]\r\nname = Fire\r\ntype = 1\r\npatch = 9\r\naudibledist = 60\r\nmaxvol = 100\r\n"
              "[emitterinfo1]\r\nname = steam\r\ntype = 7\r\n");
    dir.write("TRACKS/Demo/audiopts.ini",
              "[soundpoint0]\r\nSFXnum = 3\r\noneshot = 1\r\ndensity = 990\r\ndist = 50\r\nXpos = 1.5\r\nZpos = -4\r\n"
              "[soundpoint1]\r\nSFXnum = 4\r\nplaycode = -4\r\ndist = 30\r\n[soundpoint3]\r\nSFXnum = 5\r\n");
    audio->LoadTrackAudio();
    audio->LoadTrackAudioSettings();
    const audio::World& w = audio::gWorld;
    EXPECT_EQ(100, w.trackVolume);
    EXPECT_EQ(3, w.windEntries[0].start);
    EXPECT_EQ(-1, w.windEntries[1].start);
    ASSERT_EQ(2, w.animSoundCount) << "the list ends at the first section without a type";
    EXPECT_EQ(1004, w.animSounds[0].key);
    EXPECT_EQ(77, w.animSounds[1].key);
    EXPECT_EQ(0, Audio_FindAnimSound(1004));
    EXPECT_EQ(1, Audio_FindAnimSound(77));
    // Neither is a key: 0 would be found if anim2 had been stored with an empty type, and 5 is
    // entry 0's patch.
    EXPECT_EQ(-1, Audio_FindAnimSound(0));
    EXPECT_EQ(-1, Audio_FindAnimSound(5));
    ASSERT_EQ(1, w.animEventCount);
    EXPECT_EQ(8, w.animEvents[0].patch);
    ASSERT_EQ(2, w.emitterCount);
    EXPECT_EQ(0, Audio::FindEmitter("fire"));
    // Type 1 becomes the request flags 0x108, where 0x100 marks a loop. An unknown type becomes
    // -1, which StartEmitterSound refuses.
    EXPECT_EQ(0x108, w.emitters[0].flags);
    EXPECT_EQ(-1, w.emitters[1].flags);
    EXPECT_EQ(-1, Audio::FindEmitter("smoke"));
    const VECTOR3 at{0, 0, 5};
    EXPECT_EQ(-1, audio->StartEmitterSound(1, 3, &at, nullptr)) << "an emitter of an unknown type plays nothing";
    EXPECT_EQ(-1, audio->StartEmitterSound(-1, 3, &at, nullptr));
    EXPECT_EQ(0, audio->StartEmitterSound(0, 3, &at, nullptr));
    EXPECT_EQ(1, Player().requestCount);
    ASSERT_EQ(2, w.pointCount) << "the points end at the first missing one";
    EXPECT_FLOAT_EQ(1.5f, w.points[0].x);
    EXPECT_FLOAT_EQ(-4.0f, w.points[0].z);
    EXPECT_NE(0, w.points[0].emitter);
    EXPECT_NE(w.points[0].emitter, w.points[1].emitter);
    // Without the files the tables are empty.
    std::remove((dir / "TRACKS/Demo/traudio.ini").c_str());
    std::remove((dir / "TRACKS/Demo/audiopts.ini").c_str());
    // Loading has to reset the counts even when a file is missing, or one track's sounds would
    // carry over to the next.
    audio->LoadTrackAudio();
    audio->LoadTrackAudioSettings();
    EXPECT_EQ(0, w.animSoundCount);
    EXPECT_EQ(0, w.emitterCount);
    EXPECT_EQ(0, w.pointCount);
}

TEST_F(WorldSounds, BoomInfoChangesBuiltInRowsAndAddsNewOnes) {
    // Pole is built-in row 4, so only its trigger and effect patches are taken. Crate and board
    // are new and become rows 10 and 11. Crate gets the new code 201, while setmaterial gives
    // board the code of the sign.
    dir.write("AUDIO/SFX/boomobj.ini",
              "[boominfo0]\r\nname = pole\r\ntrigpatch = 11\r\nsfxpatch = 12\r\ncolpatch = 13\r\ncolrand = 2\r\n"
              "[boominfo1]\r\nname = crate\r\ncolpatch = 20\r\ncolrand = 3\r\ncoldist = 30\r\ncolmaxvol = 100\r\n"
              "[boominfo2]\r\nname = board\r\nsetmaterial = sign\r\ncolpatch = 21\r\ncolrand = 1\r\n");
    Audio_LoadBoomObjectSounds();
    const audio::World& w = audio::gWorld;
    EXPECT_EQ(11, w.materials[4].trigger.patch);
    EXPECT_EQ(12, w.materials[4].effect.patch);
    EXPECT_EQ(-1, w.materials[4].collision.patch) << "a built-in row keeps its collision sound";
    EXPECT_EQ(201, w.materials[10].code);
    EXPECT_EQ(20, w.materials[10].collision.patch);
    EXPECT_EQ(0, w.materials[11].code) << "shares the sign's code";
    // Code 201 is looked up at entry 201 - 200 = 1, which holds crate's row.
    EXPECT_EQ(10, w.codeTable[1]);
    int32_t material, effect, trigger;
    ASSERT_TRUE(Audio_LookupPropSound("Crate", &material, &effect, &trigger));
    EXPECT_EQ(201, material);
    EXPECT_EQ(-1, effect);
    ASSERT_TRUE(Audio_LookupPropSound("pole", &material, &effect, &trigger));
    EXPECT_EQ(8, material);
    // Effect and trigger come back as the row number 4, not as the patches 12 and 11 stored in
    // that row.
    EXPECT_EQ(4, effect);
    EXPECT_EQ(4, trigger);
    EXPECT_FALSE(Audio_LookupPropSound("bench", &material, &effect, &trigger));

    // Collisions by code: a record's own sound plays on 118.
    const VECTOR3 ahead{0, 0, 5};
    // colrand 3 spreads the hits over three patches from colpatch on, 20 to 22, hence the repeated
    // tries.
    for (int i = 0; i < 10; ++i) {
        audio->PlayCollisionSound(&ahead, 201, 20, 5.0f, 0.0f);
        const int32_t patch = PatchOn(118);
        EXPECT_TRUE(patch >= 20 && patch <= 22) << patch;
    }
    // The sign's code 0 is a code without a record: its own sound is never used.
    for (int i = 0; i < 10; ++i) {
        audio->PlayCollisionSound(&ahead, 0, 20, 5.0f, 0.0f);
        const int32_t patch = PatchOn(118);
        EXPECT_TRUE(patch == 82 || patch == 28 || patch == 84 || patch == 85) << patch;
    }
}

TEST_F(WorldSounds, CollisionPatchesFollowTheImpactAndSpeedTables) {
    // Rows with 15/15 choose by impact: 1.5 gives patch 32 or 33, and 9 gives 36. With 16/17 the
    // impact stays at 5 and the speed chooses instead, 10 giving 32 or 33 and 2000 giving 36. Rows
    // on channel 118 go by one side's code, which can be the second, as in 20/6.
    const struct {
        int codeA, codeB;
        float impact, speed;
        int channel;
        std::set<int32_t> patches;
    } cases[] = {
        {15, 15, 9.0f, 0, 116, {36}},          {15, 19, 7.0f, 0, 116, {35, 34}},
        {15, 20, 5.0f, 0, 116, {34, 33}},      {15, 15, 3.0f, 0, 116, {33, 32}},
        {15, 15, 1.5f, 0, 116, {32, 33}},      {15, 15, 30.0f, 0, 116, {36}},
        {18, 19, 9.0f, 0, 116, {92}},          {18, 19, 5.0f, 0, 116, {92, 91}},
        {18, 19, 1.5f, 0, 116, {90}},          {15, 21, 5.0f, 0, 116, {34, 114, 112, 113, 35, 33, 32}},
        {16, 17, 5.0f, 2000, 116, {36}},       {16, 17, 5.0f, 700, 116, {35, 34}},
        {16, 17, 5.0f, 200, 116, {34, 33}},    {16, 17, 5.0f, 50, 116, {33, 32}},
        {16, 17, 5.0f, 10, 116, {32, 33}},     {2, 19, 5.0f, 0, 118, {59}},
        {3, 19, 5.0f, 0, 118, {37, 38}},       {20, 6, 5.0f, 0, 118, {80, 81}},
        {7, 19, 5.0f, 0, 118, {100}},          {8, 19, 5.0f, 0, 118, {104, 105}},
        {9, 19, 5.0f, 0, 118, {104, 105}},     {10, 19, 5.0f, 0, 118, {98, 99}},
        {11, 19, 5.0f, 0, 118, {96, 97}},      {12, 19, 5.0f, 0, 118, {106}},
        {13, 19, 5.0f, 0, 118, {101}},         {14, 19, 5.0f, 0, 118, {86}},
        {1, 20, 5.0f, 0, 118, {86}},           {210, 15, 5.0f, 0, 118, {86}},
    };
    const VECTOR3 ahead{0, 0, 5};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codeA << "/" << c.codeB << " impact " << c.impact << " speed " << c.speed);
        // The patch is drawn at random, so each row is tried 24 times. A draw outside the set
        // fails, but a patch that does not turn up is no failure.
        for (int i = 0; i < 24; ++i) {
            engine.Clear();
            audio->StopChannel(c.channel);
            audio->PlayCollisionSound(&ahead, c.codeA, c.codeB, c.impact, c.speed);
            ASSERT_EQ(1u, c.patches.count(PatchOn(c.channel))) << PatchOn(c.channel);
            const int32_t handle = audio->GetChannel(c.channel)->handle;
            // Volume falls with the square of the distance and would reach 0 at 75, since 75 * 75
            // = 5625. At distance 5 the factor is 5600 * 127 / 5625 = 126 in whole numbers.
            EXPECT_EQ(Audio::ScaleVolume(audio->GetChannel(c.channel)->baseVolume, 8, (5625 - 25) * 127 / 5625),
                      engine.voices[handle].volume);
        }
    }
}

// The collision code reaches the sound through the game's sound face, which
// the audio in its slot answers: a car's wall hit is heard.
TEST_F(WorldSounds, TheCollisionCodesWallHitIsHeard) {
    // COLLIDE_wallsound is given only the body, so the hit is heard through whatever audio this
    // slot holds.
    EXPECT_EQ(GetGameSound(), static_cast<GameSound*>(audio));
    NewtonBody body;
    body.Reset();
    body.material = kBodyMaterialCar;
    body.report.contactPoint = {0, 0, 5};
    body.report.impulse = 10.0f;
    body.report.effectiveMass = 1.0f;
    engine.Clear();
    COLLIDE_wallsound(&body);
    EXPECT_GT(engine.Count("play "), 0);
}

TEST_F(WorldSounds, CollisionsThatMakeNoSound) {
    // The reach behind the listener ends somewhere between 5 and 10. The point aside is 10 away
    // too, but its z is positive, so that limit does not apply.
    const VECTOR3 ahead{0, 0, 5}, behindNear{0, 0, -5}, behindFar{0, 0, -10}, aside{10, 0, 0.5f};
    // The least impact heard lies above 0.9 and no higher than 1.0. Codes 201 and 210 are accepted
    // in the tests above, 220 is not.
    const struct {
        VECTOR3 at;
        int codeA, codeB;
        float impact;
        bool heard;
    } cases[] = {
        {ahead, 19, 15, 5.0f, false},       // both above 18 for the first code
        {ahead, 15, 15, 0.9f, false},       // too soft
        {ahead, 15, 15, 1.0f, true},
        {behindNear, 2, 19, 5.0f, true},    // behind but close
        {behindFar, 2, 19, 5.0f, false},    // behind, 10 away
        {aside, 2, 19, 5.0f, true},         // to the side is not behind
        {ahead, 220, 19, 5.0f, false},      // past the code table: refused
        {ahead, 400, 19, 5.0f, false},
    };
    for (const auto& c : cases) {
        engine.Clear();
        audio->PlayCollisionSound(&c.at, c.codeA, c.codeB, c.impact, 0.0f);
        EXPECT_EQ(c.heard, engine.Count("play ") > 0) << c.codeA << "/" << c.codeB << " at z " << c.at.z;
    }
}

TEST_F(WorldSounds, AnimationEventsBelowTheFirstOrPastTheTablePlayNothing) {
    // Event numbers start at 2000, so a count of 2 makes 2000 and 2001 the valid ones.
    audio::gWorld.animEventCount = 2;
    audio::gWorld.animEvents[0] = audio::AnimEvent{8, 50, 100, 0, 1, 0};
    audio::gWorld.animEvents[1] = audio::AnimEvent{9, 50, 100, 0, 0, 0};
    Actor actor;
    actor.mSoundEmitter = 5;
    // 1999 would be entry -1, and 2002 is the first past the end. For INT32_MIN, event - 2000
    // would overflow, so the range must be checked first.
    for (int32_t event : {1999, 0, -5, 2002, 2020, INT32_MIN}) {
        engine.Clear();
        Audio_PlayAnimEventSound(&actor, event);
        EXPECT_EQ(0, engine.Count("play ")) << event;
        EXPECT_EQ(0, Player().requestCount) << event;
    }
    Audio_PlayAnimEventSound(&actor, 2000);
    EXPECT_EQ(8, PatchOn(113)) << "a one-shot on the track bank";
    Audio_PlayAnimEventSound(&actor, 2001);
    ASSERT_EQ(1, Player().requestCount);
    EXPECT_EQ(0x101, Player().requests[0].flags);
}

TEST_F(WorldSounds, AnimSoundsPlayOnceOrWhileMoving) {
    audio::gWorld.animSoundCount = 2;
    audio::gWorld.animSounds[0] = audio::AnimSound{1, 5, 40, 100, 0, 1, 0, 0, 0};
    audio::gWorld.animSounds[1] = audio::AnimSound{2, 6, 40, 100, 0, 0, 1, 0, 1};
    // The still velocity has 3 in height and little sideways, so height does not count as moving.
    // The far point is 1 beyond the entries' distance of 40.
    const VECTOR3 at{0, 0, 10}, far{0, 0, 41}, still{0.1f, 3, -0.2f}, moving{0, 0, 0.5f};
    Audio_PlayAnimSound(0, 3, &at, &still);
    Audio_PlayAnimSound(0, 3, &at, &still);
    EXPECT_EQ(1, PlaysFromBank(3, 5)) << "a one-shot entry plays once";
    Audio_PlayAnimSound(1, 4, &at, &still);
    EXPECT_EQ(0, Player().requestCount) << "silent while still";
    Audio_PlayAnimSound(1, 4, &far, &moving);
    EXPECT_EQ(0, Player().requestCount) << "beyond its distance";
    Audio_PlayAnimSound(1, 4, &at, &moving);
    ASSERT_EQ(1, Player().requestCount);
    EXPECT_EQ(0x901, Player().requests[0].flags);
}

TEST_F(WorldSounds, DelayedOneShotsPlayWhenDueAndPatchMinusOneClearsThem) {
    const SoundRequest r{{0, 0, 10}, {0, 0, 0}, 0, 0, 7, 0, 0, 0};
    SimTick = 100;
    // Due at tick 100 + 5 = 105: the update at 100 leaves it waiting, and the one at 105 plays it
    // and removes it.
    audio->QueueDelayedSound(r, 5, 64, 300, -1);
    audio->Update();
    EXPECT_EQ(-1, PatchOn(113));
    SimTick = 105;
    audio->Update();
    EXPECT_EQ(7, PatchOn(113));
    EXPECT_EQ(0, audio::gWorld.delayedCount);
    for (int i = 0; i < 10; ++i) audio->QueueDelayedSound(r, 50, 64, 100, 0);
    EXPECT_EQ(8, audio::gWorld.delayedCount) << "eight places; the rest are dropped";
    const SoundRequest clear{{0, 0, 0}, {0, 0, 0}, 0, 0, -1, 0, 0, 0};
    audio->QueueDelayedSound(clear, 0, 0, 0, 0);
    EXPECT_EQ(0, audio::gWorld.delayedCount);
    // The cleared sounds were due at 105 + 50 = 155, so any left over would play now.
    SimTick = 200;
    engine.Clear();
    audio->Update();
    EXPECT_EQ(0, engine.Count("play "));
}

class SoundPoints : public WorldSounds {
protected:
    void SetUp() override {
        WorldSounds::SetUp();
        rules->mPlayerCarSlot[0] = 0;
        car = AddCar(0, "demo", "");
        Car(0, {0, 0, 0});
    }
    // Appends at the current count without a bounds check, so the caller must stay within the
    // table.
    void Point(const audio::SoundPoint& p) { audio::gWorld.points[audio::gWorld.pointCount++] = p; }
    QVVehicle* car = nullptr;
};

TEST_F(SoundPoints, AOneShotPointOfDensity990PlaysOnAboutOneTickIn100) {
    // Density counts the ticks in 1000 that stay silent, so 990 gives about 30 plays in 3000
    // updates. The limits 15 and 50 leave room for chance.
    Point(audio::SoundPoint{3, 0, 1, 990, 50, 100, 0, 42, 0, 0, 10, 0, 0, 0, -1});
    for (int i = 0; i < 3000; ++i) audio->Update();
    const int plays = PlaysFromBank(3, 3);
    EXPECT_GE(plays, 15);
    EXPECT_LE(plays, 50);
    // Density 0: every tick.
    engine.Clear();
    audio::gWorld.points[0].density = 0;
    for (int i = 0; i < 20; ++i) {
        engine.FinishAll();
        audio->Update();
    }
    EXPECT_EQ(20, PlaysFromBank(3, 3));
}

TEST_F(SoundPoints, APointIsHeardOnlyWithinItsDistanceOfTheCar) {
    // Density 0 plays on every tick in range, so the silence that follows is due to distance, not
    // chance.
    Point(audio::SoundPoint{3, 0, 1, 0, 50, 100, 0, 42, 0, 0, 60, 0, 0, 0, -1});
    for (int i = 0; i < 10; ++i) audio->Update();
    EXPECT_EQ(0, PlaysFromBank(3, 3)) << "60 away with a distance of 50";
    car->mBody->position = {0, 0, 15};
    audio->Update();
    EXPECT_EQ(1, PlaysFromBank(3, 3));
    // A looping point registers and plays as an emitter while in range.
    Point(audio::SoundPoint{4, 0, 0, 0, 80, 100, 0, 43, 0, 0, 30, 0, 0, 0, -1});
    audio->Update();
    EXPECT_EQ(4, PatchOn(94));
}

TEST_F(SoundPoints, WindZonesPlayAndFadeOnChannel8) {
    // The -4 is the play code that makes this a wind zone. The car is 10 away, inside its 30.
    Point(audio::SoundPoint{2, 0, 0, 0, 30, 100, 10, 44, 0, 0, 10, -4, 0, 0, -1});
    int heard = 0;
    for (int i = 0; i < 200; ++i) {
        audio->Update();
        heard += PatchOn(8) == 2;
    }
    EXPECT_GT(heard, 150);
    EXPECT_EQ(-1, PatchOn(94)) << "a wind zone is not an emitter";
    // Now 490 from the zone. The updates that follow give the wind time to fade to level 0.
    car->mBody->position = {0, 0, 500};
    for (int i = 0; i < 200; ++i) audio->Update();
    EXPECT_EQ(-1, PatchOn(8)) << "outside every zone it fades away";
    EXPECT_EQ(0, audio::gWorld.players[0].wind.level);
}

}  // namespace
