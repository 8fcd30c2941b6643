// The menus' particle emitter: its layout keys and their limits, the record
// chosen for a new particle, the spawn's scatter and spread, the colour
// curves and motion of an update, the wind-up, the drawn quads, the focus
// styles and the timers.
#include <cmath>
#include <string>
#include <vector>

#include "Source/FrontEnd/Widgets/FEParticle.h"
#include "gui/GClassRegistry.h"
#include "gui/GPropertyStore.h"
#include "gui/GTimer.h"
#include "gui/widgets/GButton.h"
#include "nixa/math.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

constexpr const char* kFile = "System\\FEPTest.gui";

class FEParticles : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        if (HasFatalFailure()) return;
        driver->DefineShape("SPARK", 16, 8);
        MATH_seedrandom(1234);
    }

    // An emitter of 100 x 60 at (20, 30) on a begun screen, read from layout keys.
    FEParticle* Read(const std::string& keys, GUI* parent = nullptr) {
        UseArchiveWith(kFile, "[p.FEParticle]\nGUI.mBounds=[20, 30] 100, 60\n" + keys);
        if (!parent) parent = Screen();
        GUI* w = GUI_CreateWidget(GUIStr(kFile), GUIStr("p"), GUIStr("FEParticle"), parent);
        return static_cast<FEParticle*>(w);
    }
    // A plain emitter set up by hand: no wind-up, no random scatter.
    FEParticle* Plain(int count = 4, float life = 1.0f) {
        return Read("FEP.mImage=SPARK\nFEP.mFEPStyle=FEPS_NOWINDUP\nFEP.mStartSize=1\nFEP.mSpawnRate=10\n"
                    "FEP.mMaxParticles=" +
                    std::to_string(count) + "\nFEP.mLife=" + std::to_string(life) + "\n");
    }
    static int Live(FEParticle* p) {
        int n = 0;
        for (int i = 0; FEParticleRecord* r = p->GetParticle(i); ++i) n += r->life != 0.0f;
        return n;
    }
};

TEST_F(FEParticles, TheClassIsRegisteredAndKnowsItsAncestors) {
    GUI* w = Root(GUI_CreateClass("FEParticle", nullptr));
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->GetClassName(), "FEParticle");
    for (const char* kind : {"FEParticle", "GImage", "GWidget", "GUI"}) EXPECT_TRUE(w->IsKindOf(kind)) << kind;
    EXPECT_FALSE(w->IsKindOf("GStaticImage"));
    auto* p = static_cast<FEParticle*>(w);
    // Constructor values before any layout.
    EXPECT_FLOAT_EQ(p->mStartSize, 1.0f);
    EXPECT_EQ(p->mSortDir, 1);
    EXPECT_FLOAT_EQ(p->mMidLife, 0.5f);
    EXPECT_NE(p->GetUpdateTimerId(), 0u);
    EXPECT_NE(p->GetSpawnTimerId(), 0u);
    ASSERT_NE(GUI_FindTimer(p->GetUpdateTimerId()), nullptr);
    EXPECT_FLOAT_EQ(GUI_FindTimer(p->GetUpdateTimerId())->mPeriod, 0.033333335f);
    EXPECT_FLOAT_EQ(GUI_FindTimer(p->GetSpawnTimerId())->mPeriod, 0.0f);
}

TEST_F(FEParticles, LayoutValuesAreHeldWithinTheirLimits) {
    struct Case {
        std::string keys;
        int maxParticles;
        float midLife, fadeIn, fadeOut;
        bool refused;
    } const cases[] = {
        {"FEP.mMaxParticles=250\n", 100, 0.5f, 1.0f, 1.0f, false},
        {"FEP.mMaxParticles=99\n", 99, 0.5f, 1.0f, 1.0f, false},
        {"FEP.mMaxParticles=100\n", 100, 0.5f, 1.0f, 1.0f, false},
        {"FEP.mMaxParticles=-5\n", 0, 0.5f, 1.0f, 1.0f, true},
        {"FEP.mMaxParticles=8\nFEP.mMidLife=1.0\nFEP.mFadeOutRate=20\n", 8, 0.99f, 1.0f, 10.0f, false},
        {"FEP.mMaxParticles=8\nFEP.mMidLife=0\nFEP.mFadeInRate=-3\n", 8, 0.01f, 0.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        warnings.clear();
        FEParticle* p = Read("FEP.mImage=SPARK\nFEP.mSpawnRate=5\nFEP.mLife=1\nFEP.mFEPStyle=FEPS_NOWINDUP\n" + c.keys);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mMaxParticles, c.maxParticles);
        EXPECT_FLOAT_EQ(p->mMidLife, c.midLife);
        EXPECT_FLOAT_EQ(p->mFadeInRate, c.fadeIn);
        EXPECT_FLOAT_EQ(p->mFadeOutRate, c.fadeOut);
        EXPECT_EQ(p->GetParticle(c.maxParticles - 1) != nullptr, c.maxParticles > 0);
        EXPECT_EQ(p->GetParticle(c.maxParticles), nullptr);
        EXPECT_EQ(p->GetParticle(-1), nullptr);
        EXPECT_EQ(warnings.contains({"FEParticle", "-5", "none"}), c.refused);
        // The refused emitter neither spawns nor draws.
        p->Spawn();
        driver->Clear();
        p->GetRoot()->DrawTree(driver, 0);
        EXPECT_EQ(driver->Count("DrawShapeQuad"), c.maxParticles > 0 ? 1 : 0);
    }
}

TEST_F(FEParticles, AbsentKeysTakeTheLayoutDefaults) {
    FEParticle* p = Read("FEP.mImage=SPARK\nFEP.mSpawnRate=4\nFEP.mMaxParticles=3\n");
    EXPECT_FLOAT_EQ(p->mStartSize, 0.0f);  // not the constructor's 1
    EXPECT_EQ(p->mSortDir, 0);
    EXPECT_FLOAT_EQ(p->mFadeInRate, 1.0f);
    EXPECT_EQ(p->mBlendMode, uint32_t(GDC_BLEND_NORMAL));
    EXPECT_FLOAT_EQ(GUI_FindTimer(p->GetSpawnTimerId())->mPeriod, 0.25f);
}

TEST_F(FEParticles, WithoutImageOrSpawnRateNoArrayIsMadeAndNothingIsDrawn) {
    struct Case {
        const char* keys;
        bool array;
    } const cases[] = {
        {"FEP.mSpawnRate=5\n", false},
        {"FEP.mImage=SPARK\nFEP.mSpawnRate=0\n", false},
        {"FEP.mImage=NOSUCH\nFEP.mSpawnRate=5\n", false},
        {"FEP.mImage=SPARK\nFEP.mSpawnRate=5\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        FEParticle* p = Read(std::string(c.keys) + "FEP.mMaxParticles=6\nFEP.mLife=2\nFEP.mStartSize=1\n");
        EXPECT_EQ(p->HasParticles(), c.array);
        p->Spawn();
        p->Update(0.1f);
        driver->Clear();
        p->GetRoot()->DrawTree(driver, 0);
        EXPECT_EQ(driver->Count("DrawShapeQuad") > 0, c.array);
    }
}

TEST_F(FEParticles, VectorsAreGivenAsLengthAndDirection) {
    struct Case {
        float length, dir, x, y;
    } const cases[] = {{10, 90, 10, 0}, {10, 0, 0, 10}, {4, 180, 0, -4}, {2, -90, -2, 0}};
    for (const Case& c : cases) {
        const FEVector2 v = FEParticle::FromLengthDir(c.length, c.dir);
        EXPECT_NEAR(v.x, c.x, 1e-5f) << c.dir;
        EXPECT_NEAR(v.y, c.y, 1e-5f) << c.dir;
        EXPECT_NEAR(FEParticle::LengthOf(v), c.length, 1e-5f);
    }
    EXPECT_NEAR(FEParticle::DirectionOf(FEVector2{1, 0}), 90.0f, 1e-4f);

    // mVelocity 10 towards 90 degrees: along +x at 10 units a second.
    FEParticle* p = Read("FEP.mImage=SPARK\nFEP.mSpawnRate=1\nFEP.mMaxParticles=1\nFEP.mLife=5\n"
                         "FEP.mFEPStyle=FEPS_NOWINDUP\nFEP.mVelocity=10\nFEP.mVelocityDir=90\n"
                         "FEP.mAcceleration=3\nFEP.mAccelerationDir=180\n");
    EXPECT_NEAR(p->mVelocity.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p->mAcceleration.y, -3.0f, 1e-5f);
    p->mAcceleration = FEVector2{};
    p->Spawn();
    FEParticleRecord* r = p->GetParticle(0);
    EXPECT_FLOAT_EQ(r->x, 50.0f);  // the middle of 100 x 60
    EXPECT_FLOAT_EQ(r->y, 30.0f);
    for (int i = 0; i < 10; ++i) p->Update(0.1f);
    EXPECT_NEAR(r->x, 60.0f, 1e-4f);
    EXPECT_NEAR(r->y, 30.0f, 1e-5f);
}

TEST_F(FEParticles, AnAbsentDirectionKeepsTheCurrentOne) {
    FEParticle* p = Read("FEP.mVelocity=10\nFEP.mVelocityDir=90\n");
    // Only the length given again: the direction stays 90.
    ASSERT_TRUE(scratch.write("again.gui", "[p.FEParticle]\r\nFEP.mVelocity=4\r\n"));
    {
        GPropertyStore store(GUIStr("again.gui"));
        ASSERT_NE(store.SelectSection("p.FEParticle"), nullptr);
        p->ReadProperties(&store);
    }
    EXPECT_NEAR(p->mVelocity.x, 4.0f, 1e-5f);
    EXPECT_NEAR(p->mVelocity.y, 0.0f, 1e-5f);
}

TEST_F(FEParticles, ANewParticleTakesAFreeRecordElseTheOneNearestItsEnd) {
    FEParticle* p = Plain(3, 2.0f);
    p->mSortDir = 0;
    p->Spawn();
    p->Update(0.5f);
    p->Spawn();
    p->Update(0.25f);
    p->Spawn();
    // Lives left: 1.25, 1.75, 2.
    EXPECT_FLOAT_EQ(p->GetParticle(0)->life, 1.25f);
    EXPECT_FLOAT_EQ(p->GetParticle(1)->life, 1.75f);
    EXPECT_FLOAT_EQ(p->GetParticle(2)->life, 2.0f);
    p->GetParticle(0)->x = -99.0f;
    p->Spawn();  // full: the first record goes
    EXPECT_FLOAT_EQ(p->GetParticle(0)->life, 2.0f);
    EXPECT_FLOAT_EQ(p->GetParticle(0)->x, 50.0f);
    // Of equal lives the first goes.
    p->GetParticle(1)->life = 0.5f;
    p->GetParticle(2)->life = 0.5f;
    p->Spawn();
    EXPECT_FLOAT_EQ(p->GetParticle(1)->life, 2.0f);
    EXPECT_FLOAT_EQ(p->GetParticle(2)->life, 0.5f);
    // A record that has died is free again.
    p->Update(0.75f);
    EXPECT_EQ(p->GetParticle(2)->life, 0.0f);
    p->GetParticle(0)->life = 0.1f;
    p->Spawn();
    EXPECT_FLOAT_EQ(p->GetParticle(2)->life, 2.0f);
}

TEST_F(FEParticles, ASpawnScattersSpreadsAndTurnsWithinItsRanges) {
    FEParticle* p = Plain(100, 10.0f);
    p->mSortDir = 0;
    p->mScatterX = 40.0f;
    p->mScatterY = 10.0f;
    p->mVelocity = FEParticle::FromLengthDir(5.0f, 90.0f);
    p->mSpread = 60.0f;
    p->mAngle = 90.0f;
    p->mAngleRand = 36.0f;
    p->mAngleVel = 180.0f;
    p->mAngleSpread = 72.0f;
    p->mStartColor = 0x80FF4000u;
    p->mStartSize = 1.5f;
    float minX = 1e9f, maxX = -1e9f;
    for (int i = 0; i < 100; ++i) {
        p->Spawn();
        const FEParticleRecord& r = *p->GetParticle(i);
        EXPECT_GE(r.x, 30.0f);
        EXPECT_LT(r.x, 70.0f);
        EXPECT_GE(r.y, 25.0f);
        EXPECT_LT(r.y, 35.0f);
        minX = std::fmin(minX, r.x), maxX = std::fmax(maxX, r.x);
        const FEVector2 v{r.vx, r.vy};
        EXPECT_NEAR(FEParticle::LengthOf(v), 5.0f, 1e-4f);
        EXPECT_GE(FEParticle::DirectionOf(v), 60.0f - 1e-3f);
        EXPECT_LT(FEParticle::DirectionOf(v), 120.0f + 1e-3f);
        EXPECT_GE(r.angle, 0.25f);
        EXPECT_LT(r.angle, 0.35f);
        EXPECT_GE(r.angleVel, 0.4f);
        EXPECT_LT(r.angleVel, 0.6f);
        EXPECT_FLOAT_EQ(r.size, 1.5f);
        EXPECT_FLOAT_EQ(r.alpha, 128.0f / 255.0f);
        EXPECT_FLOAT_EQ(r.red, 1.0f);
        EXPECT_FLOAT_EQ(r.green, 64.0f / 255.0f);
        EXPECT_EQ(r.blue, 0.0f);
    }
    EXPECT_GT(maxX - minX, 20.0f) << "the scatter spreads them";
}

TEST_F(FEParticles, SortKeysCountBySortDirAndKeepTheArrayInOrder) {
    struct Case {
        int sortDir;
        std::vector<int> keys;  // by record, after five spawns into four records
    } const cases[] = {
        {1, {1, 2, 3, 4}},       // the oldest (key 0) replaced by key 4, then sorted
        {-1, {-4, -3, -2, -1}},  // counting down: the newest first
        {0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortDir);
        FEParticle* p = Plain(4, 10.0f);
        p->mSortDir = c.sortDir;
        for (int i = 0; i < 5; ++i) {
            p->Spawn();
            p->Update(0.1f);
        }
        std::vector<int> keys;
        for (int i = 0; i < 4; ++i) keys.push_back(p->GetParticle(i)->sortKey);
        EXPECT_EQ(keys, c.keys);
        if (c.sortDir == -1) {
            // The newest (key -4) sits first with its whole life left.
            EXPECT_FLOAT_EQ(p->GetParticle(0)->life, 9.9f);
        }
    }
}

TEST_F(FEParticles, ColoursRunThroughStartMidAndEnd) {
    FEParticle* p = Plain(1, 1.0f);
    p->mStartColor = 0xFF000000u;  // opaque black
    p->mMidColor = 0xFFFFFFFFu;    // white
    p->mEndColor = 0x00FF0000u;    // clear red
    struct Case {
        float midLife, fadeIn, fadeOut, age;
        float red, green, alpha;
    } const cases[] = {
        // Linear: a quarter of the life is half way from start to mid.
        {0.5f, 1.0f, 1.0f, 0.25f, 0.5f, 0.5f, 1.0f},
        {0.5f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 1.0f},
        {0.5f, 1.0f, 1.0f, 0.75f, 1.0f, 0.5f, 0.5f},
        // Squared fade in: s = 0.5^2 of the start remains.
        {0.5f, 2.0f, 1.0f, 0.25f, 0.75f, 0.75f, 1.0f},
        // Squared fade out: s = 0.5^2 of the end is reached.
        {0.5f, 1.0f, 2.0f, 0.75f, 1.0f, 0.75f, 0.75f},
        // Rate 0: the mid colour is never reached, then the end at once.
        {0.5f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 1.0f},
        {0.5f, 0.0f, 0.0f, 0.75f, 1.0f, 0.0f, 0.0f},
        // An early mid point.
        {0.2f, 1.0f, 1.0f, 0.6f, 1.0f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.midLife << " " << c.fadeIn << " " << c.fadeOut << " " << c.age);
        p->mMidLife = c.midLife;
        p->mFadeInRate = c.fadeIn;
        p->mFadeOutRate = c.fadeOut;
        p->Spawn();
        FEParticleRecord* r = p->GetParticle(0);
        // The colour an update computes is the one for the age it starts at.
        r->life = 1.0f - c.age;
        p->Update(0.0f);
        EXPECT_NEAR(r->red, c.red, 1e-5f);
        EXPECT_NEAR(r->green, c.green, 1e-5f);
        EXPECT_NEAR(r->blue, c.green, 1e-5f);
        EXPECT_NEAR(r->alpha, c.alpha, 1e-5f);
    }
}

TEST_F(FEParticles, MotionAddsAccelerationThenDragsThenMoves) {
    FEParticle* p = Plain(1, 10.0f);
    p->mVelocity = FEVector2{10.0f, -4.0f};
    p->mAcceleration = FEVector2{2.0f, 6.0f};
    p->mDrag = FEVector2{0.5f, 1.0f};
    p->mAngleVel = 36.0f;  // a tenth of a turn a second
    p->mAngleDrag = 2.0f;
    p->mGrowBy = 3.0f;
    p->Spawn();
    FEParticleRecord* r = p->GetParticle(0);
    const float x0 = r->x, y0 = r->y;
    p->Update(0.5f);
    // v = (v + dt a)(1 - dt d): x (10 + 1) x 0.75, y (-4 + 3) x 0.5.
    EXPECT_FLOAT_EQ(r->vx, 8.25f);
    EXPECT_FLOAT_EQ(r->vy, -0.5f);
    EXPECT_FLOAT_EQ(r->x, x0 + 0.5f * 8.25f);
    EXPECT_FLOAT_EQ(r->y, y0 - 0.25f);
    // The turn slows first, then turns: 0.1 - 0.5 x 0.1 x 2 = 0.
    EXPECT_NEAR(r->angleVel, 0.0f, 1e-7f);
    EXPECT_NEAR(r->angle, 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(r->size, 2.5f);
    EXPECT_FLOAT_EQ(r->life, 9.5f);
    // The life ends at exactly 0 and the record is left alone after.
    p->Update(20.0f);
    EXPECT_EQ(r->life, 0.0f);
    const float x1 = r->x;
    p->Update(1.0f);
    EXPECT_EQ(r->x, x1);
    // Nothing moves while the life is 0 in the layout.
    p->Spawn();
    p->mLife = 0.0f;
    const float x2 = r->x;
    p->Update(1.0f);
    EXPECT_EQ(r->x, x2);
}

TEST_F(FEParticles, TheWindUpFillsTheEmitterOnBegin) {
    struct Case {
        std::string keys;
        int live;
    } const cases[] = {
        // Ten rounds of a tenth of a second: each lives two, none has died.
        {"FEP.mMaxParticles=10\nFEP.mSpawnRate=10\nFEP.mLife=2\n", 10},
        // Stops when the running time reaches life x rate (0.5 x 4 = 2 s: 8
        // rounds of a quarter second); only the last one spawned still lives.
        {"FEP.mMaxParticles=20\nFEP.mSpawnRate=4\nFEP.mLife=0.5\n", 1},
        {"FEP.mMaxParticles=10\nFEP.mSpawnRate=10\nFEP.mLife=2\nFEP.mFEPStyle=FEPS_NOWINDUP\n", 0},
        {"FEP.mMaxParticles=10\nFEP.mSpawnRate=10\nFEP.mLife=0\n", 0},
        {"FEP.mMaxParticles=10\nFEP.mSpawnRate=-10\nFEP.mLife=2\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        FEParticle* p = Read("FEP.mImage=SPARK\n" + c.keys);
        EXPECT_EQ(Live(p), c.live);
    }
    // The 8 rounds of the second case, sorted: the unused records (key 0) first.
    FEParticle* p = Read("FEP.mImage=SPARK\nFEP.mMaxParticles=20\nFEP.mSpawnRate=4\nFEP.mLife=0.5\n"
                         "FEP.mSortDir=1\n");
    EXPECT_EQ(p->GetParticle(18)->sortKey, 6);
    EXPECT_EQ(p->GetParticle(19)->sortKey, 7);
    EXPECT_FLOAT_EQ(p->GetParticle(19)->life, 0.25f);
}

TEST_F(FEParticles, EachParticleIsDrawnAsARotatedScaledTintedQuad) {
    FEParticle* p = Read("FEP.mImage=SPARK\nFEP.mMaxParticles=2\nFEP.mSpawnRate=1\nFEP.mLife=4\n"
                         "FEP.mFEPStyle=FEPS_NOWINDUP\nFEP.mBlendMode=GDC_BLEND_ADDITIVE\nFEP.mCG=[2, 0]\n");
    p->Spawn();
    FEParticleRecord* r = p->GetParticle(0);
    ASSERT_EQ(p->GetParticle(1)->life, 0.0f);
    r->x = 10.0f, r->y = 20.0f, r->size = 2.0f;
    r->red = 1.0f, r->green = 0.5f, r->blue = 0.0f, r->alpha = 0.25f;
    struct Case {
        float angle;
        GPoint corners[4];
    } const cases[] = {
        // The 16 x 8 image at twice its size about (20 + 10 + 4, 30 + 20).
        {0.0f, {{18, 42}, {50, 42}, {50, 58}, {18, 58}}},
        // A quarter turn: the centre offset turns with it (the pivot 4 up), the quad stands upright.
        {0.25f, {{22, 62}, {22, 30}, {38, 30}, {38, 62}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        r->angle = c.angle;
        driver->Clear();
        p->GetRoot()->DrawTree(driver, 0);
        std::vector<RecordingDriver::DrawCall> quads;
        for (const auto& call : driver->calls)
            if (call.op == "DrawShapeQuad") quads.push_back(call);
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_EQ(quads[0].text, "SPARK");
        EXPECT_EQ(quads[0].mode, 1);
        EXPECT_EQ(quads[0].colors[0], 0x3FFF7F00u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(quads[0].points[k].x, c.corners[k].x) << k;
            EXPECT_EQ(quads[0].points[k].y, c.corners[k].y) << k;
        }
    }
}

TEST_F(FEParticles, ARunawayParticleIsNotDrawn) {
    // A drag of more than the update rate flips and doubles the speed every tick.
    FEParticle* p = Read("FEP.mImage=SPARK\nFEP.mMaxParticles=2\nFEP.mSpawnRate=1\nFEP.mLife=100\n"
                         "FEP.mStartSize=1\nFEP.mFEPStyle=FEPS_NOWINDUP\nFEP.mVelocity=10\nFEP.mVelocityDir=90\n"
                         "FEP.mDrag=200\nFEP.mDragDir=90\n");
    p->Spawn();
    p->Spawn();
    p->GetParticle(1)->vx = 0.0f;  // this one stays put
    for (int i = 0; i < 2000; ++i) p->Update(p->mUpdatePeriod);
    EXPECT_FALSE(std::isfinite(p->GetParticle(0)->x) && std::fabs(p->GetParticle(0)->x) < 1e6f);
    driver->Clear();
    p->GetRoot()->DrawTree(driver, 0);
    EXPECT_EQ(driver->Count("DrawShapeQuad"), 1) << "only the one that stayed";
}

TEST_F(FEParticles, FocusStylesShowTheEmitterOnlyWithTheFocus) {
    Probe* screen = Screen();
    auto* first = static_cast<GButton*>(GUI_CreateClass("GButton", screen));
    auto* second = static_cast<GButton*>(GUI_CreateClass("GButton", screen));
    first->mBounds = GRect(10, 10, 100, 20);
    second->mBounds = GRect(10, 40, 100, 20);
    first->Begin();
    second->Begin();
    FEParticle* inside = Read("FEP.mFEPStyle=FEPS_ONFOCUS|FEPS_NOWINDUP\n", first);
    FEParticle* beside = Read("FEP.mFEPStyle=FEPS_ONSIBLINGFOCUS|FEPS_NOWINDUP\n", screen);
    FEParticle* plain = Read("FEP.mFEPStyle=FEPS_NOWINDUP\n", first);
    ASSERT_TRUE(inside && beside && plain);
    EXPECT_FALSE(inside->IsVisible()) << "hidden from the start";
    EXPECT_FALSE(beside->IsVisible());
    EXPECT_TRUE(plain->IsVisible());
    struct Step {
        GUI* focus;
        bool inside, beside;
    } const steps[] = {{first, true, true}, {second, false, true}, {nullptr, false, false}, {first, true, true}};
    for (const Step& s : steps) {
        if (s.focus) s.focus->SetFocus();
        else GUI_DropFocusAndCapture();
        screen->LayoutChildren(driver);
        EXPECT_EQ(inside->IsVisible() != 0, s.inside);
        EXPECT_EQ(beside->IsVisible() != 0, s.beside);
        EXPECT_TRUE(plain->IsVisible());
    }
}

TEST_F(FEParticles, TheTimersUpdateAndSpawnOnlyWhileVisible) {
    FEParticle* p = Plain(5, 10.0f);
    EXPECT_FLOAT_EQ(GUI_FindTimer(p->GetSpawnTimerId())->mPeriod, 0.1f);
    p->OnTimer(p->GetSpawnTimerId());
    EXPECT_EQ(Live(p), 1);
    p->OnTimer(p->GetUpdateTimerId());
    EXPECT_FLOAT_EQ(p->GetParticle(0)->life, 10.0f - 0.033333335f);
    p->Show(0);
    p->OnTimer(p->GetSpawnTimerId());
    p->OnTimer(p->GetUpdateTimerId());
    EXPECT_EQ(Live(p), 1);
    EXPECT_FLOAT_EQ(p->GetParticle(0)->life, 10.0f - 0.033333335f);
    // Through the toolkit's own timer pass.
    p->Show(1);
    ManualClock::Advance(1);
    GUI_DispatchMessages();  // the timers start
    ManualClock::Advance(GUI_SecondsToTicks(0.5f));
    GUI_DispatchMessages();  // each is due once: posted
    GUI_DispatchMessages();  // and delivered
    EXPECT_EQ(Live(p), 2);
    EXPECT_LT(p->GetParticle(0)->life, 10.0f - 0.033333335f);
}

TEST_F(FEParticles, WrittenKeysReadBackTheSameEmitter) {
    FEParticle* p = Read("FEP.mImage=SPARK\nFEP.mMaxParticles=12\nFEP.mBlendMode=GDC_BLEND_ADDITIVE\n"
                         "FEP.mFEPStyle=FEPS_NOWINDUP|FEPS_ONSIBLINGFOCUS\nFEP.mStartColor=[255, 1, 2, 3]\n"
                         "FEP.mEndColor=[0, 9, 8, 7]\nFEP.mSpawnRate=7.5\nFEP.mLife=1.25\nFEP.mMidLife=0.3\n"
                         "FEP.mStartSize=0.5\nFEP.mGrowBy=0.25\nFEP.mCG=[3, -2]\nFEP.mVelocity=12\n"
                         "FEP.mVelocityDir=33.333\nFEP.mSpread=45\nFEP.mSortDir=-1\nFEP.mAngleVel=90\n");
    {
        GPropertyStore out(GUIStr("written.gui"));
        out.SelectSection("q.FEParticle");
        p->WriteProperties(&out);
    }
    const std::string text = scratch.read("written.gui");
    for (const char* want : {"FEP.mMaxParticles=12", "FEP.mBlendMode=GDC_BLEND_ADDITIVE", "FEP.mSpawnRate=7.50",
                             "FEP.mVelocity=12.00", "FEP.mVelocityDir=33.33", "FEP.mSortDir=-1"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // The kept components are those of the written, rounded direction.
    EXPECT_FLOAT_EQ(p->mVelocity.x, FEParticle::FromLengthDir(12.0f, 33.33f).x);
    auto* q = static_cast<FEParticle*>(Root(GUI_CreateClass("FEParticle", nullptr)));
    ASSERT_NE(q, nullptr);
    {
        GPropertyStore store(GUIStr("written.gui"));
        ASSERT_NE(store.SelectSection("q.FEParticle"), nullptr);
        q->ReadProperties(&store);
    }
    EXPECT_EQ(q->mMaxParticles, 12);
    EXPECT_EQ(q->mBlendMode, uint32_t(GDC_BLEND_ADDITIVE));
    EXPECT_EQ(q->mFEPStyle, FEPS_NOWINDUP | FEPS_ONSIBLINGFOCUS);
    EXPECT_EQ(q->mStartColor, p->mStartColor);
    EXPECT_EQ(q->mEndColor, p->mEndColor);
    EXPECT_FLOAT_EQ(q->mLife, 1.25f);
    EXPECT_FLOAT_EQ(q->mMidLife, 0.3f);
    EXPECT_EQ(q->mCG.x, 3);
    EXPECT_EQ(q->mCG.y, -2);
    EXPECT_FLOAT_EQ(q->mVelocity.x, p->mVelocity.x);
    EXPECT_FLOAT_EQ(q->mVelocity.y, p->mVelocity.y);
    EXPECT_EQ(q->mSortDir, -1);
    EXPECT_FLOAT_EQ(q->mAngleVel, 90.0f);
}

}  // namespace
