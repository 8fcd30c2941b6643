#include "tools/writers/camerasini.h"

#include <cstdio>

const char* const kCameraLayoutSuffixes[3] = {"", "-2plr", "-2ptb"};

namespace {
std::string num(float v) {
    char s[32];
    snprintf(s, sizeof s, "%g", double(v));
    return s;
}

struct Key {
    const char* name;
    float value;
};

void section(IniText* ini, const std::string& name, std::initializer_list<Key> keys) {
    IniTextSection s{name, {}};
    for (const Key& k : keys) s.keys.emplace_back(k.name, num(k.value));
    ini->push_back(std::move(s));
}

// The same keys in the base section and both two-view sections.
void layouts(IniText* ini, const std::string& name, std::initializer_list<Key> keys) {
    for (const char* suffix : kCameraLayoutSuffixes) section(ini, name + suffix, keys);
}
}  // namespace

IniText DemoCamerasIni() {
    IniText ini;
    ini.push_back({"master", {{"JumpCamera", "2"}, {"AccelerationEnhancement", "1"}, {"SpeedEnhancement", "1"},
                              {"LookBackTarget", "1"}}});
    for (const auto& chase : {std::make_pair("low", 5.1f), std::make_pair("high", 6.3f)})
        layouts(&ini, chase.first,
                {{"ArmLength", chase.second}, {"ArmHeight", 1.5f}, {"YawBackTension", 0.2f},
                 {"YawOutTension", 0.5f}, {"PitchBackTension", 0.25f}, {"PitchOutTension", 1.5f},
                 {"Pitch", 0.026f}, {"AccSpring", 3.0f}, {"AccDamper", 2.0f}, {"DeAccSpring", 20.0f},
                 {"DeAccDamper", 12.0f}, {"FOV", 71.5f}, {"RotationTension", 4.0f}});
    layouts(&ini, "bird",
            {{"ArmLength", 17.0f}, {"ArmHeight", 3.75f}, {"YawBackTension", 0.2f}, {"YawOutTension", 0.5f},
             {"PitchBackTension", 0.25f}, {"PitchOutTension", 1.5f}, {"Pitch", 1.009f}, {"FOV", 55.0f},
             {"RotationTension", 4.0f}});
    layouts(&ini, "bumper", {{"ArmHeight", 0.38f}, {"Pitch", 0.418f}, {"FOV", 90.0f}});
    section(&ini, "matrix",
            {{"MatrixSpeed", 0.1f}, {"MatrixFOV", 60.0f}, {"MatrixArmVectorX", 4.5f}, {"MatrixArmVectorY", 0.0f},
             {"MatrixArmVectorZ", 7.88f}});
    section(&ini, "jump",
            {{"JumpThreshold", 16.0f}, {"JumpMinimumHold", 0.75f}, {"JumpMaximumHold", 2.75f},
             {"JumpClockSpeed1", 0.5f}, {"JumpFOV1", 45.0f}, {"JumpCameraHeight1", 3.0f},
             {"JumpAmountLeadCar1", 5.0f}, {"JumpClockSpeed2", 0.5f}, {"JumpFOV2", 45.0f},
             {"JumpCameraHeight2", 3.0f}, {"JumpAmountLeadCar2", 5.0f}, {"JumpClockSpeed3", 0.5f},
             {"JumpFOV3", 45.0f}, {"JumpCameraHeight3", 3.0f}, {"JumpAmountLeadCar3", 5.0f}});
    return ini;
}

bool WriteDemoCamerasIni(const std::string& dir, std::string* error) {
    return WriteIniText(dir + "/Cameras.ini", DemoCamerasIni(), error);
}
