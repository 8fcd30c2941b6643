// Key names, controls, controller definitions, default maps, the attached
// controllers and the building of player 1's bindings.
#include "Source/Core/Game/Controllers.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "gui/GStrProvider.h"
#include "gui/GUIStr.h"
#include "nixa/input.h"
#include "nixa/print.h"

namespace Controllers {
namespace {

// Ties a keyboard scan code to the text-table number of its label and to the name that "key" lines
// in defaults.ini use.
struct KeyRow {
    int scanCode;
    int32_t textId;
    const char* name;
};

// The extra last row has scan code 0 and ends the searches by name and by code, while loops by
// index stop at kKeyCount. Rows need not be sorted, since the lookups scan from the top. Text
// numbers repeat (726 serves SC_MINUS and SC_SUBTRACT), so a label cannot identify a key.
const KeyRow kKeyTable[kKeyCount + 1] = {
    {0x01, 1796, "SC_ESC"},
    {0x02, 1821, "SC_1"},
    {0x03, 1822, "SC_2"},
    {0x04, 1823, "SC_3"},
    {0x05, 1824, "SC_4"},
    {0x06, 1825, "SC_5"},
    {0x07, 1826, "SC_6"},
    {0x08, 1827, "SC_7"},
    {0x09, 1828, "SC_8"},
    {0x0a, 1829, "SC_9"},
    {0x0b, 1830, "SC_0"},
    {0x0c, 726, "SC_MINUS"},
    {0x0d, 1831, "SC_EQUAL"},
    {0x0e, 1753, "SC_BACK"},
    {0x0f, 1752, "SC_TAB"},
    {0x10, 1836, "SC_Q"},
    {0x11, 1837, "SC_W"},
    {0x12, 1838, "SC_E"},
    {0x13, 1839, "SC_R"},
    {0x14, 1840, "SC_T"},
    {0x15, 1841, "SC_Y"},
    {0x16, 1842, "SC_U"},
    {0x17, 1843, "SC_I"},
    {0x18, 1844, "SC_O"},
    {0x19, 1845, "SC_P"},
    {0x1a, 1846, "SC_LBRACKET"},
    {0x1b, 1847, "SC_RBRACKET"},
    {0x1c, 1760, "SC_ENTER"},
    {0x1d, 1766, "SC_LCTRL"},
    {0x1e, 1473, "SC_A"},
    {0x1f, 1848, "SC_S"},
    {0x20, 1849, "SC_D"},
    {0x21, 1850, "SC_F"},
    {0x22, 1851, "SC_G"},
    {0x23, 1852, "SC_H"},
    {0x24, 1853, "SC_J"},
    {0x25, 1854, "SC_K"},
    {0x26, 1855, "SC_L"},
    {0x27, 723, "SC_SEMICOLON"},
    {0x28, 1856, "SC_APOSTROPHE"},
    {0x29, 1857, "SC_GRAVE"},
    {0x2a, 1762, "SC_LSHIFT"},
    {0x2b, 725, "SC_BACKSLASH"},
    {0x2c, 1859, "SC_Z"},
    {0x2d, 1860, "SC_X"},
    {0x2e, 1475, "SC_C"},
    {0x2f, 1861, "SC_V"},
    {0x30, 1474, "SC_B"},
    {0x31, 1862, "SC_N"},
    {0x32, 1863, "SC_M"},
    {0x33, 720, "SC_COMMA"},
    {0x34, 721, "SC_PERIOD"},
    {0x35, 724, "SC_SLASH"},
    {0x36, 1763, "SC_RSHIFT"},
    {0x37, 1864, "SC_MULTIPLY"},
    {0x38, 1764, "SC_LALT"},
    {0x39, 1768, "SC_SPACE"},
    {0x3a, 1761, "SC_CAPLOCK"},
    {0x3b, 56, "SC_F1"},
    {0x3c, 1865, "SC_F2"},
    {0x3d, 1866, "SC_F3"},
    {0x3e, 1867, "SC_F4"},
    {0x3f, 1868, "SC_F5"},
    {0x40, 1869, "SC_F6"},
    {0x41, 1870, "SC_F7"},
    {0x42, 1871, "SC_F8"},
    {0x43, 1872, "SC_F9"},
    {0x44, 1873, "SC_F10"},
    {0x45, 1874, "SC_NUMLOCK"},
    {0x46, 1875, "SC_SCROLLLOCK"},
    {0x47, 1876, "SC_NUMPAD7"},
    {0x48, 1877, "SC_NUMPAD8"},
    {0x49, 1878, "SC_NUMPAD9"},
    {0x4a, 726, "SC_SUBTRACT"},
    {0x4b, 1879, "SC_NUMPAD4"},
    {0x4c, 1880, "SC_NUMPAD5"},
    {0x4d, 1881, "SC_NUMPAD6"},
    {0x4e, 730, "SC_ADD"},
    {0x4f, 1882, "SC_NUMPAD1"},
    {0x50, 1883, "SC_NUMPAD2"},
    {0x51, 1884, "SC_NUMPAD3"},
    {0x52, 1885, "SC_NUMPAD0"},
    {0x53, 1886, "SC_DECIMAL"},
    {0x57, 1887, "SC_F11"},
    {0x58, 1888, "SC_F12"},
    {0x64, 1889, "SC_F13"},
    {0x65, 1890, "SC_F14"},
    {0x66, 1891, "SC_F15"},
    {0x70, 719, "SC_KANA"},
    {0x79, 719, "SC_CONVERT"},
    {0x7b, 719, "SC_NOCONVERT"},
    {0x7d, 719, "SC_YEN"},
    {0x8d, 1892, "SC_NUMPADEQUALS"},
    {0x90, 1893, "SC_CIRCUMFLEX"},
    {0x91, 1894, "SC_AT"},
    {0x92, 722, "SC_COLON"},
    {0x93, 1895, "SC_UNDERLINE"},
    {0x94, 719, "SC_KANJI"},
    {0x95, 719, "SC_STOP"},
    {0x96, 719, "SC_AX"},
    {0x97, 719, "SC_UNLABELED"},
    {0x9c, 1896, "SC_NUMPADENTER"},
    {0x9d, 1767, "SC_RCTRL"},
    {0xb3, 720, "SC_NUMPADCOMMA"},
    {0xb5, 724, "SC_DIVIDE"},
    {0xb7, 1898, "SC_SYSRQ"},
    {0xb8, 1765, "SC_RALT"},
    {0xc5, 430, "SC_PAUSE"},
    {0xc7, 1755, "SC_HOME"},
    {0xc8, 1772, "SC_UP"},
    {0xc9, 1756, "SC_PAGEUP"},
    {0xcb, 1771, "SC_LEFT"},
    {0xcd, 1770, "SC_RIGHT"},
    {0xcf, 1758, "SC_END"},
    {0xd0, 1773, "SC_DOWN"},
    {0xd1, 1757, "SC_PAGEDOWN"},
    {0xd2, 1754, "SC_INSERT"},
    {0xd3, 1759, "SC_DELETE"},
    {0xdb, 1899, "SC_LWIN"},
    {0xdc, 1900, "SC_RWIN"},
    {0xdd, 1901, "SC_APPS"},
    {0xde, 1902, "SC_POWER"},
    {0xdf, 1903, "SC_SLEEP"},
    {0x56, 719, "SC_QUOTE"},
    {0, 0, nullptr},
};

// Files from the Controllers folder are not ours: anything odd is said on
// the alert channel (PRINT_alert) and the line is skipped, never trusted.

void copyName(char* to, size_t size, const char* from) {
    // A null source gives an empty string; a name that is too long is cut, and snprintf still
    // writes the terminator.
    snprintf(to, size, "%s", from ? from : "");
}

// tolower is undefined for negative values, so a char above 127 has to pass through unsigned char
// first.
void lowerInPlace(char* s) {
    for (; *s; ++s) *s = char(tolower(static_cast<unsigned char>(*s)));
}

// The text moves to the front of its own buffer, so pointers to s stay valid: "  a b \r" becomes
// "a b". Inner blanks remain.
void trimInPlace(char* s) {
    size_t start = 0;
    while (s[start] == ' ' || s[start] == '\t') ++start;
    size_t n = strlen(s + start);
    // The two ranges overlap, which memmove allows and memcpy does not; the extra byte carries the
    // terminator along.
    memmove(s, s + start, n + 1);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = 0;
}

// Splits text at commas into at most `max` trimmed fields (in place); the
// number of fields, or max + 1 when there were more.
int splitFields(char* text, char** fields, int max) {
    // The fields point into text itself, so they live only as long as that buffer. "0, up, x" with
    // max 3 returns 3; "0, up," also returns 3, its last field empty, and an empty text counts as
    // one empty field.
    int n = 0;
    char* p = text;
    for (;;) {
        char* comma = strchr(p, ',');
        if (comma) *comma = 0;
        // Tested before the store, so fields[max] is never written; a surplus field shows up as
        // max + 1, which fails the callers' test for an exact count.
        if (n == max) return max + 1;
        trimInPlace(p);
        fields[n++] = p;
        if (!comma) return n;
        p = comma + 1;
    }
}

// A whole decimal number within [low, high].
bool parseInt(const char* text, int low, int high, int* out) {
    // The test of *end refuses trailing text such as "12x", and errno catches numbers too large
    // for a long. When high is below low nothing passes; the default maps count on that for a
    // controller with no controls of a kind. *out changes only on success.
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || v < low || v > high) return false;
    *out = int(v);
    return true;
}

// Turns a label key from the ini file into a text number. Number 0 and numbers past
// kLastTextNumber give the common unknown label, so a bad label does not cost the control itself.
int32_t labelTextId(const char* key) {
    uint32_t id = GUI_FindTextId(key);
    if (id == 0 || id > uint32_t(kLastTextNumber)) return kUnknownLabelText;
    return int32_t(id);
}

// The Controllers folder's file of that name.
// Section "joystick n" of either file and its controller's name, trimmed
// and in lower case; false when the section has no name, where the reading
// of both files stops.
bool controllerSection(const IniHandle& ini, int n, char (&section)[32], char (&name)[64]) {
    // Both arrays are taken by reference so that sizeof gives 32 and 64; as plain pointers it
    // would give the size of a pointer. For n = 0 the section is "joystick 0".
    snprintf(section, sizeof section, "joystick %d", n);
    if (!ini.GetString(section, "name", name, sizeof name)) return false;
    trimInPlace(name);
    lowerInPlace(name);
    return true;
}

// The folder and the name are joined with nothing between them, so the folder path has to end in
// its own separator.
void controllersFile(const char* name, char* path, size_t size) {
    snprintf(path, size, "%s%s", GetPath(kControllersPath), name);
}

// Pairs a key of defaults.ini with the index of its action in PlayerProfile::mBindings.
struct ActionKey {
    const char* key;
    int action;
};
// The order of the keys in a default map; reading stops at the first one missing.
const ActionKey kMapOrder[] = {
    {"InputRight", 0},         {"InputLeft", 1},          {"InputGas", 2},
    {"InputBrake", 4},         {"InputHorn", 14},         {"InputHandBrake", 6},
    {"InputShiftUp", 8},       {"InputShiftDown", 9},     {"InputCycleCamera", 7},
    {"InputLookBehind", 11},   {"InputReset", 10},        {"InputCallBackUp", 15},
    {"InputCallRoadBlock", 16}, {"InputCallCopter", 17},  {"InputLookLeft", 12},
    {"InputLookRight", 13},    {"InputGear_Reverse", 18}, {"InputGear_Neutral", 19},
    {"InputGear_1", 20},       {"InputGear_2", 21},       {"InputGear_3", 22},
    {"InputGear_4", 23},       {"InputGear_5", 24},       {"InputGear_6", 25},
};

// The shared instances are made on first use by their Instance() and deleted by their Free(),
// which also resets the pointer so that a later Instance() builds a new one.
Keylist* gKeylist = nullptr;
Keyboard* gKeyboard = nullptr;
Definitions* gDefinitions = nullptr;
DefaultMapList* gDefaultMaps = nullptr;
ControllerList* gControllers = nullptr;

}  // namespace

// ---------------------------------------------------------------- binding words

void Binding::SetKeys(int key1, int key2) {
    // The low byte holds the kind, bits 8-15 the first key and bits 16-31 the second. Keys 0x1E
    // and 0x30 give 0x00301E00 plus the kind. A key binding has no device field, because the
    // second key occupies those bits.
    mWord = kBindKeys | (uint32_t(key1 & 0xFF) << 8) | (uint32_t(key2 & 0xFFFF) << 16);
}

// The button number takes bits 8-27 and the device bits 28-31: button 3 of device 1 gives
// 0x10000300 plus the kind.
void Binding::SetButton(int button, int device) {
    mWord = kBindButton | (uint32_t(button & 0xFFFFF) << 8) | (uint32_t(device & 0xF) << 28);
}

// The angle takes bits 8-23, the hat bits 24-27 and the device bits 28-31. Angle 9000 (0x2328) on
// hat 0 of device 1 gives 0x10232800 plus the kind. An angle of -1, meaning no direction, is
// stored as 0xFFFF.
void Binding::SetHat(int angle, int hat, int device) {
    mWord = kBindHat | (uint32_t(angle & 0xFFFF) << 8) | (uint32_t(hat & 0xF) << 24) | (uint32_t(device & 0xF) << 28);
}

// The full end lies below the zero end in the word, the reverse of the argument order. Axis 1
// running from 128 to 255 on device 0 gives 0x0180FF00 plus the kind. Each end has eight bits, the
// axis and the device four.
void Binding::SetAxis(int axis, int zeroEnd, int fullEnd, int device) {
    mWord = kBindAxis | (uint32_t(fullEnd & 0xFF) << 8) | (uint32_t(zeroEnd & 0xFF) << 16) |
            (uint32_t(axis & 0xF) << 24) | (uint32_t(device & 0xF) << 28);
}

// ---------------------------------------------------------------- names

int ScanCodeOfKeyName(const char* name) {
    // The comparison minds case, and the result for an unknown name is -1 because scan code 0
    // marks the end of the table.
    if (!name) return -1;
    for (const KeyRow* r = kKeyTable; r->scanCode != 0; ++r)
        if (strcmp(r->name, name) == 0) return r->scanCode;
    return -1;
}

// Returns "dunno" rather than null for a code without a row, so the result can be printed
// directly. That word is not a table name and does not turn back into a scan code.
const char* KeyNameOfScanCode(int code) {
    if (code != 0)
        for (const KeyRow* r = kKeyTable; r->scanCode != 0; ++r)
            if (r->scanCode == code) return r->name;
    return "dunno";
}

// Lets callers walk the table by index without reaching its end row; any output they do not need
// may be null.
bool GetKeyRow(int i, int* scanCode, int32_t* textId, const char** name) {
    if (i < 0 || i >= kKeyCount) return false;
    if (scanCode) *scanCode = kKeyTable[i].scanCode;
    if (textId) *textId = kKeyTable[i].textId;
    if (name) *name = kKeyTable[i].name;
    return true;
}

// Angles are hundredths of a degree, clockwise from up, so 4500 is 45 degrees. Only the eight
// exact values have names; 4501 is "unknown".
const char* HatAngleName(int angle) {
    switch (angle) {
        case 0: return "up";
        case 4500: return "right up";
        case 9000: return "right";
        case 13500: return "right down";
        case 18000: return "down";
        case 22500: return "left down";
        case 27000: return "left";
        case 31500: return "left up";
        default: return "unknown";
    }
}

// Directions are 1 up, 2 down, 3 left and 4 right, the numbering that HatDirectionOfWord uses as
// well. Diagonals give 0 like any other angle, so a hat held at 4500 counts as neither up nor
// right.
int PovAngleToDirection(int angle) {
    switch (angle) {
        case 0: return 1;
        case 18000: return 2;
        case 27000: return 3;
        case 9000: return 4;
        default: return 0;
    }
}

// Undoes PovAngleToDirection for 1..4. Failure is -1 because 0 is the angle of up.
int HatAngleOfDirection(int direction) {
    switch (direction) {
        case 1: return 0;
        case 2: return 18000;
        case 3: return 27000;
        case 4: return 9000;
        default: return -1;
    }
}

// Case is ignored but blanks are not, so the word must be trimmed first, as splitFields does. Axis
// lines use the same words as hat lines, and an unknown word gives 0.
int HatDirectionOfWord(const char* word) {
    if (!word) return 0;
    // The terminator takes part: "upper" is not "up".
    if (strncasecmp(word, "up", 3) == 0) return 1;
    if (strncasecmp(word, "down", 5) == 0) return 2;
    if (strncasecmp(word, "left", 5) == 0) return 3;
    if (strncasecmp(word, "right", 6) == 0) return 4;
    return 0;
}

// ---------------------------------------------------------------- controls

bool Key::MatchesInput(Binding b) const { return b.Kind() == kBindKeys && b.FirstKey() == mScanCode; }

// Neither the ends nor the device are compared: both halves of a split axis pass here, and the
// device has been chosen before a control is asked.
bool Axis::MatchesInput(Binding b) const { return b.Kind() == kBindAxis && b.AxisIndex() == mAxisIndex; }

// The ends must agree in the same order. On one axis, 128 to 0 and 128 to 255 are therefore two
// different controls, such as the two ways of a steering axis.
bool Axis::Matches(Binding b) const {
    return MatchesInput(b) && b.ZeroEnd() == mZeroEnd && b.FullEnd() == mFullEnd;
}

// The zero end may be the larger one, so the ends are sorted before the range test. Both limits
// count: at position 128 the halves 128..0 and 128..255 both match, and the list search takes the
// earlier one.
bool Axis::MatchesAt(Binding b, int32_t position) const {
    if (!MatchesInput(b)) return false;
    const int low = mZeroEnd < mFullEnd ? mZeroEnd : mFullEnd;
    const int high = mZeroEnd < mFullEnd ? mFullEnd : mZeroEnd;
    return position >= low && position <= high;
}

bool Button::MatchesInput(Binding b) const { return b.Kind() == kBindButton && b.ButtonNumber() == mButton; }

bool Pov::MatchesInput(Binding b) const { return b.Kind() == kBindHat && b.HatIndex() == mHatIndex; }

// Compares the direction of the angle stored in the binding, where MatchesAt uses the angle passed
// in and ignores the stored one.
bool Pov::Matches(Binding b) const { return MatchesInput(b) && PovAngleToDirection(b.HatAngle()) == mDirection; }

bool Pov::MatchesAt(Binding b, int32_t angle) const {
    return MatchesInput(b) && PovAngleToDirection(angle) == mDirection;
}

// The first match in list order wins, so the order of lines in definitions.ini decides between
// controls that match alike.
Control* ControlList::FindControl(Binding b) {
    for (int i = 0; i < GetCount(); ++i) {
        Control* c = GetControl(i);
        if (c && c->Matches(b)) return c;
    }
    return nullptr;
}

Control* ControlList::FindControlAt(Binding b, int32_t position) {
    for (int i = 0; i < GetCount(); ++i) {
        Control* c = GetControl(i);
        if (c && c->MatchesAt(b, position)) return c;
    }
    return nullptr;
}

// The keys are copied in table order, so key i of the list and row i of GetKeyRow are the same
// key. The result is null when the allocation fails.
Keylist* Keylist::Instance() {
    if (gKeylist) return gKeylist;
    gKeylist = new ("Controllers::Keylist instance", CLASS_UI) Keylist();
    if (!gKeylist) return nullptr;
    for (int i = 0; i < kKeyCount; ++i) {
        gKeylist->mKeys[i].mScanCode = kKeyTable[i].scanCode;
        gKeylist->mKeys[i].mTextId = kKeyTable[i].textId;
    }
    return gKeylist;
}

// Hands out the list without creating it: null before the first Instance() and after Free().
Keylist* Keylist::Existing() { return gKeylist; }

void Keylist::Free() {
    delete gKeylist;
    gKeylist = nullptr;
}

// ---------------------------------------------------------------- devices

Device::Device(int index, const char* name) : mIndex(index) { copyName(mName, sizeof mName, name); }

// Maps a binding's kind to the list holding such controls. Null, for a kind that is not known,
// becomes "no control" in the two finders below.
ControlList* Device::ListOfKind(int kind) {
    switch (kind) {
        case kBindKeys: return GetKeyList();
        case kBindAxis: return GetAxisList();
        case kBindButton: return GetButtonList();
        case kBindHat: return GetHatList();
        default: return nullptr;
    }
}

// The device bits of the binding are not checked here; the caller must already have picked the
// device they name, as ControllerList::deviceOf does.
Control* Device::FindControl(Binding b) {
    ControlList* list = ListOfKind(b.Kind());
    return list ? list->FindControl(b) : nullptr;
}

Control* Device::FindControlAt(Binding b, int32_t position) {
    ControlList* list = ListOfKind(b.Kind());
    return list ? list->FindControlAt(b, position) : nullptr;
}

// Index -1 stands for the keyboard wherever a device number is expected, and the name is the one
// its section in defaults.ini must carry.
Keyboard::Keyboard() : Device(-1, "keyboard") {}

// The key list is created along with the keyboard but is a separate instance, freed by its own
// Free().
Keyboard* Keyboard::Instance() {
    if (gKeyboard) return gKeyboard;
    gKeyboard = new ("Controllers::Keyboard instance", CLASS_UI) Keyboard();
    Keylist::Instance();
    return gKeyboard;
}

void Keyboard::Free() {
    delete gKeyboard;
    gKeyboard = nullptr;
}

// ---------------------------------------------------------------- definitions

Definitions::~Definitions() {
    // The joysticks belong to this object; default maps and the list of attached controllers
    // merely point to them.
    for (int i = 0; i < mCount; ++i) delete mJoySticks[i];
}

// A missing or empty file still leaves an instance with no definitions, so the file is read and
// reported once and not again at each call.
Definitions* Definitions::Instance() {
    if (gDefinitions) return gDefinitions;
    gDefinitions = new ("Controllers::Definitions", CLASS_UI) Definitions();
    if (!gDefinitions) return nullptr;
    char path[kPathLength + 32];
    controllersFile("definitions.ini", path, sizeof path);
    gDefinitions->Load(path);
    return gDefinitions;
}

Definitions* Definitions::Existing() { return gDefinitions; }

void Definitions::Free() {
    delete gDefinitions;
    gDefinitions = nullptr;
}

// Loading again deletes the old joysticks, so default maps and attached controllers that were
// resolved earlier must be rebuilt afterwards.
void Definitions::Load(const char* path) {
    for (int i = 0; i < mCount; ++i) delete mJoySticks[i];
    memset(mJoySticks, 0, sizeof mJoySticks);
    mCount = 0;

    IniHandle ini(path, false);
    // Sections count up from "joystick 0" without gaps; whatever follows the first section without
    // a name is not read.
    for (int n = 0; n < kMaxDefinitions; ++n) {
        char section[32], name[64];
        if (!controllerSection(ini, n, section, name)) break;
        JoyStick* js = new ("Controllers::JoyStick", CLASS_UI) JoyStick(n, name);
        if (!js) break;
        mJoySticks[mCount++] = js;

        char key[24], value[160];
        // The number in the key is both the device's button number and the place in the list; the
        // value is just the label.
        for (int i = 0; i < kMaxButtons; ++i) {
            snprintf(key, sizeof key, "button%d", i);
            if (!ini.GetString(section, key, value, sizeof value)) break;
            trimInPlace(value);
            Button* b = js->mButtons.Append();
            b->mButton = i;
            b->mTextId = labelTextId(value);
        }
        // The number in the key is a place in the list, and the first field is the physical axis.
        // "axis0 = 1, right, 128, 255, label" makes list entry 0 for axis 1 with direction 4, zero
        // end 128 and full end 255, so one physical axis can fill several entries.
        for (int i = 0; i < kMaxAxes; ++i) {
            snprintf(key, sizeof key, "axis%d", i);
            if (!ini.GetString(section, key, value, sizeof value)) break;
            char* f[5];
            int axis = 0, zero = 0, full = 0;
            // splitFields has to come first: the pointers in f are set only when it returns 5, and
            // the || keeps the later tests from reading them otherwise. The limits also keep the
            // numbers within the bit fields of SetAxis.
            if (splitFields(value, f, 5) != 5 || !parseInt(f[0], 0, 7, &axis) || !parseInt(f[2], 0, 255, &zero) ||
                !parseInt(f[3], 0, 255, &full)) {
                PRINT_alert("Controllers - %s: [%s] %s is not \"axis, direction, zero end, full end, label\" "
                              "(axis 0..7, ends 0..255); the axes stop here\n",
                              path, section, key);
                // Skipping just this line would move later axes one place down, and default maps
                // refer to axes by their place.
                break;
            }
            Axis* a = js->mAxes.Append();
            a->mAxisIndex = axis;
            a->mDirection = HatDirectionOfWord(f[1]);
            a->mZeroEnd = zero;
            a->mFullEnd = full;
            a->mTextId = labelTextId(f[4]);
        }
        // One line describes one direction of a hat: "0, up, label" gives hat 0, direction 1. A
        // bad line ends the hats for the same reason as with the axes.
        for (int i = 0; i < kMaxHats; ++i) {
            snprintf(key, sizeof key, "pov%d", i);
            if (!ini.GetString(section, key, value, sizeof value)) break;
            char* f[3];
            int hat = 0;
            if (splitFields(value, f, 3) != 3 || !parseInt(f[0], 0, kMaxHats - 1, &hat)) {
                PRINT_alert("Controllers - %s: [%s] %s is not \"hat, direction, label\" (hat 0..3); "
                              "the hats stop here\n",
                              path, section, key);
                break;
            }
            Pov* p = js->mHats.Append();
            p->mHatIndex = hat;
            p->mDirection = HatDirectionOfWord(f[1]);
            p->mTextId = labelTextId(f[2]);
        }
    }
    // Without a definition no joystick or wheel is known (the default maps
    // name them): one line for the file, not one per control that refers to it.
    if (mCount == 0)
        PRINT_datafault(path, "%s; joysticks and wheels cannot be used, only the keyboard",
                        FileExists(path) ? "has no controller definitions (empty or damaged)" : "missing");
}

// Searches the definitions read from the file, whether or not such a controller is attached;
// ControllerList::FindDefinitionByName looks at attached ones. Case is ignored.
JoyStick* Definitions::FindByName(const char* name) const {
    if (!name) return nullptr;
    for (int i = 0; i < mCount; ++i)
        if (strcasecmp(mJoySticks[i]->mName, name) == 0) return mJoySticks[i];
    return nullptr;
}

// ---------------------------------------------------------------- default maps

DefaultMap::DefaultMap() {
    mName[0] = 0;
    // Action -1 marks an entry as unused. applyMap walks the whole array rather than the filled
    // part and relies on this mark to skip the rest.
    for (DefaultMapEntry& e : mEntries) e = {-1, kSourceNone, 0};
}

DefaultMapList::~DefaultMapList() { clear(); }

// Deletes the maps but not the controllers they point to, which belong to Definitions and
// Keyboard.
void DefaultMapList::clear() {
    for (int i = 0; i < mCount; ++i) delete mMaps[i];
    memset(mMaps, 0, sizeof mMaps);
    mCount = 0;
}

// The instance is kept even when the file gives no map, so later calls do not read it again.
DefaultMapList* DefaultMapList::Instance() {
    if (gDefaultMaps) return gDefaultMaps;
    gDefaultMaps = new ("Controllers::DefaultMapList", CLASS_UI) DefaultMapList();
    if (gDefaultMaps) gDefaultMaps->Load();
    return gDefaultMaps;
}

DefaultMapList* DefaultMapList::Existing() { return gDefaultMaps; }

void DefaultMapList::Free() {
    delete gDefaultMaps;
    gDefaultMaps = nullptr;
}

void DefaultMapList::Load() {
    char path[kPathLength + 32];
    controllersFile("defaults.ini", path, sizeof path);
    LoadFrom(path);
}

void DefaultMapList::LoadFrom(const char* path) {
    clear();
    // The definitions must be loaded before the maps, because control numbers below are checked
    // against the lengths of each joystick's lists.
    Definitions* defs = Definitions::Instance();
    IniHandle ini(path, false);
    for (int n = 0; n < kMaxDefaultMaps; ++n) {
        char section[32], name[64];
        if (!controllerSection(ini, n, section, name)) break;
        DefaultMap* map = new ("Controllers::DefaultMap", CLASS_UI) DefaultMap();
        if (!map) break;
        mMaps[mCount++] = map;
        copyName(map->mName, sizeof map->mName, name);
        // controllerSection has already put the name in lower case, so a plain strcmp finds the
        // keyboard however the file spells it.
        if (strcmp(name, "keyboard") == 0) map->mController = Keyboard::Instance();
        else map->mController = defs ? defs->FindByName(name) : nullptr;
        JoyStick* js = (map->mController && map->mController->IsJoyStick()) ? static_cast<JoyStick*>(map->mController)
                                                                           : nullptr;
        // A controller definitions.ini does not know: its controls cannot be
        // checked, and that file's report says why.
        const bool unknown = !map->mController;

        // Reading follows kMapOrder, not the order of lines in the file. If InputHorn is missing,
        // the map ends with the actions 0, 1, 2 and 4, and a handbrake line is not read even if
        // present.
        for (const ActionKey& ak : kMapOrder) {
            char value[96];
            if (!ini.GetString(section, ak.key, value, sizeof value)) break;
            DefaultMapEntry& e = map->mEntries[map->mEntryCount++];
            // The entry is stored before its value is checked. If the value proves unusable,
            // kSourceNone stays and ApplyMapEntry leaves that action's binding as it was.
            e = {ak.action, kSourceNone, 0};
            char source[16] = "", number[64] = "";
            // The widths leave one byte for the terminator in arrays of 16 and 64. "key SC_UP"
            // splits into "key" and "SC_UP", which becomes scan code 0xC8.
            if (sscanf(value, "%15s %63s", source, number) != 2) {
                PRINT_alert("Controllers - %s: [%s] %s = \"%s\" is not \"source number\"; ignored\n", path, section,
                              ak.key, value);
                continue;
            }
            // Keys need no joystick definition, so they are handled before the limits below, and a
            // joystick's map may name keys too.
            if (strcmp(source, "key") == 0) {
                e.mSource = kSourceKey;
                e.mNumber = ScanCodeOfKeyName(number);
                if (e.mNumber < 0)
                    PRINT_alert("Controllers - %s: [%s] %s names no key (\"%s\")\n", path, section, ak.key, number);
                continue;
            }
            // The number is a place in the definition's list, not a physical axis, button or hat
            // number. With no joystick behind the map the limit stays 0.
            int kind = kSourceNone, limit = 0;
            if (strcmp(source, "axis") == 0) {
                kind = kSourceAxis;
                limit = js ? js->mAxes.mCount : 0;
            } else if (strcmp(source, "button") == 0) {
                kind = kSourceButton;
                limit = js ? js->mButtons.mCount : 0;
            } else if (strcmp(source, "pov") == 0) {
                kind = kSourcePov;
                limit = js ? js->mHats.mCount : 0;
            } else {
                PRINT_alert("Controllers - %s: [%s] %s: unknown source \"%s\"; ignored\n", path, section, ak.key,
                              source);
                continue;
            }
            int index = 0;
            // A limit of 0 makes the range 0..-1, which parseInt refuses for each number.
            if (!parseInt(number, 0, limit - 1, &index)) {
                if (!unknown)
                    PRINT_alert("Controllers - %s: [%s] %s: %s \"%s\" is not one of the controller's %d; ignored\n",
                                path, section, ak.key, source, number, limit);
                continue;
            }
            // Set only after the check, so an entry with one of these sources holds a number that
            // was valid for its controller's list.
            e.mSource = kind;
            e.mNumber = index;
        }
    }
    // The keyboard's defaults come from this file as well, so without maps not even the keyboard
    // has any.
    if (mCount == 0)
        PRINT_datafault(path, "%s; no controller has default controls",
                        FileExists(path) ? "has no default maps (empty or damaged)" : "missing");
}

// Of two sections with the same name the earlier one is found.
DefaultMap* DefaultMapList::FindByName(const char* name) const {
    if (!name) return nullptr;
    for (int i = 0; i < mCount; ++i)
        if (strcasecmp(mMaps[i]->mName, name) == 0) return mMaps[i];
    return nullptr;
}

// ---------------------------------------------------------------- attached controllers

ControllerList* ControllerList::Instance() {
    // A new list is empty; ScanControllers fills it through Add.
    if (!gControllers) gControllers = new ("Controllers::ControllerList", CLASS_UI) ControllerList();
    return gControllers;
}

ControllerList* ControllerList::Existing() { return gControllers; }

void ControllerList::Free() {
    delete gControllers;
    gControllers = nullptr;
}

// Returns false for a device outside 0..15, a name without a definition, or a full list;
// ScanControllers has to tell the last two apart.
bool ControllerList::Add(const char* name, int device) {
    // Bits 28-31 of a binding word hold the device.
    if (device < 0 || device > 15) return false;
    Definitions* defs = Definitions::Instance();
    JoyStick* def = defs ? defs->FindByName(name) : nullptr;
    if (!def) return false;
    // A device that is already listed gets the new definition in place, so a device number occurs
    // once. This runs before the test for room, so a full list can still update its entries.
    for (int i = 0; i < mCount; ++i)
        if (mEntries[i].mDevice == device) {
            mEntries[i].mDefinition = def;
            return true;
        }
    if (mCount >= kMaxControllers) return false;
    mEntries[mCount++] = {device, def};
    return true;
}

// Forgets the attached devices; the definitions they pointed to stay with Definitions.
void ControllerList::Clear() {
    memset(mEntries, 0, sizeof mEntries);
    mCount = 0;
}

// Keys are settled first because bits 28-31 of a key binding are part of its second key and must
// not be read as a device. The range test needs the axis, button and hat kinds to be consecutive.
// A binding to a device that is not listed gives null.
Device* ControllerList::deviceOf(Binding b) {
    const int kind = b.Kind();
    if (kind == kBindKeys) return Keyboard::Instance();
    if (kind < kBindAxis || kind > kBindHat) return nullptr;
    for (int i = 0; i < mCount; ++i)
        if (mEntries[i].mDevice == b.Device()) return mEntries[i].mDefinition;
    return nullptr;
}

// Finds the control a binding was made for, by its stored settings; ReadControl below finds the
// one that matches the position given.
Control* ControllerList::FindControl(Binding b) {
    Device* d = deviceOf(b);
    return d ? d->FindControl(b) : nullptr;
}

Control* ControllerList::ReadControl(Binding b, int32_t position) {
    Device* d = deviceOf(b);
    return d ? d->FindControlAt(b, position) : nullptr;
}

// A negative device means none. The number is kept even if the device cannot be used, but the
// enabled flag needs both the attached and the force-feedback bit.
void ControllerList::SetForceFeedbackDevice(int device) {
    mForceFeedbackDevice = device;
    const INPUTINFO* info = device >= 0 ? INPUT_about(device) : nullptr;
    const uint32_t both = INPUTINFO_ATTACHED | INPUTINFO_FORCEFEEDBACK;
    mForceFeedbackEnabled = info && (info->flags & both) == both;
}

JoyStick* ControllerList::FindDefinitionByName(const char* name) const {
    if (!name) return nullptr;
    for (int i = 0; i < mCount; ++i)
        if (mEntries[i].mDefinition && strcasecmp(mEntries[i].mDefinition->mName, name) == 0)
            return mEntries[i].mDefinition;
    return nullptr;
}

JoyStick* ControllerList::FindDefinitionByDevice(int device) const {
    for (int i = 0; i < mCount; ++i)
        if (mEntries[i].mDevice == device) return mEntries[i].mDefinition;
    return nullptr;
}

// ---------------------------------------------------------------- actions

const char* ActionKeyName(int action) {
    // Returns null for an action without a key in the map, such as 3 and 5.
    for (const ActionKey& ak : kMapOrder)
        if (ak.action == action) return ak.key;
    return nullptr;
}

int ActionOfKeyName(const char* name) {
    if (!name) return -1;
    for (const ActionKey& ak : kMapOrder)
        if (strcmp(ak.key, name) == 0) return ak.action;
    return -1;
}

// Returns the new binding word, or the old one when the entry has no source or its control cannot
// be found. A key replaces the low half only: with bits 16-31 holding 0x0030, scan code 0xC8 gives
// 0x0030C800 plus the kind, so a second key is kept.
uint32_t ApplyMapEntry(uint32_t word, const DefaultMapEntry& entry, Device* controller, int device) {
    if (entry.mSource == kSourceKey)
        return (word & 0xFFFF0000u) | (uint32_t(entry.mNumber & 0xFF) << 8) | uint32_t(kBindKeys);
    JoyStick* js = (controller && controller->IsJoyStick()) ? static_cast<JoyStick*>(controller) : nullptr;
    if (!js) return word;
    Binding b(word);
    switch (entry.mSource) {
        case kSourceAxis: {
            // The entry's number picks a line of the definition; the word then receives the
            // physical axis and ends from that line.
            const Axis* a = js->mAxes.Get(entry.mNumber);
            if (!a) return word;
            b.SetAxis(a->mAxisIndex, a->mZeroEnd, a->mFullEnd, device);
            return b.mWord;
        }
        case kSourceButton: {
            const Button* bt = js->mButtons.Get(entry.mNumber);
            if (!bt) return word;
            b.SetButton(bt->mButton, device);
            return b.mWord;
        }
        case kSourcePov: {
            const Pov* p = js->mHats.Get(entry.mNumber);
            if (!p) return word;
            // A binding stores an angle while the definition has a direction, so right, 4, goes in
            // as 9000.
            b.SetHat(HatAngleOfDirection(p->mDirection), p->mHatIndex, device);
            return b.mWord;
        }
        default: return word;
    }
}

}  // namespace Controllers

// ---------------------------------------------------------------- dead zones

void BindingTable::Set(int32_t axis, int32_t zero, int32_t full, int32_t deadZone) {
    // Axis -1 marks a free slot and so cannot be stored. The whole table is searched before a free
    // slot is used, which keeps one entry per combination of axis, zero end and full end.
    if (axis == -1) return;
    Entry* free = nullptr;
    for (Entry& e : mEntries) {
        if (e.mAxis == axis && e.mZeroEnd == zero && e.mFullEnd == full) {
            e.mDeadZone = deadZone;
            return;
        }
        if (!free && e.mAxis == -1) free = &e;
    }
    // With no free slot the new dead zone is dropped and the table stays as it was.
    if (!free) return;
    *free = {axis, zero, full, deadZone};
    ++mCount;
}

void BindingTable::Clear() {
    // The axis has to be -1 and not 0, because 0 is a real axis and such a slot would count as
    // taken.
    for (Entry& e : mEntries) e = {-1, 0, 0, 0};
    mCount = 0;
}

const BindingTable::Entry* BindingTable::Find(int32_t axis, int32_t zero, int32_t full) const {
    // Without this test a search for axis -1 with ends 0 and 0 would return a free slot.
    if (axis == -1) return nullptr;
    for (const Entry& e : mEntries)
        if (e.mAxis == axis && e.mZeroEnd == zero && e.mFullEnd == full) return &e;
    return nullptr;
}

// ---------------------------------------------------------------- scanning and building

using namespace Controllers;

namespace {

// Puts `name` in place of the first %s of a text-table format. The format
// comes from a data file, so it never reaches a printf.
template <typename Char>
void substituteName(const Char* format, const char* name, Char* out, size_t size) {
    // size must be at least 1. The test n + 1 < size in both loops keeps the last place for the
    // terminator, so long text is cut. "No %s: %s" with the name "pad" gives "No pad: %s", as
    // later marks are copied unchanged.
    size_t n = 0;
    bool done = false;
    for (const Char* p = format; *p && n + 1 < size; ++p) {
        if (!done && p[0] == Char('%') && (p[1] == Char('s') || p[1] == Char('S'))) {
            // Going through unsigned char stops sign extension: byte 0xE9 would otherwise become
            // 0xFFE9 in a 16-bit string.
            for (const char* q = name; *q && n + 1 < size; ++q) out[n++] = Char(static_cast<unsigned char>(*q));
            // Steps onto the s; the loop's own step then passes it.
            ++p;
            done = true;
            continue;
        }
        out[n++] = *p;
    }
    out[n] = 0;
}

void showUnknownController(const char* name) {
    const void* text = GetText(1966);
    GUIStr message;
    // GetText gives an untyped pointer, so the table's width decides how it is read. If the text
    // is absent, the format "%s" shows the bare name.
    if (text && IsTextTableWide()) {
        char16_t buffer[512];
        substituteName(static_cast<const char16_t*>(text), name, buffer, 512);
        message = buffer;
    } else {
        char buffer[512];
        substituteName(text ? static_cast<const char*>(text) : "%s", name, buffer, sizeof buffer);
        message = buffer;
    }
    MMsgBox box(message, GUIStr("Controller NR"), 0);
    box.DoModal();
}

// Driver 0 is player 1. The result is null while there are no game rules, and callers must check
// it.
PlayerProfile* playerOneProfile() {
    GameRules* rules = GetGameRules();
    return rules ? rules->GetDriverProfile(0) : nullptr;
}

// Whether the names saved with the bindings list `device` under the name of
// the controller attached there now.
bool savedNameMatches(const SavedControllerNames& saved, ControllerList* list, int device) {
    // The count comes from the saved profile, so it is held to 0..kMaxControllers before it limits
    // the loop.
    const int count = saved.mCount < 0 ? 0 : (saved.mCount > kMaxControllers ? kMaxControllers : saved.mCount);
    for (int i = 0; i < count; ++i) {
        if (saved.mEntries[i].mDevice != device) continue;
        char name[64];
        memcpy(name, saved.mEntries[i].mName, sizeof name);
        name[63] = 0;  // the profile is a file: never trust its terminator
        JoyStick* attached = list ? list->FindDefinitionByDevice(device) : nullptr;
        // The first saved entry for the device decides. A device that is no longer attached counts
        // as a mismatch.
        return attached && strcasecmp(attached->mName, name) == 0;
    }
    return false;
}

// The first listed controller (the keyboard when none is listed), its
// device index and its default map; no map when the controller has no
// definition or the file no map for it.
struct DefaultMapChoice {
    Device* controller;
    int device;
    DefaultMap* map;
};

// The first listed controller alone supplies the defaults; other attached ones are ignored here.
// Callers need test only the map, since it is null when the controller is.
DefaultMapChoice firstControllerMap(ControllerList* list) {
    const ControllerEntry* first = list->GetEntry(0);
    DefaultMapChoice c;
    c.controller = first ? static_cast<Device*>(first->mDefinition) : Keyboard::Instance();
    c.device = first ? first->mDevice : -1;
    DefaultMapList* maps = DefaultMapList::Instance();
    c.map = (maps && c.controller) ? maps->FindByName(c.controller->GetName()) : nullptr;
    return c;
}

void applyMap(PlayerProfile* profile, const DefaultMap* map, Device* controller, int device) {
    // Walks unused entries too, and their action -1 fails the test. The upper bound keeps writes
    // inside mBindings, and actions the map does not name keep their present binding.
    for (const DefaultMapEntry& e : map->mEntries)
        if (e.mAction >= 0 && e.mAction < kActionCount)
            profile->mBindings[e.mAction] = ApplyMapEntry(profile->mBindings[e.mAction], e, controller, device);
}

}  // namespace

void ScanControllers(int device) {
    CInputMediator* input = GetSubsystem<CInputMediator>(SLOT_INPUT);
    if (input) input->ClearDeviceSlots();
    ControllerList* list = ControllerList::Instance();
    // A full scan starts the list afresh; a single device keeps the others.
    if (device < 0 && list) list->Clear();
    const int count = int(INPUT_getstate(0, INPUT_STATE_COUNT));
    const int first = device < 0 ? 0 : device;
    // With no devices a full scan ends at -1, so the loop does not run.
    const int last = device < 0 ? count - 1 : device;
    for (int d = first; d <= last; ++d) {
        const INPUTINFO* info = INPUT_about(d);
        // The low byte of the type is the class of device and the next byte its subtype, which is
        // used below to choose a fallback.
        if (!info || !(info->flags & INPUTINFO_ATTACHED) || (info->type & 0xFF) != INPUT_TYPE_JOYSTICK) continue;
        const int subtype = int((info->type >> 8) & 0xFF);
        char name[128];
        snprintf(name, sizeof name, "%.127s", info->productname);
        lowerInPlace(name);
        // The lookup ignores case but not blanks, so padding at the end of a product name would
        // keep it from matching its definition.
        for (size_t n = strlen(name); n > 0 && name[n - 1] == ' '; --n) name[n - 1] = 0;
        // The device is marked present before its name is looked up, so an unknown controller is
        // marked as well.
        if (input) input->MarkDevicePresent(d);
        if (!list || list->Add(name, d)) continue;
        // A full list is no reason to call the controller unknown.
        if (list->GetCount() >= kMaxControllers && !list->FindDefinitionByDevice(d)) continue;
        showUnknownController(name);
        // Both fallback names must be sections of definitions.ini; without them Add refuses again
        // and the controller stays out of the list.
        list->Add(subtype == 6 ? "defaultwheel" : "defaultpad", d);
    }
}

// Keeps player 1's bindings if their joysticks are still the ones they were made for, and builds
// defaults otherwise. ScanControllers must have filled the list first, or joystick bindings look
// like a mismatch. True means a rebuild was tried; false means the bindings stayed or there was no
// profile or list.
bool BuildPlayerControlMap() {
    Definitions::Instance();
    DefaultMapList::Instance();
    ControllerList* list = ControllerList::Instance();
    PlayerProfile* profile = playerOneProfile();
    if (!profile || !list) return false;

    SavedControllerNames saved;
    // The profile keeps the names as raw bytes in mControlMap, written by BuildDefaultControlMap,
    // so both functions must use the same struct layout.
    memcpy(&saved, profile->mControlMap, sizeof saved);
    // A zero word for action 0, InputRight, is taken to mean that the profile has no bindings yet.
    bool rebuild = profile->mBindings[0] == 0;
    int candidate = -1;
    if (!rebuild) {
        int checked[kMaxControllers];
        int checkedCount = 0;
        for (int k = 0; k < kActionCount && !rebuild; ++k) {
            const Binding b(profile->mBindings[k]);
            // Key bindings have no device to compare, so a profile that uses only keys is kept
            // whatever is attached.
            if (b.Kind() < kBindAxis || b.Kind() > kBindHat) continue;
            const int d = b.Device();
            // The first joystick device met in action order becomes the force-feedback device; it
            // stays -1 when the bindings are keys only, which turns force feedback off.
            if (candidate < 0) candidate = d;
            bool seen = false;
            for (int i = 0; i < checkedCount; ++i) seen = seen || checked[i] == d;
            if (seen || checkedCount == kMaxControllers) continue;
            // Remembers the devices already compared, as many actions usually share one, and a
            // single mismatch is enough to rebuild.
            checked[checkedCount++] = d;
            if (!savedNameMatches(saved, list, d)) rebuild = true;
        }
    }
    if (!rebuild) {
        list->SetForceFeedbackDevice(candidate);
        return false;
    }
    int device = -1;
    // If no default map is found, the force-feedback device set earlier is left alone.
    if (BuildDefaultControlMap(profile, &device)) list->SetForceFeedbackDevice(device);
    return true;
}

bool BuildDefaultControlMap(PlayerProfile* profile, int* deviceOut) {
    if (deviceOut) *deviceOut = -1;
    ControllerList* list = ControllerList::Instance();
    if (!profile || !list) return false;

    // Dead zones are filed by axis and ends without a device, so old ones would otherwise apply to
    // a new controller's axis with the same numbers.
    profile->mBindingTable.Clear();
    SavedControllerNames names;
    // The struct is stored byte for byte, so unused entries and padding are zeroed to keep stray
    // memory out of the profile.
    memset(&names, 0, sizeof names);
    for (int i = 0; i < list->GetCount(); ++i) {
        const ControllerEntry* e = list->GetEntry(i);
        copyName(names.mEntries[i].mName, sizeof names.mEntries[i].mName, e->mDefinition ? e->mDefinition->mName : "");
        names.mEntries[i].mDevice = e->mDevice;
    }
    names.mCount = list->GetCount();
    // The names are stored before a map is looked for: when the function returns false for want of
    // a map, they are already up to date while the bindings are unchanged.
    memcpy(profile->mControlMap, &names, sizeof names);

    DefaultMapChoice choice = firstControllerMap(list);
    if (!choice.map) return false;
    applyMap(profile, choice.map, choice.controller, choice.device);
    if (deviceOut) *deviceOut = choice.device;
    return true;
}

// Applies the defaults again but, unlike BuildDefaultControlMap, leaves the saved names and the
// dead zones alone. The map is looked up before anything changes, so a false result leaves the
// profile as it was.
bool ResetPlayerControlMapToDefaults() {
    ControllerList* list = ControllerList::Instance();
    PlayerProfile* profile = playerOneProfile();
    if (!list || !profile) return false;
    DefaultMapChoice choice = firstControllerMap(list);
    if (!choice.map) return false;
    list->SetForceFeedbackDevice(choice.device);
    applyMap(profile, choice.map, choice.controller, choice.device);
    return true;
}

// Default maps and attached controllers point to the definitions and the keyboard, so they go
// first and no list outlives what it points to.
void FreeControllerLists() {
    DefaultMapList::Free();
    ControllerList::Free();
    Definitions::Free();
    Keyboard::Free();
    Keylist::Free();
}
