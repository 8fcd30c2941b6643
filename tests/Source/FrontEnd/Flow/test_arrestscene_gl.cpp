// The arrest scene as the player meets it, on the gl back end, headless: the
// whole game from the title into a race, where a patrol cop busts the
// stopped player and the scene plays at the level's arrest spot. A frame of
// the scene is kept and compared with its reference picture, and what is on
// it measured; then Enter skips the scene. QRZ_KEEP_FRAMES names a folder that keeps the frames whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/GameClock.h"
#include "Source/FrontEnd/InRace/RaceDialogs.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "Source/World/Characters/Actor.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "Source/World/Level/RoadMesh.h"
#include "nixa/math.h"
#include "tests/Source/RoadDriver.h"
#include "tests/support/ReferenceFrames.h"
#include "tests/support/WholeGameFlow.h"

namespace {

using testsupport::FindWidget;
using testsupport::RepeatUnless;
using testsupport::ScriptStep;

constexpr int kTolerance = 40;  // per channel, per cell

// The player brakes to a stop and waits.
bool StandStill(void*, int player, ControlInput* out) {
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->mBrake = testsupport::PlayerSpeed(player) > 0.2f ? 255 : 0;
    return true;
}

struct Seen {
    bool busted = false;       // a cop's pursuit of the player ended in a bust
    int sceneTick = -1;        // the tick the scene started
    bool bustedSign = false;   // the busted sign showed during the scene
    int actors = 0;            // the scene's actors
    int onRoad = 0;            // of them, those standing on the loaded road
    int skipTick = -1;         // the tick Enter was pressed during the scene
    int endTick = -1;          // the tick the scene was over
    bool paused = false;       // the pause menu opened instead
} gSeen;

void WaitForTheRace(GUI* screen) {
    auto* countdown = static_cast<QRZCountDown*>(FindWidget(screen, "<COUNTDOWN>"));
    RepeatUnless(!countdown || countdown->mState == -1);
}

// The nearest patrol cop chases the player, who stands still, and busts him.
void BustThePlayer(GUI*) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::PursuitDirector* director = ai ? ai->GetPursuitDirector() : nullptr;
    AI::Entity* player = ai ? ai->GetPlayerEntity(0) : nullptr;
    if (!director || !player) return;
    ai->mScriptedControls = StandStill;
    AI::Entity* cop = nullptr;
    for (int i = 0; i < director->GetPatrolCopCount() && !cop; ++i) cop = director->GetPatrolCop(i);
    AI::Pursuit* pursuit = cop ? director->StartPursuit(cop, player, false) : nullptr;
    if (!pursuit) return;
    pursuit->Resolve(AI::kPursuitBust);
    gSeen.busted = true;
    // The scene file is drawn at the bust: the same one whenever the bust comes.
    SeedGameRandom(1);
}

void WaitForTheScene(GUI* screen) {
    CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER);
    const bool playing = characters && characters->IsArrestSceneActive();
    if (playing && gSeen.sceneTick < 0) gSeen.sceneTick = SimTick;
    // Four and a half seconds into the scene: the officers stand at the car.
    RepeatUnless(playing && SimTick - gSeen.sceneTick >= 270);
    if (GUI* sign = FindWidget(screen, "<BUSTED_1>")) gSeen.bustedSign = gSeen.bustedSign || sign->IsVisible();
    if (!playing) return;
    gSeen.actors = gSeen.onRoad = 0;
    for (int32_t i = 0; i < characters->GetActorCount(); ++i) {
        const Actor* actor = characters->GetActor(i);
        if (!characters->PlaysInCurrentSequence(i) || actor->IsCameraRig()) continue;
        ++gSeen.actors;
        // The scene's spot as its chooser finds it on the road.
        VECTOR3 raised{actor->mPosition.x, actor->mPosition.y + 10.0f, actor->mPosition.z};
        RoadContact contact{};
        gSeen.onRoad += RoadMesh::FindFace(&raised, &contact) ? 1 : 0;
    }
}

// Pixels of the frame's middle third of a colour: `match` (r, g, b).
template <class F>
int CountMiddle(const std::vector<uint32_t>& px, int w, int h, F match) {
    int n = 0;
    for (int y = h / 3; y < 2 * h / 3; ++y)
        for (int x = w / 3; x < 2 * w / 3; ++x) {
            const uint32_t c = px[size_t(y) * size_t(w) + size_t(x)];
            n += match(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)) ? 1 : 0;
        }
    return n;
}

// Enter, pressed on the window while the scene plays, skips it.
void NoteTheSkip(GUI*) { gSeen.skipTick = SimTick; }

void WaitForTheSceneToEnd(GUI* screen) {
    CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER);
    const bool playing = characters && characters->IsArrestSceneActive();
    gSeen.paused = gSeen.paused || FindWidget(screen->GetRoot(), "<PAUSE>");
    // Two seconds of the game's time at the most: the scene alone runs longer.
    const bool done = !playing || SimTick - gSeen.skipTick > 120;
    RepeatUnless(done);
    if (!playing) gSeen.endTick = SimTick;
    if (done) testsupport::PushCloseRequest();
}

// In the race: the player busted, the scene's frame taken as `shot`, the
// scene skipped with Return on the window and watched to its end.
void AddTheBustAndItsScene(std::vector<ScriptStep>* script, const char* shot) {
    script->insert(script->end(), {
        {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &WaitForTheRace},
        {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &BustThePlayer},
        {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &WaitForTheScene},
        {"SimGUI", 1, shot, ScriptStep::kCall, 0, &NoteTheSkip},
        {"SimGUI", 1, nullptr, ScriptStep::kWindowKey, 28},
        {"SimGUI", 1, nullptr, ScriptStep::kCall, 0, &WaitForTheSceneToEnd},
    });
}

TEST(ArrestScene, ABustedPlayerSeesTheOfficersAndACarAtTheArrestSpot) {
    testsupport::Player player;
    player.script = testsupport::IntoASingleChallenge({});
    AddTheBustAndItsScene(&player.script, "arrest");
    player.giveUpAfterIdles = 5000;
    // The frame compared is taken at the same tick of the scene in every run,
    // with the same smoke: the effects' random numbers start where they start
    // in every run, not where the tests before this one left them.
    player.ticksPerPass = 4;
    MATH_seedrandom(1);
    gSeen = Seen{};
    std::string why;
    ASSERT_NE(testsupport::RunScriptedGame(&player, &why), -1) << why;
    ASSERT_EQ(player.next, player.script.size()) << "the script was played to its end";
    ASSERT_TRUE(gSeen.busted);
    ASSERT_EQ(player.frames.count("arrest"), 1u);
    const int w = player.width, h = player.height;
    if (const char* keep = std::getenv("QRZ_KEEP_FRAMES"))
        for (const auto& [name, px] : player.frames) testsupport::WritePpm(std::string(keep) + "/" + name + ".ppm", px, w, h);
    EXPECT_TRUE(gSeen.bustedSign) << "the player is told why the race ended";
    // The scene plays on the road the player is on: officers, the busted car
    // and a police car, in the picture.
    EXPECT_GE(gSeen.actors, 4);
    EXPECT_EQ(gSeen.onRoad, gSeen.actors) << "actors standing on the loaded road";
    const std::vector<uint32_t>& frame = player.frames["arrest"];
    const int third = (w / 3) * (h / 3);
    // In their own colours, not washed towards grey: the paint a deep red,
    // the jackets navy.
    const int paint = CountMiddle(frame, w, h, [](int r, int g, int b) { return r > 100 && r > 2 * g && r > 2 * b; });
    const int jackets = CountMiddle(frame, w, h, [](int r, int g, int b) { return b > 50 && 2 * b > 3 * r && b > g + 20; });
    EXPECT_GT(paint * 50, third) << "the busted car's paint: " << paint << " pixels";
    EXPECT_GT(jackets * 200, third) << "the officers' jackets: " << jackets << " pixels";
    // The police car pulled up with it: the white of its livery on the road,
    // between the busted sign and the picture's foot (where, without it,
    // only the kerb's stripes and the lane's dashes are white).
    int police = 0;
    for (int y = h * 40 / 100; y < h * 75 / 100; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = frame[size_t(y) * size_t(w) + size_t(x)];
            const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
            police += (std::min({r, g, b}) >= 200 && std::max({r, g, b}) - std::min({r, g, b}) < 25) ? 1 : 0;
        }
    EXPECT_GT(police * 80, w * h) << "the police car's white: " << police << " pixels";
    testsupport::ExpectFramesMatchReferences(player.frames, w, h, "tests/Source/FrontEnd/Flow/reference", kTolerance);
    // Enter skips the scene at once, and opens no pause menu.
    EXPECT_GE(gSeen.endTick, gSeen.skipTick) << "the scene still played " << (SimTick - gSeen.skipTick)
                                              << " ticks after Enter";
    EXPECT_LE(gSeen.endTick - gSeen.skipTick, 30);
    EXPECT_FALSE(gSeen.paused);
}

// The car the player raced, its paint as the car table gives it.
int gRacedCar = -1, gRacedSkin = -1;
uint32_t gRacedPaint = 0;
void NoteTheRacedCar(GUI*) {
    CarManager* cars = GetCarManager();
    const QVVehicle* car = cars ? cars->GetCar(0) : nullptr;
    if (!car || !car->mVehicle) return;
    gRacedCar = car->mVehicle->mCarId;
    gRacedSkin = car->mVehicle->mSkin;
    gRacedPaint = car->mVehicle->mPaintColour;
}

// Whether a pixel is of the paint's colour, lit or in shade: its channels
// stand to each other as the paint's do.
bool OfThePaint(uint32_t paint, int r, int g, int b) {
    const int pr = int((paint >> 16) & 0xFF), pg = int((paint >> 8) & 0xFF), pb = int(paint & 0xFF);
    const int top = std::max({r, g, b}), paintTop = std::max({pr, pg, pb});
    if (top < 60 || paintTop == 0) return false;
    const int channels[3] = {r, g, b}, paints[3] = {pr, pg, pb};
    for (int c = 0; c < 3; ++c)
        if (std::abs(channels[c] * paintTop - paints[c] * top) > 25 * top) return false;
    return true;
}

// The player picks the second car on the car selection by the window's
// keys (its first paint, a blue), races it and is busted: the car the
// officers stand around wears that blue, not the scene car's own red.
TEST(ArrestScene, TheBustedCarWearsThePaintThePlayerRaced) {
    testsupport::Player player;
    player.script = {
        {"TitleScreen", 60, nullptr, ScriptStep::kCall, 0, &testsupport::ClickTheTitle},
        {"Main", 10, nullptr, ScriptStep::kKey, 28},
        {"CarSelect", 150, nullptr, ScriptStep::kWindowKey, 205},  // Right: the next car
        {"CarSelect", 300, nullptr, ScriptStep::kWindowKey, 28},
        {"<STARTGRID>", 10, nullptr, ScriptStep::kCall, 0, &NoteTheRacedCar},
        {"<STARTGRID>", 11, nullptr, ScriptStep::kKey, 28},
    };
    AddTheBustAndItsScene(&player.script, "arrest_paint");
    player.giveUpAfterIdles = 5000;
    player.ticksPerPass = 4;
    MATH_seedrandom(1);
    gSeen = Seen{};
    gRacedCar = gRacedSkin = -1;
    gRacedPaint = 0;
    std::string why;
    ASSERT_NE(testsupport::RunScriptedGame(&player, &why), -1) << why;
    ASSERT_EQ(player.next, player.script.size()) << "the script was played to its end";
    ASSERT_TRUE(gSeen.busted);
    ASSERT_EQ(gRacedCar, 1) << "the second car was raced";
    ASSERT_EQ(gRacedSkin, 0);
    const int pr = int((gRacedPaint >> 16) & 0xFF), pg = int((gRacedPaint >> 8) & 0xFF), pb = int(gRacedPaint & 0xFF);
    ASSERT_TRUE(pb > 2 * pr && pb > 2 * pg) << "the demo's second car comes in blue first: " << std::hex << gRacedPaint;
    ASSERT_EQ(player.frames.count("arrest_paint"), 1u);
    const int w = player.width, h = player.height;
    if (const char* keep = std::getenv("QRZ_KEEP_FRAMES"))
        testsupport::WritePpm(std::string(keep) + "/arrest_paint.ppm", player.frames["arrest_paint"], w, h);
    // The car covers some 3% of the picture; without it the paint's blue is
    // only in the police car's stripe and the jackets' shade.
    int raced = 0;
    for (uint32_t c : player.frames["arrest_paint"])
        raced += OfThePaint(gRacedPaint, int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)) ? 1 : 0;
    EXPECT_GT(raced * 60, w * h) << "the busted car in the paint raced: " << raced << " pixels";
}

}  // namespace
