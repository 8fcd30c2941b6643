// Actors and actor definitions: ".adf" files read with their defaults and
// checked, actors bound to the demo characters, animated on their three
// channels with the event track routed to them, turned and placed, and let
// go again; the actor list refuses ids past its count.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Source/Core/GameClock.h"
#include "Source/World/Actor.h"
#include "cmn/zolt/anim/FnAnim.h"
#include "nixa/print.h"
#include "tests/Source/Core/NullGraphicsEnv.h"
#include "tests/support/PrintCapture.h"
#include "tools/writers/demoactor.h"

namespace {

// The target folders are made first because an ofstream does not create them: without this the
// open would fail quietly and the test would read no file. The path needs a folder part, as each
// caller here gives.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps each "\n" as it stands. The stream is a temporary, so the file is flushed
    // and closed at the end of this statement and a reader called next sees the whole text.
    std::ofstream(path, std::ios::binary) << text;
}

// The actors' folder is the current one here (no Path System).
void WriteDefinition(const std::string& name, const std::string& text) { WriteText("ActorDef/" + name + ".adf", text); }

// ---------------------------------------------------------------- definitions

class ActorDefinitionTest : public nullgraphics::Env {};

// Each case is compared with a whole ActorDefinition that started from its own defaults, so an
// absent key is checked against whatever the type sets and not against numbers repeated here.
TEST_F(ActorDefinitionTest, KeysAreReadAndAbsentKeysKeepTheirDefaults) {
    struct Case {
        const char* text;
        ActorDefinition want;
    };
    ActorDefinition all;
    // The rate and the scale differ from the defaults 20 and 1, so a reader that skipped either
    // key would be noticed.
    all.modelNumber = 2, all.textureNumber = 3, all.fps = 30.0f, all.defaultAnimation = 10101, all.soundID = 7;
    all.scale = 1.5f;
    snprintf(all.actorName, sizeof all.actorName, "CopDriver");
    ActorDefinition some;
    some.textureNumber = 4;
    snprintf(some.actorName, sizeof some.actorName, "Driver");
    // A file without an [actor] section still reads with success: modelNumber=9 under [other] must
    // not reach the definition.
    const Case cases[] = {
        {"[actor]\nmodelNumber=2\ntextureNumber=3\nactorName=CopDriver\nfps=30\ndefaultAnimation=10101\n"
         "soundID=7\nscale=1.5\n",
         all},
        {"[actor]\ntextureNumber=4\nactorName=Driver\n", some},
        {"[other]\nmodelNumber=9\n", ActorDefinition()},
        {"", ActorDefinition()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same file name is written again for each case, so the reader has to take the text
        // now on disk; a copy kept from the case before would give the wrong values.
        WriteDefinition("case", c.text);
        ActorDefinition def;
        ASSERT_TRUE(ReadActorDefinition("case", &def));
        EXPECT_EQ(def.modelNumber, c.want.modelNumber);
        EXPECT_EQ(def.textureNumber, c.want.textureNumber);
        EXPECT_STREQ(def.actorName, c.want.actorName);
        EXPECT_FLOAT_EQ(def.fps, c.want.fps);
        EXPECT_EQ(def.defaultAnimation, c.want.defaultAnimation);
        EXPECT_EQ(def.soundID, c.want.soundID);
        EXPECT_FLOAT_EQ(def.scale, c.want.scale);
    }
}

TEST_F(ActorDefinitionTest, UnusableRatesAndScalesKeepTheDefaultsWithAReport) {
    // Zero, a negative number, not-a-number, infinity and a finite but far too large number. Each
    // goes into both keys, so one file has to give two reports.
    for (const char* value : {"0", "-20", "nan", "inf", "1e30"}) {
        SCOPED_TRACE(value);
        WriteDefinition("bad", std::string("[actor]\nfps=") + value + "\nscale=" + value + "\nmodelNumber=1\n");
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
        ActorDefinition def;
        ASSERT_TRUE(ReadActorDefinition("bad", &def));
        EXPECT_FLOAT_EQ(def.fps, 20.0f);
        EXPECT_FLOAT_EQ(def.scale, 1.0f);
        EXPECT_EQ(def.modelNumber, 1) << "the usable keys are still read";
        // Taken once into a local because two reports are looked for in the same text.
        const std::string text = out.takeText();
        EXPECT_NE(text.find("no usable frame rate"), std::string::npos) << text;
        EXPECT_NE(text.find("no usable scale"), std::string::npos) << text;
    }
}

TEST_F(ActorDefinitionTest, ALongCharacterNameIsCutToItsFieldAndMissingFilesChangeNothing) {
    const std::string longName(80, 'x');
    WriteDefinition("long", "[actor]\nactorName=" + longName + "\n");
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    ActorDefinition def;
    ASSERT_TRUE(ReadActorDefinition("long", &def));
    // One place of the field is kept for the terminating null, so the first kActorDefNameLength -
    // 1 characters remain. Building the string reads up to that null, so a field filled to its
    // last byte would also fail here.
    EXPECT_EQ(std::string(def.actorName), longName.substr(0, kActorDefNameLength - 1));
    EXPECT_NE(out.takeText().find("cut"), std::string::npos);

    ActorDefinition kept;
    // A marker for the refused reads below: if one of them wrote to the definition before giving
    // up, the 5 would be lost.
    kept.modelNumber = 5;
    EXPECT_FALSE(ReadActorDefinition("nothing", &kept));
    EXPECT_EQ(kept.modelNumber, 5);
    EXPECT_FALSE(ReadActorDefinition(nullptr, &kept));
    // A name too long for any path is refused, not cut into another file's name.
    EXPECT_FALSE(ReadActorDefinition(std::string(600, 'a').c_str(), &kept));
    EXPECT_NE(out.takeText().find("too long"), std::string::npos);
    EXPECT_EQ(kept.modelNumber, 5);
}

// ---------------------------------------------------------------- actors

class ActorTest : public nullgraphics::Env {
protected:
    // The environment comes up first and the animation system after it; the demo files are written
    // last, once everything that could stop the set-up early has been checked. TearDown goes the
    // other way round.
    void SetUp() override {
        nullgraphics::Env::SetUp();
        ASSERT_TRUE(ZOLTAnim::Init(200000));
        ShutdownAnimEvents();
        // SimTick is a global that the channels measure time by. It is saved for TearDown and set
        // to a fixed start, so that the tests can move time by adding ticks.
        savedTick = SimTick;
        SimTick = 500;
        // These two are static and outlive each fixture object, so counts from the test before
        // have to be cleared by hand.
        gEvents.clear();
        gEnds = 0;
        // The demo characters as mkdemo writes them, in the current folder.
        for (const demoactor::Character& c : demoactor::DemoCharacters()) {
            WriteDefinition(c.name, demoactor::ActorDefinitionText(c));
            // The bank is built without regard to the character, so both the ids and the lengths
            // of its animations are the same for each; the texture below does depend on the
            // character.
            const Bytes bank = demoactor::BuildCharacterBank();
            // This makes the character's own folder as well as Model0 inside it, so it has to come
            // before the bank is written to the former.
            std::filesystem::create_directories(c.name + "/Model0");
            ASSERT_TRUE(WriteBytesToFile(c.name + "/animbank.o", bank));
            ASSERT_TRUE(WriteBytesToFile(c.name + "/Model0/Tex0.fsh", demoactor::BuildCharacterTexture(c)));
        }
    }
    void TearDown() override {
        SimTick = savedTick;
        ShutdownAnimEvents();
        ZOLTAnim::Shutdown();
        nullgraphics::Env::TearDown();
    }
    // A new actor has no channels of its own, and LoadForScene is called here on actors that
    // already have them, so they are allocated at once. The caller owns the result and either
    // deletes it or gives it to an ActorList.
    Actor* NewActor() {
        auto* actor = new ("actor", CLASS_CHARACTER) Actor();
        EXPECT_NE(actor, nullptr);
        EXPECT_TRUE(actor->mChannels.Allocate(kActorChannels, "anim channel", CLASS_CHARACTER));
        return actor;
    }
    // Static, because the actor keeps a plain function as its handler; what it records therefore
    // has to go into static members too.
    static void OnEvent(int32_t event, int32_t value) { gEvents.push_back({event, value}); }
    // Calls with ended false are not counted, so gEnds tells how often an end was really reported.
    static void OnEnd(Actor*, bool ended) { gEnds += ended ? 1 : 0; }

    static std::vector<std::pair<int32_t, int32_t>> gEvents;
    static int gEnds;
    int savedTick = 0;
    // Being a member, the table is destroyed after TearDown. The tests delete each actor they bind
    // to it, so the bindings are let go while the animation system is still running.
    CharacterTable table;
};
std::vector<std::pair<int32_t, int32_t>> ActorTest::gEvents;
int ActorTest::gEnds = 0;

TEST_F(ActorTest, ANewActorIsNamedAfterItsNumberWithinItsField) {
    Actor actor;
    EXPECT_STREQ(actor.GetName(), "actor");
    EXPECT_EQ(actor.mVisible, 0);
    // The rate is in frames per tick: 20 frames a second over 60 ticks a second is 20 / 60 = 1/3.
    EXPECT_FLOAT_EQ(actor.mRate, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(actor.mFacing.z, 1.0f);
    EXPECT_EQ(actor.mSoundEntry, -1);
    EXPECT_EQ(actor.mpModel, nullptr);
    // The smallest int32_t gives the longest name, "actor-2147483648", which is 16 characters and
    // needs 17 bytes with its null. It is written as a subtraction because 2147483648 does not fit
    // an int.
    for (int32_t number : {kActorNumberDriver, -2147483647 - 1, 0}) {
        actor.SetActorNumber(number);
        EXPECT_EQ(std::string(actor.GetName()), "actor" + std::to_string(number));
        EXPECT_EQ(actor.mActorNumber, number);
    }
    MATRIX3 m;
    actor.GetOrientation(&m);
    // Indices 0, 4 and 8 are the diagonal, so this is the identity matrix, which belongs to the
    // starting facing (0, 0, 1).
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], i % 4 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(actor.GetTypeDef(), nullptr);
}

TEST_F(ActorTest, ASceneActorIsLoadedFromItsDefinitionAndItsOffsetTypePicksTheRootMode) {
    struct Case {
        char type;
        int32_t mode;
    };
    // A and D count in either case; another letter, here x, is no error but falls to the in-place
    // mode. Each case uses a new actor, so no mode is left over from the one before.
    for (const Case& c : {Case{'A', kRootAbsolute}, Case{'a', kRootAbsolute}, Case{'D', kRootDisplacement},
                          Case{'d', kRootDisplacement}, Case{'x', kRootInPlace}}) {
        SCOPED_TRACE(c.type);
        Actor* actor = NewActor();
        ASSERT_TRUE(actor->LoadForScene(&table, "CopDriver", demoactor::kIdleAnimation, VECTOR3{1, 2, 3},
                                        VECTOR3{1, 0, 0}, c.type));
        EXPECT_EQ(actor->mRootMode, c.mode);
        EXPECT_EQ(actor->mActorNumber, kActorNumberScene);
        EXPECT_STREQ(actor->GetName(), "actor9999");
        EXPECT_FLOAT_EQ(actor->mActivationRadius, 10000.0f);
        EXPECT_FLOAT_EQ(actor->mRate, 20.0f / 60.0f);
        EXPECT_FLOAT_EQ(actor->mPosition.z, 3.0f);
        EXPECT_FLOAT_EQ(actor->mFacing.x, 1.0f);
        ASSERT_NE(actor->mpCharacter, nullptr);
        EXPECT_STREQ(actor->mpCharacter->CharacterName(), "CopDriver");
        EXPECT_STREQ(actor->mpModelRef->GetName(), "Model0");
        EXPECT_EQ(actor->mpModel, actor->mpModelRef);
        EXPECT_STREQ(actor->mpTexture->mName, "Tex0.fsh");
        EXPECT_NE(actor->mpTexture->mpShapeFile, nullptr);
        // The actor points into its character's own table and holds no copy, so the pointer is
        // good only as long as the character is kept.
        ASSERT_EQ(actor->mpAnimTable, &actor->mpCharacter->mAnimTable);
        EXPECT_EQ(actor->mCurrentAnimation, demoactor::kIdleAnimation);
        delete actor;
        EXPECT_EQ(table.mCount, 0) << "the last actor takes its character along";
    }
    // No definition: nothing bound.
    Actor* actor = NewActor();
    // The name staying "actor" shows that the scene number is not set either when the definition
    // cannot be read.
    EXPECT_FALSE(actor->LoadForScene(&table, "Nobody", 1, VECTOR3{}, VECTOR3{0, 0, 1}, 'A'));
    EXPECT_EQ(actor->mpModel, nullptr);
    EXPECT_EQ(actor->mpAnimTable, nullptr);
    EXPECT_STREQ(actor->GetName(), "actor");
    delete actor;
}

// Channel 0 takes the base animation, channel 1 the second one or else the base again, and channel
// 2 the event track. The load passes id 0, so nothing plays until PlayAnimation is called.
TEST_F(ActorTest, PlayingFillsTheThreeChannelsAndAnUnknownIdChangesNothing) {
    Actor* actor = NewActor();
    ASSERT_TRUE(actor->LoadForScene(&table, "Driver", 0, VECTOR3{}, VECTOR3{0, 0, 1}, 'D'));
    const AnimTable* anims = actor->mpAnimTable;
    ASSERT_NE(anims, nullptr);
    const AnimTableEntry* base = anims->FindEntry(demoactor::kIdleAnimation);
    // The event track is an entry of the same table, found at the animation's own id plus
    // kAnimEventOffset.
    const AnimTableEntry* events = anims->FindEntry(demoactor::kIdleAnimation + kAnimEventOffset);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(actor->mChannels.Channel(0)->mpAnimation, nullptr);
    actor->PlayAnimation(demoactor::kIdleAnimation, 4.0f);
    EXPECT_EQ(actor->mChannels.Channel(0)->mpAnimation, base->mpAnimation);
    EXPECT_EQ(actor->mChannels.Channel(1)->mpAnimation, base->mpAnimation) << "no second animation: the base";
    EXPECT_EQ(actor->mChannels.Channel(2)->mpAnimation, events->mpAnimation);
    // The event channel runs for the length of the base animation, so events and movement stay in
    // step and end together.
    EXPECT_FLOAT_EQ(actor->mChannels.Channel(2)->mLength, AnimationLength(base->mpAnimation));
    EXPECT_FLOAT_EQ(actor->mChannels.Channel(0)->mFrame, 4.0f);
    EXPECT_FLOAT_EQ(actor->GetAnimationLength(demoactor::kIdleAnimation), AnimationLength(base->mpAnimation));
    EXPECT_GT(actor->GetAnimationLength(demoactor::kIdleAnimation), 0.0f);
    EXPECT_EQ(actor->GetAnimationLength(0), 0.0f);
    EXPECT_EQ(actor->GetAnimationLength(77), 0.0f);
    // 77 is in no table, so the call is ignored and the idle animation goes on. Id 0, further
    // down, is different: it is a request for no animation and empties all the channels.
    actor->PlayAnimation(77, 0.0f);
    EXPECT_EQ(actor->mCurrentAnimation, demoactor::kIdleAnimation);
    EXPECT_EQ(actor->mChannels.Channel(0)->mpAnimation, base->mpAnimation);
    actor->PlayAnimation(0, 0.0f);
    EXPECT_EQ(actor->mCurrentAnimation, 0);
    for (int32_t i = 0; i < kActorChannels; ++i) EXPECT_EQ(actor->mChannels.Channel(i)->mpAnimation, nullptr);
    delete actor;
}

// With 1/3 frame per tick, 30 ticks are ten frames. The steps go to frame 10, then to 20 past the
// event at 15, and then past the end; each call to AdvanceAnimation works from the ticks passed
// since the one before.
TEST_F(ActorTest, AdvancingFiresTheEventTrackAtTheActorAndReportsTheEnd) {
    Actor* actor = NewActor();
    ASSERT_TRUE(actor->LoadForScene(&table, "Driver", demoactor::kIdleAnimation, VECTOR3{}, VECTOR3{0, 0, 1}, 'A'));
    ResetEventRouting();
    actor->mEventHandler = OnEvent;
    actor->mEndCallback = OnEnd;
    actor->mChannels.Restart();
    // Invisible actors stand still.
    SimTick += 30;
    EXPECT_FALSE(actor->AdvanceAnimation());
    EXPECT_FLOAT_EQ(actor->mChannels.Channel(0)->mFrame, 0.0f);
    actor->mVisible = 1;
    // Restarting again takes the present tick as the start. Otherwise the 30 ticks that passed
    // while the actor was hidden would be played at the next call.
    actor->mChannels.Restart();
    EXPECT_FALSE(actor->AdvanceAnimation()) << "no tick elapsed";
    SimTick += 30;  // ten frames: before the event at frame 15
    EXPECT_FALSE(actor->AdvanceAnimation());
    EXPECT_TRUE(gEvents.empty());
    // The actor is already the receiver although no event has fired yet.
    EXPECT_EQ(GetAnimEventReceiver(), actor);
    SimTick += 30;  // frame 20: past it
    EXPECT_FALSE(actor->AdvanceAnimation());
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].second, 0);
    EXPECT_EQ(gEnds, 0);
    const float length = actor->GetAnimationLength(demoactor::kIdleAnimation);
    // Playing length frames takes length * 3 ticks. Rounding up keeps a fraction from being lost,
    // and as the channel already stands at frame 20 the end is passed for certain.
    SimTick += int(std::ceil(length * 3.0f));
    EXPECT_TRUE(actor->AdvanceAnimation());
    EXPECT_EQ(gEnds, 1);
    delete actor;
    // The receiver is a bare pointer, so the actor has to withdraw it when deleted, or the next
    // event would go to freed memory.
    EXPECT_EQ(GetAnimEventReceiver(), nullptr) << "a deleted actor receives no more events";
}

// Values from 2000 to 2999, both ends included, are held back from the handler. The cases stand on
// each side of both limits, and -1 shows that negative values pass.
TEST_F(ActorTest, EventValuesOfTheSoundRangeNeverReachTheHandler) {
    Actor actor;
    actor.mEventHandler = OnEvent;
    struct Case {
        int32_t value;
        bool handled;
    };
    for (const Case& c : {Case{1999, true}, Case{2000, false}, Case{2999, false}, Case{3000, true}, Case{-1, true}}) {
        gEvents.clear();
        actor.DispatchAnimEvent(4, c.value);
        EXPECT_EQ(gEvents.size(), c.handled ? 1u : 0u) << c.value;
    }
    // An actor may have no handler. The value 5 lies outside the sound range, so this call gets as
    // far as the handler and has to cope with null.
    actor.mEventHandler = nullptr;
    actor.DispatchAnimEvent(4, 5);
}

TEST_F(ActorTest, ActorsOfOneCharacterShareItUntilTheLastIsReleased) {
    Actor* one = NewActor();
    Actor* two = NewActor();
    ASSERT_TRUE(one->LoadForScene(&table, "Driver", 0, VECTOR3{}, VECTOR3{0, 0, 1}, 'A'));
    ASSERT_TRUE(two->LoadForScene(&table, "Driver", 0, VECTOR3{}, VECTOR3{0, 0, 1}, 'A'));
    EXPECT_EQ(one->mpCharacter, two->mpCharacter);
    EXPECT_EQ(one->mpTexture, two->mpTexture);
    EXPECT_EQ(one->mpCharacter->mRefs, 2);
    EXPECT_EQ(table.mCount, 1);
    // Binding again lets the earlier binding go first.
    ASSERT_TRUE(two->BindResources(&table, "CopDriver", "Model0", "Tex0.fsh", false, nullptr, nullptr));
    EXPECT_EQ(two->mpAnimTable, nullptr);
    EXPECT_EQ(table.mCount, 2);
    EXPECT_EQ(one->mpCharacter->mRefs, 1);
    // This was the last use of Driver, so that character leaves the table, while CopDriver is
    // still held by the other actor.
    delete one;
    EXPECT_EQ(table.mCount, 1);
    EXPECT_EQ(table.FindCharacter("Driver"), nullptr);
    delete two;
    EXPECT_EQ(table.mCount, 0);
}

TEST_F(ActorTest, TurningMovesTheLinkedActorFirstAndTheDrawnPositionFollowsTheRootMode) {
    Actor actor, linked;
    actor.mpLinked = &linked;
    // From (0, 0, 1) a turn of 90 degrees leads to (1, 0, 0), for the linked actor as well. The
    // checks allow a small error since the cosine of 90 degrees is not exactly zero in floats.
    actor.TurnBy(90.0f);
    EXPECT_NEAR(actor.mFacing.x, 1.0f, 1e-6f);
    EXPECT_NEAR(actor.mFacing.z, 0.0f, 1e-6f);
    EXPECT_NEAR(linked.mFacing.x, 1.0f, 1e-6f);
    actor.TurnBy(0.0f);
    EXPECT_NEAR(actor.mFacing.x, 1.0f, 1e-6f);
    actor.mPosition = VECTOR3{10, 0, 20};
    actor.mRootOffset = VECTOR3{0, 0, 2};
    VECTOR3 p;
    // In the absolute mode the root offset is left out: the position (10, 0, 20) is returned with
    // only its z negated.
    actor.mRootMode = kRootAbsolute;
    actor.GetPosition(&p);
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_FLOAT_EQ(p.z, -20.0f) << "z in the other sense";
    actor.mRootMode = kRootInPlace;
    // For facing (1, 0, 0) the third row is (-1, 0, 0), so the offset (0, 0, 2) turns into (-2, 0,
    // 0). It is added before z is negated: x is 10 - 2 = 8, and z is 20 + 0, given as -20.
    actor.GetPosition(&p);
    // (0, 0, 2) through the facing rows (fz, 0, fx), (0, 1, 0), (-fx, 0, fz) with facing (1, 0, 0).
    EXPECT_NEAR(p.x, 8.0f, 1e-5f);
    EXPECT_NEAR(p.z, -20.0f, 1e-5f);
}

TEST_F(ActorTest, AFrontEndActorGetsItsChannelsPlaysSlowlyAndIsShown) {
    // Made without NewActor, because InitForFrontEnd has to allocate the channels itself.
    Actor* actor = new ("actor", CLASS_CHARACTER) Actor();
    ASSERT_TRUE(actor->InitForFrontEnd(&table, "CopDriver", demoactor::kIdleAnimation, VECTOR3{0, 0, 5},
                                       VECTOR3{0, 0, 1}, 'x'));
    EXPECT_EQ(actor->mChannels.Count(), kActorChannels);
    // The letter x, which LoadForScene takes as in place, gives displacement here.
    EXPECT_EQ(actor->mRootMode, kRootDisplacement) << "only A and D here";
    EXPECT_FLOAT_EQ(actor->mRate, 1.0f / 6.0f);
    // The slower rate, half of 1/3, has to reach the channels too, since they do the stepping.
    EXPECT_FLOAT_EQ(actor->mChannels.Channel(0)->mRate, 1.0f / 6.0f);
    // The facing passed in was (0, 0, 1), so it is held after a quarter turn, the same one that
    // TurnBy(90) makes.
    EXPECT_NEAR(actor->mFacing.x, 1.0f, 1e-6f);
    EXPECT_EQ(actor->mVisible, 1);
    EXPECT_EQ(actor->mPosedByOwner, 1);
    EXPECT_EQ(actor->mChannels.mStopped, 0);
    EXPECT_FLOAT_EQ(actor->mActivationRadius, 50.0f);
    EXPECT_STREQ(actor->GetName(), "actor0");
    EXPECT_FALSE(actor->IsCameraRig());
    delete actor;
}

TEST_F(ActorTest, IdsPastTheActorCountAreRefused) {
    ActorList list;
    Actor* a = NewActor();
    Actor* b = NewActor();
    a->SetActorNumber(1);
    b->SetActorNumber(2);
    list.Add(a);
    list.Add(b);
    // The id is the place in the list, counted from 0 in the order of adding, and not the actor's
    // number: id 0 finds the actor numbered 1.
    EXPECT_EQ(list.ActorAt(0), a);
    EXPECT_EQ(list.ActorAt(1), b);
    EXPECT_EQ(list.FindByName("actor2"), b);
    EXPECT_EQ(list.FindByName("actor3"), nullptr);
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    // Id 2 equals the count and is the first one past the end. It is refused even though an actor
    // numbered 2 is in the list.
    for (int32_t id : {2, 3, -1, 2147483647}) {
        EXPECT_EQ(list.ActorAt(id), nullptr) << id;
        EXPECT_NE(out.takeText().find("no actor"), std::string::npos) << id;
    }
    // The list deletes the actors nobody else holds.
}

}  // namespace
