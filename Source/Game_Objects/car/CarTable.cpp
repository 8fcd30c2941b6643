// Reading the car table (see CarTable.h).
#include "Source/Game_Objects/car/CarTable.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/Core/CarDrivers.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/IniValueFault.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/Text.h"
#include "nixa/file.h"
#include "nixa/math.h"
#include "nixa/print.h"

namespace {

// Builds a fixed table of cars from ini files in a cars folder and answers look-ups on it. Load
// finds the folder and passes it to LoadFrom, which resets the table, reads the list in Cars.ini,
// and then reads bounds.ini and vehicle.ini from the folder of each accepted car that was listed.
// A car's slot is its place in the accepted list and also becomes its car id, so look-ups by id,
// name and index end at the same entries. A damaged number is reported and a default used, so one
// bad key does not stop the load.
constexpr int kCarsPathSlot = 8;
// The order matters: a name's place here is both its table slot and its car id, and it picks the
// unlock flag in the driver profile. "ts50" is car 1, so inserting a name before it would renumber
// the cars after the insertion.
const char* const kAcceptedCars[] = {"hsvcgts", "ts50", "troadstr"};
constexpr int kAcceptedCarCount = 3;
// "car%d" sections past this many are not looked at: the list is short.
constexpr int kSectionLimit = 256;
constexpr int kValueLength = 80;
constexpr int kFolderLength = kPathLength + 64;
// Same order as statTextIds, so the kind passed to GetStatTextId indexes this list: kind 0 is the
// 0 to 60 text, kind 3 is "statHPID".
const char* const kStatKeys[kCarStatTexts] = {"stat0to60ID", "statTSID", "statTSKPHID", "statHPID"};

// A float key: values that are not finite numbers keep what was there.
void readFloat(const IniHandle& ini, const char* file, const char* section, const char* key, float* out) {
    // The caller must put the default in *out first: the report prints *out after the read as the
    // value in use.
    if (ReadIniFloat(ini, section, key, out) == IniNumber::kDamaged)
        PRINT_datafault(file, "[%s] %s is not a number; %g is used", section, key, double(*out));
}

// A byte-sized int key (colour channels, the sun's intensity): held to 0..255.
int readByte(const IniHandle& ini, const char* file, const char* section, const char* key) {
    int32_t value = 0;
    if (ReadIniInt(ini, section, key, &value) == IniNumber::kDamaged)
        PRINT_datafault(file, "[%s] %s is not a number; 0 is used", section, key);
    // The limit keeps a channel inside its byte when readPaint shifts it into a packed colour; 300
    // would otherwise spill into the channel above. 300 becomes 255 and -5 becomes 0.
    if (value < 0 || value > 255) {
        const int held = value < 0 ? 0 : 255;
        PRINT_datafault(file, "[%s] %s = %d is outside 0..255; %d is used", section, key, int(value), held);
        value = held;
    }
    return value;
}

// An int key that is there but not a number keeps what was there, said.
void readInt(const IniHandle& ini, const char* file, const char* section, const char* key, int32_t* out) {
    if (ReadIniInt(ini, section, key, out) == IniNumber::kDamaged)
        PRINT_datafault(file, "[%s] %s is not a number; %d is used", section, key, int(*out));
}

// A text key turned into a text id; an absent key has none (-1).
int32_t readTextId(const IniHandle& ini, const char* section, const char* key) {
    char value[kValueLength] = {};
    // Returning here keeps an absent key apart from a key whose text is looked up, so the look-up
    // never sees an empty buffer left by a failed read.
    if (!ini.GetString(section, key, value, sizeof value)) return -1;
    return LookupTextKey(value, nullptr);
}

// The keys every skin section may hold. Sections of the regular and the
// special skin also name a paint colour.
void readSkinKeys(const IniHandle& ini, const char* file, const char* section, bool withColour, SkinRecord* skin) {
    if (withColour) {
        char colour[kValueLength] = {};
        if (ini.GetString(section, "color_id", colour, sizeof colour)) {
            CarDrivers* drivers = GetCarDrivers();
            // The colour name becomes an id at load time, so the car drivers must exist by then;
            // without them the skin gets -1.
            skin->colorId = drivers ? drivers->FindPaintColourId(colour) : -1;
            // Traffic and racers pick skins by colour: a name the paint table
            // does not know leaves the skin to chance only.
            if (skin->colorId < 0)
                PRINT_datafault(file, "[%s] color_id \"%.40s\" names no paint colour; the skin has none (-1)",
                                section, colour);
        }
    }
    // Read through a copy so that the number can be reduced to a yes or no. Only a good read
    // changes the skin; a damaged value keeps the old flag with a report, an absent key keeps it
    // silently.
    int32_t addOns = skin->addOnsEnabled;
    const IniNumber addOnsRead = ReadIniInt(ini, section, "addons_enable", &addOns);
    if (addOnsRead == IniNumber::kRead) skin->addOnsEnabled = addOns != 0;
    else if (addOnsRead == IniNumber::kDamaged)
        PRINT_datafault(file, "[%s] addons_enable is not a number; %d is used", section, int(skin->addOnsEnabled));
    readInt(ini, file, section, "specular_red", &skin->specular[0]);
    readInt(ini, file, section, "specular_green", &skin->specular[1]);
    readInt(ini, file, section, "specular_blue", &skin->specular[2]);
    readFloat(ini, file, section, "specular_paint_exponent", &skin->paintExponent);
    readFloat(ini, file, section, "specular_glass_exponent", &skin->glassExponent);
    readFloat(ini, file, section, "specular_rubber_exponent", &skin->rubberExponent);
    // Stored as a fraction of 255, so 255 becomes 1.0 and 51 becomes 0.2.
    skin->sunIntensity = float(readByte(ini, file, section, "specular_sun_intensity")) / 255.0f;
}

// A skin section exists when its "specular_red" reads.
bool skinSectionExists(const IniHandle& ini, const char* section) {
    int32_t red = 0;
    // Only the success of the read counts; a red of 0 still makes the section exist.
    return ini.GetInt(section, "specular_red", &red);
}

// Paint goes to a regular skin by number, but the section number is not padded: "skin03" takes its
// paint from "paintcolor3". The special and cop skins are not passed through here.
void readPaint(const IniHandle& ini, const char* file, int k, SkinRecord* skin) {
    char section[32];
    snprintf(section, sizeof section, "paintcolor%d", k);
    // The defaults go in before the name is read, so the early return still leaves a complete
    // paint record.
    skin->paintNameId = kNoPaintNameText;
    skin->paintColor = kNoPaintColour;
    skin->paintCost = 100;
    char name[kValueLength] = {};
    // The name decides whether the paint exists: without it the colour and cost keys are not read
    // even if the section has them.
    if (!ini.GetString(section, "paintname", name, sizeof name)) return;
    skin->paintNameId = LookupTextKey(name, nullptr);
    const uint32_t a = uint32_t(readByte(ini, file, section, "painta"));
    const uint32_t r = uint32_t(readByte(ini, file, section, "paintr"));
    const uint32_t g = uint32_t(readByte(ini, file, section, "paintg"));
    const uint32_t b = uint32_t(readByte(ini, file, section, "paintb"));
    // Alpha is the top byte, blue the lowest: 255, 16, 32, 48 packs to 0xFF102030. The channels
    // are unsigned because an alpha of 128 or more shifted by 24 would not fit a signed int.
    skin->paintColor = a << 24 | r << 16 | g << 8 | b;
    int32_t cost = 0;
    if (ReadIniInt(ini, section, "paintcost", &cost) == IniNumber::kDamaged)
        PRINT_datafault(file, "[%s] paintcost is not a number; 100 is used", section);
    // Zero counts as no cost given, so a paint cannot be made free by writing 0; it costs 100.
    skin->paintCost = cost != 0 ? cost : 100;
}

// "<cars folder><car>/<file>"; false, with a report, when it does not fit.
bool carFile(char (&path)[kFolderLength], const char* carsFolder, const char* car, const char* file) {
    // Nothing is put between the folder and the car name, so carsFolder must already end in its
    // separator.
    const int n = snprintf(path, sizeof path, "%s%s/%s", carsFolder, car, file);
    // snprintf returns the length it wanted to write, so a result equal to or above the buffer
    // size means the path was cut.
    if (n < 0 || n >= int(sizeof path)) {
        PRINT_printf(PRINTCH_GENERAL, "Car table: the path of %s of the car \"%s\" is too long\n", file, car);
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- entries

const SkinRecord& CarTableEntry::Skin(int skin) const {
    // The two special numbers are tested before the range check, so they are never used as indexes
    // into the regular skins.
    if (skin == kSpecialSkinNumber) return specialSkin;
    if (skin == kCopSkinNumber) return copSkin;
    // The range is that of the array, not of skinCount. A number past the skins read from the file
    // but inside the array gives that slot's default record without a report.
    if (skin < 0 || skin >= kCarRegularSkins) {
        PRINT_printf(PRINTCH_GENERAL, "Car table: the car \"%s\" has no skin %d; skin 0 stands in\n", name, skin);
        return skins[0];
    }
    return skins[skin];
}

// Picks a skin for a paint colour in falling order of preference: a random one of several matching
// regular skins, the single match, the special skin, then any regular skin at random. A colour id
// of -1 matches skins that have no known colour.
int CarTableEntry::PickSkin(int colourId) const {
    const int regular = skinCount < 0 ? 0 : (skinCount > kCarRegularSkins ? kCarRegularSkins : skinCount);
    int matches = 0;
    for (int k = 0; k < regular; ++k)
        if (skins[k].colorId == colourId) ++matches;
    if (matches >= 2) {
        // pick counts down only on matching skins, because the colour test comes first in the
        // condition. With matches at 1, 4 and 6 and a pick of 1, skin 1 lowers it to 0 and skin 4
        // is returned.
        int pick = int(MATH_random() % uint32_t(matches));
        for (int k = 0; k < regular; ++k)
            if (skins[k].colorId == colourId && pick-- == 0) return k;
    }
    // Reached with one match or none, so a single match is returned without drawing a random
    // number.
    for (int k = 0; k < regular; ++k)
        if (skins[k].colorId == colourId) return k;
    if (specialSkin.colorId == colourId) return kSpecialSkinNumber;
    // A car without regular skins has only the defaults of skin 0 to offer.
    if (regular == 0) {
        PRINT_printf(PRINTCH_GENERAL, "Car table: the car \"%s\" has no skins; skin 0 stands in\n", name);
        return 0;
    }
    // The check above has already returned for zero regular skins, which would otherwise be a
    // division by zero here.
    return int(MATH_random() % uint32_t(regular));
}

// ---------------------------------------------------------------- loading

int CarTable::AcceptedEntryOf(const char* name) {
    // The comparison ignores case. A null name fails the loop condition at once and gives -1.
    for (int i = 0; name && i < kAcceptedCarCount; ++i)
        if (strcasecmp(name, kAcceptedCars[i]) == 0) return i;
    return -1;
}

bool CarTable::Load() {
    char folder[kFolderLength];
    snprintf(folder, sizeof folder, "%s", GetPath(kCarsPathSlot));
    return LoadFrom(folder);
}

// Can be called again, as each load starts from a cleared table. The result says only whether
// Cars.ini was found; it is true even when the list names none of the accepted cars.
bool CarTable::LoadFrom(const char* carsFolder) {
    if (!carsFolder) carsFolder = "";
    // With count at 0 the look-ups find nothing until the list has been read. Clearing the entries
    // also drops ids from an earlier load, which the second loop needs because it takes a negative
    // id to mean not listed.
    count = 0;
    for (CarTableEntry& e : entries) e = CarTableEntry{};

    char path[kFolderLength];
    const int n = snprintf(path, sizeof path, "%sCars.ini", carsFolder);
    const bool listed = n > 0 && n < int(sizeof path) && FILE_exists(path);
    int named = 0;
    if (!listed) {
        PRINT_datafault(n > 0 && n < int(sizeof path) ? path : "Cars.ini", "missing; no car can be loaded");
    } else {
        IniHandle ini(path, false);
        // The scan ends at the first number whose section has no name.
        for (int k = 0; k < kSectionLimit; ++k) {
            char section[32], name[kValueLength] = {};
            snprintf(section, sizeof section, "car%d", k);
            if (!ini.GetString(section, "name", name, sizeof name)) break;
            // Counts sections with a name, accepted or not, so the report after the loop means an
            // empty or damaged list and not one made up of other cars.
            ++named;
            const int index = AcceptedEntryOf(name);
            // A car outside the accepted list is passed over and the scan goes on. If an accepted
            // name is listed twice, the later section overwrites the fields of the earlier one.
            if (index < 0) continue;
            CarTableEntry& e = entries[index];
            // Accepted names fit their field; the copy is cut all the same.
            const size_t length = strnlen(name, kCarTableNameField - 1);
            // The name keeps the spelling of the file, and carFile later uses it as the folder
            // name, so on a case-sensitive file system it must match the folder exactly.
            memcpy(e.name, name, length);
            e.name[length] = 0;
            e.carId = index;
            e.makerNameId = readTextId(ini, section, "mfrname");
            e.displayNameId = readTextId(ini, section, "displayname");
            for (int s = 0; s < kCarStatTexts; ++s) e.statTextIds[s] = readTextId(ini, section, kStatKeys[s]);
            // Every car of this build is of class 1, whatever the file says.
            e.carClass = 1;
            // A traffic car ("traffic" not 0) is neither offered to players
            // nor raced by the AI.
            int32_t traffic = 0;
            if (ReadIniInt(ini, section, "traffic", &traffic) == IniNumber::kDamaged)
                SayIniValueFault(ini, "[%s] traffic is not a number; the car is offered and raced (traffic 0)",
                                 section);
            e.traffic = traffic != 0 ? 1 : 0;
            e.spareWord = 0;
            // Cars that are not traffic are unlocked in the profile of driver 0, so the rules and
            // that profile must exist before the load for this to happen. The flag is only set
            // here, never cleared. The two limits keep the index inside the profile's array.
            if (GameRules* rules = GetGameRules())
                if (PlayerProfile* profile = rules->GetDriverProfile(0))
                    if (index < 6 && index < kProfileCars && !e.traffic) profile->mCarUnlocked[index] = 1;
        }
        if (named == 0) PRINT_datafault(path, "has no [car0] with a name (empty or damaged); no car can be loaded");
    }
    // The table holds every accepted car, found or not; the looks of a car that was
    // not listed are not looked for.
    count = kAcceptedCarCount;
    for (int i = 0; i < kAcceptedCarCount; ++i) {
        CarTableEntry& e = entries[i];
        if (e.carId < 0) {
            // When the list itself is missing that was reported once above, so it is not repeated
            // for each car.
            if (listed)
                PRINT_datafault(path, "does not list the car \"%s\"; that car cannot be loaded", kAcceptedCars[i]);
            continue;
        }
        // Both calls build their path from the entry's name, so they must follow the loop that
        // fills it.
        LoadBounds(&e, carsFolder);
        LoadLooks(&e, carsFolder);
    }
    return listed;
}

// A missing bounds.ini is not reported, and both boxes keep the values of the cleared entry.
void CarTable::LoadBounds(CarTableEntry* e, const char* carsFolder) {
    char path[kFolderLength];
    if (!e || !carFile(path, carsFolder, e->name, "bounds.ini") || !FILE_exists(path)) return;
    IniHandle ini(path, false);
    static const char* const kKeys[6] = {"min_x", "min_y", "min_z", "max_x", "max_y", "max_z"};
    // Both boxes use the same key names in two sections: slots 0 to 2 hold the minimum x, y, z and
    // slots 3 to 5 the maximum.
    for (int k = 0; k < 6; ++k) {
        readFloat(ini, path, "boundsnormal", kKeys[k], &e->normalBounds[k]);
        readFloat(ini, path, "boundsaddon", kKeys[k], &e->addOnBounds[k]);
    }
}

// Sets defaults first and then reads over them, so each early return leaves an entry that can be
// drawn. Values not reset here, such as the splat shadow scale and the fresnel scaler, keep what
// the entry held before the call.
void CarTable::LoadLooks(CarTableEntry* e, const char* carsFolder) {
    if (!e) return;
    e->verticalFudge = 0.0f;
    e->bounceTrunk = 0.0f;
    e->bounceHood = 0.0f;
    e->damageDisabled = 0;
    e->wheelAnimSpeed = 2.5f;
    e->rearWheelRenderOffset = 0.0f;
    e->frontWheelRenderOffset = 0.0f;
    // A skin section without a color_id keeps this -1, so PickSkin does not take it for a skin of
    // a real colour.
    for (SkinRecord& s : e->skins) s.colorId = -1;
    e->skinCount = 0;

    char path[kFolderLength];
    // carFile has already reported a path that is too long, so nothing is said here.
    if (!carFile(path, carsFolder, e->name, "vehicle.ini")) return;
    if (!FILE_exists(path)) {
        PRINT_datafault(path, "missing; the car \"%s\" is drawn with the default skin values", e->name);
        return;
    }
    IniHandle ini(path, false);
    readFloat(ini, path, "verticalfudge", "height", &e->verticalFudge);
    readFloat(ini, path, "damage", "bouncetrunk", &e->bounceTrunk);
    readFloat(ini, path, "damage", "bouncehood", &e->bounceHood);
    readInt(ini, path, "damage", "disabled", &e->damageDisabled);
    readFloat(ini, path, "effects", "wheelAnimSpeed", &e->wheelAnimSpeed);
    // A damaged value leaves the copy, and so the driving side, as it was.
    int32_t leftSide = e->leftSideDrive;
    readInt(ini, path, "driver", "leftsidedrive", &leftSide);
    e->leftSideDrive = leftSide != 0;
    readFloat(ini, path, "wheel_rear", "renderoffset", &e->rearWheelRenderOffset);
    readFloat(ini, path, "wheel_front", "renderoffset", &e->frontWheelRenderOffset);
    readFloat(ini, path, "splatshadow", "scale", &e->splatShadowScale);
    readFloat(ini, path, "effects", "specular_hotspot_exponent", &e->specularHotspotExponent);
    readFloat(ini, path, "effects", "fresnel_scaler", &e->fresnelScaler);

    // The regular skins run from "skin00" to the first section without a
    // specular red, later sections or not.
    for (int k = 0; k < kCarRegularSkins; ++k) {
        char section[32];
        snprintf(section, sizeof section, "skin%02d", k);
        // A gap ends the list: with skin00, skin01 and skin03 in the file, skinCount is 2 and
        // skin03 is not read. This keeps the regular skins contiguous, which CheckSkinNumber
        // relies on when it compares with skinCount.
        if (!skinSectionExists(ini, section)) break;
        readSkinKeys(ini, path, section, true, &e->skins[k]);
        readPaint(ini, path, k, &e->skins[k]);
        e->skinCount = k + 1;
    }
    if (e->skinCount == 0)
        PRINT_datafault(path, "has no [skin00] with a specular_red; the car \"%s\" is drawn with the default skin values",
                        e->name);

    e->specialSkinPresent = skinSectionExists(ini, "skinqr");
    // Without the section the colour is set to -1, so PickSkin cannot return the absent special
    // skin for a real colour.
    if (e->specialSkinPresent) readSkinKeys(ini, path, "skinqr", true, &e->specialSkin);
    else e->specialSkin.colorId = -1;
    e->copSkinPresent = skinSectionExists(ini, "skincop");
    // The cop skin is read without a colour, and PickSkin does not consider it; it is reached by
    // its own number through Skin.
    if (e->copSkinPresent) readSkinKeys(ini, path, "skincop", false, &e->copSkin);
}

// ---------------------------------------------------------------- look-ups

int CarTable::Filled() const { return count < 0 ? 0 : (count > kCarTableEntries ? kCarTableEntries : count); }

// Negative ids are refused before the search because a car that was not listed keeps a negative id
// and would match. Unlike EntryAt, this is silent on failure.
const CarTableEntry* CarTable::FindEntry(int carId) const {
    if (carId < 0) return nullptr;
    for (int i = 0; i < Filled(); ++i)
        if (entries[i].carId == carId) return &entries[i];
    return nullptr;
}

CarTableEntry* CarTable::FindEntry(int carId) {
    // Removing const is allowed here because this overload runs only on a table that is not const.
    return const_cast<CarTableEntry*>(static_cast<const CarTable*>(this)->FindEntry(carId));
}

// The index may name an accepted car that was not listed: its slot counts as filled, so the caller
// gets an entry with a negative car id and not null.
const CarTableEntry* CarTable::EntryAt(int index) const {
    if (index < 0 || index >= Filled()) {
        PRINT_printf(PRINTCH_GENERAL, "Car table: entry %d is outside the table of %d cars\n", index, Filled());
        return nullptr;
    }
    return &entries[index];
}

int CarTable::GetEntryIndexByName(const char* name) const {
    // An empty name is refused so that it cannot match a slot whose name was never filled.
    if (!name || !*name) return -1;
    for (int i = 0; i < Filled(); ++i)
        if (strcasecmp(entries[i].name, name) == 0) return i;
    return -1;
}

int CarTable::GetEntryIndexById(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    // An unknown id gives 0, which is also the index of the first car, so a caller that must tell
    // them apart has to check the id first. The look-up by name gives -1 instead.
    return e ? int(e - entries) : 0;
}

int CarTable::FindCarByName(const char* name) const {
    const int i = GetEntryIndexByName(name);
    return i < 0 ? -1 : entries[i].carId;
}

const char* CarTable::GetCarName(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    return e ? e->name : nullptr;
}

int CarTable::GetDisplayNameId(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    return e ? e->displayNameId : -1;
}

int CarTable::GetDisplayNameIdByName(const char* name) const {
    const int i = GetEntryIndexByName(name);
    return i < 0 ? -1 : entries[i].displayNameId;
}

int CarTable::GetMakerNameIdByName(const char* name) const {
    const int i = GetEntryIndexByName(name);
    return i < 0 ? -1 : entries[i].makerNameId;
}

int CarTable::GetClassOfCar(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    // An unknown car is given class 7, which no listed car has, since loading sets them all to 1.
    // GetClass answers 0 for a bad index.
    return e ? e->carClass : 7;
}

// n counts from 0 and drops only on entries of the wanted class. With all three cars listed, class
// 1 and n = 2 give car id 2. Too large or negative an n gives -1.
int CarTable::GetNthCarOfClass(int carClass, int n) const {
    for (int i = 0; i < Filled(); ++i)
        if (entries[i].carClass == carClass && n-- == 0) return entries[i].carId;
    return -1;
}

bool CarTable::IsTrafficCarId(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    return e && e->traffic;
}

int CarTable::CountTrafficCars() const {
    int n = 0;
    for (int i = 0; i < Filled(); ++i) n += entries[i].traffic ? 1 : 0;
    return n;
}

// Counts as GetNthCarOfClass does, so n from 0 to CountTrafficCars() - 1 reaches each traffic car
// in table order.
int CarTable::GetNthTrafficCarId(int n) const {
    for (int i = 0; i < Filled(); ++i)
        if (entries[i].traffic && n-- == 0) return entries[i].carId;
    return -1;
}

// An unknown car gets the first skin of the first slot, so there is always a record to refer to.
// The reference points into the table, and the next load overwrites what it shows.
const SkinRecord& CarTable::GetSkinRecord(int carId, int skin) const {
    const CarTableEntry* e = FindEntry(carId);
    return e ? e->Skin(skin) : entries[0].skins[0];
}

bool CarTable::AreAddOnsEnabled(int carId, int skin) const {
    const CarTableEntry* e = FindEntry(carId);
    return e && e->Skin(skin).addOnsEnabled;
}

float CarTable::GetBounceTrunk(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    return e ? e->bounceTrunk : 0.0f;
}

float CarTable::GetBounceHood(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    return e ? e->bounceHood : 0.0f;
}

float CarTable::GetWheelAnimSpeed(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    // The 0 for an unknown car differs from the 2.5 that a known car gets when its file has no
    // wheelAnimSpeed.
    return e ? e->wheelAnimSpeed : 0.0f;
}

float CarTable::GetVerticalFudge(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    return e ? e->verticalFudge : 0.0f;
}

const char* CarTable::GetName(int index) const {
    const CarTableEntry* e = EntryAt(index);
    return e ? e->name : nullptr;
}

int CarTable::GetCarId(int index) const {
    const CarTableEntry* e = EntryAt(index);
    return e ? e->carId : -1;
}

int CarTable::GetStatTextId(int index, int kind) const {
    const CarTableEntry* e = EntryAt(index);
    // 0 means a bad index or kind; a text key absent from Cars.ini was stored as -1, so the two
    // cases can be told apart.
    return (e && kind >= 0 && kind < kCarStatTexts) ? e->statTextIds[kind] : 0;
}

int CarTable::GetClass(int index) const {
    const CarTableEntry* e = EntryAt(index);
    return e ? e->carClass : 0;
}

bool CarTable::IsTrafficCar(int index) const {
    const CarTableEntry* e = EntryAt(index);
    return e && e->traffic;
}

int CarTable::GetSkinCount(int index) const {
    const CarTableEntry* e = EntryAt(index);
    return e ? e->skinCount : 0;
}

bool CarTable::CheckSkinNumber(int index, int skin, int* out) const {
    // The number is handed back unchanged even when the check fails, so the caller must use the
    // return value and not *out to judge it.
    if (out) *out = skin;
    const CarTableEntry* e = EntryAt(index);
    return e && skin >= 0 && skin < e->skinCount;
}

bool CarTable::GetSpareFlag(int index) const {
    const CarTableEntry* e = EntryAt(index);
    return e && e->spareFlag;
}

bool CarTable::GetSpareFlagOfCar(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    return e && e->spareFlag;
}

void CarTable::SetSpareFlag(int index, bool flag) {
    // EntryAt checks the range and reports a bad index. Its pointer is const in this class, so the
    // write goes through the array.
    if (EntryAt(index)) entries[index].spareFlag = flag;
}

void CarTable::SetSpareFlagOfCar(int carId, bool flag) {
    if (CarTableEntry* e = FindEntry(carId)) e->spareFlag = flag;
}

void CarTable::SetSpareFlagByName(const char* name, bool flag) {
    const int i = GetEntryIndexByName(name);
    if (i >= 0) entries[i].spareFlag = flag;
}

bool CarTable::IsCarSpecial(int) const { return false; }

bool CarTable::IsCarIdLocked(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    // Looks only at the table: the unlock flags that loading sets in the driver profile play no
    // part. An unknown id counts as not locked.
    return e && (e->traffic || e->lockedByDefault != 0);
}

bool CarTable::IsAIUsable(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    return e && !e->traffic;
}

bool CarTable::IsPoliceCar(int carId) const {
    const CarTableEntry* e = FindEntry(carId);
    // A car is a police car when its vehicle.ini has a "skincop" section with a readable
    // specular_red; there is no separate flag for it.
    return e && e->copSkinPresent;
}
