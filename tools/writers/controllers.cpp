// Writer for the controller files (see controllers.h).
#include "tools/writers/controllers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "tools/writers/bytes.h"

namespace {
const char* const kEol = "\r\n";

std::string section(size_t n) { return "[joystick " + std::to_string(n) + "]" + kEol; }

bool writeText(const std::string& path, const std::string& text, std::string* error) {
    Bytes b(text.begin(), text.end());
    if (WriteBytesToFile(path, b)) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

bool makeDir(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    if (error) *error = "cannot make the folder " + path;
    return false;
}
}  // namespace

std::string BuildDefinitionsIni(const std::vector<ControllerDef>& controllers) {
    std::string s;
    for (size_t n = 0; n < controllers.size(); ++n) {
        const ControllerDef& c = controllers[n];
        s += section(n);
        s += "name = " + c.name + kEol;
        for (size_t i = 0; i < c.buttons.size(); ++i) s += "button" + std::to_string(i) + " = " + c.buttons[i] + kEol;
        for (size_t i = 0; i < c.axes.size(); ++i) {
            const ControllerAxisDef& a = c.axes[i];
            s += "axis" + std::to_string(i) + " = " + std::to_string(a.axis) + ", " + a.direction + ", " +
                 std::to_string(a.zeroEnd) + ", " + std::to_string(a.fullEnd) + ", " + a.label + kEol;
        }
        for (size_t i = 0; i < c.povs.size(); ++i) {
            const ControllerPovDef& p = c.povs[i];
            s += "pov" + std::to_string(i) + " = " + std::to_string(p.hat) + ", " + p.direction + ", " + p.label + kEol;
        }
        s += kEol;
    }
    return s;
}

std::string BuildDefaultsIni(const std::vector<ControllerMapDef>& maps) {
    std::string s;
    for (size_t n = 0; n < maps.size(); ++n) {
        s += section(n);
        s += "name = " + maps[n].name + kEol;
        for (const auto& e : maps[n].entries) s += e.first + " = " + e.second + kEol;
        s += kEol;
    }
    return s;
}

std::vector<ControllerDef> DemoControllerDefinitions() {
    // A game controller as the input layer reports it: left stick x/y (axes 0
    // and 1), right trigger (2), right stick (3, 4), left trigger (5); buttons
    // A B X Y, shoulders, back, start, stick clicks, guide; the d-pad as hat 0.
    ControllerDef pad;
    pad.name = "defaultpad";
    for (int i = 1; i <= 11; ++i) pad.buttons.push_back("kTxtButton" + std::to_string(i));
    pad.axes = {
        {0, "left", 128, 0, "kTxtSteerLeft"},
        {0, "right", 128, 255, "kTxtSteerRight"},
        {2, "up", 0, 255, "kTxtGasPedal"},
        {5, "up", 0, 255, "kTxtBrakePedal"},
        {1, "up", 128, 0, "kTxtConStickUp"},
        {1, "down", 128, 255, "kTxtConStickDown"},
    };
    pad.povs = {
        {0, "up", "kTxtDirPadUp"},
        {0, "down", "kTxtDirPadDown"},
        {0, "left", "kTxtDirPadLeft"},
        {0, "right", "kTxtDirPadRight"},
    };

    // A wheel: x steers, the pedals are y (gas) and z (brake), resting at the
    // top of their range; paddles are buttons 4 and 5.
    ControllerDef wheel;
    wheel.name = "defaultwheel";
    for (int i = 1; i <= 16; ++i)
        wheel.buttons.push_back(i == 5 ? "kTxtLeftPaddle" : i == 6 ? "kTxtRightPaddle" : "kTxtButton" + std::to_string(i));
    wheel.axes = {
        {0, "left", 128, 0, "kTxtSteerLeft"},
        {0, "right", 128, 255, "kTxtSteerRight"},
        {1, "up", 255, 0, "kTxtGasPedal"},
        {2, "up", 255, 0, "kTxtBrakePedal"},
    };
    wheel.povs = pad.povs;
    return {pad, wheel};
}

std::vector<ControllerMapDef> DemoControllerMaps() {
    ControllerMapDef keyboard{"keyboard",
                              {{"InputRight", "key SC_RIGHT"},
                               {"InputLeft", "key SC_LEFT"},
                               {"InputGas", "key SC_UP"},
                               {"InputBrake", "key SC_DOWN"},
                               {"InputHorn", "key SC_H"},
                               {"InputHandBrake", "key SC_SPACE"},
                               {"InputShiftUp", "key SC_A"},
                               {"InputShiftDown", "key SC_Z"},
                               {"InputCycleCamera", "key SC_C"},
                               {"InputLookBehind", "key SC_B"},
                               {"InputReset", "key SC_R"},
                               {"InputCallBackUp", "key SC_Q"},
                               {"InputCallRoadBlock", "key SC_W"},
                               {"InputCallCopter", "key SC_E"},
                               {"InputLookLeft", "key SC_COMMA"},
                               {"InputLookRight", "key SC_PERIOD"},
                               {"InputGear_Reverse", "key SC_0"},
                               {"InputGear_Neutral", "key SC_N"},
                               {"InputGear_1", "key SC_1"},
                               {"InputGear_2", "key SC_2"},
                               {"InputGear_3", "key SC_3"},
                               {"InputGear_4", "key SC_4"},
                               {"InputGear_5", "key SC_5"},
                               {"InputGear_6", "key SC_6"}}};
    // Pads and wheels have too few buttons for the gears: their maps end
    // before them, leaving the gears to the automatic transmission.
    ControllerMapDef pad{"defaultpad",
                         {{"InputRight", "axis 1"},
                          {"InputLeft", "axis 0"},
                          {"InputGas", "axis 2"},
                          {"InputBrake", "axis 3"},
                          {"InputHorn", "button 8"},
                          {"InputHandBrake", "button 0"},
                          {"InputShiftUp", "button 5"},
                          {"InputShiftDown", "button 4"},
                          {"InputCycleCamera", "button 3"},
                          {"InputLookBehind", "button 2"},
                          {"InputReset", "button 6"},
                          {"InputCallBackUp", "pov 0"},
                          {"InputCallRoadBlock", "pov 1"},
                          {"InputCallCopter", "button 1"},
                          {"InputLookLeft", "pov 2"},
                          {"InputLookRight", "pov 3"}}};
    ControllerMapDef wheel{"defaultwheel",
                           {{"InputRight", "axis 1"},
                            {"InputLeft", "axis 0"},
                            {"InputGas", "axis 2"},
                            {"InputBrake", "axis 3"},
                            {"InputHorn", "button 1"},
                            {"InputHandBrake", "button 0"},
                            {"InputShiftUp", "button 5"},
                            {"InputShiftDown", "button 4"},
                            {"InputCycleCamera", "button 2"},
                            {"InputLookBehind", "button 3"},
                            {"InputReset", "button 6"},
                            {"InputCallBackUp", "button 7"},
                            {"InputCallRoadBlock", "button 8"},
                            {"InputCallCopter", "button 9"},
                            {"InputLookLeft", "pov 2"},
                            {"InputLookRight", "pov 3"}}};
    return {keyboard, pad, wheel};
}

bool WriteControllerFiles(const std::string& dir, const std::vector<ControllerDef>& controllers,
                          const std::vector<ControllerMapDef>& maps, std::string* error) {
    const std::string folder = dir + "/Controllers";
    return makeDir(folder, error) &&
           writeText(folder + "/definitions.ini", BuildDefinitionsIni(controllers), error) &&
           writeText(folder + "/defaults.ini", BuildDefaultsIni(maps), error);
}

bool WriteDemoControllerFiles(const std::string& dir, std::string* error) {
    return WriteControllerFiles(dir, DemoControllerDefinitions(), DemoControllerMaps(), error);
}
