// Writer for the car ini set (see carini.h).
//
// The demo cars' figures are typical published ones for two road cars, not
// measurements of any particular model: "hsvcgts" a large rear-driven V8
// sedan (about 1.8 t, 300 kW, 550 Nm, six forward gears, 245/275 tyres on
// 19-inch rims), "ts50" a mid-engined sports coupe (about 1.4 t, 200 kW,
// 310 Nm, five forward gears, 215/245 tyres on 17-inch rims). Torque curves
// rise to the peak at mid revs and fall towards the red line; gear ratios
// and final drives give top speeds near 250 and 240 km/h. "troadstr", the
// traffic car, is a light front-engined roadster (about 1.15 t, 150 kW,
// 255 Nm, five forward gears, 205/55 tyres on 16-inch rims).
//
// Suspension: the body pitches against the roll stiffnesses (front ones
// when the nose dips) and stops at the travel, so the springs, the travel
// and the anti-dive and anti-squat shares are chosen together: a full stop
// from speed or a full-throttle launch pitches the body to less than half
// its travel, and all four wheels stay down. The stiffnesses grow with the
// car's mass. Body shapes 1 and 4 draw the box's top front corners in and
// down to a bonnet: pushed against a wall, the car meets it low, not at
// the roof's edge.
//
// Steering: a steering key asks for full lock at once, so the lock is
// reached in under half a second (10/128 of it a step) and let go of in an
// eighth of a second, and the lock a car may use shrinks with speed from 16 km/h
// (10 mph) down to 0.15 of it at 64 km/h (40 mph) and above: a key held
// for a moment turns the car by a few degrees at any speed, and the demo
// loop's long bend is driven by tapping the key.
#include "tools/writers/carini.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "tools/writers/bytes.h"

namespace {

const char* const kEol = "\r\n";

struct TyreSpec {
    int width, aspect, rim, typeCode;
};

struct CarSpec {
    const char* name;
    float mass, wheelBase, frontTrack, rearTrack, height, cogHeight, frontBias;
    int bodyShape;
    float frontRoll, rearRoll;  // N m per degree
    float turningCircle;
    int minRpm, redLine;
    std::vector<float> torque;  // Nm from 0 rpm in 500 rpm steps, up to the red line
    std::vector<float> gears;   // reverse, neutral, forward gears
    float finalRatio;
    TyreSpec front, rear;
    int frontDisc, rearDisc;  // mm
    const char* engineSound;
    float colour[3];
};

const CarSpec kCars[] = {
    {"hsvcgts", 1790.0f, 2.915f, 1.59f, 1.60f, 1.47f, 0.52f, 0.54f, 1, 2700.0f, 2500.0f, 5.7f, 750, 6500,
     {180, 260, 330, 390, 430, 470, 500, 525, 540, 550, 550, 540, 525, 500},
     {3.28f, 0.0f, 3.01f, 2.07f, 1.43f, 1.00f, 0.84f, 0.57f}, 3.46f, {245, 40, 19, 4}, {275, 35, 19, 4}, 365,
     350, "V8A", {180, 20, 30}},
    {"ts50", 1390.0f, 2.55f, 1.51f, 1.53f, 1.32f, 0.46f, 0.42f, 4, 2100.0f, 1950.0f, 5.4f, 900, 7500,
     {120, 170, 210, 240, 260, 275, 285, 295, 300, 305, 310, 310, 305, 300, 290, 275},
     {3.50f, 0.0f, 3.23f, 2.10f, 1.48f, 1.11f, 0.86f}, 4.06f, {215, 45, 17, 10}, {245, 40, 17, 10}, 330, 310,
     "V6B", {30, 60, 170}},
    // The traffic car: a small front-engined roadster, light and lively.
    {"troadstr", 1150.0f, 2.33f, 1.42f, 1.44f, 1.25f, 0.44f, 0.5f, 4, 1700.0f, 1600.0f, 5.0f, 850, 7000,
     {110, 150, 185, 210, 230, 245, 252, 255, 255, 252, 248, 240, 230, 218, 205},
     {3.40f, 0.0f, 3.14f, 1.89f, 1.33f, 1.00f, 0.81f}, 4.10f, {205, 55, 16, 10}, {205, 55, 16, 10}, 280, 260,
     "V6B", {200, 190, 40}},
};

std::string num(float v) {
    char s[32];
    snprintf(s, sizeof s, "%g", double(v));
    return s;
}
std::string num(int v) { return std::to_string(v); }

void SetIniKeyIn(IniTextSection* section, const std::string& key, const std::string& value) {
    for (auto& k : section->keys)
        if (k.first == key) {
            k.second = value;
            return;
        }
    section->keys.emplace_back(key, value);
}

const CarSpec* findCar(const std::string& name) {
    for (const CarSpec& c : kCars)
        if (name == c.name) return &c;
    return &kCars[0];
}

bool makeDir(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    if (error) *error = "cannot make the folder " + path;
    return false;
}

}  // namespace

std::string BuildIniText(const IniText& ini) {
    std::string s;
    for (const IniTextSection& section : ini) {
        s += "[" + section.name + "]" + kEol;
        for (const auto& k : section.keys) s += k.first + " = " + k.second + kEol;
        s += kEol;
    }
    return s;
}

void SetIniKey(IniText* ini, const std::string& section, const std::string& key, const std::string& value) {
    for (IniTextSection& s : *ini) {
        if (s.name != section) continue;
        for (auto& k : s.keys)
            if (k.first == key) {
                k.second = value;
                return;
            }
        s.keys.emplace_back(key, value);
        return;
    }
    ini->push_back({section, {{key, value}}});
}

bool RemoveIniKey(IniText* ini, const std::string& section, const std::string& key) {
    for (IniTextSection& s : *ini) {
        if (s.name != section) continue;
        for (auto it = s.keys.begin(); it != s.keys.end(); ++it)
            if (it->first == key) {
                s.keys.erase(it);
                return true;
            }
        return false;
    }
    return false;
}

std::vector<std::string> DemoCarNames() {
    std::vector<std::string> names;
    for (const CarSpec& c : kCars) names.push_back(c.name);
    return names;
}

IniText DemoCarsIni() {
    IniText ini;
    int n = 0;
    for (const CarSpec& c : kCars) {
        IniTextSection s{"car" + std::to_string(n), {}};
        // Text ids by number: the demo text tables carry no car names yet.
        s.keys = {{"name", c.name},
                  {"mfrname", "kEnum" + num(100 + n)},
                  {"displayname", "kEnum" + num(110 + n)},
                  {"stat0to60ID", "kEnum" + num(120 + n)},
                  {"statTSID", "kEnum" + num(130 + n)},
                  {"statTSKPHID", "kEnum" + num(140 + n)},
                  {"statHPID", "kEnum" + num(150 + n)},
                  {"class", "1"}};
        // The traffic car is not offered to players nor raced by the AI.
        if (std::string(c.name) == "troadstr") s.keys.emplace_back("traffic", "1");
        ini.push_back(s);
        ++n;
    }
    return ini;
}

IniText DemoCarPhysicsIni(const std::string& car, int carType) {
    const CarSpec& c = *findCar(car);
    // Variants: racers carry a little more power, the police car more weight
    // and grip, the special car more power still.
    const float torqueScale = carType == 2 ? 1.05f : (carType == 1 ? 1.1f : 1.0f);
    const float extraMass = carType == 3 ? 60.0f : 0.0f;
    const float grip = carType == 3 ? 1.1f : 1.0f;

    IniText ini;
    IniTextSection basic{"basic", {}};
    basic.keys = {{"AISpeedFactor", "1.0"},
                  {"AeroDragCoefficient", "0.32"},
                  {"AeroFrontDownforceCoefficient", "0.05"},
                  {"AeroRearDownforceCoefficient", "0.08"},
                  {"BodyLiftCoefficient", "0.02"},
                  {"UnderBodyDragCoefficient", "1.1"},
                  {"Mass", num(c.mass + extraMass)},
                  {"WheelBase", num(c.wheelBase)},
                  {"FrontTrackWidth", num(c.frontTrack)},
                  {"RearTrackWidth", num(c.rearTrack)},
                  {"VehicleHeight", num(c.height)},
                  {"HeightOfGravity", num(c.cogHeight)},
                  {"FrontGripBias", num(c.frontBias)},
                  {"BodyShape", num(c.bodyShape)},
                  {"SpeedGovernor", "0"},
                  {"FrontDriveRatio", "0"},
                  {"driveWheels_0", "0"},
                  {"driveWheels_1", "0"},
                  {"driveWheels_2", "1"},
                  {"driveWheels_3", "1"},
                  {"TurningCircleRadius", num(c.turningCircle)},
                  {"TurninRamp", "10"},
                  {"TurnoutRamp", "32"},
                  {"BaseDampingVelocity", "4.4703"},
                  {"RangeDampingVelocity", "13.4112"},
                  {"DampingLimit", "0.15"},
                  {"YawInertiaFactor", "1.0"},
                  {"FrontRollStiffness", num(c.frontRoll)},
                  {"RearRollStiffness", num(c.rearRoll)},
                  {"AntiDive", "0.5"},
                  {"AntiSquat", "0.5"},
                  {"FrontAntiRoll", "0.6"},
                  {"RearAntiRoll", "0.4"},
                  {"Damper", "0.75"},
                  {"TravelFront", "0.16"},
                  {"TravelRear", "0.16"},
                  {"RearSlideFactor", "0.85"}};
    ini.push_back(basic);

    IniTextSection engine{"engineblock", {}};
    engine.keys = {{"MinRPM", num(c.minRpm)}, {"RedLine", num(c.redLine)}, {"WarningLine", num(c.redLine - 500)}};
    for (size_t i = 0; i < c.torque.size(); ++i)
        engine.keys.emplace_back("torqueCurve_" + num(int(i)), num(c.torque[i] * torqueScale));
    for (size_t i = c.torque.size(); i < 25; ++i) engine.keys.emplace_back("torqueCurve_" + num(int(i)), "0");
    engine.keys.emplace_back("FlyWheelInertiaFactor", "1.0");
    engine.keys.emplace_back("dbAudio_1", c.engineSound);
    ini.push_back(engine);

    IniTextSection gearbox{"transmission", {}};
    gearbox.keys = {{"NumberOfGears", num(int(c.gears.size()))}, {"GearShiftDelay", "8"}};
    // Every slot of the eight-row gear table; slots past the count hold 0.
    for (size_t i = 0; i < 8; ++i) {
        gearbox.keys.emplace_back("GearRatios_" + num(int(i)), i < c.gears.size() ? num(c.gears[i]) : "0");
        gearbox.keys.emplace_back("GearEfficiency_" + num(int(i)), "0.95");
    }
    gearbox.keys.emplace_back("TorqueConverterRatio", "2.0");
    gearbox.keys.emplace_back("TorqueConverterMaxRPM", "2500");
    gearbox.keys.emplace_back("GearShiftPointCoefficient", "0.95");
    ini.push_back(gearbox);

    ini.push_back({"rearend", {{"FinalGearRatio", num(c.finalRatio)}, {"FrontFinalGearRatio", "0"}}});

    const auto brake = [](const char* name, int attach, int disc) {
        return IniTextSection{name,
                              {{"attach", num(attach)}, {"BrakeMaterialType", "1"}, {"BrakeDiameter", num(disc)},
                               {"ABS", "0"}}};  // no anti-lock: a hard stop locks and marks
    };
    ini.push_back(brake("brake_front", 10, c.frontDisc));
    ini.push_back(brake("brake_rear", 20, c.rearDisc));

    const auto tyre = [grip](const char* name, int attach, const TyreSpec& t) {
        return IniTextSection{name,
                              {{"SectionWidth", num(t.width)},
                               {"attach", num(attach)},
                               {"RollingResistanceFactor", "1.0"},
                               {"PeakFriction", "1.6"},
                               {"AspectRatio", num(t.aspect)},
                               {"WheelDiameter", num(t.rim)},
                               {"ForceScale", num(grip)},
                               {"SlipAngleScale", "1.0"},
                               {"AligningMomentScale", "1.0"},
                               {"TypeCode", num(t.typeCode)},
                               {"SlipRatio", "1.0"},
                               {"MaxRenderTravelUp", "0.0762"},
                               {"MaxRenderTravelDown", "-0.1524"},
                               {"TractionCoefft", "0.4"}}};
    };
    ini.push_back(tyre("tire_front", 10, c.front));
    ini.push_back(tyre("tire_rear", 20, c.rear));
    ini.push_back({"horn", {{"dbAudio", carType == 3 ? "siren01" : "horn01"}}});
    // The car's row of the audio car table and its horn (of "hornz.ini"):
    // the demo cars in their order.
    ini.push_back({"audio", {{"enginetype", num(int(&c - kCars))}, {"horntype", num(int(&c - kCars))}}});
    return ini;
}

IniText DemoVehicleIni(const std::string& car) {
    const CarSpec& c = *findCar(car);
    // A wrecked hood and trunk lid swing open up to these angles (degrees).
    IniText ini = {{"verticalfudge", {{"height", "0.0"}}},
                   {"damage", {{"bouncetrunk", "35"}, {"bouncehood", "40"}, {"disabled", "0"}}},
                   {"effects",
                    {{"wheelAnimSpeed", "2.5"}, {"specular_hotspot_exponent", "40.0"}, {"fresnel_scaler", "3.0"}}},
                   {"driver", {{"leftsidedrive", "0"}}},
                   {"wheel_front", {{"renderoffset", "0.0"}}},
                   {"wheel_rear", {{"renderoffset", "0.0"}}},
                   {"splatshadow", {{"scale", "0.75"}}}};
    const auto skin = [](const char* name, const char* colour) {
        IniTextSection s{name,
                         {{"specular_red", "200"},
                          {"specular_green", "200"},
                          {"specular_blue", "220"},
                          {"addons_enable", "0"},
                          {"specular_paint_exponent", "6.0"},
                          {"specular_glass_exponent", "60.0"},
                          {"specular_rubber_exponent", "60.0"},
                          {"specular_sun_intensity", "128"}}};
        if (colour) s.keys.emplace_back("color_id", colour);
        return s;
    };
    ini.push_back(skin("skin00", "red"));
    ini.push_back({"paintcolor0",
                   {{"paintname", "kEnum160"},
                    {"painta", "255"},
                    {"paintr", num(int(c.colour[0]))},
                    {"paintg", num(int(c.colour[1]))},
                    {"paintb", num(int(c.colour[2]))},
                    {"paintcost", "100"}}});
    ini.push_back(skin("skin01", "silver"));
    ini.push_back({"paintcolor1",
                   {{"paintname", "kEnum161"},
                    {"painta", "255"},
                    {"paintr", "190"},
                    {"paintg", "190"},
                    {"paintb", "195"},
                    {"paintcost", "150"}}});
    ini.push_back(skin("skinqr", "black"));
    ini.push_back(skin("skincop", nullptr));
    // Lamp glows: red brake lights and white reverse and head lights (the
    // head lights stay dark in a race), all from the shared "glow" shape.
    const auto glow = [](int i, const char* size, int r, int g, int b) {
        return IniTextSection{"lightglow" + num(i),
                              {{"glow_sizex", size},
                               {"glow_sizey", size},
                               {"glow_flashfreq", "0"},
                               {"glow_fadeonangle", "1"},
                               {"glow_red", num(r)},
                               {"glow_green", num(g)},
                               {"glow_blue", num(b)},
                               {"glow_alpha", "255"},
                               {"glow_shape", "glow"}}};
    };
    ini.push_back({"lightglows", {{"glow_num", "5"}}});
    ini.push_back(glow(0, "0.6", 255, 40, 30));
    ini.push_back(glow(1, "0.4", 255, 255, 240));
    ini.push_back(glow(2, "0.8", 255, 250, 220));
    // The police lights: red and blue, blinking out of step with each other
    // (the siren turns them on in a cop car).
    IniTextSection red = glow(3, "0.9", 255, 20, 20), blue = glow(4, "0.9", 30, 60, 255);
    SetIniKeyIn(&red, "glow_flashfreq", "0.25");
    SetIniKeyIn(&blue, "glow_flashfreq", "0.2");
    ini.push_back(red);
    ini.push_back(blue);
    const auto group = [](const char* name, const char* left, const char* right, int glowIndex) {
        return IniTextSection{name,
                              {{"glow_num", "2"},
                               {"attach_bone1", left},
                               {"attach_glow1", num(glowIndex)},
                               {"attach_bone2", right},
                               {"attach_glow2", num(glowIndex)}}};
    };
    ini.push_back(group("brakelights", "LIGHT_TAIL_LEFT1", "LIGHT_TAIL_RIGHT1", 0));
    ini.push_back(group("reverselights", "LIGHT_TAIL_LEFT1", "LIGHT_TAIL_RIGHT1", 1));
    ini.push_back(group("headlights", "LIGHT_HEAD_LEFT1", "LIGHT_HEAD_RIGHT1", 2));
    ini.push_back({"coplights",
                   {{"glow_num", "2"},
                    {"attach_bone1", "LIGHT_HEAD_LEFT1"},
                    {"attach_glow1", "3"},
                    {"attach_bone2", "LIGHT_HEAD_RIGHT1"},
                    {"attach_glow2", "4"}}});
    return ini;
}

IniText DemoBoundsIni(const std::string& car) {
    const CarSpec& c = *findCar(car);
    // A box round the body: the length from the wheel base and overhangs.
    const float halfWidth = (c.frontTrack > c.rearTrack ? c.frontTrack : c.rearTrack) / 2.0f + 0.1f;
    const float halfLength = c.wheelBase / 2.0f + 0.95f;
    const auto box = [&](const char* name, float grow) {
        return IniTextSection{name,
                              {{"min_x", num(-halfWidth - grow)},
                               {"min_y", num(0.0f)},
                               {"min_z", num(-halfLength - grow)},
                               {"max_x", num(halfWidth + grow)},
                               {"max_y", num(c.height + grow)},
                               {"max_z", num(halfLength + grow)}}};
    };
    return {box("boundsnormal", 0.0f), box("boundsaddon", 0.05f)};
}

bool WriteIniText(const std::string& path, const IniText& ini, std::string* error) {
    const std::string text = BuildIniText(ini);
    if (WriteBytesToFile(path, Bytes(text.begin(), text.end()))) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

bool WriteDemoCars(const std::string& dir, std::string* error) {
    if (!makeDir(dir, error) || !WriteIniText(dir + "/Cars.ini", DemoCarsIni(), error)) return false;
    static const struct {
        const char* file;
        int carType;
    } kVariants[] = {{"car.ini", 0}, {"carracer.ini", 2}, {"car_cop.ini", 3}, {"car_qr.ini", 1}};
    for (const std::string& car : DemoCarNames()) {
        const std::string folder = dir + "/" + car;
        if (!makeDir(folder, error)) return false;
        for (const auto& v : kVariants)
            if (!WriteIniText(folder + "/" + v.file, DemoCarPhysicsIni(car, v.carType), error)) return false;
        if (!WriteIniText(folder + "/vehicle.ini", DemoVehicleIni(car), error) ||
            !WriteIniText(folder + "/bounds.ini", DemoBoundsIni(car), error))
            return false;
    }
    return true;
}
