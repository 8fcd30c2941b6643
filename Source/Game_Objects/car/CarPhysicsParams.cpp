// Reading a car's ini file into its parameter block.
//
// Keys come in three kinds: required (a missing one fails the section and so
// the load), reported (a missing one is reported and gets its default) and
// optional (a missing one silently gets its default). A value that does not
// read as a number counts as missing: a car file is untrusted data.
#include "Source/Game_Objects/car/CarPhysicsParams.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "nixa/file.h"
#include "nixa/print.h"

namespace {

// Fills a car's parameter block from the sections of one ini file, then answers torque and
// tyre-force queries from the stored values. Load supplies the folder, LoadFrom builds the path,
// and LoadFile runs one reader per section through a SectionReader, stopping at the first section
// that fails. The order matters: the basic section sets mass and drag, and the brake and tyre
// sections add to them. The horn is read whatever the outcome and cannot fail the load. After a
// failure the block keeps what was read up to then.
constexpr int kCarsPathSlot = 8;
// The "attach" value that marks a part of the front axle; readBrake and readTyre put any other
// value on the rear.
constexpr int kFrontAttach = 10;

// Copies text into a fixed field, cut to fit and always terminated.
void copyCut(char* field, size_t size, const char* text) {
    // The cut leaves room for the terminator, so a field of 4 bytes keeps 3 characters. The field
    // must have at least 1 byte, since size - 1 would wrap round at zero.
    size_t n = strlen(text);
    if (n > size - 1) n = size - 1;
    memcpy(field, text, n);
    field[n] = 0;
}

// Reads the keys of one section and remembers in mOk whether a required one has failed. Once
// false, mOk stays false: later required keys are skipped without a report, so one broken key does
// not set off a chain of messages. Reported and optional keys ignore mOk and are still read.
class SectionReader {
public:
    // Keeps the reference and both pointers without copying, so the ini handle and the strings
    // must outlive the reader.
    SectionReader(const IniHandle& ini, const char* path, const char* section)
        : mIni(ini), mPath(path), mSection(section) {}

    // A required key that fails stops the reading there.
    static constexpr const char* kStops = "the handling values after it are not read; the car drives on those before";

    // The debug line, and the fault said once on the alert channel with what
    // the car does instead.
    void Report(const char* key, const char* why = "missing from", const char* instead = kStops) const {
        DebugPrintf("ERROR: [%14s] %-27s %s %s %s\r\n", mSection, key, why, mPath, "");
        // The reason is matched against two exact texts; a caller passing a new one gets "is
        // missing" until a case is added here.
        const char* what = std::strcmp(why, "unreadable in") == 0    ? "is unreadable"
                           : std::strcmp(why, "out of range in") == 0 ? "is out of range"
                                                                      : "is missing";
        PRINT_datafault(mPath, "[%s] %s %s; %s", mSection, key, what, instead);
    }

    // Required: read only while every earlier required key of the section was.
    bool RequiredFloat(const char* key, float* out) {
        // On failure *out keeps its old value, so a caller must test the result before deriving
        // anything from it.
        if (!mOk) return false;
        if (!ScanFloat(key, out)) mOk = false;
        return mOk;
    }
    bool RequiredInt(const char* key, int32_t* out) {
        if (!mOk) return false;
        if (!ScanInt(key, out)) mOk = false;
        return mOk;
    }
    // The default goes in first and ScanFloat leaves it alone on failure. mOk is not touched, so a
    // missing key here cannot fail the section.
    void ReportedFloat(const char* key, float* out, float fallback) {
        *out = fallback;
        char instead[48];
        std::snprintf(instead, sizeof instead, "%g is used", double(fallback));
        ScanFloat(key, out, true, instead);
    }
    void ReportedInt(const char* key, int32_t* out, int32_t fallback) {
        *out = fallback;
        char instead[48];
        std::snprintf(instead, sizeof instead, "%d is used", int(fallback));
        ScanInt(key, out, instead);
    }
    void OptionalFloat(const char* key, float* out, float fallback) {
        *out = fallback;
        if (!ScanFloat(key, out, false)) *out = fallback;
    }
    // A required value outside its range fails the section.
    bool Refuse(const char* key) {
        Report(key, "out of range in");
        mOk = false;
        return false;
    }
    bool Ok() const { return mOk; }
    const IniHandle& Ini() const { return mIni; }
    const char* Section() const { return mSection; }

private:
    // True with *out set when the key holds a finite number; a missing or
    // unreadable key is reported (when asked) and leaves *out alone.
    bool ScanFloat(const char* key, float* out, bool report = true, const char* instead = kStops) {
        char text[64];
        float v = 0.0f;
        if (!mIni.GetString(mSection, key, text, sizeof text)) {
            if (report) Report(key, "missing from", instead);
            return false;
        }
        // Only the leading number counts, so "1.5abc" reads as 1.5. The finite test turns away
        // "inf" and "nan", which %f accepts.
        if (sscanf(text, "%f", &v) != 1 || !std::isfinite(v)) {
            if (report) Report(key, "unreadable in", instead);
            return false;
        }
        *out = v;
        return true;
    }
    bool ScanInt(const char* key, int32_t* out, const char* instead = kStops) {
        char text[64];
        if (!mIni.GetString(mSection, key, text, sizeof text)) {
            Report(key, "missing from", instead);
            return false;
        }
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success; a leftover ERANGE would
        // reject a good value.
        errno = 0;
        const long v = strtol(text, &end, 10);
        // Fails on text without a leading number, on overflow of long, and on values beyond 32
        // bits where long is wider. Reading stops at the first non-digit, so "12.7" gives 12.
        if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
            Report(key, "unreadable in", instead);
            return false;
        }
        *out = int32_t(v);
        return true;
    }

    const IniHandle& mIni;
    const char* mPath;
    const char* mSection;
    bool mOk = true;
};

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// "NULL" over five bytes, terminator included: only that exact text means none.
bool isNullName(const char* s) { return memcmp(s, "NULL", 5) == 0; }

// Goes on after a failed required key so that the reported and optional ones still get their
// values; the verdict is taken once, at the end.
bool readBasic(SectionReader& r, CarPhysicsParams* p, CarIdentity* car) {
    car->damageScale = 2.0f;
    r.OptionalFloat("AISpeedFactor", &p->computerSpeedFactor, 1.0f);
    p->computerSpeedFactor = clampf(p->computerSpeedFactor, 0.0f, 1.0f);
    r.RequiredFloat("AeroDragCoefficient", &p->aeroDrag);
    r.RequiredFloat("AeroFrontDownforceCoefficient", &p->frontDownforce);
    r.RequiredFloat("AeroRearDownforceCoefficient", &p->rearDownforce);
    r.RequiredFloat("BodyLiftCoefficient", &p->bodyLift);
    r.OptionalFloat("UnderBodyDragCoefficient", &p->underbodyDrag, 1.1f);
    float mass = 0.0f;
    if (r.RequiredFloat("Mass", &mass)) {
        p->mass = mass;
        // A tenth of the mass counts as unsprung before the other sections add theirs. With 1500
        // this is 150; two brake sections at 8 and two tyre sections at 12 then bring the pair to
        // 1540 and 190.
        p->unsprungMass = mass * 0.1f;
    }
    r.RequiredFloat("WheelBase", &p->wheelBase);
    r.RequiredFloat("FrontTrackWidth", &p->frontTrack);
    r.RequiredFloat("RearTrackWidth", &p->rearTrack);
    r.RequiredFloat("VehicleHeight", &p->height);
    r.RequiredFloat("HeightOfGravity", &p->cogHeight);
    r.RequiredFloat("FrontGripBias", &p->frontWeightShare);
    r.RequiredInt("BodyShape", &p->bodyShape);
    r.OptionalFloat("SpeedGovernor", &p->speedGovernor, 0.0f);
    r.RequiredFloat("FrontDriveRatio", &p->frontDriveRatio);
    for (int i = 0; i < 4; ++i) {
        char key[32];
        snprintf(key, sizeof key, "driveWheels_%d", i);
        int32_t v = 0;
        if (r.RequiredInt(key, &v)) p->drivenWheels[i] = uint8_t(v);
    }
    r.RequiredFloat("TurningCircleRadius", &p->turningCircle);
    float ramp = 0.0f;
    // The file gives ramps in 128ths, so 64 becomes 0.5. The temporary is used only after a
    // successful read; otherwise a missing TurnoutRamp would take over the TurninRamp value.
    if (r.RequiredFloat("TurninRamp", &ramp)) p->turnInRamp = ramp / 128.0f;
    if (r.RequiredFloat("TurnoutRamp", &ramp)) p->turnOutRamp = ramp / 128.0f;
    r.OptionalFloat("BaseDampingVelocity", &p->baseDampingVelocity, 8.9406f);
    r.OptionalFloat("RangeDampingVelocity", &p->dampingVelocityRange, 22.3515f);
    r.OptionalFloat("DampingLimit", &p->dampingLimit, 1.0f);
    r.OptionalFloat("YawInertiaFactor", &p->yawInertiaFactor, 1.0f);
    // The limit is applied after reading, so a file value of 0 becomes 0.3 and 5 becomes 2.
    p->yawInertiaFactor = clampf(p->yawInertiaFactor, 0.3f, 2.0f);
    r.RequiredFloat("FrontRollStiffness", &p->frontRollStiffness);
    r.RequiredFloat("RearRollStiffness", &p->rearRollStiffness);
    r.RequiredFloat("AntiDive", &p->antiDive);
    r.RequiredFloat("AntiSquat", &p->antiSquat);
    r.ReportedFloat("FrontAntiRoll", &p->frontAntiRoll, 0.0f);
    r.ReportedFloat("RearAntiRoll", &p->rearAntiRoll, 0.0f);
    float damper = 0.0f;
    if (r.RequiredFloat("Damper", &damper)) p->damperFront = p->damperRear = damper;
    r.RequiredFloat("TravelFront", &p->travelFront);
    r.RequiredFloat("TravelRear", &p->travelRear);
    r.ReportedFloat("RearSlideFactor", &p->rearSlideFactor, 0.85f);
    if (!(p->rearSlideFactor > 0.0f)) p->rearSlideFactor = 0.0f;
    return r.Ok();
}

bool readEngine(SectionReader& r, CarPhysicsParams* p, CarIdentity* car) {
    car->driveLineSpeed = 0.0f;
    car->driveLineTorque = 0.0f;
    r.RequiredInt("MinRPM", &p->minRpm);
    const bool haveRedLine = r.RequiredInt("RedLine", &p->redLine);
    // Seven eighths of the red line unless the file says otherwise: 8000 gives 7000. The product
    // is formed in 64 bits because a large red line times 7 would overflow 32.
    int32_t warning = int32_t(int64_t(p->redLine) * 7 / 8);
    char text[64];
    // Parsed here and not through ScanInt because that one reports failures; a missing or
    // unreadable WarningLine silently keeps the derived value.
    if (r.Ini().GetString(r.Section(), "WarningLine", text, sizeof text)) {
        char* end = nullptr;
        errno = 0;
        const long v = strtol(text, &end, 10);
        if (end != text && errno != ERANGE && v >= INT32_MIN && v <= INT32_MAX) warning = int32_t(v);
    }
    // The warning never lies above the red line: 9000 with a red line of 8000 is stored as 8000.
    p->warningLine = warning < p->redLine ? warning : p->redLine;

    // The torque curve, continued past its last non-zero entry by a ratio
    // that decays (squares) at every step, so the engine dies off smoothly.
    float ratio = 0.8f, previous = 0.0f;
    int last = -1;
    for (int i = 0; i < kTorqueEntries; ++i) {
        char key[32];
        snprintf(key, sizeof key, "torqueCurve_%d", i);
        r.ReportedFloat(key, &p->torque[i], 0.0f);
        if (p->torque[i] != 0.0f) {
            // Remembers the latest fall between two non-zero entries; a later rise leaves it as it
            // is. Zeros in between are stepped over, and a curve that never falls keeps the
            // starting 0.8.
            if (last >= 0 && p->torque[i] < previous) ratio = p->torque[i] / previous;
            previous = p->torque[i];
            last = i;
        }
    }
    // With a curve ending 400, 300 the ratio is 0.75, so the next entries are 225 and then about
    // 126.6, the ratio having become 0.5625. A curve of zeros has no last entry and stays zero.
    if (last >= 0) {
        for (int i = last + 1; i < kTorqueEntries; ++i) {
            p->torque[i] = p->torque[i - 1] * ratio;
            ratio *= ratio;
        }
    }
    r.ReportedFloat("FlyWheelInertiaFactor", &p->flywheelInertiaFactor, 1.0f);

    memset(p->engineSound, 0, sizeof p->engineSound);
    // Without a red line the section has already failed, so the sound key is not looked up and no
    // second fault is reported.
    if (haveRedLine) {
        char code[5] = {};
        if (r.Ini().GetString(r.Section(), "dbAudio_1", code, sizeof code)) {
            if (!isNullName(code)) copyCut(p->engineSound, sizeof p->engineSound, code);
        } else {
            r.Report("dbAudio_1");
            return false;
        }
    }
    return r.Ok();
}

bool readTransmission(SectionReader& r, CarPhysicsParams* p, bool automatic) {
    p->automatic = automatic ? 1 : 0;
    // The range test runs only on a count that was read. Refusing also blocks the required
    // GearShiftDelay below, and the count is set to 0 so that nobody loops past the gear tables
    // with it.
    if (r.RequiredInt("NumberOfGears", &p->gearCount) && (p->gearCount < 0 || p->gearCount > kCarGearSlots)) {
        // The gear tables have eight rows.
        r.Refuse("NumberOfGears");
        p->gearCount = 0;
    }
    // A manual gearbox gets 12 on top of the file's delay; an automatic uses the file's number
    // unchanged.
    if (r.RequiredInt("GearShiftDelay", &p->shiftDelay) && !automatic) p->shiftDelay += 12;
    for (int i = 0; i < kCarGearSlots; ++i) {
        char key[32];
        snprintf(key, sizeof key, "GearRatios_%d", i);
        r.ReportedFloat(key, &p->gearRatio[i], 0.0f);
    }
    for (int i = 0; i < kCarGearSlots; ++i) {
        char key[32];
        snprintf(key, sizeof key, "GearEfficiency_%d", i);
        r.ReportedFloat(key, &p->gearEfficiency[i], 1.0f);
        // An automatic loses 3 percent in each slot, the default included: a missing key ends up
        // as 0.97.
        p->gearEfficiency[i] *= automatic ? 0.97f : 1.0f;
    }
    for (float& s : p->upShiftSpeed) s = 0.0f;
    r.ReportedFloat("TorqueConverterRatio", &p->torqueConverterRatio, 0.0f);
    r.ReportedInt("TorqueConverterMaxRPM", &p->torqueConverterMaxRpm, 0);
    r.ReportedFloat("GearShiftPointCoefficient", &p->shiftPointCoefficient, 0.9f);
    p->shiftPointCoefficient = clampf(p->shiftPointCoefficient, 0.75f, 1.2f);
    return r.Ok();
}

bool readRearEnd(SectionReader& r, CarPhysicsParams* p) {
    r.RequiredFloat("FinalGearRatio", &p->finalRatio);
    r.ReportedFloat("FrontFinalGearRatio", &p->frontFinalRatio, 0.0f);
    p->finalDriveScale = 1.0f;
    return r.Ok();
}

// Runs once per brake section. The section name does not choose the axle, its "attach" key does,
// so two sections with the same value would write to the same side.
bool readBrake(SectionReader& r, CarPhysicsParams* p) {
    p->mass += 8.0f;
    p->unsprungMass += 8.0f;
    int32_t attach = 0;
    // Without "attach" there is no axle to write to, so reading ends here; the mass above has been
    // added by then.
    if (!r.RequiredInt("attach", &attach)) return false;
    BrakeParams& b = attach == kFrontAttach ? p->frontBrake : p->rearBrake;
    b.reserved = 0;
    int32_t diameter = 0;
    r.RequiredInt("BrakeMaterialType", &b.material);
    // Millimetres to metres: 330 becomes 0.33.
    if (r.RequiredInt("BrakeDiameter", &diameter)) b.diameter = float(diameter) * 0.001f;
    r.RequiredInt("ABS", &b.antiLock);
    return r.Ok();
}

bool readTyre(SectionReader& r, CarPhysicsParams* p) {
    p->mass += 12.0f;
    p->unsprungMass += 12.0f;
    int32_t width = 0, attach = 0;
    if (!r.RequiredInt("SectionWidth", &width)) return false;
    // Tyres wider than 215 add drag, once per tyre section: 235 adds 0.0008, and from 340 on the
    // addition stays at 0.005.
    if (width > 215) p->aeroDrag += clampf(float(width - 215) * 0.00004f, 0.0f, 0.005f);
    if (!r.RequiredInt("attach", &attach)) return false;
    TyreParams& t = attach == kFrontAttach ? p->frontTyre : p->rearTyre;
    t.reserved = 0;
    r.ReportedFloat("RollingResistanceFactor", &t.rollingResistance, 1.0f);
    t.growthConstant = 10.0f;
    r.ReportedFloat("PeakFriction", &t.peakFriction, 1.6f);
    t.camberFactor = 0.01f;
    t.reservedAngle = 0.0f;
    t.sectionWidth = width;
    r.RequiredInt("AspectRatio", &t.aspectRatio);
    r.RequiredInt("WheelDiameter", &t.rimDiameter);
    r.ReportedFloat("ForceScale", &t.forceScale, 1.0f);
    r.ReportedFloat("SlipAngleScale", &t.slipAngleScale, 1.0f);
    r.ReportedFloat("AligningMomentScale", &t.aligningMomentScale, 1.0f);
    // Clears both curves first, so a refused type leaves zeros and not the curves of an earlier
    // load.
    for (int i = 0; i < kTyreCurveEntries; ++i) t.lateralForceCurve[i] = t.aligningMomentCurve[i] = 0.0f;
    int32_t type = -1;
    if (r.RequiredInt("TypeCode", &type)) {
        if (type < 0 || type >= kTyreTypeCount) {
            // No row of the table to copy from.
            r.Refuse("TypeCode");
        } else {
            const TyreType& row = kTyreTypes[type];
            t.gripClass = row.gripClass;
            // The table row has no entry for zero slip, so its 25 values move up by one and entry
            // 0 stays 0.
            for (int i = 0; i < 25; ++i) {
                t.lateralForceCurve[i + 1] = row.lateralForce[i];
                t.aligningMomentCurve[i + 1] = row.aligningMoment[i];
            }
        }
    }
    r.ReportedFloat("SlipRatio", &t.slipRatio, 1.0f);
    // Raises the peak friction to whatever the curve itself reaches, and never lowers it. The
    // factor is 1/4000, the load the table is given at: a scaled curve value of 6800 means 1.7,
    // which replaces a peak of 1.6.
    for (int i = 1; i < kTyreCurveEntries; ++i) {
        const float peak = t.forceScale * t.lateralForceCurve[i] * 0.00025f;
        if (peak > t.peakFriction) t.peakFriction = peak;
    }
    r.ReportedFloat("MaxRenderTravelUp", &t.renderTravelUp, 0.0762f);
    r.ReportedFloat("MaxRenderTravelDown", &t.renderTravelDown, -0.1524f);
    r.ReportedFloat("TractionCoefft", &t.tractionCoefficient, 0.4f);
    return r.Ok();
}

// The horn is optional to the car: a missing key is reported without failing the load, and an
// empty or "NULL" bank leaves the horn fields untouched. The zeroed buffer lets isNullName compare
// five bytes even for a shorter name.
void readHorn(const IniHandle& ini, const char* path, CarPhysicsParams* p, CarIdentity* car) {
    char bank[32] = {};
    if (!ini.GetString("horn", "dbAudio", bank, sizeof bank)) {
        SectionReader r(ini, path, "horn");
        r.Report("dbAudio", "missing from", "the car has no horn");
        return;
    }
    if (bank[0] && !isNullName(bank)) {
        copyCut(car->hornBank, sizeof car->hornBank, bank);
        p->hasHornBank = 1;
    }
}

}  // namespace

const char* CarIniFileName(int carType) {
    switch (carType) {
    case 1: return "car_qr.ini";
    case 2: return "carracer.ini";
    case 3: return "car_cop.ini";
    default: return "car.ini";
    }
}

bool CarPhysicsParams::Load(CarIdentity* car, const char* name, int carType, bool automatic) {
    return LoadFrom(GetPath(kCarsPathSlot), car, name, carType, automatic);
}

bool CarPhysicsParams::LoadFrom(const char* carsFolder, CarIdentity* car, const char* name, int carType,
                                bool automatic) {
    char path[kPathLength + 64];
    const int n = snprintf(path, sizeof path, "%s%s\\%s", carsFolder ? carsFolder : "", name ? name : "",
                           CarIniFileName(carType));
    // snprintf returns the length it would have needed, so a result at or above the buffer size
    // means a cut path. Refusing it avoids opening some other file.
    if (n < 0 || size_t(n) >= sizeof path) {
        if (car) copyCut(car->name, sizeof car->name, name ? name : "");
        PRINT_printf(PRINTCH_GENERAL, "Car %s: the path of its car file is too long\n", name ? name : "");
        return false;
    }
    return LoadFile(path, car, name, automatic);
}

bool CarPhysicsParams::LoadFile(const char* path, CarIdentity* car, const char* name, bool automatic) {
    CarIdentity scratch;
    // Lets the readers write to *car without testing it when the caller does not want the
    // identity.
    if (!car) car = &scratch;
    copyCut(car->name, sizeof car->name, name ? name : "");
    // Only reports; loading goes on.
    if (!FILE_exists(path))
        PRINT_datafault(path, "missing; the car \"%s\" has none of its handling values", car->name);

    IniHandle ini(path, false);
    bool ok = true;
    {
        SectionReader r(ini, path, "basic");
        ok = readBasic(r, this, car);
    }
    if (ok) {
        SectionReader r(ini, path, "engineblock");
        ok = readEngine(r, this, car);
    }
    if (ok) {
        SectionReader r(ini, path, "transmission");
        ok = readTransmission(r, this, automatic);
    }
    if (ok) {
        SectionReader r(ini, path, "rearend");
        ok = readRearEnd(r, this);
    }
    // Brakes and tyres come after the basic section because they add to the mass and drag it
    // stores. Run earlier, their share would be overwritten.
    for (const char* section : {"brake_front", "brake_rear"}) {
        if (!ok) break;
        SectionReader r(ini, path, section);
        ok = readBrake(r, this);
    }
    for (const char* section : {"tire_front", "tire_rear"}) {
        if (!ok) break;
        SectionReader r(ini, path, section);
        ok = readTyre(r, this);
    }
    readHorn(ini, path, this, car);
    return ok;
}

float CarPhysicsParams::TorqueAt(int rpm) const {
    // Keeps the index within 0..24, the bounds of the torque table.
    if (rpm < 0) rpm = 0;
    if (rpm > kTorqueTopRpm) rpm = kTorqueTopRpm;
    const int c = rpm / kTorqueStepRpm;
    const float t = torque[c];
    const float into = float(rpm - kTorqueStepRpm * c);
    // Up to the step that holds the red line, torque is read on a straight line between entries;
    // 0.002 is 1/500. At 3250 rpm the entry is 6 with 250 left over, halfway to entry 7.
    if (c <= redLine / kTorqueStepRpm) {
        // The last entry has nothing after it to lean towards.
        const float next = c + 1 < kTorqueEntries ? torque[c + 1] : t;
        return t + into * (next - t) * 0.002f;
    }
    // In floats: a red line from a file may sit anywhere in 32 bits.
    const float falling = t + into * (-t / (float(redLine) - float(kTorqueStepRpm * c)));
    return falling > 0.0f ? falling : 0.0f;
}

float TyreParams::Radius() const {
    // Two sidewalls plus the rim, halved. For 205 wide, 55 percent and a 16 inch rim: 0.2255 +
    // 0.4064 = 0.6319, so the radius is about 0.316 m.
    return (float(aspectRatio) * 0.01f * float(sectionWidth) * 0.001f * 2.0f + float(rimDiameter) * 0.0254f) / 2.0f;
}

namespace {
// Position on a tyre curve in slip-angle steps: entry index and fraction.
void curvePosition(float x, int* index, float* fraction) {
    float d = std::fabs(x);
    // Written as "not less than" so that NaN is caught too and becomes 0. Larger values and
    // infinity stop at entry 25 with fraction 0, which keeps the index inside the curve.
    if (!(d < 25.0f)) d = std::isnan(d) ? 0.0f : 25.0f;
    *index = int(std::floor(d));
    *fraction = d - float(*index);
}

float curveValue(const float* curve, int i, float f, float scale) {
    const float c0 = curve[i] * scale;
    // At the last entry both ends are entry 25, so nothing is read beyond the table.
    const float c1 = (i > 24 ? curve[25] : curve[i + 1]) * scale;
    return c0 + f * (c1 - c0);
}
}  // namespace

float TyreParams::LateralForce(const TyreSample& wheel) const {
    // Turns times 180 gives steps of two degrees: 0.0125 turns is 4.5 degrees, or 2.25 steps,
    // which reads a quarter of the way from entry 2 to entry 3.
    const float x = wheel.slipAngle * slipAngleScale * 180.0f;
    int i;
    float f;
    curvePosition(x, &i, &f);
    const float u = clampf(wheel.load * 0.00025f, 0.0f, 2.5f);
    // Grip grows more slowly than load. At a load of 4000 u is 1 and q about 1.01; at 8000 q is
    // about 1.53, so double the load gives roughly half as much force again.
    const float q = clampf(u * (1.24533f - u * 0.242574f) + 0.00726f, 0.0f, 1.65f);
    const float force =
        (wheel.load * wheel.reservedAngle * 180.0f * 0.01f + curveValue(lateralForceCurve, i, f, forceScale) * q) *
        wheel.widthGrip;
    // The curve is read with the size of the slip only; the sign is put back here so that the
    // curve's force acts against the slip.
    return x > 0.0f ? -force : force;
}

float TyreParams::AligningMoment(const TyreSample& wheel) const {
    const float x = wheel.slipAngle * slipAngleScale * 180.0f;
    int i;
    float f;
    curvePosition(x, &i, &f);
    float u = wheel.load * 0.00025f;
    // Proportional to load up to 4000, steeper above it: 8000 gives 3.66, with a ceiling of 5. The
    // lower limit of 1 stops a dip just past 4000, where the steep line alone would start at 0.83.
    u = u > 1.0f ? clampf(u * 2.83f - 2.0f, 1.0f, 5.0f) : clampf(u, 0.0f, 1.0f);
    const float moment = (wheel.load * wheel.reservedAngle * 180.0f * 0.01f * 0.15f +
                          curveValue(aligningMomentCurve, i, f, aligningMomentScale) * u) *
                         wheel.widthGrip;
    // Takes the sign of the slip, the reverse of LateralForce.
    return x < 0.0f ? -moment : moment;
}
