// The car table: the cars "Cars.ini" lists, with each car's looks from its
// "vehicle.ini" (skins, paint colours, specular and effect settings) and its
// bounding boxes from "bounds.ini". Read once at start-up and kept for the
// whole run; the vehicle manager owns it.
//
// A car is named by its car id (the value stored in its entry) or by its
// entry index (its place in the table); in this build the two are equal.
// Skin numbers: 0 upwards the regular skins, 15 the cop skin, 16 the special
// skin.
#pragma once
#include <cstdint>

constexpr int kCarTableEntries = 64;
constexpr int kCarTableNameField = 16;  // 15 characters and the terminator
constexpr int kCarRegularSkins = 20;
constexpr int kCopSkinNumber = 15;
constexpr int kSpecialSkinNumber = 16;
constexpr int kCarStatTexts = 4;       // 0-60 time, top speed (mph, km/h), power
constexpr int kNoPaintNameText = 805;  // a skin whose paint section names no paint
constexpr uint32_t kNoPaintColour = 0xFFA000A0u;

struct SkinRecord {
    int32_t colorId = -1;  // paint-colour id, -1 none
    int32_t paintNameId = kNoPaintNameText;
    uint32_t paintColor = kNoPaintColour;  // ARGB
    int32_t paintCost = 100;
    uint8_t addOnsEnabled = 0;
    int32_t specular[3] = {200, 200, 220};  // red, green, blue
    float paintExponent = 6.0f;
    float glassExponent = 60.0f;
    float rubberExponent = 60.0f;
    float sunIntensity = 0.0f;  // 0..1
};

struct CarTableEntry {
    int32_t carId = -1;
    char name[kCarTableNameField] = {};  // also the car's folder name
    int32_t makerNameId = 0;
    int32_t displayNameId = 0;
    uint8_t spareFlag = 0;
    int32_t carClass = 7;  // 7: a class no car of the table has
    uint8_t traffic = 0;
    int32_t lockedByDefault = 0;  // non-zero: a new profile does not unlock it
    int32_t spareWord = 0;
    int32_t statTextIds[kCarStatTexts] = {};
    int32_t prices[2] = {0, 0};  // what buying the car costs; the car list leaves both at 0
    int32_t skinCount = 0;
    SkinRecord skins[kCarRegularSkins];
    uint8_t specialSkinPresent = 0;
    SkinRecord specialSkin;
    uint8_t copSkinPresent = 0;
    SkinRecord copSkin;
    float verticalFudge = 0.0f;
    float bounceTrunk = 0.0f;
    float bounceHood = 0.0f;
    int32_t damageDisabled = 0;
    float wheelAnimSpeed = 2.5f;
    uint8_t leftSideDrive = 0;
    float rearWheelRenderOffset = 0.0f;
    float frontWheelRenderOffset = 0.0f;
    float normalBounds[6] = {};  // min x, y, z, max x, y, z
    float addOnBounds[6] = {};
    float splatShadowScale = 0.75f;
    float specularHotspotExponent = 40.0f;
    float fresnelScaler = 3.0f;

    // The record of skin number 16, 15 or a regular skin; a number that is
    // none of these gives regular skin 0, with a report.
    const SkinRecord& Skin(int skin) const;
    int GetSkinColorId(int skin) const { return Skin(skin).colorId; }
    // A skin of that paint colour: a random one of the regular skins that
    // have it, else the special skin (16) when it has it, else a random
    // regular skin (0 for a car without regular skins).
    int PickSkin(int colourId) const;
};

class CarTable {
public:
    int32_t count = 0;
    CarTableEntry entries[kCarTableEntries];

    // Reads "Cars.ini" in the cars folder, then each car's "vehicle.ini" and
    // "bounds.ini". False, with a report, when there is no "Cars.ini".
    bool Load();
    // The same from a cars folder given as a path ending in '/'.
    bool LoadFrom(const char* carsFolder);
    // "bounds.ini" of a car in a cars folder; absent boxes keep their values.
    static void LoadBounds(CarTableEntry* entry, const char* carsFolder);
    static void LoadLooks(CarTableEntry* entry, const char* carsFolder);
    // The entry of a name this build accepts (any case): 0 "hsvcgts", 1 "ts50",
    // 2 "troadstr" (the traffic car); -1 other.
    static int AcceptedEntryOf(const char* name);

    // By car id (searching from the first entry) or by name (any case).
    int FindCarByName(const char* name) const;  // car id, -1 none
    const char* GetCarName(int carId) const;    // null none
    int GetDisplayNameId(int carId) const;      // -1 none
    int GetDisplayNameIdByName(const char* name) const;
    int GetMakerNameIdByName(const char* name) const;
    int GetClassOfCar(int carId) const;  // 7 none
    int GetNthCarOfClass(int carClass, int n) const;  // car id, -1 none
    bool IsTrafficCarId(int carId) const;
    int CountTrafficCars() const;
    int GetNthTrafficCarId(int n) const;  // -1 none
    // Skin 16, 15 or a regular skin of a car; a car not in the table gives
    // entry 0's skin 0.
    const SkinRecord& GetSkinRecord(int carId, int skin) const;
    bool AreAddOnsEnabled(int carId, int skin) const;
    float GetBounceTrunk(int carId) const;
    float GetBounceHood(int carId) const;
    float GetWheelAnimSpeed(int carId) const;
    float GetVerticalFudge(int carId) const;

    // By entry index; an index outside the table is reported and gives the
    // value of "none" (null name, id -1, 0 for the rest).
    const char* GetName(int index) const;
    int GetCarId(int index) const;
    int GetStatTextId(int index, int kind) const;  // kind 0..3, 0 another kind
    int GetClass(int index) const;
    bool IsTrafficCar(int index) const;
    int GetSkinCount(int index) const;
    // True, with the number copied out, when it is below the entry's skin count.
    bool CheckSkinNumber(int index, int skin, int* out) const;

    int GetEntryIndexByName(const char* name) const;  // -1 none
    int GetEntryIndexById(int carId) const;           // 0 none
    bool GetSpareFlag(int index) const;
    bool GetSpareFlagOfCar(int carId) const;
    void SetSpareFlag(int index, bool flag);
    void SetSpareFlagOfCar(int carId, bool flag);
    void SetSpareFlagByName(const char* name, bool flag);

    // What the race set-up and the profiles ask of a car: a traffic car or a
    // car locked by default stays locked; AI racers drive any car but traffic;
    // a car with a cop skin can be a police car.
    bool IsCarIdLocked(int carId) const;
    bool IsAIUsable(int carId) const;
    bool IsPoliceCar(int carId) const;
    // Whether the race lists mark the car as special; no car of this game is.
    bool IsCarSpecial(int carId) const;

    // The entry of a car id or index; null none.
    const CarTableEntry* FindEntry(int carId) const;
    CarTableEntry* FindEntry(int carId);
    const CarTableEntry* EntryAt(int index) const;

private:
    int Filled() const;  // the count, held to the table
};
