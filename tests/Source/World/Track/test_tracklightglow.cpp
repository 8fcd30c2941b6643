// A compartment's light glows: "lightglow.dat" read into glows and lights,
// bad files refused, the set's state, shared glows, blinking as drawn, and
// the track building the set from a compartment archive; the sun's glow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Level/LevelData.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/filesys.h"
#include "nixa/print.h"
#include "tests/support/DemoTrackWorld.h"
#include "tests/support/PrintCapture.h"
#include "Source/World/Render/LightGlow.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/Track/TrackLightGlow.h"
#include "cmn/zolt/GeoPrimState.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tools/formats/lightglowdat.h"
#include "tools/formats/shape.h"

namespace {

using nullgraphics::Draws;

// Builds light glow records and tiny images in memory, hands them to TrackLightGlow and
// CreateSunGlow, and checks the objects made, the draw calls logged by the null device and the
// faults printed. The track's glows go from TwoGlows through BuildLightGlowDat into Init, and a
// test damages those bytes to see them refused. The sun's tests also count live textures around
// creation and deletion. The last test runs the whole path through a loaded demo track, where the
// level manager must be ready before the track starts its level.
const MATRIX3 kGlowIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// A shape file of `count` tiny images, standing in for "lightglows.fsh".
Bytes GlowShapes(int count) {
    ShapeFileContents contents;
    for (int i = 0; i < count; ++i) {
        Bytes pixels;
        // Four 32-bit pixels fill one 2 x 2 image.
        for (int p = 0; p < 4; ++p) PutU32LE(pixels, 0x80FFFFFFu);
        // Numbering starts at 10 so that the names keep four characters: two images are "gl10" and
        // "gl11".
        contents.shapes.push_back({"gl" + std::to_string(10 + i), {MakeShapeImage(0x7D, 2, 2, 0, pixels)}});
    }
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

// Two glows (the second blinking), three lights; lights 0 and 2 share glow 0.
LightGlowDat TwoGlows() {
    LightGlowDat file;
    LightGlowDatGlow a;
    // Transparency is stored the opposite way round from alpha, so 55 here comes out as an alpha
    // of 200.
    a.red = 10, a.green = 20, a.blue = 30, a.transparency = 55;
    a.image = 1;
    LightGlowDatGlow b;
    b.blinkPeriod = 0.5f;
    file.glows = {a, b};
    for (int j = 0; j < 3; ++j) {
        LightGlowDatLight l;
        // Light 1 takes glow 1 and the others glow 0, so glow 0 is named twice, with another
        // glow's light in between.
        l.glow = j == 1 ? 1 : 0;
        l.position[0] = float(j), l.position[1] = 5.0f, l.position[2] = -20.0f;
        l.extra = 7.0f;
        // The half sizes 1, 2 and 3 differ so that a test can tell which light's corners a shared
        // glow ended up with.
        LightGlowSquare(float(j + 1), l.corners);
        file.lights.push_back(l);
    }
    return file;
}

// Holds one set at a time together with the shape bytes it was built from. Build overwrites the
// set pointer without deleting the old set, so a test that builds again must delete the first one
// itself. The shape bytes are a member so that they stay in place while the set is in use.
// TearDown deletes the set while the graphics environment is still up, and puts back the global
// tick that the blinking test moves.
class TrackLightGlowTest : public nullgraphics::Env {
protected:
    void TearDown() override {
        delete set;
        set = nullptr;
        SimTick = 0;
        nullgraphics::Env::TearDown();
    }
    bool Build(const Bytes& bytes, int images = 2) {
        shapes = GlowShapes(images);
        set = new ("test glows", CLASS_LEVEL) TrackLightGlow();
        // The set is kept even when Init refuses the bytes, so that a test can look at the state a
        // refusal leaves.
        return set->Init(bytes.data(), bytes.size(), shapes.data());
    }
    Bytes shapes;
    TrackLightGlow* set = nullptr;
};

TEST_F(TrackLightGlowTest, GlowsAndLightsAreReadFromTheRecords) {
    ASSERT_TRUE(Build(BuildLightGlowDat(TwoGlows())));
    ASSERT_TRUE(set->Ready());
    ASSERT_EQ(set->GlowCount(), 2);
    ASSERT_EQ(set->LightCount(), 3);
    const LightGlow* a = set->Glow(0);
    EXPECT_EQ(a->mRed, 10);
    EXPECT_EQ(a->mGreen, 20);
    EXPECT_EQ(a->mBlue, 30);
    // From the top byte down: C8 is 200, 0A is 10, 14 is 20 and 1E is 30.
    EXPECT_EQ(a->mColour, 0xC80A141Eu) << "alpha 255 - 55";
    EXPECT_FLOAT_EQ(a->mIntensity, 200.0f / 255.0f);
    EXPECT_EQ(a->mBlinkPeriod, 0.0f);
    EXPECT_EQ(set->Glow(1)->mBlinkPeriod, 0.5f);
    EXPECT_NE(a->mTexture, nullptr);
    EXPECT_TRUE(a->mDistanceFade);
    // Six vertices make two triangles over the whole image. The corners (0,0) and (1,1) come twice
    // because both triangles share that diagonal.
    const float uv[6][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int v = 0; v < 6; ++v) {
        EXPECT_EQ(a->mTexCoords[v][0], uv[v][0]) << v;
        EXPECT_EQ(a->mTexCoords[v][1], uv[v][1]) << v;
    }
    for (int j = 0; j < 3; ++j) {
        const TrackLight* l = set->Light(j);
        EXPECT_EQ(l->on, 1);
        EXPECT_EQ(l->glow, j == 1 ? 1 : 0);
        EXPECT_EQ(l->position[0], float(j));
        EXPECT_EQ(l->position[2], -20.0f);
        EXPECT_EQ(l->extra, 7.0f);
    }
    // An index equal to the count is the first one out of range, and it gives null instead of a
    // pointer past the last record.
    EXPECT_EQ(set->Light(3), nullptr);
    EXPECT_EQ(set->Glow(2), nullptr);
    const ZOLT::GeoPrimState& s = set->State();
    int32_t blend = 0, depth = 0;
    s.GetAlphaBlendMode(&blend);
    s.GetDepthTestMethod(&depth);
    EXPECT_EQ(blend, ZOLT::ABM_ADD);
    EXPECT_EQ(depth, ZOLT::CMP_LEQUAL);
    // Drawn as the cars' glows are: textured, unlit, both faces, no depth writes.
    EXPECT_EQ(s.mShading, ZOLT::S_GOURAUD);
    EXPECT_EQ(s.mTextureEnable, 1);
    EXPECT_EQ(s.mTransparencyMethod, ZOLT::TM_ALPHA);
    EXPECT_EQ(s.mAlphaTestEnable, 0);
    EXPECT_EQ(s.mCullEnable, 0);
    EXPECT_EQ(s.mZWrites, 0);
}

TEST_F(TrackLightGlowTest, ASharedGlowKeepsTheCornersOfTheLastLightGoingRoundTheQuad) {
    // Each light writes its corners into the glow it names, in file order: light 0 gives glow 0 a
    // half size of 1, then light 2 replaces it with 3.
    ASSERT_TRUE(Build(BuildLightGlowDat(TwoGlows())));
    // Light 2 (half size 3) was the last to name glow 0; light 1 (2) names glow 1.
    const float expect[2][4][2] = {{{-3, 3}, {-3, -3}, {3, -3}, {3, 3}}, {{-2, 2}, {-2, -2}, {2, -2}, {2, 2}}};
    for (int g = 0; g < 2; ++g)
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "glow " << g << " corner " << c);
            EXPECT_EQ(set->Glow(g)->mCorners[c][0], expect[g][c][0]);
            EXPECT_EQ(set->Glow(g)->mCorners[c][1], expect[g][c][1]);
            // The fourth component is 1, as a point needs if the translation of a 4 x 4 matrix is
            // to move it.
            EXPECT_EQ(set->Glow(g)->mCorners[c][3], 1.0f);
        }
}

TEST_F(TrackLightGlowTest, BadFilesAreRefused) {
    const Bytes good = BuildLightGlowDat(TwoGlows());
    // Returns a copy of the good file with one 32-bit word replaced, so every patched case has a
    // single fault and the good bytes stay intact for the check at the end.
    auto patched = [&](size_t at, uint32_t value) {
        Bytes b = good;
        SetU32LE(b, at, value);
        return b;
    };
    // The file is a 4-byte glow count, the glow records, a 4-byte light count and the light
    // records. With two glows the light count therefore follows 4 bytes plus two glow records.
    const size_t lightCountAt = 4 + 2 * kLightGlowDatGlowBytes;
    const size_t firstLight = lightCountAt + 4;
    struct Case {
        const char* name;
        Bytes bytes;
        int images;
    };
    // Most bad values sit just past the limit: a light naming glow 2 of 2, an image 2 of 2, a
    // fourth light where three are stored, or a file one byte short. Words with the top bit set
    // are read as negative numbers. A light's glow index is its first word, and a glow's image
    // index lies 16 bytes into its record.
    const Case cases[] = {
        {"empty", {}, 2},
        {"eight bytes", Bytes(good.begin(), good.begin() + 8), 2},
        {"no glows", patched(0, 0), 2},
        {"negative glow count", patched(0, 0x80000000u), 2},
        {"glows past the end", patched(0, 1000), 2},
        {"negative light count", patched(lightCountAt, 0xFFFFFFFFu), 2},
        {"lights past the end", patched(lightCountAt, 4), 2},
        {"cut in the last light", Bytes(good.begin(), good.end() - 1), 2},
        {"light names glow G", patched(firstLight, 2), 2},
        {"light names a negative glow", patched(firstLight + kLightGlowDatLightBytes, 0xFFFFFFFFu), 2},
        {"glow names image past the shape", patched(4 + 16, 2), 2},
        {"glow names a negative image", patched(4 + kLightGlowDatGlowBytes + 16, 0xFFFFFFFFu), 2},
        {"no shape images", good, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char why[128] = "";
        // Check and Init are given the same bytes and image count and must agree. Check must also
        // put a reason in the buffer, which starts empty so that a missing one shows.
        EXPECT_FALSE(TrackLightGlow::Check(c.bytes.data(), c.bytes.size(), c.images, why, sizeof why));
        EXPECT_NE(why[0], '\0');
        // The set from the previous case goes first, since Build would lose the pointer to it.
        delete set;
        set = nullptr;
        EXPECT_FALSE(Build(c.bytes, c.images));
        EXPECT_FALSE(set->Ready());
        EXPECT_EQ(set->GlowCount(), 0);
        EXPECT_EQ(set->LightCount(), 0);
        // Drawing a refused set must add no draw call. The count is compared before and after, so
        // calls already in the log do not matter.
        const size_t before = D3D8_CallLog().Filter("DrawPrimitiveUP").size();
        set->Draw(&kGlowIdentity);
        EXPECT_EQ(D3D8_CallLog().Filter("DrawPrimitiveUP").size(), before);
    }
    char why[128];
    EXPECT_TRUE(TrackLightGlow::Check(good.data(), good.size(), 2, why, sizeof why));
}

TEST_F(TrackLightGlowTest, NoLightsDrawNothing) {
    LightGlowDat file = TwoGlows();
    // The glows stay while the lights go: a light count of zero is a valid file and Init accepts
    // it, unlike a glow count of zero.
    file.lights.clear();
    ASSERT_TRUE(Build(BuildLightGlowDat(file)));
    D3D8_CallLog().Clear();
    set->Draw(&kGlowIdentity);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(TrackLightGlowTest, TheBlinkingGlowShowsAndHidesForAPeriodEach) {
    SimTick = 0;
    ASSERT_TRUE(Build(BuildLightGlowDat(TwoGlows())));
    struct Step {
        int tick;
        size_t drawn;  // the two lights of the steady glow, and the blinking one when shown
    };
    // A period of 0.5 lasts 30 ticks. Ticks 0 to 29 are in the first period and show the glow, 30
    // to 59 hide it, 60 shows it again and 90 starts the next hidden period. The steps sit on both
    // sides of the changes, so a shift of one tick would be caught.
    const Step steps[] = {{0, 3}, {29, 3}, {30, 2}, {59, 2}, {60, 3}, {90, 2}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tick);
        SimTick = s.tick;
        // Cleared at every step so that Draws counts the calls of this tick alone.
        D3D8_CallLog().Clear();
        set->Draw(&kGlowIdentity);
        EXPECT_EQ(Draws().size(), s.drawn);
    }
}

TEST_F(TrackLightGlowTest, ReleaseEmptiesTheSet) {
    ASSERT_TRUE(Build(BuildLightGlowDat(TwoGlows())));
    // The set object itself stays alive after Release; TearDown deletes it later, so deleting a
    // released set has to work.
    set->Release();
    EXPECT_FALSE(set->Ready());
    EXPECT_EQ(set->GlowCount(), 0);
    EXPECT_EQ(set->Glow(0), nullptr);
    EXPECT_EQ(set->Light(0), nullptr);
}

// ---- The sun's glow ------------------------------------------------------------------

class SunGlowTest : public nullgraphics::Env {
protected:
    // After a full run the pointer is already null and DestroySunGlow is called with null. A glow
    // is left here when an assertion ends a test early, and it must go before the device does.
    void TearDown() override {
        DestroySunGlow(sun);
        sun = nullptr;
        nullgraphics::Env::TearDown();
    }
    // Counts the textures alive on the device. The tests compare two readings, so textures that
    // were there beforehand do not disturb them.
    static uint32_t LiveTextures() {
        D3D8ResourceCounts counts;
        EXPECT_EQ(D3D8_GetResourceCounts(ZOLT::GetD3DDevice(), &counts), D3D_OK);
        return counts.textures;
    }
    Bytes shapes = GlowShapes(2);
    SunGlow* sun = nullptr;
};

TEST_F(SunGlowTest, TheGlowStandsFarAlongTheSunsDirectionInItsColour) {
    struct Case {
        const char* name;
        float position[3];
        float colour[3];
        VECTOR3 at;
        uint32_t argb;
    };
    // The position is used as a direction, scaled to a length of 2000 with z negated. For (0, 300,
    // 400) the length is 500, so the factor is 4 and the glow stands at (0, 1200, -1600). Colour
    // channels are multiplied by 255 and cut, not rounded: 0.95 gives 242.25, which is F2, and 0.5
    // gives 127.5, which is 7F. Below zero and not-a-number both become 0, and 1.5 becomes FF.
    const Case cases[] = {
        {"above and ahead", {0, 300, 400}, {1.0f, 0.95f, 0.8f}, {0, 1200, -1600}, 0xFFFFF2CCu},
        {"level, behind", {3, 0, -4}, {0.0f, 0.5f, 1.0f}, {1200, 0, 1600}, 0xFF007FFFu},
        // Channels outside 0..1 would wrap as bytes: held instead.
        {"colour out of range", {0, 1, 0}, {1.5f, -0.25f, NAN}, {0, 2000, 0}, 0xFFFF0000u},
    };
    const uint32_t before = LiveTextures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sun = CreateSunGlow(c.position, c.colour, 1500.0f, shapes.data(), "level.dat", "track.viv");
        ASSERT_NE(sun, nullptr);
        EXPECT_NEAR(sun->position.x, c.at.x, 1e-2f);
        EXPECT_NEAR(sun->position.y, c.at.y, 1e-2f);
        EXPECT_NEAR(sun->position.z, c.at.z, 1e-2f);
        EXPECT_EQ(sun->glow.mColour, c.argb);
        // The shift brings red to the lowest byte and the cast drops the alpha above it.
        EXPECT_EQ(sun->glow.mRed, uint8_t(c.argb >> 16));
        EXPECT_EQ(sun->size, 1500.0f);
        EXPECT_EQ(sun->glow.mScale, 1.0f);
        EXPECT_EQ(sun->glow.mBlinkPeriod, 0.0f);
        EXPECT_EQ(sun->glow.mEyeRelative, 1) << "placed from the eye";
        EXPECT_EQ(sun->glow.mDistanceFade, 0);
        ASSERT_NE(sun->glow.mTexture, nullptr);
        EXPECT_EQ(LiveTextures(), before + 1);
        // Added in, never culled; the textured state always passes the depth
        // test, the untextured one tests LEQUAL.
        int32_t value = 0;
        uint8_t on = 0;
        for (const ZOLT::GeoPrimState* state : {&sun->textured, &sun->untextured}) {
            const bool textured = state == &sun->textured;
            state->GetDepthTestMethod(&value);
            EXPECT_EQ(value, textured ? ZOLT::CMP_ALWAYS : ZOLT::CMP_LEQUAL);
            state->GetTextureEnable(&on);
            EXPECT_EQ(on, textured ? 1 : 0);
            state->GetAlphaBlendMode(&value);
            EXPECT_EQ(value, ZOLT::ABM_ADD);
            state->GetCullEnable(&on);
            EXPECT_EQ(on, 0);
        }
        DestroySunGlow(sun);
        sun = nullptr;
        // Back at the starting count: the glow's one texture went with it, and the next case
        // starts level.
        EXPECT_EQ(LiveTextures(), before);
    }
}

TEST_F(SunGlowTest, NoDirectionOrNoImageGivesNoGlowAndAReport) {
    // A well-formed shape file with no images in it, which is a different failure from having no
    // shape pointer.
    Bytes noImages;
    ASSERT_TRUE(BuildShapeFile(ShapeFileContents{}, &noImages));
    const float white[3] = {1, 1, 1};
    struct Case {
        const char* name;
        float position[3];
        const void* shape;
        const char* word;
    };
    // The position cases have no usable length: zero, not a number, and 3e38, whose square
    // overflows a float to infinity. The last two have a good direction, so the image is the one
    // thing left to fail.
    const Case cases[] = {
        {"at the origin", {0, 0, 0}, shapes.data(), "direction"},
        {"not a number", {NAN, 1, 0}, shapes.data(), "direction"},
        {"too far to measure", {3e38f, 3e38f, 0}, shapes.data(), "direction"},
        {"no shape", {0, 1, 0}, nullptr, "image"},
        {"no images", {0, 1, 0}, noImages.data(), "image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reported faults are remembered between calls. Without this, a case that names the same
        // file and fault as an earlier one could stay silent and fail the count below.
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        // Asking twice proves that the second failure still returns null but adds no second
        // report.
        for (int level = 0; level < 2; ++level)
            EXPECT_EQ(CreateSunGlow(c.position, white, 2000.0f, c.shape, "T/level00/level.dat", "T/track.viv"),
                      nullptr);
        // Said once, as a fault of the file the bad part came from.
        ASSERT_EQ(alert.size(), 1u) << alert.takeText();
        // A bad direction is blamed on the level file, which holds the sun's position, and a bad
        // image on the archive that holds the shape.
        const char* file = std::string(c.word) == "direction" ? "T/level00/level.dat: " : "T/track.viv: ";
        EXPECT_TRUE(alert.contains({file, "the track has no sun glow", c.word})) << alert[0];
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    PRINT_forgetdatafaults();
}

// The demo track has "sun.fsh" and its level a sun record: the track makes
// the glow with its resources and deletes it at the level end.
TEST_F(SunGlowTest, TheTrackMakesTheGlowAtLevelStartAndDeletesItAtLevelEnd) {
    std::string error;
    ASSERT_TRUE(WriteDemoTrack(scratch.path() + "/TRACKS", &error)) << error;
    FILESYS_setallocator(MEM_alloc, MEM_free);
    ReleaseAllCachedIniFiles();
    Track* track = testsupport::InstallDemoTrackWorld();
    LevelManager* levels = new ("LevelManager", CLASS_LEVEL) LevelManager();
    gSystemManager->SetSlot(SLOT_LEVELMANAGER, levels);
    // The level manager has to read its records before the track starts the level, because the
    // track takes the sun's position from them.
    levels->LevelInit();
    const LevelObjectRecord* record = levels->GetLevelObject(LT_SUN, 0);
    ASSERT_NE(record, nullptr);
    const uint32_t before = LiveTextures();
    track->LevelInit();
    const SunGlow* glow = track->GetSunGlow();
    ASSERT_NE(glow, nullptr);
    // The expected place is worked out from the record itself, so this part still holds if the
    // demo's sun is moved.
    const float* p = record->position;
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    EXPECT_NEAR(glow->position.x, p[0] / length * kSunDistance, 1e-2f);
    EXPECT_NEAR(glow->position.z, -p[2] / length * kSunDistance, 1e-2f);
    // The level's "SunGlow" colour and size.
    EXPECT_EQ(glow->glow.mColour, 0xFFFFF2CCu);
    EXPECT_EQ(glow->size, 2000.0f);
    // A rise is checked instead of exactly one more, since LevelInit loads the track's other
    // resources too.
    EXPECT_GT(LiveTextures(), before);
    track->LevelDeInit();
    EXPECT_EQ(track->GetSunGlow(), nullptr);
    // The world is removed before the cached ini files and the allocator, the reverse of the order
    // in which they were set up.
    testsupport::RemoveDemoTrackWorld(nullptr);
    ReleaseAllCachedIniFiles();
    FILESYS_setallocator(nullptr, nullptr);
}

}  // namespace

