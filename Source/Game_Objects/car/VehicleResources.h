// Everything cars are drawn from, loaded once and shared: the cars folder's
// "common.fsh", the track's "staticenvmap.fsh", each car's archive "car.viv"
// (textures, model modules, shadow and skeleton) and the skins of its
// "skin.viv". Vehicles of one car share one set and count their uses; a
// vehicle's place among the users of its set chooses its model variation.
//
// Tables are bounded: at most 12 different cars and 68 skins at once. A car
// or skin past them is refused with a report. Each car's skeleton module is
// checked against the checksum the build made for that car name; a car that
// fails is not loaded, and the failure is kept for the game loop, which ends
// the run in order with an error.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ZOLT {
class DynamicLoader;
}

constexpr int kCarResourceSets = 12;
constexpr int kSkinTextureSlots = 68;

// A car's loaded files. Callers get a copy.
struct CarResourceSet {
    ZOLT::DynamicLoader* carLoader = nullptr;
    ZOLT::DynamicLoader* shadowLoader = nullptr;
    ZOLT::DynamicLoader* skeletonLoader = nullptr;
    void* carShapes = nullptr;     // "car.fsh", converted
    void* damageShapes = nullptr;  // "damage.fsh", converted
    void* carModule = nullptr;     // the car model module's image
    void* shadowModule = nullptr;  // "shadow.o"
    void* skeletonModule = nullptr;  // "skeleton.o"
    uint32_t carModuleSize = 0;
    uint32_t shadowModuleSize = 0;
    uint32_t skeletonModuleSize = 0;
    int32_t carId = -1;  // -1 free
    int32_t useCount = 0;
    // The vehicle's model variation: the lowest one no other user of the
    // set holds (0 for the first), so a vehicle that goes gives its
    // variation to the next one rather than two sharing one.
    int32_t variation = 0;
    uint32_t variationsHeld = 0;  // a bit for each variation a user holds

    // Held from the first acquire to the last release, even when members
    // were missing from the archive.
    bool InUse() const { return carId >= 0; }
};

struct SkinTexture {
    void* data = nullptr;  // null when free
    int32_t skinNumber = 0;
    int32_t carId = -1;
    int32_t useCount = 0;
};

// The archive member of a skin: "skincop" for 15, "skinqr" for 16, else
// "skin%02d"; with ".fsh" when asked. Returns out.
const char* SkinMemberName(int skin, bool withExtension, char* out, size_t size);
// "<cars folder><car>\<file>" into one shared buffer that every call overwrites.
const char* CarFilePath(const char* carName, const char* file);

// The skeleton checksums of the cars the build knows (made at build time).
struct CarSkeletonChecksum {
    const char* carName;
    uint32_t checksum;
};
extern const CarSkeletonChecksum kCarSkeletonChecksums[];
extern const int kCarSkeletonChecksumCount;

// The expected checksum of a car's skeleton module; false when the car name is
// unknown. The table is made at build time from the demo cars' bytes.
bool ExpectedSkeletonChecksum(const char* carName, uint32_t* checksum);
// The checksum the check computes (the CRC system's, else the same CRC-32).
uint32_t SkeletonModuleChecksum(const void* data, size_t size);

class VehicleResources {
public:
    VehicleResources() = default;
    ~VehicleResources() { ReleaseAll(); }
    VehicleResources(const VehicleResources&) = delete;
    VehicleResources& operator=(const VehicleResources&) = delete;

    // Frees and reloads "common.fsh" and the selected track's
    // "staticenvmap.fsh"; a missing file leaves null.
    void LoadShared();

    // The set of the car (one more use), or a newly loaded one. False, with
    // a report and *out cleared, when all 12 sets hold other cars or the
    // car's skeleton fails its check; the check's failure is kept (see
    // CheckFailed). Without a graphics device no loaders are made.
    bool AcquireCar(int carId, const char* carName, CarResourceSet* out);
    // One use less for the car's set, giving back the variation the user
    // held (-1: none); at 0 the set is released.
    void ReleaseCar(int carId, int variation = -1);

    // The converted skin (one more use), else loaded from "skin.viv" into the
    // first free slot; null when the member is missing. With all 68 slots
    // full, an empty placeholder shape file (never null), with a report; it
    // holds no slot, so its holder must not release it.
    void* AcquireSkin(int carId, int skin, const char* carName);
    void ReleaseSkin(int carId, int skin);
    // Gloss textures, loaded raw from "gloss.viv" (nothing calls these yet).
    void* AcquireGloss(int carId, int skin, const char* carName);
    void ReleaseGloss(int carId, int skin);

    void ReleaseCarsAndSkins();
    void ReleaseAll();

    // Whether a car failed the skeleton check since the last ClearCheck, and why.
    bool CheckFailed() const { return mCheckFailed; }
    const char* CheckMessage() const { return mCheckMessage; }
    void ClearCheck();

    const CarResourceSet& Set(int i) const { return mSets[i]; }
    const SkinTexture& Skin(int i) const { return mSkins[i]; }
    int SetsInUse() const;
    int SkinsInUse() const;
    // The placeholder handed out when the skin table is full.
    static const void* FullTablePlaceholder();

    void* mCommonShapes = nullptr;
    void* mSpare = nullptr;
    void* mStaticEnvMap = nullptr;
    CarResourceSet mSets[kCarResourceSets];
    SkinTexture mSkins[kSkinTextureSlots];
    SkinTexture mGloss[kSkinTextureSlots];

private:
    bool loadSet(CarResourceSet* set, const char* carName);
    void releaseSet(CarResourceSet* set);
    void freeShared();
    void* acquireSlot(SkinTexture* table, int carId, int skin, const char* carName, bool gloss);
    void releaseSlot(SkinTexture* table, int carId, int skin);

    bool mCheckFailed = false;
    char mCheckMessage[160] = "";
};
