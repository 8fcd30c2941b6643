// Controllers: key names, the controls a binding word can name (keys, axis
// ranges, buttons, hat directions) grouped by device, the known controller
// definitions ("definitions.ini"), the default maps ("defaults.ini"), the
// attached controllers and the building of player 1's action bindings.
//
// Both files come from the Controllers folder and are untrusted: lines that
// do not parse or name things that do not exist are reported and skipped.
#pragma once
#include <cstdint>

#include "Source/Core/Memory.h"

struct PlayerProfile;

namespace Controllers {

// Data path of "definitions.ini" and "defaults.ini".
constexpr int kControllersPath = 15;

// Binding kinds (bits 0-7 of a binding word).
enum BindingKind {
    kBindNone = 0,
    kBindAxis = 1,
    kBindButton = 2,
    kBindHat = 3,
    kBindKeys = 4,
};

// A 32-bit binding word. Kind 1: full end bits 8-15, zero end 16-23, axis
// 24-27, device 28-31. Kind 2: button bits 8-27, device 28-31. Kind 3: hat
// angle bits 8-23, hat 24-27, device 28-31. Kind 4: first key bits 8-15,
// second key 16-31.
struct Binding {
    uint32_t mWord = 0;

    Binding() = default;
    explicit Binding(uint32_t word) : mWord(word) {}

    int Kind() const { return int(mWord & 0xFF); }
    int Device() const { return int(mWord >> 28); }
    int FullEnd() const { return int((mWord >> 8) & 0xFF); }
    int ZeroEnd() const { return int((mWord >> 16) & 0xFF); }
    int AxisIndex() const { return int((mWord >> 24) & 0xF); }
    int ButtonNumber() const { return int((mWord >> 8) & 0xFFFFF); }
    int HatAngle() const { return int((mWord >> 8) & 0xFFFF); }
    int HatIndex() const { return int((mWord >> 24) & 0xF); }
    int FirstKey() const { return int((mWord >> 8) & 0xFF); }
    int SecondKey() const { return int(mWord >> 16); }

    void SetKeys(int key1, int key2);
    void SetButton(int button, int device);
    void SetHat(int angle, int hat, int device);
    void SetAxis(int axis, int zeroEnd, int fullEnd, int device);
};
static_assert(sizeof(Binding) == 4, "a binding is one 32-bit word");

// Buttons 32..35 of a device read its first hat's four directions.
constexpr int kHatButtonBase = 32;
// Label text for names the text tables do not know.
constexpr int32_t kUnknownLabelText = 758;
constexpr int kKeyCount = 124;
constexpr int kMaxAxes = 24;
constexpr int kMaxButtons = 24;
constexpr int kMaxHats = 4;
constexpr int kMaxDefinitions = 48;
constexpr int kMaxDefaultMaps = 48;
constexpr int kMapEntries = 48;
constexpr int kMaxControllers = 3;
constexpr int kActionCount = 26;

// ---- key names and hat directions

int ScanCodeOfKeyName(const char* name);   // -1 when no key has that name
const char* KeyNameOfScanCode(int code);   // "dunno" when none
const char* HatAngleName(int angle);
int PovAngleToDirection(int angle);        // 0 centred/other, 1 up, 2 down, 3 left, 4 right
int HatAngleOfDirection(int direction);    // -1 for anything but 1..4
int HatDirectionOfWord(const char* word);  // "up", "down", "left", "right"; else 0
// Key table row i (0..123): its scan code, text id and name; false outside.
bool GetKeyRow(int i, int* scanCode, int32_t* textId, const char** name);

// ---- controls

class Control {
public:
    virtual ~Control() = default;
    // The same input (kind and index), ends and direction aside.
    virtual bool MatchesInput(Binding b) const = 0;
    virtual bool Matches(Binding b) const = 0;
    // Axes: position between the ends; hats: the direction of an angle.
    virtual bool MatchesAt(Binding b, int32_t position) const = 0;
    int32_t GetTextId() const { return mTextId; }

    int32_t mTextId = kUnknownLabelText;
};

class Key : public Control {
public:
    bool MatchesInput(Binding b) const override;
    bool Matches(Binding b) const override { return MatchesInput(b); }
    bool MatchesAt(Binding b, int32_t) const override { return MatchesInput(b); }
    int mScanCode = 0;
};

class Axis : public Control {
public:
    bool MatchesInput(Binding b) const override;
    bool Matches(Binding b) const override;
    bool MatchesAt(Binding b, int32_t position) const override;
    int mAxisIndex = 0;
    int mDirection = 0;
    int mZeroEnd = 0;
    int mFullEnd = 255;
};

class Button : public Control {
public:
    bool MatchesInput(Binding b) const override;
    bool Matches(Binding b) const override { return MatchesInput(b); }
    bool MatchesAt(Binding b, int32_t) const override { return MatchesInput(b); }
    int mButton = 0;
};

class Pov : public Control {
public:
    bool MatchesInput(Binding b) const override;
    bool Matches(Binding b) const override;
    bool MatchesAt(Binding b, int32_t angle) const override;
    int mHatIndex = 0;
    int mDirection = 0;
};

class ControlList : public MemObject {
public:
    virtual ~ControlList() = default;
    virtual int GetCount() const = 0;
    virtual Control* GetControl(int i) = 0;  // null outside the count
    Control* FindControl(Binding b);
    Control* FindControlAt(Binding b, int32_t position);
};

// The shared list of the 124 keys, filled from the key table.
class Keylist : public ControlList {
public:
    static Keylist* Instance();
    static Keylist* Existing();
    static void Free();
    int GetCount() const override { return kKeyCount; }
    Control* GetControl(int i) override { return (i >= 0 && i < kKeyCount) ? &mKeys[i] : nullptr; }

    Key mKeys[kKeyCount];
};

template <typename T, int N>
class FixedControlList : public ControlList {
public:
    int GetCount() const override { return mCount; }
    Control* GetControl(int i) override { return (i >= 0 && i < mCount) ? &mItems[i] : nullptr; }
    T* Get(int i) { return (i >= 0 && i < mCount) ? &mItems[i] : nullptr; }
    // Null when full.
    T* Append() { return mCount < N ? &mItems[mCount++] : nullptr; }

    T mItems[N];
    int mCount = 0;
};
using AxisList = FixedControlList<Axis, kMaxAxes>;
using ButtonList = FixedControlList<Button, kMaxButtons>;
using PovList = FixedControlList<Pov, kMaxHats>;

// ---- devices

class Device : public MemObject {
public:
    Device(int index, const char* name);
    virtual ~Device() = default;
    virtual bool IsJoyStick() const { return false; }
    virtual bool IsWheel() const { return false; }
    virtual bool HasForceFeedback() const { return false; }
    virtual const char* GetKindName() const { return "device"; }
    virtual ControlList* GetKeyList() { return nullptr; }
    virtual ControlList* GetAxisList() { return nullptr; }
    virtual ControlList* GetButtonList() { return nullptr; }
    virtual ControlList* GetHatList() { return nullptr; }

    // The list for a binding kind (4 keys, 1 axes, 2 buttons, 3 hats).
    ControlList* ListOfKind(int kind);
    Control* FindControl(Binding b);
    Control* FindControlAt(Binding b, int32_t position);
    const char* GetName() const { return mName; }
    int GetIndex() const { return mIndex; }

    int32_t mIndex;
    char mName[64];
};

class Keyboard : public Device {
public:
    Keyboard();
    static Keyboard* Instance();
    static void Free();
    const char* GetKindName() const override { return "keyboard"; }
    ControlList* GetKeyList() override { return Keylist::Instance(); }
};

class JoyStick : public Device {
public:
    JoyStick(int index, const char* name) : Device(index, name) {}
    bool IsJoyStick() const override { return true; }
    const char* GetKindName() const override { return "joystick"; }
    ControlList* GetAxisList() override { return &mAxes; }
    ControlList* GetButtonList() override { return &mButtons; }
    ControlList* GetHatList() override { return &mHats; }

    AxisList mAxes;
    ButtonList mButtons;
    PovList mHats;
};

// ---- controller definitions ("definitions.ini")

class Definitions : public MemObject {
public:
    ~Definitions();
    // Loads the file of the Controllers folder on first use.
    static Definitions* Instance();
    static Definitions* Existing();
    static void Free();
    // Reads a definitions file into this list (after emptying it).
    void Load(const char* path);

    int GetCount() const { return mCount; }
    JoyStick* Get(int i) const { return (i >= 0 && i < mCount) ? mJoySticks[i] : nullptr; }
    JoyStick* FindByName(const char* name) const;  // without regard to case

    JoyStick* mJoySticks[kMaxDefinitions] = {};
    int mCount = 0;
};

// ---- default maps ("defaults.ini")

enum MapSource {
    kSourceNone = 0,
    kSourceAxis = 1,
    kSourceKey = 2,
    kSourceButton = 3,
    kSourcePov = 4,
};

struct DefaultMapEntry {
    int32_t mAction;
    int32_t mSource;  // MapSource
    int32_t mNumber;  // scan code (keys) or index in the definition
};

class DefaultMap : public MemObject {
public:
    DefaultMap();
    // The keyboard, a definition, or null when the name is neither.
    Device* mController = nullptr;
    char mName[64];
    DefaultMapEntry mEntries[kMapEntries];
    int mEntryCount = 0;
};

class DefaultMapList : public MemObject {
public:
    ~DefaultMapList();
    static DefaultMapList* Instance();
    static DefaultMapList* Existing();
    static void Free();
    // Re-reads "defaults.ini" of the Controllers folder.
    void Load();
    void LoadFrom(const char* path);
    DefaultMap* FindByName(const char* name) const;  // without regard to case
    int GetCount() const { return mCount; }
    DefaultMap* Get(int i) const { return (i >= 0 && i < mCount) ? mMaps[i] : nullptr; }

    DefaultMap* mMaps[kMaxDefaultMaps] = {};
    int mCount = 0;

private:
    void clear();
};

// ---- attached controllers

struct ControllerEntry {
    int32_t mDevice;        // the input layer's device index
    JoyStick* mDefinition;
};

class ControllerList : public MemObject {
public:
    static ControllerList* Instance();
    static ControllerList* Existing();
    static void Free();

    // False when the list is full, no definition has that name or the
    // device index does not fit a binding word; a device already listed
    // gets the new definition.
    bool Add(const char* name, int device);
    void Clear();
    int GetCount() const { return mCount; }
    const ControllerEntry* GetEntry(int i) const { return (i >= 0 && i < mCount) ? &mEntries[i] : nullptr; }
    Control* FindControl(Binding b);
    Control* ReadControl(Binding b, int32_t position);
    void SetForceFeedbackDevice(int device);
    int GetForceFeedbackDevice() const { return mForceFeedbackDevice; }
    bool IsForceFeedbackEnabled() const { return mForceFeedbackEnabled; }
    JoyStick* FindDefinitionByName(const char* name) const;
    JoyStick* FindDefinitionByDevice(int device) const;

    ControllerEntry mEntries[kMaxControllers] = {};
    int mCount = 0;
    int32_t mForceFeedbackDevice = -1;
    bool mForceFeedbackEnabled = false;

private:
    Device* deviceOf(Binding b);
};

// ---- the controller names saved in player 1's profile

struct SavedControllerNames {
    struct Entry {
        char mName[64];
        int32_t mDevice;
    } mEntries[kMaxControllers];
    int32_t mCount;
};
static_assert(sizeof(SavedControllerNames) == 208, "saved controller names fill the profile's 208 bytes");

// ---- actions

// "InputRight" ... of an action (null for 3, 5 and outside 0..25).
const char* ActionKeyName(int action);
int ActionOfKeyName(const char* name);  // -1 when unknown

// Applies one default-map entry to a binding word; device is the input
// layer's index of the map's controller.
uint32_t ApplyMapEntry(uint32_t word, const DefaultMapEntry& entry, Device* controller, int device);

}  // namespace Controllers

// Marks the attached joysticks in the Input System's device slots and lists
// them (all devices when -1).
void ScanControllers(int device);
// When a profile is loaded: keeps player 1's bindings when they still fit the
// attached controllers, else rebuilds them from a default map. True when rebuilt.
bool BuildPlayerControlMap();
bool ResetPlayerControlMapToDefaults();
// Gives a profile the default map of the first attached controller (the
// keyboard when none): dead zones cleared, the attached controllers' names
// saved, the map applied. False when that controller has no map (the
// bindings stay); `device` gets its device index (-1 for the keyboard).
bool BuildDefaultControlMap(PlayerProfile* profile, int* device);
// At exit: the keyboard, key list, definitions, controller list and maps.
void FreeControllerLists();
