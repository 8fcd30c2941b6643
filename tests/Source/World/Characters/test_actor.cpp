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

#include "Source/Audio/Audio.h"
#include "tests/Source/Audio/SoundProbe.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Characters/Actor.h"
#include "Source/World/Characters/AnimTable.h"
#include "Source/World/Level/GOBManager.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "Source/World/Render/Graphics.h"
#include "nixa/math.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "cmn/zolt/anim/FnAnim.h"
#include "nixa/print.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tests/Source/PhysicsTestEnv.h"
#include "tests/support/PrintCapture.h"
#include "tools/formats/anim.h"
#include "tools/demo/demoactor.h"
#include "tools/formats/elfobject.h"

namespace {

// The parent folder is made first because opening an output file never creates folders. Binary
// mode keeps "\n" as written on every platform, and the temporary stream closes at the end of the
// statement, so the file is complete before any reader opens it.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The actors' folder is the current one here (no Path System).
void WriteDefinition(const std::string& name, const std::string& text) { WriteText("ActorDef/" + name + ".adf", text); }

// The walking animations: over 30 frames the root bone travels from (0, 0.5,
// 0) to (3, 0.5, 6) in a straight line, (0.1, 0, 0.2) per frame.
constexpr float kWalkX = 0.1f, kWalkY = 0.5f, kWalkZ = 0.2f;
// Each id becomes one entry of the walking bank. The level-actor and pedestrian tests expect
// exactly these ids as the current animation, and PlayAnimation leaves everything as it was for an
// id the table lacks, so a kind that starts on another animation needs its id added here.
const int32_t kWalkerIds[] = {1, 10101, 10102, 10103, 10105, 10401, 10402, 10404, 10409, 20408};

// Builds one linked object holding an animation "t<id>_q" for each id above. The animations all
// carry the same root motion, so tests tell them apart by id and never by movement. None of them
// has an event track.
Bytes WalkerBank() {
    elfobj::ObjectWriter w;
    std::vector<std::pair<std::string, uint32_t>> animations;
    for (int32_t id : kWalkerIds) {
        std::vector<std::vector<float>> frames;
        // The bound is inclusive: 31 samples, frame 0 to frame 30, so the last frame of a 30-frame
        // animation has its own sample. Frame 10, which many tests stop at, holds (1, 0.5, 2).
        for (int i = 0; i <= 30; ++i) frames.push_back({kWalkX * float(i), kWalkY, kWalkZ * float(i)});
        const uint32_t root = animwriter::EmitRawChannel(w, 2, {8, 9, 10}, frames);
        animations.push_back({"t" + std::to_string(id) + "_q", animwriter::EmitComposite(w, 1, 30, {root})});
    }
    animwriter::EmitBank(w, "CharacterBank", animations);
    return w.Build();
}

// Characters with the walking bank: "Walker" (defined by "Walker.adf"),
// the plain biped level actors fall back to, and camera rigs.
void WriteWalkers() {
    // The same bank and texture serve every name, so only the folder and the definition differ. A
    // failed ASSERT here leaves this helper but not the calling SetUp, which then goes on with
    // files absent.
    const Bytes bank = WalkerBank();
    const Bytes texture = demoactor::BuildCharacterTexture(demoactor::DemoCharacters()[0]);
    for (const char* name : {"Walker", "BipedA", "Camera", "CamRig", "camera"}) {
        const std::string folder = name;
        std::filesystem::create_directories(folder + "/Model0");
        // Model1 with its own texture is there for the fallback character: the level-actor test
        // expects kind 7 to come up as "BipedA" with "Model1", while the Walker rows use Model0.
        std::filesystem::create_directories(folder + "/Model1");
        ASSERT_TRUE(WriteBytesToFile(folder + "/animbank.o", bank));
        ASSERT_TRUE(WriteBytesToFile(folder + "/Model0/Tex0.fsh", texture));
        ASSERT_TRUE(WriteBytesToFile(folder + "/Model1/Tex1.fsh", texture));
        // Scale 2 and animation 10402 are what the level-actor test later finds on the actor.
        // LoadForScene does not take the scale over: tests that load "Walker" that way see
        // unscaled root travel unless they set mScale themselves.
        WriteDefinition(name, std::string("[actor]\nactorName=") + name + "\ndefaultAnimation=10402\nscale=2\n");
    }
}

// ---------------------------------------------------------------- definitions

class ActorDefinitionTest : public nullgraphics::Env {};

// Each row pairs a definition text with the whole structure it must give. A key that is absent, or
// stands in another section, has to leave the value a fresh ActorDefinition starts with, which is
// why the last two rows compare with a default-built one.
TEST_F(ActorDefinitionTest, KeysAreReadAndAbsentKeysKeepTheirDefaults) {
    struct Case {
        const char* text;
        ActorDefinition want;
    };
    // Every key gets a value here, so a reader that skips one shows up in the comparison. The
    // frame rate of 30 and the scale of 1.5, for instance, differ from the defaults of 20 and 1
    // that the next test relies on.
    ActorDefinition all;
    all.modelNumber = 2, all.textureNumber = 3, all.fps = 30.0f, all.defaultAnimation = 10101, all.soundID = 7;
    all.scale = 1.5f;
    snprintf(all.actorName, sizeof all.actorName, "CopDriver");
    ActorDefinition some;
    some.textureNumber = 4;
    snprintf(some.actorName, sizeof some.actorName, "Driver");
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
        WriteDefinition("case", c.text);
        // Declared inside the loop so that each row starts from the defaults. A structure shared
        // between rows would carry the first row's values into the later ones.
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

// A damaged definition is named once, with the value the character uses
// instead; the keys that read are still taken.
TEST_F(ActorDefinitionTest, EachDamagedDefinitionIsNamedOnceWithTheValueUsed) {
    // The words in said must all appear in the single alert the text causes. The other three
    // fields are the values the character ends up with, both for the damaged key and for the sound
    // keys next to it.
    struct Case {
        std::string text;
        std::vector<std::string> said;
        float fps, scale;
        int32_t model;
    };
    std::vector<Case> cases;
    // Every one of these is tried as a frame rate and as a scale: zero, negative, not finite,
    // finite but far too large, and not a number at all. 1e30 shows that being positive and finite
    // is not enough; there is an upper limit too.
    for (const char* value : {"0", "-20", "nan", "inf", "1e30", "quick"}) {
        // modelNumber stands after the damaged line in the text, so reading 1 from it proves that
        // the reader went on past the fault. In this row the rate falls back to 20 while the scale
        // of 2 is kept; the next row does it the other way round.
        cases.push_back({std::string("[actor]\nfps=") + value + "\nscale=2\nmodelNumber=1\n",
                         {"[actor] fps", value, "no usable frame rate", "20 is used"}, 20.0f, 2.0f, 1});
        cases.push_back({std::string("[actor]\nfps=30\nscale=") + value + "\nmodelNumber=1\n",
                         {"[actor] scale", value, "no usable scale", "1 is used"}, 30.0f, 1.0f, 1});
    }
    cases.push_back({"[actor]\nfps=30\nmodelNumber=two\n", {"[actor] modelNumber", "0 is used"}, 30.0f, 1.0f, 0});
    // With no [actor] section the fault is reported for the definition as a whole and not key by
    // key. An empty file and a file with only a foreign section are treated alike.
    cases.push_back({"", {"[actor]", "default definition"}, 20.0f, 1.0f, 0});
    cases.push_back({"[other]\nmodelNumber=9\n", {"[actor]", "default definition"}, 20.0f, 1.0f, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteDefinition("bad", c.text);
        // All rows reuse the name "bad", so a cached copy of the previous row's text must go
        // before this one is read. The remembered data faults are cleared as well, since a fault
        // already told is not told again and the row would then see no alert.
        ReleaseAllCachedIniFiles();
        PRINT_forgetdatafaults();
        // Two captures, because the alert belongs on the console's alert channel and nothing may
        // appear on the debugger's general channel. The second one catches a fault that is also
        // reported by another route.
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        for (int read = 0; read < 2; ++read) {  // every actor made of it reads it
            ActorDefinition def;
            ASSERT_TRUE(ReadActorDefinition("bad", &def));
            EXPECT_FLOAT_EQ(def.fps, c.fps);
            EXPECT_FLOAT_EQ(def.scale, c.scale);
            EXPECT_EQ(def.modelNumber, c.model) << "the usable keys are still read";
        }
        // Fatal on purpose: the lines below index the first alert, which must exist. One alert
        // after two reads is the rule being tested, and both reads must still have returned the
        // corrected values.
        ASSERT_EQ(alert.size(), 1u) << alert.takeText();
        EXPECT_NE(alert[0].find("bad.adf"), std::string::npos) << alert[0];
        for (const std::string& word : c.said) EXPECT_NE(alert[0].find(word), std::string::npos) << alert[0];
        EXPECT_TRUE(general.empty()) << general.front();
    }
    // The list of faults already told outlives the test, so it is emptied here to let a later test
    // hear its own alerts.
    PRINT_forgetdatafaults();
}

// A character's animation bank that links but holds no usable bank is named
// once by its file, and the character's table stays empty.
TEST_F(ActorDefinitionTest, ADamagedAnimationBankIsNamedOnceByItsFile) {
    // The first row links a module that has an animation but no bank around it. The second has a
    // proper bank whose count is then overwritten, so the loader must check the count against the
    // section before it walks the tables.
    const struct {
        const char* what;
        bool withBank;
        const char* said;
    } cases[] = {{"no bank in the module", false, "holds no animation bank"},
                 {"a count past the bank's tables", true, "run past its section"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        elfobj::ObjectWriter w;
        const uint32_t raw = animwriter::EmitRawChannel(w, 2, {0}, {{1.0f}, {2.0f}});
        const uint32_t walk = animwriter::EmitComposite(w, 1, 10, {raw});
        if (c.withBank) {
            const uint32_t bank = animwriter::EmitBank(w, "bank", {{"t1_q", walk}});
            // The bank really holds one entry. The value written over it, 0x10000000, is more than
            // 268 million, so a loader that believed it would read far outside the module.
            w.SetU32(w.Data(), bank + 4, 0x10000000u);
        }
        std::filesystem::create_directories("Broken");
        ASSERT_TRUE(WriteBytesToFile("Broken/animbank.o", w.Build()));
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        // Each pass uses a new table, so the memory that keeps the second load silent cannot lie
        // in the table itself. In the second row the module does contain "t1_q", yet FindEntry(1)
        // must give null: a damaged bank is refused whole, not read up to the damage.
        for (int load = 0; load < 2; ++load) {
            AnimTable table;
            table.Load("Broken", kActorsPathIndex, CLASS_CHARACTER);
            EXPECT_EQ(table.mCount, 0);
            EXPECT_EQ(table.FindEntry(1), nullptr);
        }
        ASSERT_EQ(alert.size(), 1u) << alert.takeText();
        EXPECT_TRUE(alert.contains({"Broken", "animbank.o", c.said, "plays no animation"})) << alert[0];
    }
    PRINT_forgetdatafaults();
}

// Two kinds of overlong name are treated differently. A character name inside the file is cut to
// its field and reported, and the read succeeds; a definition name too long to form a path makes
// the read fail, because a shortened path could name some other file.
TEST_F(ActorDefinitionTest, ALongCharacterNameIsCutToItsFieldAndMissingFilesChangeNothing) {
    const std::string longName(80, 'x');
    WriteDefinition("long", "[actor]\nactorName=" + longName + "\n");
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    testsupport::DeviceCapture out(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
    ActorDefinition def;
    ASSERT_TRUE(ReadActorDefinition("long", &def));
    // One character less than the field, since the last place holds the terminating zero.
    EXPECT_EQ(std::string(def.actorName), longName.substr(0, kActorDefNameLength - 1));
    EXPECT_TRUE(alert.contains({"long.adf", "actorName", "is longer than"})) << alert.takeText();
    PRINT_forgetdatafaults();

    ActorDefinition kept;
    // A marker that no failed read may disturb. Callers can therefore set up a structure, try to
    // read, and still use what they had when the file is missing, the name is null or the path
    // does not fit.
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
    // The base comes up first, then the animation system, and only then are files written and
    // loaded. Event routing is global, so whatever an earlier test left is shut down before the
    // first actor is made.
    void SetUp() override {
        nullgraphics::Env::SetUp();
        ASSERT_TRUE(ZOLTAnim::Init(200000));
        ShutdownAnimEvents();
        savedTick = SimTick;
        // SimTick is the global clock that channels measure elapsed time against. Tests move it by
        // hand, so it starts from a fixed value here and gets its old one back in TearDown.
        SimTick = 500;
        // The recorders are static and outlive each test, so they have to be emptied for every
        // one.
        gEvents.clear();
        gEnds = 0;
        // The demo characters as mkdemo writes them, in the current folder.
        for (const demoactor::Character& c : demoactor::DemoCharacters()) {
            WriteDefinition(c.name, demoactor::ActorDefinitionText(c));
            const Bytes bank = demoactor::BuildCharacterBank();
            std::filesystem::create_directories(c.name + "/Model0");
            ASSERT_TRUE(WriteBytesToFile(c.name + "/animbank.o", bank));
            ASSERT_TRUE(WriteBytesToFile(c.name + "/Model0/Tex0.fsh", demoactor::BuildCharacterTexture(c)));
        }
        WriteWalkers();
    }
    // Runs SetUp backwards: clock, event routing, animation system, then the base. Actors must be
    // gone by now, which is why each test deletes its own before it ends.
    void TearDown() override {
        SimTick = savedTick;
        ShutdownAnimEvents();
        ZOLTAnim::Shutdown();
        nullgraphics::Env::TearDown();
    }
    // Returns an actor with its channels allocated, as LoadForScene and LoadByKind are given it
    // throughout these tests. The caller owns it, unless it is handed to an ActorList.
    // InitForFrontEnd allocates the channels itself, so its test does not use this helper.
    Actor* NewActor() {
        auto* actor = new ("actor", CLASS_CHARACTER) Actor();
        EXPECT_NE(actor, nullptr);
        EXPECT_TRUE(actor->mChannels.Allocate(kActorChannels, "anim channel", CLASS_CHARACTER));
        return actor;
    }
    // Static because the actor stores a plain function pointer, with no place for the fixture.
    // That is also why the recorded events live in static members.
    static void OnEvent(int32_t event, int32_t value) { gEvents.push_back({event, value}); }
    // Counts only calls that say the animation ended.
    static void OnEnd(Actor*, bool ended) { gEnds += ended ? 1 : 0; }

    static std::vector<std::pair<int32_t, int32_t>> gEvents;
    static int gEnds;
    int savedTick = 0;
    // A deleted actor gives its character back to this table, and the character leaves the table
    // with its last user. The table must therefore outlive every actor loaded through it.
    CharacterTable table;
};
std::vector<std::pair<int32_t, int32_t>> ActorTest::gEvents;
int ActorTest::gEnds = 0;

// Checks the state of an actor nothing has been bound to, then the name built from its number. The
// initial rate of 1/3 frame per tick is 20 frames a second on a clock of 60 ticks a second.
TEST_F(ActorTest, ANewActorIsNamedAfterItsNumberWithinItsField) {
    Actor actor;
    EXPECT_STREQ(actor.GetName(), "actor");
    EXPECT_EQ(actor.mVisible, 0);
    EXPECT_FLOAT_EQ(actor.mRate, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(actor.mFacing.z, 1.0f);
    EXPECT_EQ(actor.mSoundEntry, -1);
    EXPECT_EQ(actor.mpModel, nullptr);
    // The smallest 32-bit number gives the longest name: "actor-2147483648" is 16 characters plus
    // the ending zero, so the name field needs at least 17. It is written as a subtraction because
    // 2147483648 alone does not fit an int.
    for (int32_t number : {kActorNumberDriver, -2147483647 - 1, 0}) {
        actor.SetActorNumber(number);
        EXPECT_EQ(std::string(actor.GetName()), "actor" + std::to_string(number));
        EXPECT_EQ(actor.mActorNumber, number);
    }
    MATRIX3 m;
    actor.GetOrientation(&m);
    // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix, so a new actor facing +z has the
    // identity as its orientation.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], i % 4 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(actor.GetTypeDef(), nullptr);
}

TEST_F(ActorTest, ASceneActorIsLoadedFromItsDefinitionAndItsOffsetTypePicksTheRootMode) {
    // The offset letter counts in either case: A gives the absolute root mode, D displacement, and
    // any other letter tried here falls to in place. InitForFrontEnd treats the other letter
    // differently, as its own test shows.
    struct Case {
        char type;
        int32_t mode;
    };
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
        // The definition's frames per second divided by the 60 ticks of a second: 20 / 60, a third
        // of a frame per tick. The tick counts in the tests below follow from this, 30 ticks being
        // ten frames.
        EXPECT_FLOAT_EQ(actor->mRate, 20.0f / 60.0f);
        // "A" places the actor at its animation's root (this one leaves the root at the origin).
        EXPECT_FLOAT_EQ(actor->mPosition.z, c.mode == kRootAbsolute ? 0.0f : 3.0f);
        EXPECT_FLOAT_EQ(actor->mFacing.x, 1.0f);
        ASSERT_NE(actor->mpCharacter, nullptr);
        EXPECT_STREQ(actor->mpCharacter->CharacterName(), "CopDriver");
        EXPECT_STREQ(actor->mpModelRef->GetName(), "Model0");
        EXPECT_EQ(actor->mpModel, actor->mpModelRef);
        EXPECT_STREQ(actor->mpTexture->mName, "Tex0.fsh");
        EXPECT_NE(actor->mpTexture->mpShapeFile, nullptr);
        // The actor only points at the table inside its character and owns no copy, so the pointer
        // is good just as long as the actor keeps its reference.
        ASSERT_EQ(actor->mpAnimTable, &actor->mpCharacter->mAnimTable);
        EXPECT_EQ(actor->mCurrentAnimation, demoactor::kIdleAnimation);
        delete actor;
        EXPECT_EQ(table.mCount, 0) << "the last actor takes its character along";
    }
    // No definition: nothing bound.
    Actor* actor = NewActor();
    // The definition is looked up before anything is changed: after the failure there is no model
    // or table, and the name is still "actor", so not even the scene number was set.
    EXPECT_FALSE(actor->LoadForScene(&table, "Nobody", 1, VECTOR3{}, VECTOR3{0, 0, 1}, 'A'));
    EXPECT_EQ(actor->mpModel, nullptr);
    EXPECT_EQ(actor->mpAnimTable, nullptr);
    EXPECT_STREQ(actor->GetName(), "actor");
    delete actor;
}

TEST_F(ActorTest, PlayingFillsTheThreeChannelsAndAnUnknownIdChangesNothing) {
    Actor* actor = NewActor();
    // Animation 0 means none. The character is bound and its table is ready, but the channels stay
    // empty until the first PlayAnimation.
    ASSERT_TRUE(actor->LoadForScene(&table, "Driver", 0, VECTOR3{}, VECTOR3{0, 0, 1}, 'D'));
    const AnimTable* anims = actor->mpAnimTable;
    ASSERT_NE(anims, nullptr);
    const AnimTableEntry* base = anims->FindEntry(demoactor::kIdleAnimation);
    // Events are not stored inside the animation. They are an animation of their own in the same
    // table, at the base id plus kAnimEventOffset, and PlayAnimation looks for it by that sum.
    const AnimTableEntry* events = anims->FindEntry(demoactor::kIdleAnimation + kAnimEventOffset);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(actor->mChannels.Channel(0)->mpAnimation, nullptr);
    actor->PlayAnimation(demoactor::kIdleAnimation, 4.0f);
    EXPECT_EQ(actor->mChannels.Channel(0)->mpAnimation, base->mpAnimation);
    EXPECT_EQ(actor->mChannels.Channel(1)->mpAnimation, base->mpAnimation) << "no second animation: the base";
    EXPECT_EQ(actor->mChannels.Channel(2)->mpAnimation, events->mpAnimation);
    // The event channel runs for the length of the base animation and not of its own track, so the
    // channels reach their end together.
    EXPECT_FLOAT_EQ(actor->mChannels.Channel(2)->mLength, AnimationLength(base->mpAnimation));
    EXPECT_FLOAT_EQ(actor->mChannels.Channel(0)->mFrame, 4.0f);
    EXPECT_FLOAT_EQ(actor->GetAnimationLength(demoactor::kIdleAnimation), AnimationLength(base->mpAnimation));
    EXPECT_GT(actor->GetAnimationLength(demoactor::kIdleAnimation), 0.0f);
    EXPECT_EQ(actor->GetAnimationLength(0), 0.0f);
    EXPECT_EQ(actor->GetAnimationLength(77), 0.0f);
    // An unknown id and id 0 must not be confused. 77 is not in the table, so the call is ignored
    // and the idle animation keeps playing; 0 a few lines down is a request to stop, and it
    // empties all the channels.
    actor->PlayAnimation(77, 0.0f);
    EXPECT_EQ(actor->mCurrentAnimation, demoactor::kIdleAnimation);
    EXPECT_EQ(actor->mChannels.Channel(0)->mpAnimation, base->mpAnimation);
    actor->PlayAnimation(0, 0.0f);
    EXPECT_EQ(actor->mCurrentAnimation, 0);
    for (int32_t i = 0; i < kActorChannels; ++i) EXPECT_EQ(actor->mChannels.Channel(i)->mpAnimation, nullptr);
    delete actor;
}

// Walks one animation through its life by moving the clock: hidden, no time passed, before the
// event, after the event, past the end. The handler and the end callback are set by hand, since
// loading a scene actor does not give it these.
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
    // The 30 ticks spent hidden are still owed to the channels. Restarting sets their starting
    // point to the present tick, so the next advance sees no time passed and stays at frame 0
    // instead of jumping to frame 10.
    actor->mChannels.Restart();
    EXPECT_FALSE(actor->AdvanceAnimation()) << "no tick elapsed";
    SimTick += 30;  // ten frames: before the event at frame 15
    EXPECT_FALSE(actor->AdvanceAnimation());
    EXPECT_TRUE(gEvents.empty());
    EXPECT_EQ(GetAnimEventReceiver(), actor);
    SimTick += 30;  // frame 20: past it
    EXPECT_FALSE(actor->AdvanceAnimation());
    ASSERT_EQ(gEvents.size(), 1u);
    // The event pair is (event, value), so this is the value the track holds at frame 15. Exactly
    // one entry shows that crossing the frame fires the event once.
    EXPECT_EQ(gEvents[0].second, 0);
    EXPECT_EQ(gEnds, 0);
    const float length = actor->GetAnimationLength(demoactor::kIdleAnimation);
    // At a third of a frame per tick, length times 3 ticks play the whole animation. Added to the
    // 20 frames already played, this passes the end whatever the length is.
    SimTick += int(std::ceil(length * 3.0f));
    EXPECT_TRUE(actor->AdvanceAnimation());
    EXPECT_EQ(gEnds, 1);
    delete actor;
    // The receiver is a global pointer to an actor. Deleting the actor has to clear it, or the
    // next event would be sent to freed memory.
    EXPECT_EQ(GetAnimEventReceiver(), nullptr) << "a deleted actor receives no more events";
}

// Values from 2000 to 2999 are sound events and are kept from the handler; the rows take both ends
// of that range and their outer neighbours. A negative value is an ordinary one.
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
    // Having no handler is a normal state, so an ordinary event must then simply be dropped.
    actor.mEventHandler = nullptr;
    actor.DispatchAnimEvent(4, 5);
}

// Characters are shared by name and counted: two actors of "Driver" use one table entry with two
// references, and the entry goes when the count reaches zero.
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
    delete one;
    EXPECT_EQ(table.mCount, 1);
    EXPECT_EQ(table.FindCharacter("Driver"), nullptr);
    delete two;
    EXPECT_EQ(table.mCount, 0);
}

// TurnBy turns the facing about the vertical and passes the same angle to the linked actor. From
// the starting facing (0, 0, 1), 90 degrees lead to (1, 0, 0) for both.
TEST_F(ActorTest, TurningMovesTheLinkedActorFirstAndTheDrawnPositionFollowsTheRootMode) {
    Actor actor, linked;
    actor.mpLinked = &linked;
    actor.TurnBy(90.0f);
    EXPECT_NEAR(actor.mFacing.x, 1.0f, 1e-6f);
    EXPECT_NEAR(actor.mFacing.z, 0.0f, 1e-6f);
    EXPECT_NEAR(linked.mFacing.x, 1.0f, 1e-6f);
    actor.TurnBy(0.0f);
    EXPECT_NEAR(actor.mFacing.x, 1.0f, 1e-6f);
    actor.mPosition = VECTOR3{10, 0, 20};
    // Only the in-place mode uses this offset when the position is asked for. In the absolute mode
    // below it must have no effect: the answer is the plain position with z negated.
    actor.mRootOffset = VECTOR3{0, 0, 2};
    VECTOR3 p;
    actor.mRootMode = kRootAbsolute;
    actor.GetPosition(&p);
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_FLOAT_EQ(p.z, -20.0f) << "z in the other sense";
    actor.mRootMode = kRootInPlace;
    actor.GetPosition(&p);
    // (0, 0, 2) through the facing rows (fz, 0, fx), (0, 1, 0), (-fx, 0, fz) with facing (1, 0, 0).
    EXPECT_NEAR(p.x, 8.0f, 1e-5f);
    EXPECT_NEAR(p.z, -20.0f, 1e-5f);
}

TEST_F(ActorTest, AFrontEndActorGetsItsChannelsPlaysSlowlyAndIsShown) {
    Actor* actor = new ("actor", CLASS_CHARACTER) Actor();
    // No channels were allocated before this call, unlike with LoadForScene. The facing handed in
    // is (0, 0, 1) but the actor ends up facing (1, 0, 0), so this path adds a quarter turn of its
    // own.
    ASSERT_TRUE(actor->InitForFrontEnd(&table, "CopDriver", demoactor::kIdleAnimation, VECTOR3{0, 0, 5},
                                       VECTOR3{0, 0, 1}, 'x'));
    EXPECT_EQ(actor->mChannels.Count(), kActorChannels);
    EXPECT_EQ(actor->mRootMode, kRootDisplacement) << "only A and D here";
    // Half the speed a scene actor of the same definition gets: a sixth of a frame per tick
    // instead of a third. Actor and channels each store a rate, and the two must agree.
    EXPECT_FLOAT_EQ(actor->mRate, 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(actor->mChannels.Channel(0)->mRate, 1.0f / 6.0f);
    EXPECT_NEAR(actor->mFacing.x, 1.0f, 1e-6f);
    EXPECT_EQ(actor->mVisible, 1);
    EXPECT_EQ(actor->mPosedByOwner, 1);
    EXPECT_EQ(actor->mChannels.mStopped, 0);
    EXPECT_FLOAT_EQ(actor->mActivationRadius, 50.0f);
    EXPECT_STREQ(actor->GetName(), "actor0");
    EXPECT_FALSE(actor->IsCameraRig());
    delete actor;
}

// ActorAt takes the place in the list, counted from 0 in the order of adding, and not the number
// set by SetActorNumber: place 0 holds the actor named "actor1". FindByName goes by the name.
TEST_F(ActorTest, IdsPastTheActorCountAreRefused) {
    ActorList list;
    Actor* a = NewActor();
    Actor* b = NewActor();
    a->SetActorNumber(1);
    b->SetActorNumber(2);
    list.Add(a);
    list.Add(b);
    EXPECT_EQ(list.ActorAt(0), a);
    EXPECT_EQ(list.ActorAt(1), b);
    EXPECT_EQ(list.FindByName("actor2"), b);
    EXPECT_EQ(list.FindByName("actor3"), nullptr);
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    // With two actors the valid ids are 0 and 1, so 2 is the first one past the end. The negative
    // id needs a check of its own, as a test against the count alone would let it through.
    for (int32_t id : {2, 3, -1, 2147483647}) {
        EXPECT_EQ(list.ActorAt(id), nullptr) << id;
        EXPECT_NE(out.takeText().find("no actor"), std::string::npos) << id;
    }
    // The list deletes the actors nobody else holds.
}

// ---------------------------------------------------------------- root motion

TEST_F(ActorTest, RootMotionMovesTheActorByTheRootTravelOfEachMode) {
    // Each root mode is tried at scale 1 and 2, because the scale applies to the offsets but not
    // to the absolute position. After ten frames the unscaled root has travelled 1 in x and 2 in
    // z, at a steady height of 0.5.
    struct Case {
        char type;
        float scale;
    };
    const VECTOR3 start{5, 0, 7};
    for (const Case& c : {Case{'D', 1}, Case{'D', 2}, Case{'A', 1}, Case{'A', 2}, Case{'x', 1}, Case{'x', 2}}) {
        SCOPED_TRACE(std::string(1, c.type) + " scale " + std::to_string(c.scale));
        Actor* actor = NewActor();
        ASSERT_TRUE(actor->LoadForScene(&table, "Walker", 1, start, VECTOR3{0, 0, 1}, c.type));
        actor->mScale = c.scale;
        // The load already sampled the root once, at the old scale. Playing again takes a new
        // starting sample, so that the first step is not the difference of two samples at
        // different scales.
        actor->PlayAnimation(1, 0.0f);  // primed again at this scale
        if (c.type == 'A') {
            EXPECT_NEAR(actor->mPosition.x, 0.0f, 1e-5f) << "placed at the root of frame 0";
            EXPECT_NEAR(actor->mPosition.y, kWalkY, 1e-5f);
        }
        actor->mVisible = 1;
        actor->mChannels.Restart();
        SimTick += 30;  // ten frames at 20 per second
        actor->AdvanceAnimation();
        // Fatal, because every value below is worked out for frame 10.
        ASSERT_NEAR(actor->mChannels.Channel(1)->mFrame, 10.0f, 1e-4f);
        const float s = c.scale;
        switch (actor->mRootMode) {
            case kRootDisplacement:
                // Displacement keeps only the travel since the last advance. At scale 2 it is (2,
                // 0, 4), and the height of 1 goes to mHeightOffset instead of the offset's y, so
                // that the ground can be added separately.
                EXPECT_NEAR(actor->mRootOffset.x, 10 * kWalkX * s, 1e-4f);
                EXPECT_EQ(actor->mRootOffset.y, 0.0f);
                EXPECT_NEAR(actor->mRootOffset.z, 10 * kWalkZ * s, 1e-4f);
                EXPECT_NEAR(actor->mHeightOffset, kWalkY * s, 1e-5f);
                EXPECT_FLOAT_EQ(actor->mPosition.x, start.x) << "the callbacks move it, not the advance";
                break;
            case kRootAbsolute:
                // The root's own place becomes the actor's position. No factor s appears here:
                // both scales must give (1, 0.5, 2), and the start position plays no part.
                EXPECT_NEAR(actor->mPosition.x, 10 * kWalkX, 1e-4f);
                EXPECT_NEAR(actor->mPosition.y, kWalkY, 1e-5f);
                EXPECT_NEAR(actor->mPosition.z, 10 * kWalkZ, 1e-4f);
                break;
            case kRootInPlace: {
                // In place keeps the position where it was put and holds the scaled root travel
                // beside it; DrawnPosition adds the two. At scale 2 and facing +z that gives (5 +
                // 2, 7 + 4) = (7, 11) in x and z.
                EXPECT_NEAR(actor->mRootOffset.x, 10 * kWalkX * s, 1e-4f);
                EXPECT_NEAR(actor->mRootOffset.z, 10 * kWalkZ * s, 1e-4f);
                EXPECT_NEAR(actor->mHeightOffset, kWalkY * s, 1e-5f);
                EXPECT_FLOAT_EQ(actor->mPosition.z, start.z);
                const VECTOR3 drawn = actor->DrawnPosition();
                EXPECT_NEAR(drawn.x, start.x + 10 * kWalkX * s, 1e-4f);
                EXPECT_NEAR(drawn.z, start.z + 10 * kWalkZ * s, 1e-4f);
                break;
            }
            default:
                ADD_FAILURE() << "mode " << actor->mRootMode;
        }
        delete actor;
    }
}

TEST_F(ActorTest, AWrapKeepsTheStepAndStoppedOrOwnerPlacedActorsTakeNoRootMotion) {
    Actor* actor = NewActor();
    ASSERT_TRUE(actor->LoadForScene(&table, "Walker", 1, VECTOR3{}, VECTOR3{0, 0, 1}, 'D'));
    actor->mVisible = 1;
    actor->mChannels.Restart();
    // 75 ticks at a third of a frame are 25 frames, five short of the end. The next 30 ticks would
    // lead to frame 35, so the animation wraps inside one advance.
    SimTick += 75;  // frame 25
    actor->AdvanceAnimation();
    SimTick += 30;  // past frame 30: back to 0
    EXPECT_TRUE(actor->AdvanceAnimation());
    EXPECT_EQ(actor->mChannels.Channel(1)->mFrame, 0.0f);
    // The last ten frames' step, not the jump back to the start.
    EXPECT_NEAR(actor->mRootOffset.x, 10 * kWalkX, 1e-4f);
    EXPECT_NEAR(actor->mRootOffset.z, 10 * kWalkZ, 1e-4f);

    // The offsets of the last advance must be cleared, not left standing. A callback that adds
    // mRootOffset on each update would otherwise go on sliding a stopped actor.
    actor->mChannels.Stop();
    SimTick += 30;
    actor->AdvanceAnimation();
    EXPECT_EQ(actor->mRootOffset.x, 0.0f);
    EXPECT_EQ(actor->mRootOffset.z, 0.0f);
    EXPECT_EQ(actor->mHeightOffset, 0.0f);
    // Held at the last frame by its end callback: no step either.
    actor->mEndCallback = ActorHoldLastFrame;
    // Started at frame 25, so ten more frames run past frame 30. The end callback then stops the
    // channels and puts them at their last frame, where a looping animation would have gone back
    // to 0.
    actor->PlayAnimation(1, 25.0f);
    actor->RestartChannels();
    SimTick += 30;
    EXPECT_TRUE(actor->AdvanceAnimation());
    EXPECT_EQ(actor->mChannels.mStopped, 1);
    EXPECT_EQ(actor->mRootOffset.x, 0.0f);
    EXPECT_EQ(actor->mRootOffset.z, 0.0f);
    EXPECT_FLOAT_EQ(actor->mChannels.Channel(0)->mFrame, actor->mChannels.Channel(0)->mLength);
    actor->mEndCallback = nullptr;

    // Placed by its owner: the animation plays, the actor stays.
    actor->SetRootMode(kRootAbsolute);
    // This flag takes precedence over the absolute root mode. Without it PlayAnimation would place
    // the actor at the root of frame 0 and the advance would move it on to (1, 0.5, 2); with it
    // the position (9, 8, 7) survives both.
    actor->SetOwnOrientationFlag(true);
    actor->SetPosition(VECTOR3{9, 8, 7});
    actor->PlayAnimation(1, 0.0f);
    actor->RestartChannels();
    SimTick += 30;
    actor->AdvanceAnimation();
    EXPECT_NEAR(actor->mChannels.Channel(1)->mFrame, 10.0f, 1e-4f);
    EXPECT_EQ(actor->mPosition.x, 9.0f);
    EXPECT_EQ(actor->mPosition.z, 7.0f);
    delete actor;
}

TEST_F(ActorTest, OwnerSettersReachTheFieldsAndTheChannels) {
    Actor* actor = NewActor();
    ASSERT_TRUE(actor->LoadForScene(&table, "Walker", 1, VECTOR3{}, VECTOR3{0, 0, 1}, 'D'));
    actor->SetRate(0.5f);
    EXPECT_EQ(actor->mRate, 0.5f);
    // The channels keep rates of their own and do the advancing, so setting only the actor's rate
    // would change nothing that is seen.
    for (int32_t i = 0; i < kActorChannels; ++i) EXPECT_EQ(actor->mChannels.Channel(i)->mRate, 0.5f);
    actor->SetAutoFlag(false);
    EXPECT_EQ(actor->mChannels.mAuto, 0);
    actor->SetVisible(true);
    actor->SetActivationRadius(1000.0f);
    actor->SetFacing(VECTOR3{1, 0, 0});
    EXPECT_EQ(actor->mVisible, 1);
    EXPECT_EQ(actor->mActivationRadius, 1000.0f);
    EXPECT_EQ(actor->mFacing.x, 1.0f);
    actor->RestartChannels();
    EXPECT_EQ(actor->mChannels.mStopped, 0);
    // Holding does two things: it stops the channels and sets each one's frame to its length.
    actor->HoldLastFrame();
    EXPECT_EQ(actor->mChannels.mStopped, 1);
    for (int32_t i = 0; i < kActorChannels; ++i)
        EXPECT_EQ(actor->mChannels.Channel(i)->mFrame, actor->mChannels.Channel(i)->mLength);
    // Guards the loop above: with empty channels frame and length would both be 0 and the
    // comparison would prove nothing.
    EXPECT_GT(actor->mChannels.Channel(0)->mLength, 0.0f);
    delete actor;
}

// ---------------------------------------------------------------- transform

class ActorTransformTest : public ActorTest {
protected:
    // UpdateTransform reads the skinning matrices and may hand a matrix to the character system,
    // so both systems must stand in their slots before any test calls it. The base SetUp has to
    // come first, for the graphics and the animation system.
    void SetUp() override {
        ActorTest::SetUp();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        skeletons = new ("Skeleton System", CLASS_LEVEL) SkeletonSystem();
        skeletons->Init();
        gSystemManager->SetSlot(SLOT_SKELETON, skeletons);
        characters = new ("Character System", CLASS_LEVEL) CharacterSystem();
        gSystemManager->SetSlot(SLOT_CHARACTER, characters);
        // A first skinning matrix with sixteen different entries.
        ZOLT::Matrix4* m = GetSkeletonBuffers().matrices;
        ASSERT_NE(m, nullptr);
        // The entries run from 0.25 to 4 in quarters, all different and exactly representable, so
        // a swapped, transposed or skipped entry is noticed at once.
        for (int i = 0; i < 16; ++i) m->m[i] = float(i + 1) / 4.0f;
    }
    // The systems belong to the manager once they are in their slots, so the fixture deletes only
    // the manager. The global pointer is cleared to keep later tests from reaching a manager that
    // is gone.
    void TearDown() override {
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        ActorTest::TearDown();
    }
    // Borrowed pointers for the tests; they are not deleted through these members.
    SkeletonSystem* skeletons = nullptr;
    CharacterSystem* characters = nullptr;
};

TEST_F(ActorTransformTest, TheWorldMatrixIsTheSkinnedRootInTheLevelSenseTurnedByTheFacingAtThePosition) {
    Actor actor;
    actor.mPosition = VECTOR3{3, 4, 5};
    actor.mRootMode = kRootDisplacement;
    // The matrix is kept by rows: elements 0 to 3, 4 to 7 and 8 to 11 are the three axes and 12 to
    // 14 the translation. Level and simulation differ in the sense of z, which is why the third
    // row and the z of the position change sign.
    actor.UpdateTransform();
    const ZOLT::Matrix4& skin = *GetSkeletonBuffers().matrices;
    // Facing ahead: rows 0 and 1 as skinned, row 2 turned round (z points the
    // other way in the level), the position with z negated as translation.
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(actor.mWorld.m[c], skin.m[c]) << c;
        EXPECT_FLOAT_EQ(actor.mWorld.m[4 + c], skin.m[4 + c]) << c;
        EXPECT_FLOAT_EQ(actor.mWorld.m[8 + c], -skin.m[8 + c]) << c;
    }
    EXPECT_FLOAT_EQ(actor.mWorld.m[12], 3.0f);
    EXPECT_FLOAT_EQ(actor.mWorld.m[13], 4.0f);
    EXPECT_FLOAT_EQ(actor.mWorld.m[14], -5.0f);
    EXPECT_FALSE(characters->GetCameraMatrix()) << "only a camera rig hands its matrix over";

    // Facing +x turns the figure a quarter about the vertical first.
    ZOLT::Matrix4 ahead;
    // Keeps the matrix for the facing straight ahead, since the next UpdateTransform overwrites
    // it. The expected result is then the quarter turn applied to this copy.
    ahead.Copy(static_cast<const ZOLT::Matrix4*>(&actor.mWorld));
    actor.mFacing = VECTOR3{1, 0, 0};
    actor.UpdateTransform();
    ZOLT::Matrix4 turn, want;
    turn.SetRotation(-90.0f, 0, 1, 0);
    turn.Multiply(&ahead, &want);
    // Only the three axis rows are compared. The product would turn the translation as well,
    // whereas the actor's position must not be turned by its facing.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(actor.mWorld.m[i], want.m[i], 1e-5f) << i;
    EXPECT_FLOAT_EQ(actor.mWorld.m[14], -5.0f);

    // In place: the drawn position, root offset turned by the facing.
    actor.mRootMode = kRootInPlace;
    actor.mRootOffset = VECTOR3{0, 0, 2};
    actor.UpdateTransform();
    // The offset (0, 0, 2) seen through the facing (1, 0, 0) becomes (-2, 0, 0), so x is 3 - 2 =
    // 1. The z of 5 is unchanged by it and appears negated.
    EXPECT_NEAR(actor.mWorld.m[12], 1.0f, 1e-5f);
    EXPECT_NEAR(actor.mWorld.m[14], -5.0f, 1e-5f);
    // Placed by its owner: the position as given.
    actor.mRootMode = kRootAbsolute;
    actor.mOwnOrientationFlag = 1;
    actor.UpdateTransform();
    // The owner's frame is already the wanted one, so z keeps its sign here, unlike in the modes
    // above.
    EXPECT_FLOAT_EQ(actor.mWorld.m[14], 5.0f);
}

TEST_F(ActorTransformTest, OnlyACharacterNamedCamGivesTheCharacterSystemItsMatrix) {
    struct Case {
        const char* character;
        bool rig;
    };
    // The name must begin with "Cam" and the case matters: "camera" in small letters is an
    // ordinary character.
    for (const Case& c : {Case{"Walker", false}, Case{"camera", false}, Case{"Camera", true}, Case{"CamRig", true}}) {
        SCOPED_TRACE(c.character);
        // The flag stays set once a rig has given its matrix, so it is cleared for each row; an
        // ordinary character would otherwise seem to have given one.
        characters->mHasCameraMatrix = false;
        Actor* actor = NewActor();
        ASSERT_TRUE(actor->BindResources(&table, c.character, "Model0", "Tex0.fsh", true, nullptr, nullptr));
        EXPECT_EQ(actor->IsCameraRig(), c.rig);
        actor->mPosition = VECTOR3{1, 2, 3};
        actor->UpdateTransform();
        // Fatal, as the comparison below reads through the returned pointer.
        ASSERT_EQ(characters->GetCameraMatrix() != nullptr, c.rig);
        if (c.rig)
            for (int i = 0; i < 16; ++i) EXPECT_EQ(characters->GetCameraMatrix()[i], actor->mWorld.m[i]) << i;
        delete actor;
    }
}

// ---------------------------------------------------------------- level actors

TEST_F(ActorTest, LevelActorsAreSetUpByTheirKind) {
    // One row for each placement kind: the callbacks it gets, its root mode, the animation it
    // starts with, whether its channels run at once, and the character it uses.
    struct Case {
        int32_t kind;
        ActorUpdateCallback update;
        ActorEndCallback end;
        int32_t mode;
        int32_t first;
        bool restarted;
        const char* character;
    };
    // Kinds 20 and 21 differ from 10 and 11 in that they hold their last frame and start stopped,
    // so something else must set them going. Kind 7 is none of the known ones: it becomes a
    // fleeing pedestrian and ignores the record's definition in favour of "BipedA".
    const Case cases[] = {
        {10, nullptr, nullptr, kRootAbsolute, 10402, true, "Walker"},
        {11, nullptr, nullptr, kRootInPlace, 10402, true, "Walker"},
        {20, nullptr, ActorHoldLastFrame, kRootAbsolute, 10402, false, "Walker"},
        {21, nullptr, ActorHoldLastFrame, kRootInPlace, 10402, false, "Walker"},
        {1000, ActorPathWalkerUpdate, nullptr, kRootDisplacement, 10101, true, "Walker"},
        {1004, ActorFleeUpdate, nullptr, kRootDisplacement, 10101, true, "Walker"},
        {1006, nullptr, nullptr, kRootInPlace, 10402, true, "Walker"},
        {1007, ActorFleeUpdate, nullptr, kRootDisplacement, 10401, true, "Walker"},
        {1008, ActorFleeUpdate, nullptr, kRootDisplacement, 20408, true, "Walker"},
        {1009, ActorPathRunnerUpdate, nullptr, kRootDisplacement, 10404, true, "Walker"},
        {1010, ActorFleeUpdate, nullptr, kRootDisplacement, 10103, true, "Walker"},
        {1011, ActorFleeUpdate, nullptr, kRootDisplacement, 10105, true, "Walker"},
        {7, ActorFleeUpdate, nullptr, kRootDisplacement, 10101, true, "BipedA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ActorPlacementRecord record{};
        record.kind = c.kind;
        // Index 0 would be the first path, but this fixture has no level database. The walker
        // kinds must cope with that and end up following nothing.
        record.pathIndex = 0;  // no level paths here
        snprintf(record.definition, sizeof record.definition, "Walker");
        Actor* actor = NewActor();
        ASSERT_TRUE(actor->LoadByKind(&table, record));
        EXPECT_EQ(actor->mUpdateCallback, c.update);
        EXPECT_EQ(actor->mEndCallback, c.end);
        EXPECT_EQ(actor->mRootMode, c.mode);
        EXPECT_EQ(actor->mCurrentAnimation, c.first);
        EXPECT_EQ(actor->mChannels.mStopped, c.restarted ? 0 : 1);
        // Taken from "Walker.adf"; "BipedA.adf" gives the same scale, so the check holds for the
        // last row too.
        EXPECT_FLOAT_EQ(actor->mScale, 2.0f);
        EXPECT_EQ(actor->mSoundEntry, -1) << "no anim sound table: no sound";
        EXPECT_EQ(actor->mSoundEmitter, 0);
        EXPECT_EQ(actor->mPath.mFollowing, 0);
        ASSERT_NE(actor->mpCharacter, nullptr);
        EXPECT_STREQ(actor->mpCharacter->CharacterName(), c.character);
        EXPECT_STREQ(actor->mpModelRef->GetName(), c.kind == 7 ? "Model1" : "Model0");
        delete actor;
    }
}

TEST_F(ActorTest, ALevelActorFollowsOnlyAPathTheLevelHasAndAnUnendedNameIsRefused) {
    // Building the curve negates z, so the key at z 30 becomes the point at -30 that is checked
    // below. The actor's position stays in the stored sense.
    const VECTOR3 keys[] = {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}, {0, 0, 30}, {0, 0, 40}};  // stored sense
    KeyedCurve curves[1];
    ASSERT_TRUE(curves[0].Build(KeyedCurveSource{keys, 5, 0, 0, 0}, CLASS_CHARACTER));
    GOBManager gob;
    gob.mPaths = curves;
    gob.mPathCount = 1;
    GOBManager* saved = gGOBDatabase;
    gGOBDatabase = &gob;
    // With one path only index 0 is valid. 1 equals the count and is the first to be refused; the
    // negative and the largest index must not reach the array either. The actor still loads each
    // time, only without a path.
    for (int32_t index : {0, 1, -1, 2147483647}) {
        SCOPED_TRACE(index);
        ActorPlacementRecord record{};
        record.kind = kActorPathWalker;
        record.pathIndex = index;
        snprintf(record.definition, sizeof record.definition, "Walker");
        Actor* actor = NewActor();
        // Set before the load because that is when the path is joined: the walker enters at the
        // point nearest to where it stands, not at the first key.
        actor->mPosition = VECTOR3{0, 0, 30};  // on the path (its points are in the simulation frame)
        ASSERT_TRUE(actor->LoadByKind(&table, record));
        EXPECT_EQ(actor->mPath.mCurve, index == 0 ? &curves[0] : nullptr);
        EXPECT_EQ(actor->mPath.mFollowing, index == 0 ? 1 : 0);
        if (index == 0) {
            EXPECT_EQ(actor->mPath.mOnPath, 1) << "joined at the point it stands on";
            EXPECT_NEAR(curves[0].mPoints[actor->mPath.mSegment].z, -30.0f, 0.1f);
        }
        delete actor;
    }
    // The curves are a local array, so the database lets go of them before it goes out of scope,
    // and the global pointer is put back for the tests that follow.
    gGOBDatabase = saved;
    gob.mPaths = nullptr;
    gob.mPathCount = 0;

    // A definition name that fills its field without an end names no file.
    ActorPlacementRecord record{};
    // Fills every byte and leaves no terminating zero, so reading the name as a string would run
    // on past the field. The load must refuse it before anything is bound.
    memset(record.definition, 'W', sizeof record.definition);
    Actor* actor = NewActor();
    EXPECT_FALSE(actor->LoadByKind(&table, record));
    EXPECT_EQ(actor->mpModel, nullptr);
    delete actor;
}

TEST_F(ActorTest, EventSoundsArePlayedForTheActor) {
    // Takes the place of the sound player's output for this test, so the request can be read back
    // field by field.
    SoundProbe probe;
    audio::gWorld.animEventCount = 4;
    audio::gWorld.animEvents[3] = audio::AnimEvent{21, 300, 100, 0, 0, 1};
    Actor actor;
    actor.mSoundEmitter = 17;
    // A sound event's index is its value less 2000: 2003 picks entry 3, the last of the four. 2004
    // below would be entry 4, one past the table.
    actor.DispatchAnimEvent(4, 2003);
    ASSERT_EQ(1, probe.Player().requestCount);
    const SoundRequest& r = probe.Player().requests[0];
    EXPECT_EQ(17, r.emitter);
    EXPECT_EQ(0x901, r.flags) << "looping on the track bank, full volume";
    EXPECT_EQ(21, r.patch);
    // Past the table, and values that are not sound events: nothing.
    actor.mSoundEmitter = 18;
    actor.DispatchAnimEvent(4, 2004);
    actor.DispatchAnimEvent(4, 3000);
    EXPECT_EQ(1, probe.Player().requestCount);
}

// ---------------------------------------------------------------- in the world

// A straight road (simulation frame x 0..100, z 0..20, ground at 0), the
// first player's car, the character system and the walking characters.
class ActorWorldTest : public PhysicsEnv {
protected:
    // The base comes first because it provides the system manager whose slots are filled here. The
    // temporary folder is entered before WriteWalkers, which writes relative paths, and the
    // graphics run before any character bank is loaded.
    void SetUp() override {
        PhysicsEnv::SetUp();
        dir.enter();
        // Banks load as render modules: the graphics on the null back end.
        SetRenderCapsFolder("");
        ResetRenderSettings();
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        ASSERT_EQ(StartGraphics(), 0);
        ASSERT_TRUE(ZOLTAnim::Init(200000));
        ShutdownAnimEvents();
        savedTick = SimTick;
        SimTick = 1000;
        // Reset here for every test; gStops is reset by the one test that counts with it.
        gUpdates = 0;
        WriteWalkers();
        Road({});
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        carManager = new ("CarManager", CLASS_CARS) CarManager();
        gSystemManager->SetSlot(SLOT_CARMANAGER, carManager);
        characters = new ("Character System", CLASS_LEVEL) CharacterSystem();
        gSystemManager->SetSlot(SLOT_CHARACTER, characters);
    }
    void TearDown() override {
        // Deleted while the character table, the animation system and the graphics are still up,
        // since each actor gives its resources back as it goes.
        for (Actor* a : actors) delete a;
        actors.clear();
        SimTick = savedTick;
        ShutdownAnimEvents();
        ZOLTAnim::Shutdown();
        PhysicsEnv::TearDown();
        // After the base TearDown, so that the systems it takes down can still let go of what they
        // hold in the graphics. The back end is switched back only when nothing uses it any more.
        ShutdownGraphics();
        ResetRenderSettings();
        SetRenderCapsFolder(nullptr);
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
        EXPECT_TRUE(dir.remove());
    }
    // The player's car body at a simulation-frame position.
    NewtonBody* PlayerCar(VECTOR3 at) {
        // Car appends to the fixture's list, so the last element is the car just made. Slot 0 of
        // the manager is the first player, whom the actors measure their distance from.
        NewtonBody* b = Car(at, false, 0);
        carManager->mCars[0] = cars.back().get();
        return b;
    }
    // A shown walker at a level position (z in the stored sense), channels running.
    Actor* Walker(VECTOR3 at, char offsetType = 'D') {
        // The pointer is put in the list at once, so TearDown deletes the actor even when a later
        // check fails. RestartChannels comes last and sets the starting tick: the frames a test
        // counts begin at the moment this returns.
        auto* actor = new ("actor", CLASS_CHARACTER) Actor();
        actors.push_back(actor);
        EXPECT_TRUE(actor->AllocateChannels("anim channel"));
        EXPECT_TRUE(actor->LoadForScene(&table, "Walker", 1, at, VECTOR3{0, 0, 1}, offsetType));
        actor->SetVisible(true);
        actor->RestartChannels();
        return actor;
    }
    // A level actor of a kind at a level position, as the level loads it.
    Actor* LevelActor(int32_t kind, VECTOR3 at) {
        auto* actor = new ("actor", CLASS_CHARACTER) Actor();
        actors.push_back(actor);
        EXPECT_TRUE(actor->AllocateChannels("anim channel"));
        // The position has to be known before LoadByKind, which joins a path where the actor
        // stands. The channels are not restarted here because LoadByKind does that for the walking
        // kinds.
        actor->SetPosition(at);
        actor->SetActivationRadius(1000.0f);
        ActorPlacementRecord record{};
        record.kind = kind;
        snprintf(record.definition, sizeof record.definition, "Walker");
        EXPECT_TRUE(actor->LoadByKind(&table, record));
        actor->SetVisible(true);
        return actor;
    }
    static void CountUpdate(Actor*) { ++gUpdates; }
    static void CountStop(void*) { ++gStops; }

    testsupport::TempDir dir{"qrz_actors"};
    GameRules* rules = nullptr;
    CarManager* carManager = nullptr;
    CharacterSystem* characters = nullptr;
    CharacterTable table;
    std::vector<Actor*> actors;
    int savedTick = 0;
    static int gUpdates;
    static int gStops;
};
int ActorWorldTest::gUpdates = 0;
int ActorWorldTest::gStops = 0;

// The actor stands at level z -10, which is 10 in the simulation's sense, the same as the car's,
// so the distance is purely along x. At 9.99 it is advanced and at exactly 10 it is not: the
// radius itself is already outside. With no car the actor always counts as near.
TEST_F(ActorWorldTest, ActorsBeyondTheirActivationRadiusAreNotAdvancedAndCatchUpWhenNear) {
    struct Case {
        bool car;
        float distance;  // from the actor, along x
        bool advanced;
    };
    for (const Case& c : {Case{false, 0, true}, Case{true, 5, true}, Case{true, 9.99f, true}, Case{true, 10, false},
                          Case{true, 40, false}}) {
        SCOPED_TRACE(std::to_string(c.car) + " " + std::to_string(c.distance));
        // Frees the previous row's car body and empties the player's slot, so that no row measures
        // against an old car.
        NEWTON_resetbodies();
        carManager->mCars[0] = nullptr;
        NewtonBody* body = c.car ? PlayerCar(VECTOR3{50 + c.distance, 0, 10}) : nullptr;
        Actor* actor = Walker(VECTOR3{50, 0, -10});
        actor->SetActivationRadius(10.0f);
        actor->mUpdateCallback = CountUpdate;
        gUpdates = 0;
        SimTick += 30;
        actor->Update();
        EXPECT_NEAR(actor->mChannels.Channel(0)->mFrame, c.advanced ? 10.0f : 0.0f, 1e-4f);
        EXPECT_EQ(gUpdates, c.advanced ? 1 : 0);
        if (!c.advanced) {
            // Near again: the time spent away is caught up in one step.
            body->position.x = 51;
            // Thirty ticks went by while away and thirty more now, and nothing marked the channels
            // as up to date in between. All 60 are played in one update, which gives frame 20 and
            // a single callback.
            SimTick += 30;
            actor->Update();
            EXPECT_NEAR(actor->mChannels.Channel(0)->mFrame, 20.0f, 1e-4f);
            EXPECT_EQ(gUpdates, 1);
        }
    }
}

TEST_F(ActorWorldTest, AnActorMarkedForTheSceneEndsItWhenItsAnimationEnds) {
    // The mark is the cleared auto flag: SetAutoFlag(false) makes the end of this actor's
    // animation end the scene as well. The unmarked row plays the same animation and must leave
    // the scene running.
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked);
        // A scene running, so that ending it shows in its callback.
        characters->mSceneActive = 1;
        characters->mSceneEndCallback = CountStop;
        gStops = 0;
        Actor* actor = Walker(VECTOR3{50, 0, -10});
        actor->SetActivationRadius(10000.0f);
        actor->SetAutoFlag(!marked);
        actor->mUpdateCallback = CountUpdate;
        gUpdates = 0;
        // 60 ticks are 20 of the 30 frames, so the first update is still inside the animation and
        // the second goes past its end.
        SimTick += 60;
        actor->Update();
        EXPECT_EQ(gStops, 0) << "still playing";
        EXPECT_EQ(gUpdates, 1);
        SimTick += 60;  // frame 40: past the end
        actor->Update();
        EXPECT_EQ(gStops, marked ? 1 : 0);
        EXPECT_EQ(characters->IsArrestSceneActive(), !marked);
        // The unmarked row leaves the scene active, so it is switched off by hand before the next
        // row or TearDown.
        characters->mSceneActive = 0;
        // Ending the scene deletes the actor: nothing more of it runs then.
        EXPECT_EQ(gUpdates, marked ? 1 : 2);
    }
}

TEST_F(ActorWorldTest, AnActorWithASoundPlaysItWhereItIsAsItMoves) {
    Actor* actor = Walker(VECTOR3{50, 0, -10});
    actor->SetActivationRadius(10000.0f);
    SoundProbe probe;
    audio::gWorld.animSoundCount = 4;
    audio::gWorld.animSounds[3] = audio::AnimSound{1003, 8, 10000, 100, 0, 0, 0, 0, 0};
    SimTick += 30;
    actor->Update();
    EXPECT_EQ(0, probe.Player().requestCount) << "no sound entry, no sound";
    // An index into the animation sound table, the last of its four entries. Until now it was -1,
    // the value for no sound, and the first update asked for none.
    actor->mSoundEntry = 3;
    actor->mSoundEmitter = 9;
    SimTick += 30;
    actor->Update();
    ASSERT_EQ(1, probe.Player().requestCount);
    const SoundRequest& r = probe.Player().requests[0];
    EXPECT_EQ(9, r.emitter);
    EXPECT_EQ(8, r.patch);
    EXPECT_FLOAT_EQ(r.position.x, 50.0f);
    EXPECT_FLOAT_EQ(r.position.z, 10.0f) << "z in the simulation sense";
    // The velocity given to the sound is the root step of the update, 10 * 0.1 = 1 in x. In z it
    // is 2 forwards in the level, which is -2 in the simulation's sense, matching the negated
    // position.
    EXPECT_NEAR(r.velocity.x, 10 * kWalkX, 1e-4f);
    EXPECT_NEAR(r.velocity.z, -10 * kWalkZ, 1e-4f);
}

// One pedestrian is taken through walking, fleeing a standing car, calming down and fleeing a
// moving one; a second is placed off the road. The car's z is always minus the actor's, because
// bodies live in the simulation's sense and actors in the level's.
TEST_F(ActorWorldTest, AFleeingPedestrianWalksOnTheRoadRunsFromTheCarAndCalmsDown) {
    NewtonBody* car = PlayerCar(VECTOR3{90, 0, 10});  // 40 away: far
    Actor* actor = LevelActor(kActorFlee1004, VECTOR3{50, 0, -10});
    ASSERT_EQ(actor->mCurrentAnimation, 10101);
    SimTick += 30;  // ten frames: (1, 0, 2) of root travel at scale 2
    actor->Update();
    // Ten frames of (0.1, 0, 0.2) at scale 2 are (2, 0, 4): x goes from 50 to 52 and z from -10 to
    // -6. Here it is the update callback that adds the step to the position.
    EXPECT_NEAR(actor->mPosition.x, 52.0f, 1e-4f);
    EXPECT_NEAR(actor->mPosition.z, -6.0f, 1e-4f);
    EXPECT_NEAR(actor->mPosition.y, 2 * kWalkY, 1e-4f) << "on the ground plus the root's height";
    EXPECT_EQ(actor->mCurrentAnimation, 10101);

    // The car close by and standing: the pedestrian turns round and runs.
    car->position = VECTOR3{actor->mPosition.x + 1, 0, -actor->mPosition.z};
    // Three ticks are one frame, enough for the callback to run and choose a new animation while
    // the actor hardly moves.
    SimTick += 3;
    actor->Update();
    EXPECT_EQ(actor->mCurrentAnimation, 10102);
    EXPECT_NEAR(actor->mFacing.z, -1.0f, 1e-5f);
    // Far again: back to walking.
    car->position = VECTOR3{5, 0, 10};
    SimTick += 3;
    actor->Update();
    EXPECT_EQ(actor->mCurrentAnimation, 10101);

    // A moving car: the pedestrian runs across its path, away from it.
    car->position = VECTOR3{actor->mPosition.x - 1, 0, -actor->mPosition.z + 1};
    // The speed decides how the pedestrian runs: from a standing car it turns right round, from a
    // moving one it runs at right angles to the velocity. With the car driving along x, the facing
    // must lie along z.
    car->velocity = VECTOR3{20, 0, 0};
    SimTick += 3;
    actor->Update();
    EXPECT_EQ(actor->mCurrentAnimation, 10102);
    EXPECT_NEAR(std::fabs(actor->mFacing.z), 1.0f, 1e-5f);
    EXPECT_NEAR(actor->mFacing.x, 0.0f, 1e-5f);
    // The car lies at larger z in the simulation sense, smaller in the level's: run the other way.
    EXPECT_GT(actor->mFacing.z, 0.0f);

    // Off the road the walker does not step but turns.
    car->position = VECTOR3{5, 0, 10};
    car->velocity = VECTOR3{0, 0, 0};
    // Level z -100 is 100 in the simulation, and the road ends at 20. With no ground under the
    // next step the actor stays where it is and turns a little each update to look for a way back.
    Actor* lost = LevelActor(kActorFlee1004, VECTOR3{50, 0, -100});
    const VECTOR3 facing = lost->mFacing;
    SimTick += 30;
    lost->Update();
    EXPECT_FLOAT_EQ(lost->mPosition.z, -100.0f);
    // The dot product of the old and the new unit facing is the cosine of the turn, so this
    // demands 5 degrees in one update without fixing the direction.
    EXPECT_NEAR(lost->mFacing.x * facing.x + lost->mFacing.z * facing.z, std::cos(5.0f * 3.14159265f / 180.0f), 1e-5f);
}

TEST_F(ActorWorldTest, APathWalkerFollowsItsPathLeavesItInDangerAndRejoinsIt) {
    // A path down the middle of the road, along x; level paths are in the stored sense.
    const VECTOR3 keys[] = {{10, 0, -10}, {30, 0, -10}, {50, 0, -10}, {70, 0, -10}, {90, 0, -10}};
    KeyedCurve curves[1];
    ASSERT_TRUE(curves[0].Build(KeyedCurveSource{keys, 5, 0, 0, 0}, CLASS_CHARACTER));
    GOBManager gob;
    gob.mPaths = curves;
    gob.mPathCount = 1;
    GOBManager* saved = gGOBDatabase;
    gGOBDatabase = &gob;

    // More than 100 units from the walker: too far to frighten it, yet within the activation
    // radius of 1000 that LevelActor sets, so it is still advanced.
    NewtonBody* car = PlayerCar(VECTOR3{90, 0, 100});  // far off
    Actor* actor = LevelActor(kActorPathWalker, VECTOR3{30, 0, -10});
    ASSERT_EQ(actor->mPath.mFollowing, 1);
    SimTick += 30;  // 4 units of root travel forwards at scale 2
    actor->Update();
    EXPECT_GT(actor->mPosition.x, 30.0f) << "along the path";
    // The root's sideways travel must not push the walker off the line: on a path the step only
    // says how far to go, and the curve says where.
    EXPECT_NEAR(actor->mPosition.z, -10.0f, 0.5f);
    EXPECT_NEAR(std::fabs(actor->mFacing.x), 1.0f, 1e-3f) << "facing along it";
    // Whoever moves the actor must clear the step, or the same travel could be applied twice.
    EXPECT_EQ(actor->mRootOffset.z, 0.0f) << "the step is used up";

    // A car one unit away breaks off the path following and starts the run. The curve itself is
    // kept, which is what lets the walker rejoin once the car is far again.
    car->position = VECTOR3{actor->mPosition.x + 1, 0, -actor->mPosition.z};
    SimTick += 3;
    actor->Update();
    EXPECT_EQ(actor->mPath.mFollowing, 0);
    EXPECT_EQ(actor->mCurrentAnimation, 10102);

    car->position = VECTOR3{90, 0, 100};
    SimTick += 3;
    actor->Update();
    EXPECT_EQ(actor->mPath.mFollowing, 1) << "back on the path";
    EXPECT_EQ(actor->mCurrentAnimation, 10101);

    // The same letting go as in the path test above: the curves are local, so neither the global
    // pointer nor the database may keep hold of them.
    gGOBDatabase = saved;
    gob.mPaths = nullptr;
    gob.mPathCount = 0;
}

TEST_F(ActorWorldTest, TheSpareQueriesMeasureFromTheCarAndSampleTheRoot) {
    Actor* actor = Walker(VECTOR3{50, 0, -10});
    actor->SetActivationRadius(10.0f);
    EXPECT_TRUE(actor->IsNearFirstPlayer()) << "no car: near";
    // The actor's level z of -10 is 10 in the simulation, so a car at 25 is 15 away and outside
    // the radius of 10. Moved to 15 it is 5 away and inside.
    NewtonBody* car = PlayerCar(VECTOR3{50, 0, 25});  // 15 away
    EXPECT_FALSE(actor->IsNearFirstPlayer());
    EXPECT_FALSE(actor->IsNearOrMaybeVisible(nullptr));
    car->position.z = 15;
    EXPECT_TRUE(actor->IsNearFirstPlayer());
    EXPECT_TRUE(actor->IsNearOrMaybeVisible(nullptr));

    actor->PlaceAtFirstPlayerCar();
    EXPECT_FLOAT_EQ(actor->mPosition.x, 50.0f);
    // The car stands at 15 in the simulation's sense, so the actor is put at -15 in the level's.
    EXPECT_FLOAT_EQ(actor->mPosition.z, -15.0f);

    SimTick += 30;
    actor->AdvanceAnimation();
    // The root is sampled at frame 10 and at the frame before this advance, here 0; the step is
    // their difference, (1, 0, 2) at scale 1.
    const VECTOR3 now = actor->RootAtCurrentFrame(), before = actor->RootAtPreviousFrame(), step = actor->RootStep();
    EXPECT_NEAR(now.z, 10 * kWalkZ, 1e-4f);
    EXPECT_NEAR(before.z, 0.0f, 1e-4f);
    EXPECT_NEAR(step.x, 10 * kWalkX, 1e-4f);
    EXPECT_NEAR(step.z, 10 * kWalkZ, 1e-4f);

    // From any other animation the first switch goes to 10401; after that the calls alternate
    // between 10401 and 10409.
    actor->SwitchStandingAnimation();
    EXPECT_EQ(actor->mCurrentAnimation, 10401);
    actor->SwitchStandingAnimation();
    EXPECT_EQ(actor->mCurrentAnimation, 10409);
    actor->SwitchStandingAnimation();
    EXPECT_EQ(actor->mCurrentAnimation, 10401);
}

TEST_F(ActorWorldTest, TheWorldMatrixStandsOnTheGroundUnlessTheOwnerPlacesTheActor) {
    // Each row turns on at most one of the two owner flags, so their effects can be told apart:
    // mPosedByOwner only keeps the height as placed, while mOwnOrientationFlag also leaves the
    // sign of z alone.
    struct Case {
        VECTOR3 at;
        bool posedByOwner, ownOrientation;
        float wantY, wantZ;
    };
    const Case cases[] = {
        {{50, 3, -10}, false, false, kWalkY, 10},  // the ground (0) plus the root's height
        {{50, 3, -100}, false, false, 3, 100},     // no road there: as placed
        {{50, 3, -10}, true, false, 3, 10},
        {{50, 3, -10}, false, true, 3, -10},       // the owner's frame as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.z) + " " + std::to_string(c.posedByOwner) + std::to_string(c.ownOrientation));
        Actor* actor = Walker(c.at);
        // Checked first because the first row depends on it: the height must come out as 0 + 0.5
        // and not the 3 the actor was placed at, and the last three rows must ignore this offset.
        ASSERT_NEAR(actor->mHeightOffset, kWalkY, 1e-5f);
        actor->SetPosedByOwner(c.posedByOwner);
        actor->SetOwnOrientationFlag(c.ownOrientation);
        actor->UpdateTransform();
        EXPECT_NEAR(actor->mWorld.m[13], c.wantY, 1e-5f);
        EXPECT_FLOAT_EQ(actor->mWorld.m[12], 50.0f);
        EXPECT_FLOAT_EQ(actor->mWorld.m[14], c.wantZ);
    }
}

}  // namespace
