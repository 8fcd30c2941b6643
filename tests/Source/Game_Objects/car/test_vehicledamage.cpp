// Vehicle damage: zone boxes from the car's box, hits landing in every zone
// that holds the point (faces included), damage capped at the animation's
// length, side zones spared on a mirrored track, the hood and the trunk past
// their shares, hits expiring, posing at the damage frame, and zones past the
// tenth giving nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/VehicleDamage.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/anim/Bank.h"
#include "tests/Source/TestHeap.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tests/support/ZoltHeap.h"
#include "tools/demo/democarini.h"
#include "tools/formats/anim.h"
#include "tools/formats/initext.h"
#include "tools/demo/democar.h"

namespace {

// Checks how hits on a car become damage per zone, and how that damage picks the frame at which a
// zone's animation is posed. The fixture links a small animation bank in memory, fills the damage
// object's table from it and sizes the zones from the box below; tests then land hits or set
// percentages and read the zones back. SimTick and gSystemManager, which holds the game rules, are
// globals: they are set up before a test and restored or cleared after it. The last test swaps the
// small bank for the demo car's.
constexpr VECTOR3 kMin = {-1.0f, -0.5f, -2.0f};
constexpr VECTOR3 kMax = {1.0f, 0.5f, 2.0f};

// Gives a test a fresh damage object with zones 0, 2 and 7 animated at different lengths, so a
// maximum read from the wrong zone shows up as a wrong number.
class VehicleDamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        ASSERT_TRUE(ZOLTAnim::Init(200000));
        savedTick = SimTick;
        // A fixed start tick lets tests name the exact tick stamped on a hit and count its age
        // from there.
        SimTick = 5000;
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        // Zone 0 (hood end, 20 frames, a second animation), zone 2 (side,
        // 16 frames) and zone 7 (trunk end, 10 frames); the others have none.
        elfobj::ObjectWriter w;
        // The last argument is the pose float the animation writes. Each animation has its own (0,
        // 4, 8, 12), so a pose shows which of them played.
        const uint32_t hood = Composite(w, 20, 0);
        const uint32_t hood2 = Composite(w, 20, 4);
        const uint32_t side = Composite(w, 16, 8);
        const uint32_t trunk = Composite(w, 10, 12);
        animwriter::EmitBank(w, "bank",
                             {{"anim_damage1_q", hood}, {"anim_damage1_t", hood2}, {"anim_damage3_q", side},
                              {"anim_damage8_q", trunk}});
        image = std::make_unique<animtest::LinkedImage>(w, ResolveAnimBankSymbol);
        damage = std::make_unique<VehicleDamage>();
        ASSERT_TRUE(damage->mAnimTable.Fill(&image->Loader(), nullptr, false, true, CLASS_CARS));
        // Must follow Fill: the zones take their maxima and their channels' animations from the
        // table.
        ASSERT_TRUE(damage->SetupZones(kMin, kMax));
    }
    // Releases in reverse of SetUp: the damage object goes before the image its table was filled
    // from, and the animation system after both. The rules object is not deleted here, as it sits
    // in a slot of the system manager, whose DestroyAll runs before the manager itself is deleted.
    void TearDown() override {
        damage.reset();
        image.reset();
        ShutdownAnimEvents();
        ZOLTAnim::Shutdown();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        SimTick = savedTick;
    }
    // A composite whose raw channel writes pose float `at` with its frame number.
    static uint32_t Composite(elfobj::ObjectWriter& w, uint16_t length, uint16_t at) {
        std::vector<std::vector<float>> frames;
        // Runs to length inclusive, so a 20 frame animation gets 21 samples and damage at the full
        // maximum still has a frame of its own.
        for (int f = 0; f <= length; ++f) frames.push_back({float(f)});
        return animwriter::EmitComposite(w, 1, length, {animwriter::EmitRawChannel(w, 2, {at}, frames)});
    }
    // Lands a hit through a local copy of the point, because Hit flips z in place. Callers give z
    // with the front of the car positive, while the zone boxes have the front at negative z: z 2.0
    // here is tested against the boxes as -2.0.
    void HitAt(float x, float y, float z, float amount) {
        VECTOR3 p = {x, y, z};
        damage->Hit(&p, amount);
        EXPECT_EQ(p.z, -z) << "the caller's point has its z negated";
    }

    // Declared first so that it is destroyed last, after the members below it.
    testsupport::LowZoltHeap heap;
    std::unique_ptr<animtest::LinkedImage> image;
    std::unique_ptr<VehicleDamage> damage;
    GameRules* rules = nullptr;
    int savedTick = 0;
};

TEST_F(VehicleDamageTest, ZonesTakeTheirBoxesIdsChannelsAndMaximaFromTheTable) {
    struct Box {
        int zone;
        VECTOR3 low, high;
    } boxes[] = {
        {0, {-0.65f, -0.75f, -2.9f}, {0.65f, 0.75f, -0.3f}},
        {2, {-1.1f, -0.75f, -2.5f}, {-0.5f, 0.75f, -0.7f}},
        {5, {0.5f, -0.75f, -0.8f}, {1.1f, 0.75f, 0.8f}},
        {7, {-0.65f, -0.75f, 1.0f}, {0.65f, 0.75f, 2.2f}},
    };
    // The boxes reach beyond the car's own: zone 0 runs out to z -2.9 where the car ends at -2,
    // and up to y 0.75 where the car ends at 0.5. A point a little outside the car can therefore
    // still land in a zone.
    for (const Box& b : boxes) {
        VECTOR3 low, high;
        ASSERT_TRUE(damage->GetZoneBox(b.zone, &low, &high));
        EXPECT_NEAR(low.x, b.low.x, 1e-5f) << b.zone;
        EXPECT_NEAR(low.y, b.low.y, 1e-5f) << b.zone;
        EXPECT_NEAR(low.z, b.low.z, 1e-5f) << b.zone;
        EXPECT_NEAR(high.x, b.high.x, 1e-5f) << b.zone;
        EXPECT_NEAR(high.y, b.high.y, 1e-5f) << b.zone;
        EXPECT_NEAR(high.z, b.high.z, 1e-5f) << b.zone;
    }
    // Both outputs are null, so the index has to be refused before either is written.
    EXPECT_FALSE(damage->GetZoneBox(10, nullptr, nullptr));
    for (int n = 0; n < kDamageZones; ++n) {
        const DamageZone* z = damage->Zone(n);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->mAnimationId, n + 1);
        EXPECT_EQ(z->mRow, n);
        // Three channels belong to each zone, laid out in zone order: zone 2 owns channels 6, 7
        // and 8.
        EXPECT_EQ(z->mChannels[0], 3 * n);
        EXPECT_EQ(z->mChannels[2], 3 * n + 2);
        const bool animated = n == 0 || n == 2 || n == 7;
        EXPECT_EQ(z->mHasAnimation, animated ? 1 : 0) << n;
        EXPECT_EQ(damage->GetZoneMaxDamage(n), n == 0 ? 20.0f : n == 2 ? 16.0f : n == 7 ? 10.0f : 0.0f) << n;
        EXPECT_EQ(z->mMaxDamageCopy, z->mMaxDamage);
    }
    EXPECT_EQ(damage->mChannels.Count(), kDamageChannels);
    // The hood's second channel plays its own animation; zone 2's falls back on the base.
    EXPECT_EQ(damage->mChannels.Channel(1)->mpAnimation, damage->mAnimTable.FindEntry(1000001)->mpAnimation);
    // Channel 7 is 3 * 2 + 1, the second channel of zone 2. Table id 3 is that zone's base
    // animation, since ids count from one.
    EXPECT_EQ(damage->mChannels.Channel(7)->mpAnimation, damage->mAnimTable.FindEntry(3)->mpAnimation);
    EXPECT_FLOAT_EQ(damage->mChannels.Channel(0)->mRate, 0.333333f);
}

TEST_F(VehicleDamageTest, HitsDamageEveryZoneHoldingThePointUpToItsMaximum) {
    HitAt(0.0f, 0.0f, 2.0f, 0.5f);  // the hood end: rows 0 and 1 share the box
    // A hit adds 16 frames per unit of amount, so 0.5 gives 8.
    EXPECT_EQ(damage->GetZoneDamage(0), 8.0f);
    EXPECT_EQ(damage->GetZoneDamage(1), 0.0f) << "no animation, no maximum";
    EXPECT_EQ(damage->Zone(0)->mHit, 1);
    EXPECT_EQ(damage->Zone(1)->mHit, 1);
    EXPECT_EQ(damage->Zone(0)->mHitTick, 5000);
    // When several zones hold the point, the highest numbered one is kept as the last hit, even if
    // it could take no damage itself.
    EXPECT_EQ(damage->mLastZone, 1);
    EXPECT_EQ(damage->mLastHitKind, 3);
    EXPECT_EQ(damage->Zone(7)->mHit, 0);
    // Uncapped, this would come to 8 + 3 * 16 = 56 frames.
    for (int i = 0; i < 3; ++i) HitAt(0.0f, 0.0f, 2.0f, 1.0f);
    EXPECT_EQ(damage->GetZoneDamage(0), 20.0f) << "never past the animation's length";
    // A point on a face counts: zone 7's top and far faces (z 2.2 after the flip).
    HitAt(0.0f, 0.75f, -2.2f, 0.25f);
    EXPECT_EQ(damage->GetZoneDamage(7), 4.0f);
    EXPECT_EQ(damage->mLastZone, 7);
    EXPECT_EQ(damage->mLastHitKind, 4);
    // On the corner zone 9 shares with it: both.
    HitAt(0.65f, 0.0f, -2.0f, 0.25f);
    // The second quarter hit adds to the first: 4 + 4 frames.
    EXPECT_EQ(damage->GetZoneDamage(7), 8.0f);
    EXPECT_EQ(damage->Zone(9)->mHit, 1);
    EXPECT_EQ(damage->mLastZone, 9);
    EXPECT_EQ(damage->mLastHitKind, 2);
    // Just outside it: nothing.
    HitAt(0.0f, 0.0f, -2.21f, 1.0f);
    // The flipped z is 2.21, just past the far face at 2.2.
    EXPECT_EQ(damage->GetZoneDamage(7), 8.0f);
    // The side zone.
    HitAt(-0.8f, 0.0f, 1.5f, 0.5f);
    EXPECT_EQ(damage->GetZoneDamage(2), 8.0f);
    EXPECT_EQ(damage->mLastHitKind, 1);
    EXPECT_TRUE(damage->ZoneHasDamage(2));
    damage->ClearZone(2);
    EXPECT_FALSE(damage->ZoneHasDamage(2));
    // Zone -1 addresses all zones, and the amount is a percentage of each zone's own maximum: 50
    // gives 10 of 20 frames and 5 of 10, and leaves 0 where the maximum is 0.
    damage->SetZoneDamage(-1, 50.0f);
    EXPECT_EQ(damage->GetZoneDamage(0), 10.0f);
    EXPECT_EQ(damage->GetZoneDamage(9), 0.0f);
    EXPECT_EQ(damage->GetZoneDamage(7), 5.0f);
    damage->Reset();
    for (int n = 0; n < kDamageZones; ++n) {
        EXPECT_EQ(damage->GetZoneDamage(n), 0.0f) << n;
        EXPECT_EQ(damage->Zone(n)->mHit, 0) << n;
    }
}

TEST_F(VehicleDamageTest, OnAMirroredTrackSideHitsMarkTheZoneWithoutDamagingIt) {
    for (int variant : {2, 3}) {
        // Clears the previous variant's front hit, which would otherwise add up to 16 frames on
        // the second pass.
        damage->Reset();
        rules->SetSetting(kSettingTrackVariant, variant);
        HitAt(-0.8f, 0.0f, 1.5f, 0.5f);
        EXPECT_EQ(damage->Zone(2)->mHit, 1) << variant;
        EXPECT_EQ(damage->GetZoneDamage(2), 0.0f) << variant;
        HitAt(0.0f, 0.0f, 2.0f, 0.5f);
        EXPECT_EQ(damage->GetZoneDamage(0), 8.0f) << "front hits still count";
    }
    rules->SetSetting(kSettingTrackVariant, 1);
    HitAt(-0.8f, 0.0f, 1.5f, 0.5f);
    // Exactly one hit's worth: the side hits under the other variants left nothing behind to add
    // to.
    EXPECT_EQ(damage->GetZoneDamage(2), 8.0f);
}

// Both limits are strict, so a zone exactly at its share keeps its panel shut. For the hood that
// is 14 of 20 frames, with 71 percent giving 14.2; for the trunk it is 9 of 10, with 91 percent
// giving 9.1.
TEST_F(VehicleDamageTest, TheHoodOpensPast70PercentAndTheTrunkPast90) {
    struct Case {
        int zone;
        float percent;
        bool hood, trunk;
    } cases[] = {{0, 70.0f, false, false}, {0, 71.0f, true, false}, {7, 90.0f, false, false},
                 {7, 91.0f, false, true}, {0, 100.0f, true, false}};
    for (const Case& c : cases) {
        damage->Reset();
        damage->SetZoneDamage(c.zone, c.percent);
        EXPECT_EQ(damage->HoodOpen(), c.hood) << c.zone << " at " << c.percent;
        EXPECT_EQ(damage->TrunkOpen(), c.trunk) << c.zone << " at " << c.percent;
    }
}

TEST_F(VehicleDamageTest, ZoneQueriesStopAtTheTenthZoneAndGiveNothingWhenDamageIsOff) {
    damage->SetZoneDamage(-1, 100.0f);
    EXPECT_EQ(damage->GetZoneDamage(9), 0.0f);
    EXPECT_EQ(damage->GetZoneDamage(7), 10.0f);
    // The getters take -1 as no zone at all, unlike SetZoneDamage, where it means all of them.
    for (int zone : {10, 11, 1000, -1, -5}) {
        EXPECT_EQ(damage->GetZoneDamage(zone), 0.0f) << zone;
        EXPECT_EQ(damage->GetZoneMaxDamage(zone), 0.0f) << zone;
        EXPECT_FALSE(damage->ZoneContains(zone, {0, 0, 0})) << zone;
    }
    damage->SetZoneDamage(10, 100.0f);
    damage->ClearZone(10);
    // Comes after the range checks because it empties the animation table and turns damage off;
    // from here even zone 7, full a moment ago, reads zero.
    damage->Release();
    EXPECT_FALSE(damage->Enabled());
    EXPECT_EQ(damage->GetZoneDamage(7), 0.0f);
    EXPECT_EQ(damage->GetZoneMaxDamage(7), 0.0f);
    VECTOR3 p = {0, 0, 2};
    damage->Hit(&p, 1.0f);
    EXPECT_EQ(p.z, 2.0f) << "a car without damage leaves the point alone";
    EXPECT_EQ(damage->mAnimTable.mCount, 0);
}

// The hits are stamped at ticks 5000 and 5150, and a mark is dropped only when its age exceeds
// 200. ExpireHits forgets the last zone and kind at once, whatever the age of the marks.
TEST_F(VehicleDamageTest, HitsExpireAfter200TicksAndTheLastHitClearsAfterTheDraw) {
    HitAt(0.0f, 0.0f, 2.0f, 0.1f);
    SimTick += 150;
    HitAt(0.0f, 0.0f, -2.0f, 0.1f);
    damage->ExpireHits();
    EXPECT_EQ(damage->mLastZone, -1);
    EXPECT_EQ(damage->mLastHitKind, 0);
    EXPECT_EQ(damage->Zone(0)->mHit, 1);
    SimTick += 51;  // 201 after the first hit, 51 after the second
    damage->ExpireHits();
    EXPECT_EQ(damage->Zone(0)->mHit, 0);
    EXPECT_EQ(damage->Zone(7)->mHit, 1);
    SimTick += 149;
    damage->ExpireHits();
    EXPECT_EQ(damage->Zone(7)->mHit, 1) << "exactly 200 ticks is not past";
    SimTick += 1;
    damage->ExpireHits();
    EXPECT_EQ(damage->Zone(7)->mHit, 0);
}

TEST_F(VehicleDamageTest, DamagedZonesArePosedAtTheirDamageFrame) {
    // No frame number is negative, so a float still at -1 was not written.
    std::vector<float> pose(32, -1.0f);
    damage->ApplyToPose(pose.data(), uint32_t(pose.size()));
    EXPECT_EQ(pose[0], -1.0f) << "undamaged zones pose nothing";
    HitAt(0.0f, 0.0f, 2.0f, 0.375f);  // 6 frames
    HitAt(0.0f, 0.0f, -2.0f, 0.25f);  // 4 frames
    damage->ApplyToPose(pose.data(), uint32_t(pose.size()));
    EXPECT_FLOAT_EQ(pose[0], 6.0f);
    EXPECT_FLOAT_EQ(pose[4], 6.0f) << "the second animation at the same frame";
    EXPECT_FLOAT_EQ(pose[12], 4.0f);
    // Zone 2 was not hit, so its float stays untouched even though it has an animation.
    EXPECT_EQ(pose[8], -1.0f);
    // A short pose takes nothing beyond its end.
    std::vector<float> small(4, -1.0f);
    damage->ApplyToPose(small.data(), uint32_t(small.size()));
    // Only float 0 fits in four; the writes to floats 4 and 12 have to be dropped.
    EXPECT_FLOAT_EQ(small[0], 6.0f);
}

}  // namespace

namespace {

TEST_F(VehicleDamageTest, TheDemoCarsDamageBankGivesEveryZoneADentOf16Frames) {
    const std::string car = DemoCarNames().front();
    const Bytes bytes = democar::BuildDamageBank(car);
    void* image = testsupport::LowCopy(bytes.data(), bytes.size());
    auto loader = std::make_unique<ZOLT::DynamicLoader>(image, uint32_t(bytes.size()), ResolveAnimBankSymbol);
    // The fixture's small bank must be let go before the table is filled from another one.
    damage->Release();
    ASSERT_TRUE(damage->mAnimTable.Fill(loader.get(), nullptr, false, true, CLASS_CARS));
    ASSERT_TRUE(damage->SetupZones(kMin, kMax));
    for (int n = 0; n < kDamageZones; ++n) {
        EXPECT_EQ(damage->Zone(n)->mHasAnimation, 1) << n;
        EXPECT_EQ(damage->GetZoneMaxDamage(n), float(democar::kDamageBankFrames)) << n;
    }
    // The whole skeleton's pose: 12 floats a bone.
    const auto bones = democar::Bones(car);
    std::vector<float> pose(bones.size() * 12, 1.0f);
    // Zero doubles as not found, because index 0 is the root; the assertion after the search
    // relies on that.
    size_t bumper = 0;
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == "Root.BUMPER_FRONT") bumper = i;
    ASSERT_GT(bumper, 0u);
    HitAt(0.0f, 0.0f, 2.0f, 1.0f);  // the full 16 frames at the front
    damage->ApplyToPose(pose.data(), uint32_t(pose.size()));
    for (int k = 0; k < 12; ++k) EXPECT_EQ(pose[size_t(k)], 1.0f) << "the root is left alone";
    // The front bumper's bone pushed back (+z) and a little down.
    EXPECT_NEAR(pose[bumper * 12 + 10], bones[bumper].translation[2] + 0.30f, 1e-5f);
    EXPECT_LT(pose[bumper * 12 + 9], bones[bumper].translation[1]);
    // Unwinds in order: the damage object lets go of the bank, then the loader goes, then the
    // memory the loader was built on.
    damage->Release();
    loader.reset();
    testsupport::LowFree(image);
}

}  // namespace
