// The surface table, its feedback columns and the wheel bumps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Source/Core/IniLayer.h"
#include "Source/World/Level/Surfaces.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/TempDir.h"

namespace {

TEST(Surfaces, RowsAndIdsOutOfRange) {
    struct Row {
        int id;
        int row;
        int material;
        float grip1, bumpFrequency;
        const char* name;
    } rows[] = {
        {0, 0, 22, 1, 0, "kNODRIVE_SURFACE"},      {2, 2, 23, 0.8f, 0.03f, "kGRAVEL_SURFACE"},
        {8, 8, 27, 0.1f, 0, "kICE_SURFACE"},        {16, 16, 30, 0.9f, 0.06f, "kSurface_MetalGrating"},
        {22, 22, 22, 0.1f, 0.008f, "kSurface_Tar"}, {23, 0, 22, 1, 0, nullptr},
        {-1, 0, 22, 1, 0, nullptr},                  {1000, 0, 22, 1, 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const SurfaceInfo* s = SURFACE_getinfo(r.id);
        // The addresses are compared, so an id outside the table has to give row 0 itself and not
        // a copy with equal numbers: 23, -1 and 1000 must return the pointer that id 0 returns.
        EXPECT_EQ(SURFACE_getinfo(r.row), s);
        EXPECT_EQ(r.material, s->material);
        EXPECT_FLOAT_EQ(r.grip1, s->grip1);
        EXPECT_FLOAT_EQ(r.bumpFrequency, s->bumpFrequency);
        // The name lookup does not fall back to row 0 as the row lookup does: an id outside the
        // table has no name, so a caller has to be ready for null.
        if (r.name)
            EXPECT_STREQ(r.name, SURFACE_name(r.id));
        else
            EXPECT_EQ(nullptr, SURFACE_name(r.id));
    }
    EXPECT_EQ(7, SURFACE_getinfo(6)->rollEmitter);
    EXPECT_FLOAT_EQ(13.4109f, SURFACE_getinfo(14)->rollFull);
    EXPECT_EQ(21 & 0x1F, SURFACE_idOf(0xF5 & 0xFF) & 0x1F);
    // 0xF5 is 1111 0101 in binary, and without its top three bits 1 0101 is left, which is 21. The
    // check above masks the result itself, so only this one proves that SURFACE_idOf drops those
    // bits.
    EXPECT_EQ(21, SURFACE_idOf(0xF5));
}

TEST(Surfaces, FeedbackFromIni) {
    EnsureGameHeap();
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/RumbleValues.ini";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fputs("[Tires_Burnout_Surface_Feedback]\r\nkPAVED_SURFACE = 111\r\nkSurface_Tar = 222\r\n"
          "[Tires_Normal_Surface_Feedback]\r\nkNODRIVE_SURFACE = 333\r\nkSurface_Tar =\r\n",
          f);
    fclose(f);
    // The table is shared by the whole process, so the columns go back to their defaults before
    // the load. The two "kept" checks below rely on this: 4750 for row 22 and 12000 for row 2 are
    // values the file does not set.
    SURFACE_resetfeedback();
    ASSERT_TRUE(SURFACE_loadfeedback(path.c_str()));
    EXPECT_EQ(111, SURFACE_getinfo(1)->burnoutFeedback);
    EXPECT_EQ(222, SURFACE_getinfo(22)->burnoutFeedback);
    EXPECT_EQ(333, SURFACE_getinfo(0)->normalFeedback);
    EXPECT_EQ(4750, SURFACE_getinfo(22)->normalFeedback) << "empty value: kept";
    EXPECT_EQ(12000, SURFACE_getinfo(2)->burnoutFeedback) << "absent: kept";
    // A second reset takes the loaded 111 and 333 back to 0, which also keeps them out of later
    // tests.
    SURFACE_resetfeedback();
    EXPECT_EQ(0, SURFACE_getinfo(1)->burnoutFeedback);
    EXPECT_EQ(0, SURFACE_getinfo(0)->normalFeedback);
    ReleaseAllCachedIniFiles();
}

WheelBumpCar carOn(int surface, float distance, float speed) {
    WheelBumpCar car;
    // Zeroing the whole car starts each wheel with no bump, no rotation and a sound tyre, so a
    // test sets only what it is about.
    memset(&car, 0, sizeof(car));
    car.distance = distance;
    car.forwardSpeed = speed;
    for (auto& w : car.wheel) {
        w.onGround = true;
        w.radius = 0.35f;
        w.suspensionTravel = 0.4f;
        w.surface = surface;
    }
    return car;
}

TEST(Surfaces, WheelBumps) {
    // Gravel: amplitude 0.08, frequency 0.03. Distance 10.3: x = 0.309, k = 0;
    // wheel 1 (phase 0) reads wave[0] = 90, wheel 0 (phase 128) wave[128] = 120.
    WheelBumpCar car = carOn(2, 10.3f, 20);
    ComputeWheelSurfaceBumps(&car);
    const float x = 10.3f * 0.03f;
    const float sinx = std::sin(6.2831853f * x);
    const float s1 = sinx * 0.08f * (90.0f / 128 - 1);
    // The factor before s1 is 20 * 0.03 * 6.2832 / 30, about 0.126, so b1 is about -0.0028 while
    // the bound is |s1|, about 0.022. The clamp in the next check therefore does not bite at this
    // speed, and the check for wheel 0 can leave it out.
    const float b1 = 20 * 0.03f * 6.2831853f * s1 / 30;
    EXPECT_NEAR(std::fmax(-std::fabs(s1), std::fmin(std::fabs(s1), b1)), car.wheel[1].bump, 1e-6f);
    const float s0 = sinx * 0.08f * (120.0f / 128 - 1);
    const float b0 = 20 * 0.03f * 6.2831853f * s0 / 30;
    EXPECT_NEAR(b0, car.wheel[0].bump, 1e-6f);
    EXPECT_NE(car.wheel[0].bump, car.wheel[1].bump) << "wheels read different waves";

    // At standstill the offset keeps its value, clamped to the new bound.
    for (float kept : {0.001f, 0.5f, -0.5f}) {
        WheelBumpCar still = carOn(2, 10.3f, 0);
        for (auto& w : still.wheel) w.bump = kept;
        ComputeWheelSurfaceBumps(&still);
        // |s1| is about 0.022, so it is the limit here and not 0.1: 0.001 stays as it is, while
        // 0.5 and -0.5 come back as about 0.022 and -0.022.
        const float limit = std::fmin(std::fabs(s1), 0.1f);
        EXPECT_NEAR(std::fmax(-limit, std::fmin(limit, kept)), still.wheel[1].bump, 1e-7f) << kept;
    }

    // Ice (frequency 0), and off the ground: no bump whatever the speed.
    WheelBumpCar ice = carOn(8, 10.3f, 50);
    // Starting from 0.2 shows that the zero is written and not just left over from the memset.
    for (auto& w : ice.wheel) w.bump = 0.2f;
    ice.wheel[3].surface = 1;
    ice.wheel[3].onGround = false;
    ComputeWheelSurfaceBumps(&ice);
    for (const auto& w : ice.wheel) EXPECT_EQ(0.0f, w.bump);

    // A blown tyre of wheel 2 bumps with the phase a + pi/2.
    WheelBumpCar blown = carOn(1, 0, 10);
    blown.wheel[2].tyreBlown = true;
    blown.wheel[2].rotation = 0.3f;
    ComputeWheelSurfaceBumps(&blown);
    EXPECT_NEAR(0.35f * 0.3f * (1 - 0.5f * std::fabs(std::cos(0.3f + 1.5707963f))), blown.wheel[2].bump, 1e-6f);

    // A distance that is not a number gives no bump, not a wild index.
    WheelBumpCar wild = carOn(2, std::nanf(""), 10);
    ComputeWheelSurfaceBumps(&wild);
    for (const auto& w : wild.wheel) EXPECT_EQ(0.0f, w.bump);
}

}  // namespace
