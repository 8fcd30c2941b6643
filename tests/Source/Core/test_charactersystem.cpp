// The character system: actors created into its list, found by character
// name or number, destroyed once nobody holds them; the cars' drivers updated
// but left to their cars to draw.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Source/Core/GameClock.h"
#include "Source/World/Actor.h"
#include "Source/World/CharacterSystem.h"
#include "cmn/zolt/anim/FnAnim.h"
#include "nixa/print.h"
#include "tests/Source/Core/NullGraphicsEnv.h"
#include "tests/support/PrintCapture.h"
#include "tools/writers/demoactor.h"

namespace {

// Makes the folders the path needs before writing, as an ofstream will not; the file is closed
// when the statement ends.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class CharacterSystemTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        ShutdownAnimEvents();
        savedTick = SimTick;
        // A fixed start for the global tick; TearDown puts the saved value back for the tests that
        // follow.
        SimTick = 500;
        // The demo characters as mkdemo writes them; the actors' folder is the
        // current one here (no Path System).
        for (const demoactor::Character& c : demoactor::DemoCharacters()) {
            WriteText("ActorDef/" + c.name + ".adf", demoactor::ActorDefinitionText(c));
            std::filesystem::create_directories(c.name + "/Model0");
            ASSERT_TRUE(WriteBytesToFile(c.name + "/animbank.o", demoactor::BuildCharacterBank()));
            ASSERT_TRUE(WriteBytesToFile(c.name + "/Model0/Tex0.fsh", demoactor::BuildCharacterTexture(c)));
        }
        system = new ("CharacterSystem", CLASS_LEVEL) CharacterSystem();
        ASSERT_NE(system, nullptr);
        // Init brings up the animation system, which is why this fixture does not start it by
        // itself. LevelInit follows and provides the character table that Loaded binds to.
        system->Init();
        ASSERT_TRUE(ZOLTAnim::IsInitialised());
        system->LevelInit();
        ASSERT_NE(system->GetCharacterTable(), nullptr);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at a failed assertion, and then the system may not
        // have been made. The level goes before the system, and the animation system is shut down
        // only after both.
        if (system) {
            system->LevelDeInit();
            system->DeInit();
            delete system;
        }
        SimTick = savedTick;
        ShutdownAnimEvents();
        ZOLTAnim::Shutdown();
        nullgraphics::Env::TearDown();
    }
    // An actor of the list bound to a demo character.
    Actor* Loaded(const char* definition) {
        Actor* actor = system->CreateActor("test actor");
        EXPECT_NE(actor, nullptr);
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one, so null is handled by hand after the EXPECT.
        if (!actor) return nullptr;
        EXPECT_TRUE(actor->mChannels.Allocate(kActorChannels, "test channels", CLASS_CHARACTER));
        // The actor stays the property of the system's list; tests let it go through DestroyActor
        // or leave it to TearDown.
        EXPECT_TRUE(actor->LoadForScene(system->GetCharacterTable(), definition, demoactor::kIdleAnimation,
                                        VECTOR3{0, 0, 0}, VECTOR3{0, 0, 1}, 'x'));
        return actor;
    }

    CharacterSystem* system = nullptr;
    int savedTick = 0;
};

TEST_F(CharacterSystemTest, ActorsJoinTheListInCreationOrderAndLeaveItWhenDestroyed) {
    EXPECT_EQ(system->GetActorCount(), 0);
    Actor* a = system->CreateActor("a");
    Actor* b = system->CreateActor("b");
    Actor* c = system->CreateActor("c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(system->GetActorCount(), 3);
    EXPECT_EQ(a->mRefs, 1) << "the list holds one use";
    EXPECT_EQ(system->GetActor(0), a);
    EXPECT_EQ(system->GetActor(1), b);
    EXPECT_EQ(system->GetActor(2), c);
    // The valid places are 0 to count - 1, so with three actors 3 is the first one refused, and
    // negative places are refused as well.
    EXPECT_EQ(system->GetActor(3), nullptr);
    EXPECT_EQ(system->GetActor(-1), nullptr);
    a->SetActorNumber(7);
    c->SetActorNumber(kActorNumberDriver);
    EXPECT_EQ(system->FindActorByNumber(7), a);
    EXPECT_EQ(system->FindActorByNumber(kActorNumberDriver), c);
    EXPECT_EQ(system->FindActorByNumber(8), nullptr);

    // Taking out the middle actor closes the gap: the third moves from place 2 to place 1.
    system->DestroyActor(b);
    EXPECT_EQ(system->GetActorCount(), 2);
    EXPECT_EQ(system->GetActor(1), c);
    // Someone else still holding an actor keeps it alive past its destruction.
    a->AddRef();
    system->DestroyActor(a);
    EXPECT_EQ(system->GetActorCount(), 1);
    EXPECT_EQ(a->mRefs, 1);
    EXPECT_EQ(system->FindActorByNumber(7), nullptr);
    // Release only lowers the count, here to 0, and does not free the actor, so the delete that
    // follows is still needed.
    a->Release();
    delete a;
    system->ClearActors();
    EXPECT_EQ(system->GetActorCount(), 0);
    system->DestroyActor(nullptr);  // nothing to do, no crash
}

TEST_F(CharacterSystemTest, AnActorOfNoListOrAnotherListIsNotUnlinked) {
    Actor* mine = system->CreateActor("mine");
    Actor* other = system->CreateActor("other");
    ASSERT_TRUE(mine && other);
    ActorList elsewhere;
    Actor* stranger = new ("stranger", CLASS_CHARACTER) Actor();
    Actor* neighbour = new ("neighbour", CLASS_CHARACTER) Actor();
    elsewhere.Add(stranger);
    elsewhere.Add(neighbour);
    // The stranger is the head of another list and has a neighbour after it. Unlinking it by its
    // own pointers would damage that list, so membership has to be settled first; both lists must
    // come out unchanged.
    system->DestroyActor(stranger);
    EXPECT_EQ(system->GetActorCount(), 2);
    EXPECT_EQ(elsewhere.mCount, 2);
    EXPECT_EQ(elsewhere.mpHead, stranger);
    EXPECT_EQ(stranger->mpNext, neighbour);
    // This actor lives on the stack, so DestroyActor must neither unlink nor delete it.
    Actor loose;
    system->DestroyActor(&loose);
    EXPECT_EQ(system->GetActorCount(), 2);
    EXPECT_EQ(system->GetActor(0), mine);
    EXPECT_EQ(system->GetActor(1), other);
}

TEST_F(CharacterSystemTest, ActorsAreFoundByTheirCharactersNameWithoutRegardToCase) {
    // It has no character and stands first in the list, so each search has to step over an actor
    // without a name to compare.
    Actor* unbound = system->CreateActor("unbound");
    Actor* driver = Loaded("Driver");
    Actor* cop = Loaded("CopDriver");
    Actor* secondCop = Loaded("CopDriver");
    ASSERT_TRUE(unbound && driver && cop && secondCop);
    struct Case {
        const char* name;
        Actor* want;
    };
    // Whole names are compared: neither the shorter "CopDrive" nor the longer "Driver2" matches.
    // "actor9999" is the loaded actors' own name, which this search does not look at.
    const Case cases[] = {{"Driver", driver},   {"driver", driver}, {"DRIVER", driver}, {"copdriver", cop},
                          {"CopDrive", nullptr}, {"Driver2", nullptr}, {"", nullptr},    {nullptr, nullptr},
                          {"actor9999", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(system->FindActorByName(c.name), c.want);
    }
    // Two actors share this name and the earlier one in the list is found; once it is gone the
    // search reaches the second.
    system->DestroyActor(cop);
    EXPECT_EQ(system->FindActorByName("COPDRIVER"), secondCop);
}

TEST_F(CharacterSystemTest, WithoutAListNothingIsCreatedOrFound) {
    // Neither Init nor LevelInit is called, so this system has no list. Queries answer null, zero
    // or false, and CreateActor reports the reason.
    CharacterSystem bare;
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    EXPECT_EQ(bare.CreateActor("early"), nullptr);
    EXPECT_NE(out.takeText().find("no actor list"), std::string::npos);
    EXPECT_EQ(bare.FindActorByName("camera"), nullptr);
    EXPECT_EQ(bare.GetActorCount(), 0);
    EXPECT_EQ(bare.GetActor(0), nullptr);
    EXPECT_FALSE(bare.IsArrestSceneActive());
    EXPECT_EQ(bare.GetCameraMatrix(), nullptr);
    // These calls have no result to check; they have to return normally with no list to walk.
    bare.UpdateActors();
    bare.DrawActors(nullptr, nullptr);
    bare.ClearActors();
}

}  // namespace
