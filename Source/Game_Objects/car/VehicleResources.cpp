// Shared car resources (see VehicleResources.h).
#include "Source/Game_Objects/car/VehicleResources.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Source/Core/CRCSystem.h"
#include "Source/Core/DebugPrint.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/TextureImage.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Track/TrackManager.h"
#include "cmn/zolt/DynamicLoader.h"
#include "nixa/memory.h"
#include "nixa/print.h"

namespace {

// Loads the files cars are drawn from and shares them by use count. AcquireCar adds a user to a
// held set, or fills a free one through loadSet, which reads the car's archive and checks its
// skeleton, and then links the loaders. Skins and gloss textures go through one pair of slot
// helpers, each with its own table. Sets and slots are found again by their ids, so a release must
// name the ids of its acquire. Loaded data stays owned by the tables: a pointer is good until the
// last release or a bulk release.
constexpr int kCarsPathSlot = 8;
constexpr int kTracksPathSlot = 2;

// An empty shape file: "SHPI", its size, no images, a directory tag.
alignas(4) const uint8_t kEmptyShapeFile[16] = {'S', 'H', 'P', 'I', 16, 0, 0, 0, 0, 0, 0, 0, 'G', 'I', 'M', 'X'};

// Car names compare without regard to case, as the car table's do.
bool sameName(const char* a, const char* b) {
    // Only A to Z are folded, so "CAR" equals "car". The end is tested after the comparison: a
    // name that is a prefix of the other fails there, its terminator against a letter. Neither
    // pointer may be null.
    for (;; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

// Adapts ResolveGameSymbol to the callback LinkRenderModule takes: the bool becomes a 0 or 1 flag,
// and the caller may pass no flag.
void* resolveCarSymbol(const char* name, int32_t* found) {
    bool known = false;
    void* address = ResolveGameSymbol(name, &known);
    if (found) *found = known ? 1 : 0;
    return address;
}

// With no vehicle manager the answer is yes, which keeps the progress option off and the mirrored
// models unused.
bool inFrontEnd() {
    const VehicleManager* vehicles = GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER);
    return !vehicles || vehicles->IsInFrontEnd();
}

// The conversion options of car and skin textures, in force while it lives.
class CarShapeOptions {
public:
    CarShapeOptions() {
        const GameRules* rules = GetGameRules();
        mOptions.mipMaps = RenderCapabilities::UseMipMaps() ? 1 : 0;
        mOptions.unpack = 1;
        // Half size needs both the rules and a track detail of 0; without rules the textures keep
        // their full size.
        mOptions.halfSize = rules && rules->GetSetting(kSettingTrackDetail) == 0 ? 1 : 0;
        mOptions.progress = inFrontEnd() ? 0 : 1;
        // The address of a member is installed, so the object must stay where it is until its
        // destructor runs; that is why copying is deleted.
        GetTextureImage().InstallOptions(&mOptions);
    }
    // Puts back no options rather than the ones before, so two of these must not be nested.
    ~CarShapeOptions() { GetTextureImage().InstallOptions(nullptr); }
    CarShapeOptions(const CarShapeOptions&) = delete;
    CarShapeOptions& operator=(const CarShapeOptions&) = delete;

private:
    ShapeOptions mOptions;
};

void freeBlock(void*& p) {
    if (p) MEM_free(p);
    p = nullptr;
}

// Also runs with a null loader, for a set filled without a graphics device or given up before
// linking.
void destroyLoader(ZOLT::DynamicLoader*& loader) {
    DestroyRenderModule(loader, nullptr);
    loader = nullptr;
}

// A loader over an image the set keeps; null when it is refused.
ZOLT::DynamicLoader* makeLoader(void* image, uint32_t size, const char* what) {
    // A member missing from the archive arrives here as null and size 0, and simply gets no
    // loader.
    if (!image || !size) return nullptr;
    ZOLT::DynamicLoader* loader = LinkRenderModule(image, size, CLASS_CARS, resolveCarSymbol);
    // A loader can be made and still not be good; it is destroyed here, so callers need to test
    // only for null.
    if (loader && !loader->IsGood()) {
        PRINT_printf(PRINTCH_GENERAL, "VehicleResource: %s refused\n", what);
        destroyLoader(loader);
    }
    return loader;
}

}  // namespace

const char* SkinMemberName(int skin, bool withExtension, char* out, size_t size) {
    if (!out || !size) return out;
    const char* ext = withExtension ? ".fsh" : "";
    // Skin 7 with the extension gives "skin07.fsh". snprintf cuts a name that does not fit and
    // still ends it.
    if (skin == kCopSkinNumber) std::snprintf(out, size, "skincop%s", ext);
    else if (skin == kSpecialSkinNumber) std::snprintf(out, size, "skinqr%s", ext);
    else std::snprintf(out, size, "skin%02d%s", skin, ext);
    return out;
}

const char* CarFilePath(const char* carName, const char* file) {
    // Callers in this code copy the result into their own buffer before going on, since the next
    // call overwrites it.
    static char path[kPathLength];
    std::snprintf(path, sizeof path, "%s%s\\%s", GetPath(kCarsPathSlot), carName ? carName : "", file ? file : "");
    return path;
}

bool ExpectedSkeletonChecksum(const char* carName, uint32_t* checksum) {
    if (!carName) return false;
    for (int i = 0; i < kCarSkeletonChecksumCount; ++i)
        if (sameName(kCarSkeletonChecksums[i].carName, carName)) {
            // Written only on a match, so a caller that reads it regardless must set it
            // beforehand, as loadSet does.
            if (checksum) *checksum = kCarSkeletonChecksums[i].checksum;
            return true;
        }
    return false;
}

uint32_t SkeletonModuleChecksum(const void* data, size_t size) {
    if (CRCSystem* crc = GetSubsystem<CRCSystem>(SLOT_CRC)) {
        // The CRC system keeps a running value, so it must be reset before each module. The final
        // xor and mask are applied here, on reading, and leave the running value as it is.
        crc->Reset();
        crc->Update(data, size);
        return (crc->mValue ^ crc->mFinalXor) & crc->mMask;
    }
    return CompartmentChecksum(data, size);
}

// ---------------------------------------------------------------- shared files

void VehicleResources::freeShared() {
    freeBlock(mCommonShapes);
    freeBlock(mSpare);
    freeBlock(mStaticEnvMap);
}

void VehicleResources::LoadShared() {
    // Freed before loading, so a reload neither leaks the old blocks nor holds old and new at
    // once.
    freeShared();
    char path[kPathLength];
    int32_t count = 0;
    std::snprintf(path, sizeof path, "%scommon.fsh", GetPath(kCarsPathSlot));
    LoadConvertedShapeFile(path, &count, &mCommonShapes, CLASS_CARS);
    const TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    std::snprintf(path, sizeof path, "%s%s\\staticenvmap.fsh", GetPath(kTracksPathSlot),
                  tracks ? tracks->mSelectedName : "");
    LoadConvertedShapeFile(path, &count, &mStaticEnvMap, CLASS_CARS);
}

// ---------------------------------------------------------------- car sets

int VehicleResources::SetsInUse() const {
    int n = 0;
    for (const CarResourceSet& s : mSets) n += s.InUse() ? 1 : 0;
    return n;
}

int VehicleResources::SkinsInUse() const {
    int n = 0;
    for (const SkinTexture& s : mSkins) n += s.data ? 1 : 0;
    return n;
}

void VehicleResources::ClearCheck() {
    // Once cleared, the next failure is printed again even if its text is the same as the last
    // one.
    mCheckFailed = false;
    mCheckMessage[0] = 0;
}

// Fills the set and returns the skeleton's verdict. Only the skeleton decides: missing textures,
// car model or shadow leave null and do not fail the car. On false the set may be partly filled,
// and AcquireCar releases it.
bool VehicleResources::loadSet(CarResourceSet* set, const char* carName) {
    char archive[kPathLength];
    std::snprintf(archive, sizeof archive, "%s", CarFilePath(carName, "car.viv"));
    {
        // The inner scope ends the conversion options before the modules are read.
        CarShapeOptions options;
        TextureImage& texture = GetTextureImage();
        set->carShapes = texture.LoadArchiveShape(archive, "car.fsh", CLASS_CARS, "VehicleResource: car.fsh");
        set->damageShapes = texture.LoadArchiveShape(archive, "damage.fsh", CLASS_CARS, "VehicleResource: damage.fsh");
    }
    const VehicleManager* vehicles = GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER);
    const bool damage = !vehicles || vehicles->mDamageDetail == 1;
    const GameRules* rules = GetGameRules();
    const int variant = rules ? rules->GetSetting(kSettingTrackVariant) : 0;
    const bool mirrored = (variant == 2 || variant == 3) && !inFrontEnd();
    // For example, track variant 3 in a race with damage detail 0 loads "carRigidM.o"; the same
    // car in the front end loads "carRigid.o".
    const char* carMember = mirrored ? (damage ? "carM.o" : "carRigidM.o") : (damage ? "car.o" : "carRigid.o");
    auto load = [&](const char* member, void** image, uint32_t* size) {
        int32_t bytes = 0;
        *image = LoadFileFromBigArchive(archive, member, CLASS_CARS | int32_t(MEMF_LARGEALIGN), false, &bytes);
        *size = *image && bytes > 0 ? uint32_t(bytes) : 0;
        // Keeps image and size in step: a block without a positive size is dropped, so a kept
        // image has a size above 0.
        if (*image && !*size) freeBlock(*image);
    };
    load(carMember, &set->carModule, &set->carModuleSize);
    load("shadow.o", &set->shadowModule, &set->shadowModuleSize);
    load("skeleton.o", &set->skeletonModule, &set->skeletonModuleSize);

    // The skeleton must be the one the build made for this car.
    uint32_t expected = 0;
    const bool known = ExpectedSkeletonChecksum(carName, &expected);
    const uint32_t actual =
        set->skeletonModule ? SkeletonModuleChecksum(set->skeletonModule, set->skeletonModuleSize) : 0;
    // As large as mCheckMessage, so both texts are cut at the same length and the comparison below
    // can find them equal.
    char why[sizeof mCheckMessage];
    if (!known) {
        std::snprintf(why, sizeof why, "The car \"%.32s\" is not one this game knows.",
                      carName ? carName : "");
    } else if (!set->skeletonModule) {
        std::snprintf(why, sizeof why, "The car \"%.32s\" has no skeleton.o in car.viv.", carName);
    } else if (actual != expected) {
        std::snprintf(why, sizeof why,
                      "The car \"%.32s\" cannot be used: skeleton.o is damaged (checksum %08X, expected %08X).",
                      carName, unsigned(actual), unsigned(expected));
    } else {
        return true;
    }
    // Each vehicle of the car asks again: the same verdict is told once.
    if (!mCheckFailed || std::strcmp(why, mCheckMessage) != 0) std::fprintf(stderr, "%s\n", why);
    std::snprintf(mCheckMessage, sizeof mCheckMessage, "%s", why);
    mCheckFailed = true;
    return false;
}

// A car already held is not read again; the caller just becomes one more user. Car ids must be 0
// or above, because a negative id marks a set as free.
bool VehicleResources::AcquireCar(int carId, const char* carName, CarResourceSet* out) {
    if (out) *out = CarResourceSet{};
    for (CarResourceSet& s : mSets)
        if (s.InUse() && s.carId == carId) {
            // Finds the lowest clear bit. With variations 0, 1 and 2 held the bits are 111; when
            // the user of 1 leaves they are 101, and the next vehicle gets 1.
            int32_t free = 0;
            while (free < 32 && (s.variationsHeld >> free) & 1u) ++free;
            // With all 32 bits held the variation is the use count, and no bit is set for it;
            // ReleaseCar skips the mask for such a number. The shared field is overwritten by the
            // next acquire, so each user must keep the value from its copy.
            s.variation = free < 32 ? free : s.useCount;
            if (free < 32) s.variationsHeld |= 1u << free;
            ++s.useCount;
            if (out) *out = s;
            return true;
        }
    CarResourceSet* set = nullptr;
    for (CarResourceSet& s : mSets)
        if (!s.InUse()) {
            set = &s;
            break;
        }
    if (!set) {
        PRINT_printf(PRINTCH_GENERAL, "VehicleResource: no room for car %d (%s): all %d car sets hold other cars\n",
                     carId, carName ? carName : "?", kCarResourceSets);
        return false;
    }
    *set = CarResourceSet{};
    // The id goes in before loading and marks the set as held; releaseSet makes it free again if
    // the check fails.
    set->carId = carId;
    set->useCount = 1;
    set->variation = 0;
    set->variationsHeld = 1u;
    if (!loadSet(set, carName)) {
        releaseSet(set);
        return false;
    }
    // The module images are loaded and checked in either case; only the linking depends on a
    // device.
    if (GraphicsDeviceExists()) {
        set->carLoader = makeLoader(set->carModule, set->carModuleSize, "VehicleResource: Car Dynamic Loader");
        set->skeletonLoader =
            makeLoader(set->skeletonModule, set->skeletonModuleSize, "VehicleResource: Skeleton Dynamic Loader");
        set->shadowLoader = makeLoader(set->shadowModule, set->shadowModuleSize, "VehicleResource: Shadow Dynamic Loader");
    }
    if (out) *out = *set;
    return true;
}

void VehicleResources::releaseSet(CarResourceSet* set) {
    // Loaders go before the module images, because they were linked over that memory. The blank
    // set at the end resets the id to -1 and so frees the place.
    destroyLoader(set->carLoader);
    destroyLoader(set->skeletonLoader);
    destroyLoader(set->shadowLoader);
    freeBlock(set->carShapes);
    freeBlock(set->damageShapes);
    freeBlock(set->carModule);
    freeBlock(set->shadowModule);
    freeBlock(set->skeletonModule);
    *set = CarResourceSet{};
}

void VehicleResources::ReleaseCar(int carId, int variation) {
    for (CarResourceSet& s : mSets)
        if (s.InUse() && s.carId == carId) {
            // The range test keeps the shift valid. With -1 the count still drops, but no
            // variation is given back.
            if (variation >= 0 && variation < 32) s.variationsHeld &= ~(1u << variation);
            if (--s.useCount <= 0) releaseSet(&s);
            return;
        }
}

// ---------------------------------------------------------------- skins

const void* VehicleResources::FullTablePlaceholder() { return kEmptyShapeFile; }

// Shared by skins and gloss; a non-null data pointer is what marks a slot as taken. Car id and
// skin number must both match for a slot to be shared.
void* VehicleResources::acquireSlot(SkinTexture* table, int carId, int skin, const char* carName, bool gloss) {
    for (int i = 0; i < kSkinTextureSlots; ++i)
        if (table[i].data && table[i].carId == carId && table[i].skinNumber == skin) {
            ++table[i].useCount;
            return table[i].data;
        }
    SkinTexture* slot = nullptr;
    for (int i = 0; i < kSkinTextureSlots && !slot; ++i)
        if (!table[i].data) slot = &table[i];
    if (!slot) {
        PRINT_printf(PRINTCH_GENERAL, "VehicleResource: all %d %s slots are taken; car %d skin %d goes without\n",
                     kSkinTextureSlots, gloss ? "gloss" : "skin", carId, skin);
        // The cast only fits the return type: the bytes are constant, so the holder must not write
        // to them.
        return const_cast<uint8_t*>(kEmptyShapeFile);
    }
    char member[24];
    SkinMemberName(skin, true, member, sizeof member);
    char archive[kPathLength];
    std::snprintf(archive, sizeof archive, "%s", CarFilePath(carName, gloss ? "gloss.viv" : "skin.viv"));
    void* data = nullptr;
    if (gloss) {
        data = LoadFileFromBigArchive(archive, member, CLASS_CARS, false, nullptr);
    } else {
        // Only skins are converted, so the options are installed for this one load and not for
        // gloss.
        CarShapeOptions options;
        data = GetTextureImage().LoadArchiveShape(archive, member, CLASS_CARS, "VehicleResource: skin");
    }
    // The slot is filled only after a successful load, so a missing member takes no slot and is
    // looked for again at the next request.
    if (!data) return nullptr;
    slot->data = data;
    slot->skinNumber = skin;
    slot->carId = carId;
    slot->useCount = 1;
    return data;
}

// Drops one use and frees the data with the last. A car and skin that no slot holds are ignored.
void VehicleResources::releaseSlot(SkinTexture* table, int carId, int skin) {
    for (int i = 0; i < kSkinTextureSlots; ++i)
        if (table[i].data && table[i].carId == carId && table[i].skinNumber == skin) {
            if (--table[i].useCount <= 0) {
                freeBlock(table[i].data);
                table[i] = SkinTexture{};
            }
            return;
        }
}

void* VehicleResources::AcquireSkin(int carId, int skin, const char* carName) {
    return acquireSlot(mSkins, carId, skin, carName, false);
}
void VehicleResources::ReleaseSkin(int carId, int skin) { releaseSlot(mSkins, carId, skin); }
void* VehicleResources::AcquireGloss(int carId, int skin, const char* carName) {
    return acquireSlot(mGloss, carId, skin, carName, true);
}
void VehicleResources::ReleaseGloss(int carId, int skin) { releaseSlot(mGloss, carId, skin); }

void VehicleResources::ReleaseCarsAndSkins() {
    // Use counts are ignored here, so vehicles must have let go of their copies and pointers
    // before this runs.
    for (CarResourceSet& s : mSets)
        if (s.InUse()) releaseSet(&s);
    for (SkinTexture* table : {mSkins, mGloss})
        for (int i = 0; i < kSkinTextureSlots; ++i) {
            freeBlock(table[i].data);
            table[i] = SkinTexture{};
        }
}

void VehicleResources::ReleaseAll() {
    // Can be repeated, since each release leaves null pointers and free slots; the destructor
    // calls this too.
    ReleaseCarsAndSkins();
    freeShared();
}
