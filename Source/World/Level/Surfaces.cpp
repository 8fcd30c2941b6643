/*
 * Answers what a given road surface does to a car, and works out the vertical bump each wheel gets
 * from it. A constant table holds the built-in rows and a writable copy serves the lookups; an ini
 * file can overwrite the two feedback columns of that copy, and a reset takes them back from the
 * constant table. Surface ids index the rows and the ini key names alike, so those tables must
 * stay in the same order. The bump step reads its row through the same lookup and carries each
 * wheel's last bump from one call to the next, so it has to run once per dynamics step.
 */
#include "Source/World/Level/Surfaces.h"

#include <cmath>

#include "Source/Core/IniLayer.h"

namespace {

// Columns follow the field order of SurfaceInfo. A row whose bumpFrequency is 0, such as rows 0, 8
// and 19, leaves the wheel without a bump.
const SurfaceInfo kBuiltIn[kSurfaceCount] = {
    {22, 1, 0.95f, 0, 0, 1, 0, 0, 5, 0, 0, 0},
    {22, 1, 0.95f, 0, 0, 1, 0.025f, 0.016f, 5, 0, 0, 0},
    {23, 0.8f, 0.65f, 12000, 8750, 5, 0.08f, 0.03f, 3, 0, 0, 0},
    {28, 0.7f, 0.5f, 12000, 8500, 2, 0.03f, 0.02f, 4, 0, 0, 0},
    {24, 1, 0.95f, 11500, 8250, 2, 0.025f, 0.016f, 5, 9, 4.4703f, 8.9406f},
    {25, 0.8f, 0.55f, 12000, 8000, 5, 0.08f, 0.01f, 1, 1, 8.9406f, 22.3515f},
    {29, 0.5f, 0.3f, 0, 7750, 3, 0.15f, 0.03f, 0, 7, 2.23515f, 13.4109f},
    {4, 0.95f, 0.85f, 12000, 7500, 5, 0.05f, 0.02f, 5, 0, 0, 0},
    {27, 0.1f, 0.08f, 11500, 3250, 0, 0, 0, 0, 0, 0, 0},
    {1, 0.1f, 0.08f, 12000, 3500, 0, 0.03f, 0.03f, 0, 0, 0, 0},
    {4, 1, 0.95f, 12000, 7250, 1, 0.03f, 0.03f, 5, 0, 0, 0},
    {22, 1, 0.95f, 12000, 7000, 1, 0.2f, 0.15f, 5, 0, 0, 0},
    {22, 1, 0.95f, 12000, 6750, 1, 0.1f, 0.06f, 5, 0, 0, 0},
    {22, 1, 0.95f, 12000, 6500, 1, 0.15f, 0.05f, 5, 0, 0, 0},
    {29, 0.5f, 0.3f, 11500, 7750, 3, 0.15f, 0.03f, 0, 7, 2.23515f, 13.4109f},
    {25, 0.8f, 0.55f, 12000, 6000, 1, 0.03f, 0.016f, 5, 0, 0, 0},
    {30, 0.9f, 0.8f, 12000, 8750, 0, 0.03f, 0.06f, 5, 0, 0, 0},
    {22, 0.9f, 0.6f, 12000, 8500, 1, 0.025f, 0.04f, 5, 0, 0, 0},
    {22, 1, 0.95f, 11500, 4000, 1, 0.015f, 0.016f, 5, 0, 0, 0},
    {22, 1, 0.95f, 12000, 3500, 1, 0, 0, 5, 0, 0, 0},
    {22, 1, 0.95f, 0, 3750, 1, 0.025f, 0.016f, 0, 0, 0, 0},
    {25, 0.8f, 0.5f, 11500, 4500, 2, 0.025f, 0.016f, 10, 1, 8.9406f, 22.3515f},
    {22, 0.1f, 0.06f, 12000, 4750, 1, 0.01f, 0.008f, 0, 0, 0, 0},
};

// The live copy. Callers get const pointers into it, so a later feedback load shows through
// pointers they already hold.
SurfaceInfo gSurfaces[kSurfaceCount] = {
    kBuiltIn[0],  kBuiltIn[1],  kBuiltIn[2],  kBuiltIn[3],  kBuiltIn[4],  kBuiltIn[5],
    kBuiltIn[6],  kBuiltIn[7],  kBuiltIn[8],  kBuiltIn[9],  kBuiltIn[10], kBuiltIn[11],
    kBuiltIn[12], kBuiltIn[13], kBuiltIn[14], kBuiltIn[15], kBuiltIn[16], kBuiltIn[17],
    kBuiltIn[18], kBuiltIn[19], kBuiltIn[20], kBuiltIn[21], kBuiltIn[22],
};

const char* const kNames[kSurfaceCount] = {
    "kNODRIVE_SURFACE",       "kPAVED_SURFACE",        "kGRAVEL_SURFACE",      "kGRASS_SURFACE",
    "kLEAVES_SURFACE",        "kDIRT_SURFACE",         "kWATER_SURFACE",       "kWOOD_SURFACE",
    "kICE_SURFACE",           "kSNOW_SURFACE",         "kSurface_Cobble",      "kSurface_Stairs",
    "kSurface_Slabs",         "kSurface_RRTrack",      "kSurface_WetPaved",    "kSurface_Garbage",
    "kSurface_MetalGrating",  "kSurface_GroovedPavement", "kSurface_Concrete", "kSurface_MetalPlate",
    "kSurface_OilSlick",      "kSurface_CombedDirt",   "kSurface_Tar",
};

// One byte per bump wave, indexed modulo 256. ComputeWheelSurfaceBumps turns it into a signed
// factor, byte / 128 - 1, so 0 gives -1, 128 gives 0 and 192 gives 0.5.
const uint8_t kWave[256] = {
    90,  146, 230, 66,  54,  205, 187, 115, 164, 150, 87,  222, 143, 95,  125, 61,  36,  97,  185, 215, 239, 209,
    165, 161, 7,   117, 10,  96,  84,  104, 11,  153, 151, 41,  138, 254, 137, 235, 190, 45,  242, 238, 172, 216,
    247, 220, 24,  244, 231, 159, 111, 188, 31,  106, 234, 122, 251, 98,  113, 21,  64,  127, 68,  189, 129, 198,
    253, 204, 74,  233, 35,  25,  237, 255, 141, 193, 170, 14,  213, 140, 33,  224, 223, 214, 227, 100, 200, 82,
    206, 183, 160, 67,  19,  186, 171, 101, 49,  38,  191, 210, 217, 197, 119, 219, 29,  28,  70,  3,   123, 130,
    148, 182, 69,  79,  184, 211, 135, 18,  166, 50,  128, 167, 116, 89,  51,  60,  174, 208, 120, 52,  107, 232,
    149, 72,  145, 91,  147, 39,  9,   192, 142, 194, 83,  86,  23,  13,  109, 42,  131, 168, 157, 63,  163, 246,
    155, 4,   81,  226, 229, 65,  20,  212, 71,  48,  47,  8,   105, 16,  178, 22,  202, 15,  221, 26,  228, 34,
    32,  152, 245, 218, 80,  2,   250, 249, 76,  40,  126, 176, 85,  103, 201, 77,  179, 199, 6,   225, 144, 94,
    0,   252, 243, 112, 53,  30,  12,  17,  37,  110, 180, 248, 236, 134, 102, 46,  62,  73,  43,  88,  93,  99,
    156, 162, 177, 44,  139, 78,  118, 58,  92,  55,  154, 240, 5,   158, 173, 132, 121, 181, 196, 203, 59,  207,
    57,  1,   169, 175, 195, 136, 56,  114, 27,  133, 75,  241, 108, 124,
};

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// A face byte's five id bits can reach 31, so ids 23 to 31 do occur as input and fall back to row
// 0.
const SurfaceInfo* SURFACE_getinfo(int id) { return &gSurfaces[(id < 0 || id >= kSurfaceCount) ? 0 : id]; }

const char* SURFACE_name(int id) { return (id < 0 || id >= kSurfaceCount) ? nullptr : kNames[id]; }

// Loads stack: a key missing here keeps what an earlier load wrote, so call SURFACE_resetfeedback
// first to start from the built-in values.
void SURFACE_loadfeedback(const IniHandle& ini) {
    for (int id = 0; id < kSurfaceCount; ++id)
        ini.GetInt("Tires_Burnout_Surface_Feedback", kNames[id], &gSurfaces[id].burnoutFeedback);
    for (int id = 0; id < kSurfaceCount; ++id)
        ini.GetInt("Tires_Normal_Surface_Feedback", kNames[id], &gSurfaces[id].normalFeedback);
}

bool SURFACE_loadfeedback(const char* iniPath) {
    if (!iniPath) return false;
    IniHandle ini(iniPath, false);
    // Leaves before anything is written, so a failed load does not disturb the table.
    if (!ini.GetFile()) return false;
    SURFACE_loadfeedback(ini);
    return true;
}

// Restoring two columns is enough because nothing else in the live table is written after
// start-up. A further loadable column would have to be restored here too.
void SURFACE_resetfeedback() {
    for (int id = 0; id < kSurfaceCount; ++id) {
        gSurfaces[id].burnoutFeedback = kBuiltIn[id].burnoutFeedback;
        gSurfaces[id].normalFeedback = kBuiltIn[id].normalFeedback;
    }
}

void ComputeWheelSurfaceBumps(WheelBumpCar* car) {
    // Offsets into kWave, so that the four wheels read different waves at the same distance.
    static const int kPhase[4] = {128, 0, 1, 129};
    for (int i = 0; i < 4; ++i) {
        WheelBumpWheel& w = car->wheel[i];
        if (!w.onGround) {
            w.bump = 0;
            continue;
        }
        if (w.tyreBlown) {
            // A blown tyre ignores the surface. The bump swings between 0.15 and 0.3 of the radius
            // as the wheel turns, each wheel an eighth of a turn from the one before; a radius of
            // 0.4 gives 0.06 to 0.12.
            w.bump = w.radius * 0.3f * (1.0f - 0.5f * std::fabs(std::cos(w.rotation + float(i) * float(kPi / 4))));
            continue;
        }
        const SurfaceInfo* row = SURFACE_getinfo(w.surface);
        const float f = row->bumpFrequency;
        if (f == 0.0f) {
            w.bump = 0;
            continue;
        }
        const float x = car->distance * f;
        // A non-finite distance gives no bump rather than an undefined index.
        if (!std::isfinite(x)) {
            w.bump = 0;
            continue;
        }
        // Rounding to the nearest whole wave changes the table entry at x = n + 0.5, where the
        // sine below is zero, so the amplitude switches without a jump. A negative distance works
        // as well: the unsigned sum wraps, and the mask turns -3 into 253.
        const long long k = std::llround(std::fmod(double(x), 256.0));
        const uint8_t wave = kWave[(uint64_t(k) + uint64_t(kPhase[i])) & 255];
        const float s = std::sin(float(2 * kPi) * x) * row->bumpAmplitude * (float(wave) / 128.0f - 1.0f);
        // Adds one step of 1/30 s to the kept bump; driving backwards pushes it the other way.
        const float b = w.bump + car->forwardSpeed * f * float(2 * kPi) * s / 30.0f;
        // The bump may not exceed the present wave height or a quarter of the suspension travel.
        // With amplitude 0.08, a factor of 0.5 and the sine at 1, s is 0.04, so a travel of 0.1
        // lowers the limit to 0.025.
        const float limit = std::fmin(std::fabs(s), w.suspensionTravel * 0.25f);
        w.bump = b < -limit ? -limit : (b > limit ? limit : b);
    }
}
