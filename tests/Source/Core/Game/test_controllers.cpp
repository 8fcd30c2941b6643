// Key names and their scan codes, binding words and the controls they
// match, controller definitions and default maps read from ini files (good
// and bad), the attached-controller list, the controller scan and the
// building of player 1's bindings.
#include <gtest/gtest.h>

#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Source/Core/TextKeys.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "gui/GStrProvider.h"
#include "tests/Source/InputTestEnv.h"

using namespace Controllers;

namespace {

// ---- key names ----

TEST(KeyNames, EveryRowRoundTripsAndIsAKeyThePlatformReports) {
    // Inserting into a set tells whether the value was new. Duplicates matter because a lookup by
    // code or by name can return just one row, and the other would not survive the round trip.
    std::set<int> codes;
    std::set<std::string> names;
    int mapped = 0;
    for (int i = 0; i < kKeyCount; ++i) {
        int code = 0;
        int32_t text = 0;
        const char* name = nullptr;
        ASSERT_TRUE(GetKeyRow(i, &code, &text, &name)) << i;
        EXPECT_TRUE(codes.insert(code).second) << name << ": scan codes are unique";
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(code, ScanCodeOfKeyName(name)) << name;
        EXPECT_STREQ(name, KeyNameOfScanCode(code)) << name;
        EXPECT_GT(text, 0) << name;
        // Keys this platform has must come back with the same DirectInput code.
        const int sdl = dinput::SDLScancodeFromScanCode(uint8_t(code));
        // SDL code 0 means that SDL has no such key, so the row is skipped. Counting the others
        // keeps the test from passing when the conversion finds nothing at all.
        if (sdl != 0) {
            EXPECT_EQ(code, dinput::ScanCodeFromSDL(sdl)) << name;
            ++mapped;
        }
    }
    // The first row number past the end must be refused before any output is written, as the three
    // pointers are null here.
    EXPECT_FALSE(GetKeyRow(kKeyCount, nullptr, nullptr, nullptr));
    EXPECT_GT(mapped, 100) << "most keys of the table exist on a PC keyboard";
}

TEST(KeyNames, KnownCodesAndMisses) {
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"SC_F1", 0x3b},  {"SC_A", DIK_A},   {"SC_UP", DIK_UP},         {"SC_LEFT", DIK_LEFT},
        {"SC_SPACE", DIK_SPACE}, {"SC_ESC", DIK_ESCAPE}, {"SC_NUMPADENTER", DIK_NUMPADENTER},
        {"SC_QUOTE", 0x56}, {"sc_f1", -1}, {"SC_F1 ", -1}, {"", -1}, {"F1", -1},
    };
    // Names are compared whole and with their case: a lower-case name, a trailing blank and a
    // missing prefix each give -1.
    for (const auto& c : cases) EXPECT_EQ(c.code, ScanCodeOfKeyName(c.name)) << c.name;
    EXPECT_EQ(-1, ScanCodeOfKeyName(nullptr));
    // An unknown code gives a printable word and not a null pointer. The cases include numbers
    // outside one byte, on either side.
    for (int code : {0x54, 0, 0x100, -1, 0xff}) EXPECT_STREQ("dunno", KeyNameOfScanCode(code)) << code;
}

TEST(KeyNames, HatAnglesDirectionsAndWords) {
    const struct {
        int angle;
        const char* name;
        int direction;
    } angles[] = {{0, "up", 1},           {4500, "right up", 0},    {9000, "right", 4}, {13500, "right down", 0},
                  {18000, "down", 2},     {22500, "left down", 0},  {27000, "left", 3}, {31500, "left up", 0},
                  {-1, "unknown", 0},     {100, "unknown", 0},      {36000, "unknown", 0}};
    // Angles are hundredths of a degree, clockwise from up. Diagonals have a name but direction 0,
    // and nothing is rounded or wrapped: 100 and 36000 are both unknown.
    for (const auto& a : angles) {
        EXPECT_STREQ(a.name, HatAngleName(a.angle)) << a.angle;
        EXPECT_EQ(a.direction, PovAngleToDirection(a.angle)) << a.angle;
        if (a.direction) {
            // Just the four straight directions can be turned back into an angle, since the
            // diagonals all share direction 0.
            EXPECT_EQ(a.angle, HatAngleOfDirection(a.direction)) << a.angle;
        }
    }
    for (int d : {0, 5, -1}) EXPECT_EQ(-1, HatAngleOfDirection(d));
    const struct {
        const char* word;
        int direction;
    } words[] = {{"up", 1},  {"UP", 1},    {"Down", 2},  {"left", 3}, {"RIGHT", 4},
                 {"upper", 0}, {"u", 0},   {"rightx", 0}, {"", 0},     {"centre", 0}};
    // The word is compared without regard to case but in full, so neither "u" nor "rightx" counts.
    // Direction 0 stands for no match.
    for (const auto& w : words) EXPECT_EQ(w.direction, HatDirectionOfWord(w.word)) << w.word;
    EXPECT_EQ(0, HatDirectionOfWord(nullptr));
}

// ---- binding words and controls ----

TEST(Bindings, EncodersPlaceEveryField) {
    Binding k;
    // The second key is given a value above 255 to show that it has more than a byte of room and
    // does not spill into the first.
    k.SetKeys(0x1e, 0x1234);
    EXPECT_EQ(kBindKeys, k.Kind());
    EXPECT_EQ(0x1e, k.FirstKey());
    EXPECT_EQ(0x1234, k.SecondKey());

    Binding b;
    // This number uses all 20 bits of its field, so a narrower field or an overlap with the device
    // would change one of the two.
    b.SetButton(0xABCDE, 9);
    EXPECT_EQ(kBindButton, b.Kind());
    EXPECT_EQ(0xABCDE, b.ButtonNumber());
    EXPECT_EQ(9, b.Device());

    Binding h;
    // The angle, up to 31500, shares the word with the hat number and the device. Hat 3 and device
    // 15 are the largest values their fields take.
    h.SetHat(27000, 3, 15);
    EXPECT_EQ(kBindHat, h.Kind());
    EXPECT_EQ(27000, h.HatAngle());
    EXPECT_EQ(3, h.HatIndex());
    EXPECT_EQ(15, h.Device());

    Binding a;
    a.SetAxis(5, 200, 17, 2);
    EXPECT_EQ(kBindAxis, a.Kind());
    EXPECT_EQ(5, a.AxisIndex());
    EXPECT_EQ(200, a.ZeroEnd());
    EXPECT_EQ(17, a.FullEnd());
    EXPECT_EQ(2, a.Device());
    // Read from the top: device 2, axis 5, 200 = 0xC8, 17 = 0x11, which leaves 0x01 in the low
    // byte. Bindings are stored in profiles as such words, so the layout has to stay fixed.
    EXPECT_EQ(0x25C81101u, a.mWord) << "full end bits 8-15, zero end 16-23, axis 24-27, device 28-31";
}

TEST(Bindings, ControlsAnswerTheirQuestions) {
    Key key;
    key.mScanCode = 0x1e;
    Binding k;
    k.SetKeys(0x1e, 0x4242);
    EXPECT_TRUE(key.Matches(k)) << "whatever the second key";
    k.SetKeys(0x1f, 0);
    EXPECT_FALSE(key.Matches(k));
    Binding notKeys;
    // The button has the same number as the key's scan code, so it is the kind of the binding that
    // must tell them apart.
    notKeys.SetButton(0x1e, 0);
    EXPECT_FALSE(key.Matches(notKeys));

    Axis axis;
    axis.mAxisIndex = 1;
    axis.mZeroEnd = 128;
    axis.mFullEnd = 0;
    Binding a;
    a.SetAxis(1, 128, 0, 3);
    // The axis number and both ends have to agree. The device in the binding plays no part here;
    // choosing the controller is left to the list that holds it.
    EXPECT_TRUE(axis.Matches(a));
    a.SetAxis(1, 128, 255, 3);
    EXPECT_FALSE(axis.Matches(a)) << "the other half of the same axis";
    EXPECT_TRUE(axis.MatchesInput(a));
    // The range tested is the control's own, 128 down to 0 with both ends included, whichever end
    // is larger. The binding still holds the other half, 128 to 255, yet position 0 matches and
    // 129 does not.
    for (int p : {0, 64, 128}) EXPECT_TRUE(axis.MatchesAt(a, p)) << p;
    for (int p : {-1, 129, 255}) EXPECT_FALSE(axis.MatchesAt(a, p)) << p;
    a.SetAxis(2, 128, 0, 3);
    EXPECT_FALSE(axis.MatchesAt(a, 10));

    Button button;
    button.mButton = 7;
    Binding bt;
    bt.SetButton(7, 4);
    EXPECT_TRUE(button.Matches(bt));
    // Cut to 16 bits this number would be 7 again and would match the wrong button.
    bt.SetButton(7 + (1 << 16), 4);
    EXPECT_FALSE(button.Matches(bt)) << "all 20 bits of the number count";

    Pov pov;
    pov.mHatIndex = 0;
    pov.mDirection = 3;
    Binding h;
    h.SetHat(27000, 0, 1);
    EXPECT_TRUE(pov.Matches(h));
    h.SetHat(4500, 0, 1);
    EXPECT_FALSE(pov.Matches(h)) << "a diagonal has no direction";
    // The binding still holds the diagonal 4500, but here the angle passed in decides: 27000 is
    // direction 3, the direction of this control.
    EXPECT_TRUE(pov.MatchesAt(h, 27000)) << "the third question takes the angle given";
    EXPECT_FALSE(pov.MatchesAt(h, 9000));
    h.SetHat(27000, 1, 1);
    EXPECT_FALSE(pov.Matches(h));
}

// ---- files ----

const char* kDefinitions =
    "[joystick 0]\r\n"
    "name = Test Pad\r\n"
    "button0 = kTxtButton1\r\nbutton1 = kTxtNoSuchKey\r\nbutton2 = kTxtButton3\r\n"
    "axis0 = 0, left, 128, 0, kTxtSteerLeft\r\n"
    "axis1 = 0, right, 128, 255, kTxtSteerRight\r\n"
    "axis2 = 2, up, 0, 255, kTxtGasPedal\r\n"
    "pov0 = 0, up, kTxtDirPadUp\r\npov1 = 0, Down, kTxtDirPadDown\r\n"
    "[joystick 1]\r\n"
    "name = defaultpad\r\n"
    "button0 = kTxtButton1\r\n"
    "axis0 = 1, up, 128, 0, x\r\n"
    "[joystick 2]\r\n"
    "name = defaultwheel\r\n"
    "button0 = kTxtButton1\r\n"
    "[joystick 4]\r\n"
    "name = never read: joystick 3 is missing\r\n";

// The fixture adds nothing to the shared input environment, which supplies the controller files,
// the fake devices, the profile and the captured alerts used below.
class ControllerFiles : public inputtest::InputEnv {};

TEST_F(ControllerFiles, DefinitionsAreReadInFileOrder) {
    WriteControllerFile("definitions.ini", kDefinitions);
    Definitions* defs = Definitions::Instance();
    ASSERT_NE(nullptr, defs);
    // Sections are read by number until one is missing, so [joystick 4] is not reached and three
    // definitions remain.
    ASSERT_EQ(3, defs->GetCount());
    JoyStick* pad = defs->FindByName("TEST PAD");
    ASSERT_EQ(defs->Get(0), pad);
    EXPECT_STREQ("test pad", pad->GetName()) << "names are kept in lower case";
    EXPECT_EQ(0, pad->GetIndex());
    // A label key that cannot be found does not cost the control: button1 stays in the list with
    // the substitute text, and the numbers of the buttons after it do not shift.
    EXPECT_EQ(3, pad->mButtons.GetCount());
    EXPECT_EQ(kUnknownLabelText, pad->mButtons.Get(1)->GetTextId()) << "an unknown label key";
    EXPECT_EQ(2, pad->mButtons.Get(2)->mButton);
    ASSERT_EQ(3, pad->mAxes.GetCount());
    // The line "2, up, 0, 255" gives axis 2, direction 1 for "up", and a travel from 0 at rest to
    // 255 at full.
    const Axis* gas = pad->mAxes.Get(2);
    EXPECT_EQ(2, gas->mAxisIndex);
    EXPECT_EQ(1, gas->mDirection);
    EXPECT_EQ(0, gas->mZeroEnd);
    EXPECT_EQ(255, gas->mFullEnd);
    ASSERT_EQ(2, pad->mHats.GetCount());
    EXPECT_EQ(2, pad->mHats.Get(1)->mDirection);
    // An index past the end gives null, so callers can probe for a control without checking the
    // count first.
    EXPECT_EQ(nullptr, pad->mAxes.GetControl(3));
    EXPECT_EQ(1, defs->FindByName("defaultpad")->GetIndex());
    EXPECT_EQ(nullptr, defs->FindByName("never read: joystick 3 is missing"));
    EXPECT_TRUE(alerts.empty());

    // The device answers for its lists by binding kind.
    Binding b;
    // Axis 0 has two controls here, one for each half. The exact lookup compares the ends 128 and
    // 255 and finds the second; the lookup by position 100 finds the first, which covers 0 to 128.
    b.SetAxis(0, 128, 255, 7);
    EXPECT_EQ(pad->mAxes.Get(1), pad->FindControl(b));
    EXPECT_EQ(pad->mAxes.Get(0), pad->FindControlAt(b, 100)) << "the first axis range holding the position";
    b.SetKeys(DIK_A, 0);
    EXPECT_EQ(nullptr, pad->FindControl(b)) << "a joystick has no keys";
    EXPECT_STREQ("keyboard", Keyboard::Instance()->GetKindName());
    EXPECT_EQ(-1, Keyboard::Instance()->GetIndex());
    EXPECT_NE(nullptr, Keyboard::Instance()->FindControl(b));
}

// Text keys the toolkit knows, for the labels of a definition.
class LabelKeys : public GStringProvider {
public:
    // The provider installs itself and remembers the one before it, which the destructor puts
    // back. The object must therefore live as long as labels are being looked up, and nested
    // providers must end in reverse order.
    explicit LabelKeys(std::vector<std::pair<std::string, uint32_t>> known)
        : mKnown(std::move(known)), mSaved(GUI_GetStringProvider()) {
        GUI_SetStringProvider(this);
    }
    ~LabelKeys() override { GUI_SetStringProvider(mSaved); }
    const void* GetText(uint32_t) override { return nullptr; }
    int IsWide(uint32_t) override { return 0; }
    // Zero is the answer for an unknown key. The comparison is exact, so kTxtfire does not find
    // kTxtFire.
    uint32_t FindId(const char* key) override {
        for (const auto& k : mKnown)
            if (k.first == key) return k.second;
        return 0;
    }
    int GetLength(uint32_t) override { return 0; }
    const char* GetKeyName(uint32_t) override { return nullptr; }
    void ForEach(void*, void*) override {}

private:
    std::vector<std::pair<std::string, uint32_t>> mKnown;
    GStringProvider* mSaved;
};

TEST_F(ControllerFiles, LabelsAreTheTextsOfTheirKeys) {
    // The provider has to be in place before the definitions are first asked for, because the
    // label texts are looked up while the file is read. As a signed 32-bit number 0xFFFFFFFF would
    // be -1, so testing the upper limit alone on a signed value would let it through.
    LabelKeys keys({{"kTxtFire", 1500},
                    {"kTxtLast", uint32_t(kLastTextNumber)},
                    {"kTxtPastTheEnd", uint32_t(kLastTextNumber) + 1},
                    {"kTxtHuge", 0xFFFFFFFFu}});
    WriteControllerFile("definitions.ini",
                        "[joystick 0]\nname = pad\n"
                        "button0 = kTxtFire\nbutton1 = kTxtLast\nbutton2 = kTxtPastTheEnd\nbutton3 = kTxtHuge\n"
                        "button4 = kTxtfire\n"
                        "axis0 = 0, left, 128, 0, kTxtLast\naxis1 = 0, right, 128, 255, kTxtPastTheEnd\n"
                        "pov0 = 0, up, kTxtFire\npov1 = 0, down, nothing\n");
    JoyStick* pad = Definitions::Instance()->FindByName("pad");
    ASSERT_NE(nullptr, pad);
    // kLastTextNumber itself is still valid and one above it is not. Buttons, axes and hats are
    // each tried, so the same limit must hold for all three kinds of line.
    const struct {
        Control* control;
        int32_t text;
    } cases[] = {
        {pad->mButtons.Get(0), 1500},
        {pad->mButtons.Get(1), kLastTextNumber},
        {pad->mButtons.Get(2), kUnknownLabelText},  // the provider names a text that does not exist
        {pad->mButtons.Get(3), kUnknownLabelText},
        {pad->mButtons.Get(4), kUnknownLabelText},  // keys are compared exactly
        {pad->mAxes.Get(0), kLastTextNumber},
        {pad->mAxes.Get(1), kUnknownLabelText},
        {pad->mHats.Get(0), 1500},
        {pad->mHats.Get(1), kUnknownLabelText},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ASSERT_NE(nullptr, cases[i].control) << i;
        EXPECT_EQ(cases[i].text, cases[i].control->GetTextId()) << i;
    }
}

TEST_F(ControllerFiles, KeyboardKeysComeFromTheKeyTable) {
    Keyboard* keyboard = Keyboard::Instance();
    ControlList* keys = keyboard->GetKeyList();
    ASSERT_NE(nullptr, keys);
    // Existing returns the list without creating it, so this shows that the keyboard had already
    // made the shared one.
    EXPECT_EQ(Keylist::Existing(), keys) << "one shared key list";
    ASSERT_EQ(kKeyCount, keys->GetCount());
    int rowOfA = -1;
    for (int i = 0; i < kKeyCount; ++i) {
        int code = 0;
        int32_t text = 0;
        const char* name = nullptr;
        ASSERT_TRUE(GetKeyRow(i, &code, &text, &name));
        // The list hands out plain controls; the cast shows that each is a Key before its scan
        // code is read.
        const Key* key = dynamic_cast<const Key*>(keys->GetControl(i));
        ASSERT_NE(nullptr, key) << name;
        EXPECT_EQ(code, key->mScanCode) << name;
        EXPECT_EQ(text, key->GetTextId()) << name;
        if (strcmp(name, "SC_A") == 0) rowOfA = i;
    }
    EXPECT_EQ(nullptr, keys->GetControl(kKeyCount));
    EXPECT_EQ(nullptr, keys->GetControl(-1));
    ASSERT_GE(rowOfA, 0);
    Binding b;
    // 0x1e is the scan code of SC_A, so the lookup has to return the row remembered above.
    b.SetKeys(0x1e, 0xBEEF);
    EXPECT_EQ(keys->GetControl(rowOfA), keyboard->FindControl(b)) << "whatever the second key";
    // For a key the position argument has no effect; the first key of the binding decides alone.
    EXPECT_EQ(keys->GetControl(rowOfA), keyboard->FindControlAt(b, 0));
    b.SetKeys(0x54, 0);
    EXPECT_EQ(nullptr, keyboard->FindControl(b)) << "no key has scan code 0x54";

    // The three lists are created on first use. They are built here so that there is something to
    // free and the null checks below mean something.
    Definitions::Instance();
    DefaultMapList::Instance();
    ControllerList::Instance();
    FreeControllerLists();
    EXPECT_EQ(nullptr, Keylist::Existing());
    EXPECT_EQ(nullptr, Definitions::Existing());
    EXPECT_EQ(nullptr, DefaultMapList::Existing());
    EXPECT_EQ(nullptr, ControllerList::Existing());
}

TEST_F(ControllerFiles, BadDefinitionLinesAreReportedAndEndTheirList) {
    // The numbers are the list lengths after reading, with the line under test as number 1 in its
    // list. A bad axis1 leaves one axis though axis2 is good, while the hats are not affected; a
    // bad pov1 leaves one hat and all three axes.
    const struct {
        const char* line;
        int axes, hats;
        bool reported;
    } cases[] = {
        {"axis1 = 9, up, 0, 255, x", 1, 1, true},        // not an axis of the joystick state
        {"axis1 = 1, up, 0, 256, x", 1, 1, true},        // position beyond 255
        {"axis1 = 1, up, -1, 255, x", 1, 1, true},
        {"axis1 = one, up, 0, 255, x", 1, 1, true},
        {"axis1 = 1, up, 0, 255", 1, 1, true},           // a field short
        {"axis1 = 1, up, 0, 255, x, y", 1, 1, true},     // a field too many
        {"axis1 = 1, up, 0 0, 255, x", 1, 1, true},
        {"axis1 = 1, up, 99999999999999999999, 255, x", 1, 1, true},
        {"pov1 = 4, up, x", 3, 1, true},                 // hats are 0..3
        {"pov1 = 0, up", 3, 1, true},
        {"axis1 = 1, sideways, 0, 255, x", 3, 1, false}, // an unknown word is direction 0, not an error
        {"pov1 = 0, sideways, x", 3, 2, false},
    };
    for (const auto& c : cases) {
        // Both the built lists and the cached file text must go, or this case would be answered
        // from the previous one.
        FreeControllerLists();
        ReleaseAllCachedIniFiles();
        alerts.clear();
        std::string text = std::string("[joystick 0]\nname = pad\naxis0 = 0, left, 128, 0, x\n") + c.line + "\n";
        // When the line under test is not an axis line, a good axis1 is added; otherwise the axis
        // list would end at the gap and axis2 would not be reached.
        if (std::string(c.line).rfind("axis", 0) != 0) text += "axis1 = 1, up, 0, 255, x\n";
        // pov0 stands after pov1 in the text and both can still be read, so entries are found by
        // their number and not by their place in the section.
        text += "axis2 = 2, up, 0, 255, x\npov0 = 0, up, x\n";
        WriteControllerFile("definitions.ini", text);
        JoyStick* pad = Definitions::Instance()->FindByName("pad");
        ASSERT_NE(nullptr, pad) << c.line;
        EXPECT_EQ(c.axes, pad->mAxes.GetCount()) << c.line;
        EXPECT_EQ(c.hats, pad->mHats.GetCount()) << c.line;
        // The message has to name both the file and the section, so that a player can find the
        // line.
        EXPECT_EQ(c.reported, Reported({"definitions.ini", "joystick 0"})) << c.line;
    }
}

// A file too large to read is damaged data: named once, with what the game
// does instead, and never through an assertion box.
TEST_F(ControllerFiles, AFileTooLargeToReadIsNamedOnceWithoutABox) {
    std::string text = "[joystick 0]\r\nname = pad\r\n";
    // The limit is the largest free block of the memory class for ini files, measured now. Padding
    // goes more than 1024 bytes beyond it, so the file cannot fit however large the class is set
    // up.
    const size_t room = size_t(MEM_largestfree(CLASS_INIFILE));
    while (text.size() <= room + 1024) text += "; a padding line that makes the file outgrow what an ini file may be\r\n";
    WriteControllerFile("definitions.ini", text);
    FILESYS_setallocator(MEM_alloc, MEM_free);  // as the game loads files
    // Faults already named are remembered so that they are not printed twice. Forgetting them
    // first makes the count below independent of earlier tests.
    PRINT_forgetdatafaults();
    testsupport::WarningCapture warnings;
    testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    EXPECT_EQ(0, Definitions::Instance()->GetCount());
    // Freeing the lists and the cached files forces a second attempt to load. The single message
    // expected below shows that this attempt added none.
    FreeControllerLists();
    ReleaseAllCachedIniFiles();
    EXPECT_EQ(0, Definitions::Instance()->GetCount());
    ASSERT_EQ(printed.size(), 1u) << printed.takeText();
    EXPECT_NE(printed[0].find("definitions.ini"), std::string::npos) << printed[0];
    EXPECT_NE(printed[0].find("; its settings are not used"), std::string::npos) << printed[0];
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // The remembered fault and the allocator are both reset, as they are global and would
    // otherwise carry over into the next test.
    PRINT_forgetdatafaults();
    FILESYS_setallocator(nullptr, nullptr);
}

// The controller files missing, empty, cut short to their first header or
// garbage: each is named on one line with what the game does without it (not
// once per control that refers to it), never through an assertion box,
// however often the lists are built again.
TEST_F(ControllerFiles, EachDamagedControllerFileIsNamedOnceWithWhatTheGameDoesInstead) {
    // The two texts go with the two file names below by index. The second map refers to axes of
    // the pad defined in the first, so damage to the definitions also affects the maps.
    const std::string good[2] = {kDefinitions,
                                 "[joystick 0]\r\nname = keyboard\r\nInputRight = key SC_RIGHT\r\n"
                                 "InputLeft = key SC_LEFT\r\n[joystick 1]\r\nname = test pad\r\n"
                                 "InputRight = axis 1\r\nInputLeft = axis 0\r\n"};
    const char* const files[2] = {"definitions.ini", "defaults.ini"};
    // Each pass drops the lists and the cached files and reads both again, so a message that comes
    // once per load would show up twice.
    auto build = [] {
        for (int pass = 0; pass < 2; ++pass) {
            FreeControllerLists();
            ReleaseAllCachedIniFiles();
            Definitions::Instance();
            DefaultMapList::Instance();
        }
    };
    for (int f = 0; f < 2; ++f) {
        for (testsupport::Damage damage : testsupport::kEveryDamage) {
            SCOPED_TRACE(std::string(files[f]) + " " + testsupport::DamageName(damage));
            // Both files are written whole before one is damaged, so exactly one is at fault in
            // each case.
            for (int g = 0; g < 2; ++g) WriteControllerFile(files[g], good[g]);
            if (damage == testsupport::Damage::kMissing)
                ASSERT_TRUE(testsupport::RemoveTree(scratch / (std::string("Controllers/") + files[f])));
            else
                WriteControllerFile(files[f], testsupport::Damaged(good[f], damage, true));
            PRINT_forgetdatafaults();
            alerts.clear();
            testsupport::WarningCapture warnings;
            build();
            // One line in total: with definitions.ini gone, the pad's map entries "axis 1" and
            // "axis 0" have nothing to refer to, and yet they add no messages of their own.
            ASSERT_EQ(alerts.size(), 1u) << alerts.takeText();
            EXPECT_TRUE(alerts.contains({files[f], "; "})) << alerts[0];
            EXPECT_TRUE(warnings.empty()) << "no assertion box: " << warnings.front();
        }
    }
    // The same build with both files whole must stay silent and give filled lists, which shows
    // that the messages above came from the damage.
    for (int g = 0; g < 2; ++g) WriteControllerFile(files[g], good[g]);
    PRINT_forgetdatafaults();
    alerts.clear();
    build();
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    EXPECT_GT(Definitions::Instance()->GetCount(), 0);
    EXPECT_GT(DefaultMapList::Instance()->GetCount(), 0);
    FreeControllerLists();
    PRINT_forgetdatafaults();
}

TEST_F(ControllerFiles, MissingFilesGiveEmptyLists) {
    EXPECT_EQ(0, Definitions::Instance()->GetCount());
    EXPECT_EQ(0, DefaultMapList::Instance()->GetCount());
    // Without any map there is nothing to apply, and the reset says so by returning false.
    EXPECT_FALSE(ResetPlayerControlMapToDefaults());
}

const char* kDefaults =
    "[joystick 0]\nname = Keyboard\n"
    "InputRight = key SC_RIGHT\nInputLeft = key SC_LEFT\nInputGas = key SC_UP\nInputBrake = key SC_DOWN\n"
    "InputHorn = key SC_NOSUCHKEY\nInputHandBrake = key SC_SPACE\n"
    "[joystick 1]\nname = test pad\n"
    "InputRight = axis 1\nInputLeft = axis 0\nInputGas = axis 2\nInputBrake = button 0\n"
    "InputHorn = pov 1\nInputHandBrake = button 7\nInputShiftUp = sideways 1\nInputShiftDown = axis\n"
    "InputCycleCamera = button 2\n"
    "[joystick 2]\nname = stranger\nInputRight = button 0\n"
    "[joystick 3]\nname = defaultpad\nInputRight = key SC_D\nInputLeft = key SC_A\nInputGas = button 0\n"
    "InputBrake = key SC_S\nInputHandBrake = key SC_SPACE\n";

TEST_F(ControllerFiles, DefaultMapsReadUntilTheFirstMissingAction) {
    WriteControllerFile("definitions.ini", kDefinitions);
    WriteControllerFile("defaults.ini", kDefaults);
    DefaultMapList* maps = DefaultMapList::Instance();
    // A map is kept for each section even when no definition has its name, so "stranger" counts as
    // well.
    ASSERT_EQ(4, maps->GetCount());

    DefaultMap* kb = maps->FindByName("KEYBOARD");
    ASSERT_NE(nullptr, kb);
    EXPECT_EQ(Keyboard::Instance(), kb->mController);
    // Actions are looked up in a fixed order, and the reading ends at the first one without a
    // line. This section has right, left, gas, brake, horn and handbrake but no InputShiftUp,
    // which leaves six entries.
    ASSERT_EQ(6, kb->mEntryCount);
    EXPECT_EQ((DefaultMapEntry{0, kSourceKey, DIK_RIGHT}).mNumber, kb->mEntries[0].mNumber);
    EXPECT_EQ(4, kb->mEntries[3].mAction) << "InputBrake is action 4";
    EXPECT_EQ(14, kb->mEntries[4].mAction);
    // A line with an unknown key name still takes its entry, with -1 as number, and so does not
    // end the reading.
    EXPECT_EQ(-1, kb->mEntries[4].mNumber) << "an unknown key name";
    EXPECT_TRUE(Reported({"SC_NOSUCHKEY"}));

    DefaultMap* pad = maps->FindByName("test pad");
    ASSERT_NE(nullptr, pad);
    EXPECT_EQ(Definitions::Instance()->FindByName("test pad"), pad->mController);
    ASSERT_EQ(9, pad->mEntryCount);
    // The entries follow the reading order and not the action numbers: horn, action 14, comes
    // before handbrake, action 6, and camera, action 7, comes last. Lines that cannot be used keep
    // their place with source none.
    const struct {
        int entry, action, source, number;
    } expected[] = {
        {0, 0, kSourceAxis, 1},  {2, 2, kSourceAxis, 2},   {3, 4, kSourceButton, 0}, {4, 14, kSourcePov, 1},
        {5, 6, kSourceNone, 0},  // button 7 is beyond the pad's three
        {6, 8, kSourceNone, 0},  // unknown source
        {7, 9, kSourceNone, 0},  // no number
        {8, 7, kSourceButton, 2},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(e.action, pad->mEntries[e.entry].mAction) << e.entry;
        EXPECT_EQ(e.source, pad->mEntries[e.entry].mSource) << e.entry;
        // With source none the number has no meaning, so it is not compared.
        if (e.source != kSourceNone) {
            EXPECT_EQ(e.number, pad->mEntries[e.entry].mNumber) << e.entry;
        }
    }
    EXPECT_TRUE(Reported({"InputHandBrake", "button"}));
    EXPECT_TRUE(Reported({"InputShiftUp", "sideways"}));
    EXPECT_TRUE(Reported({"InputShiftDown"}));

    DefaultMap* stranger = maps->FindByName("stranger");
    ASSERT_NE(nullptr, stranger);
    // The map exists but has no controller, and its lines that name a button, axis or hat cannot
    // be resolved.
    EXPECT_EQ(nullptr, stranger->mController);
    EXPECT_EQ(kSourceNone, stranger->mEntries[0].mSource) << "no definition to hold button 0";
    EXPECT_EQ(nullptr, maps->FindByName("nobody"));
}

TEST_F(ControllerFiles, ActionNames) {
    for (int action = 0; action < kActionCount; ++action) {
        const char* key = ActionKeyName(action);
        // Actions 3 and 5 have no name in the file, so no default map can bind them. Each other
        // action must convert to its name and back.
        if (action == 3 || action == 5) {
            EXPECT_EQ(nullptr, key);
            continue;
        }
        ASSERT_NE(nullptr, key) << action;
        EXPECT_EQ(action, ActionOfKeyName(key)) << key;
    }
    EXPECT_EQ(-1, ActionOfKeyName("inputgas")) << "exact names only";
    EXPECT_EQ(-1, ActionOfKeyName(nullptr));
    EXPECT_EQ(nullptr, ActionKeyName(26));
}

// ---- the attached controllers ----

TEST_F(ControllerFiles, ControllerListAddsKnownControllersAndRoutesBindings) {
    WriteControllerFile("definitions.ini", kDefinitions);
    ControllerList* list = ControllerList::Instance();
    EXPECT_FALSE(list->Add("unknown pad", 2));
    // The device has four bits in a binding word, so 0 to 15 are possible and 16 would come back
    // as another device.
    EXPECT_FALSE(list->Add("test pad", 16)) << "a device index a binding word cannot hold";
    EXPECT_FALSE(list->Add("test pad", -1));
    EXPECT_TRUE(list->Add("Test Pad", 2));
    EXPECT_TRUE(list->Add("defaultpad", 3));
    // Device 2 is listed already, so its definition is replaced and no entry is added; the count
    // stays at 2.
    EXPECT_TRUE(list->Add("defaultpad", 2)) << "the same device again takes the new definition";
    EXPECT_EQ(2, list->GetCount());
    EXPECT_EQ(Definitions::Instance()->FindByName("defaultpad"), list->FindDefinitionByDevice(2));
    EXPECT_TRUE(list->Add("defaultwheel", 5));
    EXPECT_FALSE(list->Add("test pad", 6)) << "three at most";
    EXPECT_EQ(3, list->GetCount());
    EXPECT_EQ(nullptr, list->GetEntry(3));
    // Its place on device 2 was taken over by defaultpad, and the attempt on device 6 found the
    // list full.
    EXPECT_EQ(nullptr, list->FindDefinitionByName("test pad"));
    EXPECT_NE(nullptr, list->FindDefinitionByName("DEFAULTWHEEL"));

    Binding b;
    b.SetButton(0, 5);
    // The device in the binding picks the list entry, here 5 for the wheel, and the definition of
    // that entry then finds the control.
    EXPECT_EQ(Definitions::Instance()->FindByName("defaultwheel")->mButtons.Get(0), list->FindControl(b));
    b.SetButton(0, 4);
    EXPECT_EQ(nullptr, list->FindControl(b)) << "no controller on device 4";
    b.SetAxis(1, 128, 0, 3);
    EXPECT_NE(nullptr, list->FindControl(b));
    // The binding is defaultpad's axis 1 with ends 128 and 0. Position 50 lies within that travel
    // and 200 does not, so the second read finds nothing.
    EXPECT_NE(nullptr, list->ReadControl(b, 50));
    EXPECT_EQ(nullptr, list->ReadControl(b, 200));
    b.SetKeys(DIK_SPACE, 0);
    EXPECT_NE(nullptr, list->FindControl(b)) << "keys go to the keyboard";
    // A binding word of 0 is how an unbound action is stored; it must find no control instead of
    // falling through to one of the lists.
    EXPECT_EQ(nullptr, list->FindControl(Binding(0)));
    EXPECT_EQ(nullptr, list->FindControl(Binding(7)));
}

TEST_F(ControllerFiles, ScanListsJoysticksAndNamesTheUnknownOnes) {
    WriteControllerFile("definitions.ini", kDefinitions);
    be->AddPad("Test Pad   ");
    be->AddPad("Mystery Pad");
    be->AddWheel("Mystery Wheel");
    be->AddPad("Test Pad");  // a fourth: not listed
    StartInput();             // devices: 0 keyboard, 1..4 the joysticks
    // The count of boxes runs on through the whole program, so the test compares it with the value
    // from before the scan.
    const int boxes = MMsgBox::ShownCount();
    // The argument -1 looks at all devices, while a device number looks at that one alone.
    ScanControllers(-1);
    for (int d = 1; d <= 4; ++d) EXPECT_TRUE(input->IsDevicePresent(d)) << d;
    EXPECT_FALSE(input->IsDevicePresent(0)) << "the keyboard is no joystick";
    ControllerList* list = ControllerList::Instance();
    ASSERT_EQ(3, list->GetCount());
    EXPECT_STREQ("test pad", list->GetEntry(0)->mDefinition->GetName()) << "trailing blanks go";
    // A pad without a definition is listed as defaultpad and a wheel as defaultwheel, each still
    // at its own device number.
    EXPECT_STREQ("defaultpad", list->GetEntry(1)->mDefinition->GetName());
    EXPECT_EQ(2, list->GetEntry(1)->mDevice);
    EXPECT_STREQ("defaultwheel", list->GetEntry(2)->mDefinition->GetName());
    EXPECT_EQ(2, MMsgBox::ShownCount() - boxes) << "one box per unknown controller, none for the fourth";
    EXPECT_STREQ("Controller NR", MMsgBox::LastTitle());
    EXPECT_NE(nullptr, strstr(MMsgBox::LastText(), "mystery wheel"));

    ScanControllers(-1);
    EXPECT_EQ(3, list->GetCount()) << "a new scan does not list them twice";
    // Only slot 2 is marked present after this scan, but the list keeps its three entries: the
    // presence marks and the list are separate.
    ScanControllers(2);
    EXPECT_TRUE(input->IsDevicePresent(2));
    EXPECT_FALSE(input->IsDevicePresent(1)) << "a scan clears every slot first";
    EXPECT_EQ(3, list->GetCount());
}

// ---- building player 1's bindings ----

TEST_F(ControllerFiles, ForceFeedbackNeedsADeviceThatHasIt) {
    be->AddPad("plain pad");
    be->AddPad("rumble pad", true);
    StartInput();  // devices: 0 keyboard, 1 plain, 2 rumble
    ControllerList* list = ControllerList::Instance();
    // The capable device 2 is set before each of the others, so every failing choice has to switch
    // off a state that was on.
    const struct {
        int device;
        bool enabled;
    } cases[] = {{2, true}, {1, false}, {2, true}, {-1, false}, {2, true}, {9, false}};
    for (const auto& c : cases) {
        list->SetForceFeedbackDevice(c.device);
        // The number is stored as given, even for a device without force feedback or one that does
        // not exist; only the enabled state depends on the device.
        EXPECT_EQ(c.device, list->GetForceFeedbackDevice());
        EXPECT_EQ(c.enabled, list->IsForceFeedbackEnabled()) << c.device;
    }
}


TEST_F(ControllerFiles, KeyboardMapDrivesAFreshProfile) {
    WriteControllerFile("definitions.ini", kDefinitions);
    WriteControllerFile("defaults.ini", kDefaults);
    PlayerProfile& p = Profile();
    // A dead zone is set beforehand so that the rebuild has something to clear.
    p.mBindingTable.Set(1, 0, 255, 40);
    // No device was started or listed here, so the keyboard's map is the one that applies.
    ASSERT_TRUE(BuildPlayerControlMap());
    EXPECT_EQ(nullptr, p.mBindingTable.Find(1, 0, 255)) << "a rebuild clears the dead zones";
    const struct {
        int action, key;
    } keys[] = {{0, DIK_RIGHT}, {1, DIK_LEFT}, {2, DIK_UP}, {4, DIK_DOWN}};
    for (const auto& k : keys) {
        Binding b(p.mBindings[k.action]);
        EXPECT_EQ(kBindKeys, b.Kind()) << k.action;
        EXPECT_EQ(k.key, b.FirstKey()) << k.action;
    }
    // The map entry holds -1 for the unknown name, and the first-key field keeps just the low byte
    // of it, 0xFF.
    EXPECT_EQ(0xFF, Binding(p.mBindings[14]).FirstKey()) << "an unknown key binds no key";
    EXPECT_EQ(DIK_SPACE, Binding(p.mBindings[6]).FirstKey()) << "an unknown key does not stop the reading";
    EXPECT_EQ(0u, p.mBindings[8]) << "no InputShiftUp: reading stopped";
    EXPECT_EQ(-1, ControllerList::Instance()->GetForceFeedbackDevice());
    SavedControllerNames saved;
    // The profile stores the controller names as raw bytes, so they are copied into the structure
    // instead of being read in place. Keyboard bindings save no names, hence the count of 0.
    memcpy(&saved, p.mControlMap, sizeof saved);
    EXPECT_EQ(0, saved.mCount);
    // The return value tells whether the bindings were rebuilt; false means that the existing ones
    // were kept.
    EXPECT_FALSE(BuildPlayerControlMap()) << "keys need no attached controller: kept";
}

TEST_F(ControllerFiles, PadMapIsKeptWhileThePadStaysAttached) {
    WriteControllerFile("definitions.ini", kDefinitions);
    WriteControllerFile("defaults.ini", kDefaults);
    be->AddPad("Test Pad", true);
    StartInput();
    // The scan fills the controller list from the started devices and must come before the build,
    // which chooses the map by what is listed.
    ScanControllers(-1);
    PlayerProfile& p = Profile();
    ASSERT_TRUE(BuildPlayerControlMap());
    // The line "axis 1" in the defaults means the pad's second axis control, not axis number 1.
    // That control is axis 0 from 128 to 255, which is what the binding must hold.
    const Binding right(p.mBindings[0]);
    EXPECT_EQ(kBindAxis, right.Kind());
    EXPECT_EQ(0, right.AxisIndex());
    EXPECT_EQ(128, right.ZeroEnd());
    EXPECT_EQ(255, right.FullEnd());
    EXPECT_EQ(1, right.Device());
    const Binding brake(p.mBindings[4]);
    EXPECT_EQ(kBindButton, brake.Kind());
    EXPECT_EQ(0, brake.ButtonNumber());
    const Binding horn(p.mBindings[14]);
    EXPECT_EQ(kBindHat, horn.Kind());
    EXPECT_EQ(18000, horn.HatAngle()) << "pov 1 of the pad is the down direction";
    // Building from a pad's map also makes that pad the force-feedback device, here device 1.
    EXPECT_EQ(1, ControllerList::Instance()->GetForceFeedbackDevice());
    EXPECT_TRUE(ControllerList::Instance()->IsForceFeedbackEnabled());
    SavedControllerNames saved;
    memcpy(&saved, p.mControlMap, sizeof saved);
    ASSERT_EQ(1, saved.mCount);
    EXPECT_STREQ("test pad", saved.mEntries[0].mName);
    EXPECT_EQ(1, saved.mEntries[0].mDevice);

    // Same pad, same place: kept, and the pad is the force-feedback device.
    ControllerList::Instance()->SetForceFeedbackDevice(-1);
    EXPECT_FALSE(BuildPlayerControlMap());
    EXPECT_EQ(1, ControllerList::Instance()->GetForceFeedbackDevice());

    // The saved names from a file may lack their terminator and claim any count.
    memset(saved.mEntries[0].mName, 'x', sizeof saved.mEntries[0].mName);
    // The count is far beyond the entries in the structure, so the comparison must limit both the
    // count and the length of each name. The filled name is no longer "test pad", which leads to a
    // rebuild.
    saved.mCount = 1000;
    memcpy(p.mControlMap, &saved, sizeof saved);
    EXPECT_TRUE(BuildPlayerControlMap()) << "another controller was saved there";
}

TEST_F(ControllerFiles, ANewProfileTakesTheMapOfTheFirstController) {
    WriteControllerFile("definitions.ini", kDefinitions);
    WriteControllerFile("defaults.ini", kDefaults);
    be->AddPad("Test Pad", true);
    StartInput();
    ScanControllers(-1);
    // Unset here so that the check further down can show that constructing a profile leaves it
    // alone.
    ControllerList::Instance()->SetForceFeedbackDevice(-1);

    // This is a separate object, not player 1's profile. Its constructor already applies the
    // defaults, so the pad must be listed before this line.
    PlayerProfile p;  // built with the defaults of a new profile
    const Binding right(p.mBindings[0]);
    EXPECT_EQ(kBindAxis, right.Kind());
    EXPECT_EQ(1, right.Device());
    EXPECT_EQ(kBindButton, Binding(p.mBindings[4]).Kind());
    SavedControllerNames saved;
    memcpy(&saved, p.mControlMap, sizeof saved);
    ASSERT_EQ(1, saved.mCount);
    EXPECT_STREQ("test pad", saved.mEntries[0].mName);
    EXPECT_EQ(-1, ControllerList::Instance()->GetForceFeedbackDevice())
        << "a profile that is only built does not take the force feedback";

    // The defaults again: earlier bindings and dead zones are gone.
    p.mBindingTable.Set(0, 128, 255, 40);
    // Action 5 has no name in the defaults file, so no map would overwrite this word; it becomes 0
    // just because the defaults clear all bindings first.
    p.mBindings[5] = Binding(0x1234u).mWord;
    p.SetDefaults();
    EXPECT_EQ(nullptr, p.mBindingTable.Find(0, 128, 255));
    EXPECT_EQ(0u, p.mBindings[5]) << "the pad's map leaves this action unbound";
    EXPECT_EQ(right.mWord, p.mBindings[0]);

    // With the pad gone, the keyboard's map.
    ControllerList::Instance()->Clear();
    p.SetDefaults();
    EXPECT_EQ(kBindKeys, Binding(p.mBindings[0]).Kind());
    EXPECT_EQ(DIK_RIGHT, Binding(p.mBindings[0]).FirstKey());
}

TEST_F(ControllerFiles, PadBindingsAreRebuiltWhenThePadIsGone) {
    WriteControllerFile("definitions.ini", kDefinitions);
    WriteControllerFile("defaults.ini", kDefaults);
    be->AddPad("Test Pad", true);
    StartInput();
    ScanControllers(-1);
    PlayerProfile& p = Profile();
    ASSERT_TRUE(BuildPlayerControlMap());
    ASSERT_EQ(kBindAxis, Binding(p.mBindings[0]).Kind());

    // Clearing the list stands for a pad that was pulled out. The bindings still name device 1,
    // where nothing is listed any more, and that forces the rebuild.
    ControllerList::Instance()->Clear();
    EXPECT_TRUE(BuildPlayerControlMap());
    EXPECT_EQ(kBindKeys, Binding(p.mBindings[0]).Kind()) << "the keyboard's map now";
    EXPECT_EQ(DIK_RIGHT, Binding(p.mBindings[0]).FirstKey());
    EXPECT_EQ(-1, ControllerList::Instance()->GetForceFeedbackDevice());
    SavedControllerNames saved;
    memcpy(&saved, p.mControlMap, sizeof saved);
    // The saved names are rewritten with the bindings, so the old pad is not looked for at the
    // next build.
    EXPECT_EQ(0, saved.mCount);
}

TEST_F(ControllerFiles, OnlyTheFirstThreeDevicesOfTheBindingsAreChecked) {
    WriteControllerFile("definitions.ini", kDefinitions);
    WriteControllerFile("defaults.ini", kDefaults);
    be->AddPad("Test Pad");
    be->AddPad("Another Pad");
    be->AddWheel("Another Wheel");
    StartInput();  // devices 1, 2, 3: test pad, defaultpad, defaultwheel
    ScanControllers(-1);
    ASSERT_EQ(3, ControllerList::Instance()->GetCount());
    PlayerProfile& p = Profile();
    ASSERT_TRUE(BuildPlayerControlMap());
    // The pad's own bindings use device 1, so it is the first device met in every case below.
    ASSERT_EQ(1, Binding(p.mBindings[0]).Device());
    // Actions 20.. name further devices, in this order.
    const struct {
        // Different devices are counted in the order of the actions: {2, 3, 9} gives 1, 2, 3 and
        // the limit is reached before 9, while {2, 9, 3} gives 1, 2, 9. A repeated device does not
        // count again, as the last row shows.
        int devices[3];
        bool rebuilt;
    } cases[] = {
        {{2, 3, 9}, false},  // device 9 is the fourth: not checked
        {{2, 9, 3}, true},   // device 9 is the third: nothing is attached there
        {{9, 9, 9}, true},
        {{3, 2, 3}, false},
    };
    for (const auto& c : cases) {
        // The reset puts the pad's bindings back but does not touch actions the map lacks, so each
        // case overwrites all of 20 to 22 itself.
        ASSERT_TRUE(ResetPlayerControlMapToDefaults());
        for (int i = 0; i < 3; ++i) {
            Binding b;
            b.SetButton(0, c.devices[i]);
            p.mBindings[20 + i] = b.mWord;
        }
        EXPECT_EQ(c.rebuilt, BuildPlayerControlMap()) << c.devices[0] << c.devices[1] << c.devices[2];
    }
}

TEST_F(ControllerFiles, ResetAppliesTheMapOverTheCurrentBindings) {
    WriteControllerFile("definitions.ini", kDefinitions);
    WriteControllerFile("defaults.ini",
                        "[joystick 0]\nname = keyboard\nInputRight = key SC_D\nInputLeft = key SC_A\n"
                        "InputGas = key SC_W\nInputBrake = key SC_S\nInputHandBrake = key SC_SPACE\n");
    PlayerProfile& p = Profile();
    Binding old;
    // The second key 0x77 is there to show which parts of the word a reset replaces.
    old.SetKeys(DIK_H, 0x77);
    p.mBindings[0] = old.mWord;
    p.mBindings[6] = old.mWord;
    p.mBindingTable.Set(1, 0, 255, 40);
    // Unlike a build, a reset lays the map over what is there: it changes the first key of the
    // actions it reaches and clears nothing.
    ASSERT_TRUE(ResetPlayerControlMapToDefaults());
    EXPECT_EQ(DIK_D, Binding(p.mBindings[0]).FirstKey());
    EXPECT_EQ(0x77, Binding(p.mBindings[0]).SecondKey()) << "the rest of the word stays";
    EXPECT_EQ(old.mWord, p.mBindings[6]) << "no InputHorn: reading stopped, the handbrake keeps its binding";
    EXPECT_NE(nullptr, p.mBindingTable.Find(1, 0, 255)) << "a reset leaves the dead zones";
}

TEST(DeadZones, SetFindAndClear) {
    BindingTable t;
    // The table is cleared before its first use so that the entries start out marked as free.
    t.Clear();
    // Axis -1 is the mark of a free entry, so setting it must be refused; otherwise the entry
    // would be counted and yet look free.
    t.Set(-1, 0, 255, 20);
    EXPECT_EQ(0, t.mCount);
    t.Set(1, 0, 255, 20);
    t.Set(1, 128, 0, 30);
    // Axis and both ends together form the key. This one is already there, so its dead zone
    // changes from 20 to 25 and the count stays at 2.
    t.Set(1, 0, 255, 25);
    EXPECT_EQ(2, t.mCount);
    ASSERT_NE(nullptr, t.Find(1, 0, 255));
    EXPECT_EQ(25, t.Find(1, 0, 255)->mDeadZone);
    EXPECT_EQ(30, t.Find(1, 128, 0)->mDeadZone);
    EXPECT_EQ(nullptr, t.Find(1, 0, 254));
    EXPECT_EQ(nullptr, t.Find(-1, 0, 0)) << "free entries are never found";
    // These are 38 more axes for a table that holds two entries already. Thirty fit, axes 2 to 31,
    // and so axis 35 is not found.
    for (int axis = 2; axis < 40; ++axis) t.Set(axis, 0, 255, axis);
    EXPECT_EQ(32, t.mCount) << "full: the rest are ignored";
    EXPECT_EQ(nullptr, t.Find(35, 0, 255));
    t.Clear();
    EXPECT_EQ(0, t.mCount);
    EXPECT_EQ(nullptr, t.Find(1, 0, 255));
}

}  // namespace
