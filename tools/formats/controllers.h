// Writer for the controller files of the Controllers folder: "definitions.ini"
// (the known controllers: buttons, axis ranges and hat directions with their
// label text keys) and "defaults.ini" (one default map per controller: each
// action bound to an axis, key, button or hat).
#pragma once
#include <string>
#include <utility>
#include <vector>

struct ControllerAxisDef {
    int axis;               // device axis index (offset / 4 in the joystick state)
    std::string direction;  // "up", "down", "left", "right"
    int zeroEnd;            // position 0..255 that reads as 0
    int fullEnd;            // position that reads as 255
    std::string label;      // text key
};

struct ControllerPovDef {
    int hat;
    std::string direction;
    std::string label;
};

struct ControllerDef {
    std::string name;                 // product name as the device reports it
    std::vector<std::string> buttons; // label text key of button 0, 1, ...
    std::vector<ControllerAxisDef> axes;
    std::vector<ControllerPovDef> povs;
};

// One default map: the controller's name ("keyboard" or a definition's) and
// (action key, value) pairs such as ("InputGas", "key SC_UP").
struct ControllerMapDef {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
};

// The file texts, sections "joystick 0", "joystick 1", ... with CR LF line ends.
std::string BuildDefinitionsIni(const std::vector<ControllerDef>& controllers);
std::string BuildDefaultsIni(const std::vector<ControllerMapDef>& maps);

// Writes dir/Controllers/definitions.ini and dir/Controllers/defaults.ini
// (making the folder); false with the reason in *error on failure.
bool WriteControllerFiles(const std::string& dir, const std::vector<ControllerDef>& controllers,
                          const std::vector<ControllerMapDef>& maps, std::string* error = nullptr);
