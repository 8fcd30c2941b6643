// The controls page: the action rows and their control names, the remap box
// capturing a control (keys, buttons, an axis that must move, hats), the
// swap rule, the dead-zone sliders' round trip and the force-feedback undo.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "Source/Core/Game/PlayerProfile.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Screens/ControllerScreen.h"
#include "Source/FrontEnd/Text/TextArgs.h"
#include "gui/widgets/GSliderBar.h"
#include "nixa/input.h"
#include "nixa/print.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/Source/FrontEnd/PlayerHands.h"
#include "tests/Source/FrontEnd/Screens/ScreenTexts.h"
#include "tests/support/PrintCapture.h"

using namespace ControlsPage;
using Controllers::Binding;

namespace {

// Tests the controls page at two depths: first its functions, on hand-made binding words and
// device states, then the page and its dialogs, run with pressed buttons and queued keys. Input
// comes from gDevices, which the capture source copies out on each read and the scan turns into a
// binding word. That word lands in the page's mBindings and reaches the profile when the page is
// destroyed. ControlsLogic installs the fake source, one pad and the texts before each test and
// puts the earlier settings back afterwards; ControlsPageTest adds a profile with four bound keys.
// The device array and read counter are shared, so SetUp resets them.
constexpr int kPadDevice = 1;
constexpr uint32_t kTxtButton1 = 900;
constexpr uint32_t kTxtAxisLeft = 901;
constexpr uint32_t kTxtAxisRight = 902;
constexpr uint32_t kTxtHatUp = 903;

// Builds the packed 32-bit word for a key through Binding's own setter, so the tests compare whole
// words without knowing the bit layout. Button and AxisWord do the same for their kinds.
uint32_t Key(int code) {
    Binding b;
    b.SetKeys(code, 0);
    return b.mWord;
}
uint32_t Button(int n, int device = kPadDevice) {
    Binding b;
    b.SetButton(n, device);
    return b.mWord;
}
// An axis word names one half of an axis by its two ends on a 0 to 255 scale: zero is the resting
// end and full the end of travel. On the test pad 128 to 255 is right and 128 to 0 is left.
uint32_t AxisWord(int axis, int zero, int full, int device = kPadDevice) {
    Binding b;
    b.SetAxis(axis, zero, full, device);
    return b.mWord;
}

// A pad on device 1: buttons 0 and 1, axis 0 in two halves, hat 0 up.
class AttachedPad {
public:
    AttachedPad() {
        // Placement arguments select the engine's own operator new, which takes a tag and a level.
        pad = new ("test pad", CLASS_LEVEL) Controllers::JoyStick(0, "test pad");
        for (int n : {0, 1}) {
            Controllers::Button* b = pad->mButtons.Append();
            b->mButton = n;
            // Button 0 gets text 900 and button 1 text 910, so neither collides with the axis and
            // hat texts 901 to 903.
            b->mTextId = int32_t(kTxtButton1 + 10 * n);
        }
        // The two halves share axis index 0 and differ only in the full end, so a binding must
        // match both ends to find its text.
        Controllers::Axis* left = pad->mAxes.Append();
        left->mAxisIndex = 0, left->mZeroEnd = 128, left->mFullEnd = 0, left->mTextId = kTxtAxisLeft;
        Controllers::Axis* right = pad->mAxes.Append();
        right->mAxisIndex = 0, right->mZeroEnd = 128, right->mFullEnd = 255, right->mTextId = kTxtAxisRight;
        Controllers::Pov* up = pad->mHats.Append();
        up->mHatIndex = 0, up->mDirection = 1, up->mTextId = kTxtHatUp;
        Controllers::ControllerList* list = Controllers::ControllerList::Instance();
        // The list entry pairs the device number with the pad. It must be the same number the fake
        // devices use as their index, or bindings made by the scan would find no definition.
        list->mEntries[0] = {kPadDevice, pad};
        list->mCount = 1;
    }
    ~AttachedPad() {
        // The shared lists are freed while the pad they point to still exists; the pad is owned
        // here and deleted last.
        FreeControllerLists();
        delete pad;
    }
    Controllers::JoyStick* pad;
};

// Devices the remap box reads, changed by the tests between passes.
CaptureDevice gDevices[kCaptureDevices];
// Counts calls of the capture source. A test that expects no remap box to have waited checks that
// this stayed 0.
int gReads = 0;
void ReadFakeDevices(CaptureDevice devices[kCaptureDevices]) {
    // Counted before the copy, so a source built on this one sees 1 during its first read.
    ++gReads;
    for (int d = 0; d < kCaptureDevices; ++d) devices[d] = gDevices[d];
}

// DIJOYSTATE begins with its 32-bit axis values, so axis n lies at byte 4 * n. The state is a byte
// buffer, hence memcpy instead of a cast pointer.
void SetAxis(CaptureDevice& d, int axis, int32_t value) { std::memcpy(d.state + 4 * axis, &value, 4); }
// A hat position is an angle in hundredths of a degree clockwise from up: 0 is up and 4500 is
// up-right. 0xFFFFFFFF means centred.
void SetHat(CaptureDevice& d, int hat, uint32_t angle) {
    std::memcpy(d.state + offsetof(DIJOYSTATE, rgdwPOV) + 4 * hat, &angle, 4);
}
// DirectInput reports a pressed button by the high bit of its byte, which is why 0x80 and not 1 is
// written.
void SetButtonDown(CaptureDevice& d, int button, bool down) {
    d.state[offsetof(DIJOYSTATE, rgbButtons) + button] = down ? 0x80 : 0;
}

// Puts every device back to idle in place, so references into gDevices that a test already holds
// stay valid.
void ResetDevices() {
    for (CaptureDevice& d : gDevices) d = CaptureDevice();
    gDevices[0].type = INPUT_TYPE_KEYBOARD;
    CaptureDevice& pad = gDevices[kPadDevice];
    pad.type = INPUT_TYPE_JOYSTICK;
    // Bit masks of what the device has: 0x3 is buttons 0 and 1, and 0x1 is axis 0 or hat 0. They
    // agree with the definitions AttachedPad makes.
    pad.buttons = 0x3, pad.axes = 0x1, pad.povs = 0x1;
    // The raw axis runs to 65535, and 32768 / 256 = 128 is the centre on the byte scale used by
    // the bindings.
    SetAxis(pad, 0, 32768);
    SetHat(pad, 0, 0xFFFFFFFFu);
    gReads = 0;
}

// Fixture for the tests that need no page. It holds the pad and the texts in pointers so that
// TearDown decides when they go, and remembers the capture source and the unattended setting it
// replaced.
class ControlsLogic : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before more is built on it.
        if (HasFatalFailure()) return;
        ResetDevices();
        previousSource = SetCaptureSource(&ReadFakeDevices);
        attached = std::make_unique<AttachedPad>();
        // With unattended on, message boxes give their default answer at once, so a test cannot
        // hang on one. Tests that answer with keys switch it off and on again.
        previousUnattended = MMsgBox::SetUnattended(1);
        texts = std::make_unique<ScreenTexts>();
    }
    void TearDown() override {
        // Widgets go first, while the pad, the texts and the fake source they may use are still in
        // place.
        for (GUI* w : roots) GUI_DestroyWidget(w);
        roots.clear();
        attached.reset();
        texts.reset();
        SetCaptureSource(previousSource);
        MMsgBox::SetUnattended(previousUnattended);
        FrontEndWidgetTest::TearDown();
    }
    CaptureSource previousSource = nullptr;
    int previousUnattended = -1;
    std::unique_ptr<AttachedPad> attached;
    std::unique_ptr<ScreenTexts> texts;
};

TEST_F(ControlsLogic, AssigningSwapsWithTheActionThatHadTheControlAndRefusesTheRest) {
    // Each case assigns one control to word 2. The value matters only for an axis, where it tells
    // which half was moved.
    const struct {
        const char* what;
        uint32_t binding;
        int32_t value;
        bool taken;
        bool swapped;
    } cases[] = {
        {"a free key", Key(0x1e), 0, true, false},
        {"the key of word 5", Key(0x30), 0, true, true},
        {"the button of word 17", Button(1), 0, true, true},
        {"escape", Key(1), 0, false, false},
        {"nothing", 0, 0, false, false},
        {"a button the pad lacks", Button(5), 0, false, false},
        {"a button of a device not attached", Button(0, 3), 0, false, false},
        {"an axis past its centre", AxisWord(0, 0, 0), 200, true, false},
    };
    for (const auto& c : cases) {
        uint32_t words[kBindingCount] = {};
        words[2] = Key(0x10);
        words[5] = Key(0x30);
        words[17] = Button(1);
        // Word 20 holds the same key as the first case. That case expects swapped to be false and
        // word 20 to keep its key, so two words may then name one control.
        words[20] = Key(0x1e);  // outside the swap range: never swapped
        uint32_t before[kBindingCount];
        std::memcpy(before, words, sizeof words);
        // Starts as true so that the cases expecting false prove the call writes the flag, even
        // when it refuses the binding.
        bool swapped = true;
        EXPECT_EQ(c.taken, AssignBinding(words, 2, c.binding, c.value, &swapped)) << c.what;
        EXPECT_EQ(c.swapped, swapped) << c.what;
        if (!c.taken) {
            EXPECT_EQ(0, std::memcmp(before, words, sizeof words)) << c.what;
            continue;
        }
        for (int i = 0; i < kBindingCount; ++i) {
            if (i == 2) continue;
            // In the case of word 5, word 2 ends with 0x30 and word 5 with 0x10, the key word 2
            // had before. Without a swap each other word must be unchanged.
            if (c.swapped && SameControl(before[i], c.binding))
                EXPECT_EQ(before[2], words[i]) << c.what << ": the other action takes the old control";
            else
                EXPECT_EQ(before[i], words[i]) << c.what << " word " << i;
        }
        // The axis case passes 0 for both ends with value 200. As 200 lies above the centre, 128,
        // the stored word gets the ends 128 and 255 and so differs from the one passed in.
        if (Binding(c.binding).Kind() == Controllers::kBindAxis)
            EXPECT_EQ(AxisWord(0, 128, 255), words[2]) << "the control bytes of the half the axis moved into";
        else
            EXPECT_EQ(c.binding, words[2]) << c.what;
    }
}

TEST_F(ControlsLogic, SameControlComparesWhatEachKindNames) {
    // The hats differ only in the second argument, the direction, so the same hat pushed two ways
    // must count as two controls.
    Binding hatUp, hatUpOther;
    hatUp.SetHat(0, 0, kPadDevice);
    hatUpOther.SetHat(0, 1, kPadDevice);
    const struct {
        uint32_t a, b;
        bool same;
    } cases[] = {
        {0, 0, true},
        {Key(0x10), Key(0x10) | (7u << 16), true},
        {Key(0x10), Key(0x11), false},
        {Button(3), Button(3), true},
        {Button(3), Button(3, 2), false},
        {AxisWord(0, 128, 0), AxisWord(0, 128, 0), true},
        {AxisWord(0, 128, 0), AxisWord(0, 128, 255), false},
        {hatUp.mWord, hatUp.mWord, true},
        {hatUp.mWord, hatUpOther.mWord, false},
        {Key(0x02), Button(0x02), false},
    };
    // The second case sets extra bits above the key code and still expects a match, so a plain
    // comparison of words would not do. The last one has the number 2 as key and as button, which
    // must not match.
    for (const auto& c : cases) EXPECT_EQ(c.same, SameControl(c.a, c.b)) << std::hex << c.a << " " << c.b;
}

TEST_F(ControlsLogic, DeadZonesShowAsPercentAndConfirmingUnchangedKeepsTheValue) {
    // Stored values run from 0 to 255 and sliders from 0 to 100. For example 64 * 100 / 255 is
    // 25.1, shown as 25, and 2 gives 0.8, shown as 0.
    const struct {
        int stored;
        int shown;
    } shown[] = {{128, 50}, {255, 100}, {2, 0}, {0, 0}, {64, 25}};
    for (const auto& s : shown) {
        EXPECT_EQ(s.shown, DeadZoneToSlider(s.stored)) << s.stored;
        // The arguments are the stored value, the position first shown and the position at
        // confirmation. With equal positions the stored value comes back, so a 2 that shows as 0
        // does not turn into 0.
        EXPECT_EQ(s.stored, ConfirmedDeadZone(s.stored, s.shown, s.shown)) << s.stored << " confirmed unchanged";
    }
    // 50 * 255 / 100 is 127.5 and comes out as 127, although the slider showed 50 for 128. That
    // lost step is why an unmoved slider must not be converted back.
    EXPECT_EQ(127, SliderToDeadZone(50)) << "the conversion alone loses a step";
    EXPECT_EQ(255, SliderToDeadZone(100));
    EXPECT_EQ(255, ConfirmedDeadZone(128, 50, 100)) << "a moved slider stores its own value";
    EXPECT_EQ(0, ConfirmedDeadZone(128, 50, 0));
}

TEST_F(ControlsLogic, EveryKeyOfTheBindingListHasANameOfOurOwn) {
    for (int i = 0; i < Controllers::kKeyCount; ++i) {
        int code = 0;
        // Walks each row of the key table, so a key added there without a display name fails here
        // with its code.
        ASSERT_TRUE(Controllers::GetKeyRow(i, &code, nullptr, nullptr));
        const char* name = KeyDisplayName(code);
        ASSERT_NE(name, nullptr) << code;
        EXPECT_GT(std::strlen(name), 0u) << code;
    }
    EXPECT_EQ(KeyDisplayName(0), nullptr);
    EXPECT_STREQ(KeyDisplayName(0x1e), "A");

    Controllers::Keylist* keys = Controllers::Keylist::Instance();
    // The first three keys show a literal name, while 69 shows a text looked up by number. The
    // test texts render a number without a set string as # and the number.
    const struct {
        int code;
        const char* shown;
    } names[] = {{0x10, "Q"}, {0xcb, "Left"}, {0x39, "Space"}, {69, "#1874"}};
    for (const auto& n : names) {
        Controllers::Key* key = nullptr;
        // The key list is searched by scan code because a key's index in it is not its code.
        for (int i = 0; i < keys->GetCount(); ++i)
            if (keys->mKeys[i].mScanCode == n.code) key = &keys->mKeys[i];
        ASSERT_NE(key, nullptr);
        GUIStr out;
        ASSERT_TRUE(GetControlName(key, out));
        EXPECT_STREQ(out.GetNarrow(), n.shown) << n.code;
    }
    GUIStr out;
    EXPECT_FALSE(GetControlName(nullptr, out));
    ASSERT_TRUE(GetControlName(attached->pad->mButtons.Get(0), out));
    EXPECT_STREQ(out.GetNarrow(), "#900") << "other controls show the definitions' text";

    // The letters are UTF-8: a lone two-byte ö, å or ä gets its capital. The text with an x after
    // the ö is longer than one letter and stays as it is, and so does the plain q.
    const struct {
        const char* in;
        const char* out;
    } letters[] = {{"\xC3\xB6", "\xC3\x96"}, {"\xC3\xA5", "\xC3\x85"}, {"\xC3\xA4", "\xC3\x84"},
                   {"\xC3\xB6x", "\xC3\xB6x"}, {"q", "q"}};
    for (const auto& l : letters) {
        GUIStr s(l.in);
        CapitaliseSingleLetter(s);
        EXPECT_STREQ(s.GetNarrow(), l.out);
    }
}

TEST_F(ControlsLogic, TheScanTakesTheFirstControlAndSkipsTheMenuKeys) {
    // Snapshots stand for the state when the box opened. Here they are idle, so whatever is
    // pressed later counts as new.
    CaptureDevice snapshots[kCaptureDevices];
    for (int d = 0; d < kCaptureDevices; ++d) snapshots[d] = gDevices[d];
    uint32_t binding = 0;
    int32_t value = 0;
    EXPECT_FALSE(ScanForControl(gDevices, snapshots, &binding, &value)) << "nothing pressed";

    // These keys stay down for the next scans too, so the later success also shows that they do
    // not hide a real key.
    for (int skipped : {14, 41, 70, 183, 197, 219, 220, 221}) gDevices[0].state[skipped] = 0x80;
    EXPECT_FALSE(ScanForControl(gDevices, snapshots, &binding, &value)) << "the menus' own keys";
    // The higher code is set first, so the result depends on the order of the scan and not on the
    // order of pressing.
    gDevices[0].state[0x30] = 0x80;
    gDevices[0].state[0x20] = 0x80;
    ASSERT_TRUE(ScanForControl(gDevices, snapshots, &binding, &value));
    EXPECT_EQ(Key(0x20), binding) << "the lowest code wins";

    ResetDevices();
    CaptureDevice& pad = gDevices[kPadDevice];
    SetButtonDown(pad, 1, true);
    ASSERT_TRUE(ScanForControl(gDevices, snapshots, &binding, &value));
    EXPECT_EQ(Button(1), binding);
    SetButtonDown(pad, 1, false);
    // The device itself now claims a third button, which leaves the missing entry in the pad's
    // definition as the reason for the refusal.
    pad.buttons |= 0x4;
    SetButtonDown(pad, 2, true);
    EXPECT_FALSE(ScanForControl(gDevices, snapshots, &binding, &value)) << "a button the definition lacks";

    ResetDevices();
    SetHat(pad, 0, 0);
    ASSERT_TRUE(ScanForControl(gDevices, snapshots, &binding, &value));
    EXPECT_EQ(Controllers::kBindHat, Binding(binding).Kind());
    EXPECT_EQ(0, value);
    SetHat(pad, 0, 4500);
    // 4500 is 45 degrees, between up and right, so no single direction can be bound.
    EXPECT_FALSE(ScanForControl(gDevices, snapshots, &binding, &value)) << "a diagonal names no direction";
}

// A key, button or hat direction already held when the box opened (the one
// that opened it) is not taken while it stays held; let go and pressed
// again, it is.
TEST_F(ControlsLogic, AControlHeldWhenTheBoxOpenedIsTakenOnlyOncePressedAgain) {
    // Each case presses and releases its control through one function, so the same sequence runs
    // for a key, a button and a hat. A binding of 0 means that only the kind of the result is
    // checked.
    const struct Case {
        const char* what;
        std::function<void(bool down)> press;
        uint32_t binding;
    } cases[] = {
        {"Return", [](bool down) { gDevices[0].state[0x1c] = down ? 0x80 : 0; }, Key(0x1c)},
        {"button", [](bool down) { SetButtonDown(gDevices[kPadDevice], 0, down); }, Button(0)},
        {"hat", [](bool down) { SetHat(gDevices[kPadDevice], 0, down ? 0 : 0xFFFFFFFFu); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetDevices();
        c.press(true);
        CaptureDevice snapshots[kCaptureDevices];
        for (int d = 0; d < kCaptureDevices; ++d) snapshots[d] = gDevices[d];
        uint32_t binding = 0;
        int32_t value = 0;
        // Run before each scan, as it compares the devices with the snapshots. While the control
        // is still held its snapshot must stay, or the press that opened the box would be taken.
        ForgetReleasedControls(gDevices, snapshots);
        EXPECT_FALSE(ScanForControl(gDevices, snapshots, &binding, &value)) << "held since the box opened";
        c.press(false);
        // The control is up now, so its mark is dropped from the snapshot. Without this step the
        // second press would look the same as the one held at the start and be ignored.
        ForgetReleasedControls(gDevices, snapshots);
        EXPECT_FALSE(ScanForControl(gDevices, snapshots, &binding, &value)) << "let go";
        c.press(true);
        ForgetReleasedControls(gDevices, snapshots);
        ASSERT_TRUE(ScanForControl(gDevices, snapshots, &binding, &value)) << "pressed again";
        if (c.binding)
            EXPECT_EQ(binding, c.binding);
        else
            EXPECT_EQ(Binding(binding).Kind(), Controllers::kBindHat);
    }
}

TEST_F(ControlsLogic, AnAxisRestingOffCentreIsTakenOnlyAfterMovingTenSteps) {
    CaptureDevice& pad = gDevices[kPadDevice];
    SetAxis(pad, 0, 200 * 256);  // held right when the box opens
    CaptureDevice snapshots[kCaptureDevices];
    for (int d = 0; d < kCaptureDevices; ++d) snapshots[d] = gDevices[d];
    uint32_t binding = 0;
    int32_t value = 0;
    // Distances are measured from the resting 200: 209 and 191 are nine steps away and refused,
    // 210 and 190 are ten and taken. The snapshot is never updated here, so the steps do not add
    // up.
    const struct {
        int32_t position;  // /256
        bool taken;
    } steps[] = {{200, false}, {209, false}, {191, false}, {210, true}, {190, true}, {20, true}};
    for (const auto& s : steps) {
        SetAxis(pad, 0, s.position * 256);
        EXPECT_EQ(s.taken, ScanForControl(gDevices, snapshots, &binding, &value)) << s.position;
        if (!s.taken) continue;
        EXPECT_EQ(s.position, value);
        // The half follows from where the axis is and not from the way it moved: 190 was reached
        // by moving left but still lies above 128, so it gives the right half. 20 gives the left
        // one.
        EXPECT_EQ(s.position > 128 ? AxisWord(0, 128, 255) : AxisWord(0, 128, 0), binding) << s.position;
    }
}

// ---- the page

class ControlsPageTest : public ControlsLogic {
protected:
    void SetUp() override {
        ControlsLogic::SetUp();
        profile = rules->GetDriverProfile(0);
        // Clears every word first, so that word 3 and those above 4 are unbound unless a test sets
        // them. The four keys are Right, Left, Up and Down.
        std::memset(profile->mBindings, 0, sizeof profile->mBindings);
        profile->mBindings[0] = Key(0xcd);
        profile->mBindings[1] = Key(0xcb);
        profile->mBindings[2] = Key(0xc8);
        profile->mBindings[4] = Key(0xd0);
    }
    // Creates the page from the interface file under a new screen and returns null if the widget
    // is missing or of another class, so callers must check before using it.
    ControllerScreen* Open() {
        GUI* screen = Screen();
        GUI* w = GUI_CreateWidget(GUIStr("System\\GInterface.gui"), GUIStr("Controls"), GUIStr("ControllerScreen"),
                                  screen);
        EXPECT_NE(w, nullptr);
        if (!w || !w->IsKindOf("ControllerScreen")) return nullptr;
        return static_cast<ControllerScreen*>(w);
    }
    std::string Cell(ControllerScreen* page, int row, int column) {
        // An empty cell may give a null pointer, from which std::string must not be built.
        const char* t = page->mList->GetTable().GetItemText(row, column).GetNarrow();
        return t ? t : "";
    }
    // Selects the row and presses the layout's Remap button, whose command
    // goes to its modal screen's listeners.
    void PressRemapOn(ControllerScreen* page, int row) {
        page->mList->GetTable().SelectItem(row, 1);
        GUI* screen = page->GetParent();
        // The screen has to be modal before the event is sent and until the messages are
        // dispatched, because the command is delivered to the modal screen.
        ASSERT_NE(screen->BeginModal(), 0);
        GUI* remap = page->FindChild("<REMAP>");
        ASSERT_NE(remap, nullptr);
        remap->SendEvent(BEVENT_PRESSED);
        GUI_DispatchMessages();
        screen->EndModal();
    }
    PlayerProfile* profile = nullptr;
};

TEST_F(ControlsPageTest, TheListShowsEachActionWithItsControlAndTheFixedRows) {
    ControllerScreen* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->mList, nullptr);
    const GListItemTable& table = page->mList->GetTable();
    // Below the actions come three more rows: a disabled separator and two with fixed texts.
    ASSERT_EQ(table.GetRowCount(), kActionRows + 3);
    for (int n = 0; n < kActionRows; ++n) {
        EXPECT_EQ(Cell(page, n, 0), "#" + std::to_string(kActionTable[n].textId));
        EXPECT_EQ(table.GetItemValue(n, 0), 1);
    }
    EXPECT_EQ(Cell(page, 0, 1), "Right");
    EXPECT_EQ(Cell(page, 2, 1), "Up");
    EXPECT_EQ(Cell(page, 3, 1), "Down") << "row 3 shows word 4";
    EXPECT_EQ(Cell(page, 4, 1), "#758") << "an unbound action reads N/A";
    EXPECT_TRUE(table.IsItemDisabled(kActionRows));
    EXPECT_EQ(Cell(page, kActionRows + 1, 1), "#1753");
    EXPECT_EQ(Cell(page, kActionRows + 2, 1), "#1796");
    EXPECT_EQ(table.GetFirstSelected(), 0);
    EXPECT_FALSE(page->FindChild("<DEADZONE>")->IsEnabled()) << "no axis bound";
    EXPECT_FALSE(page->FindChild("<FFB>")->IsEnabled()) << "no force-feedback controller";

    // Writing to mBindings does not update the widgets. Refresh rereads the words, which enables
    // the dead-zone button and fills the cell of row 5.
    page->mBindings[7] = AxisWord(0, 128, 0);
    page->Refresh();
    EXPECT_TRUE(page->FindChild("<DEADZONE>")->IsEnabled());
    EXPECT_EQ(Cell(page, 5, 1), "#901") << "row 5 shows word 7";
}

TEST_F(ControlsPageTest, RowsThatCannotBeRemappedSaySo) {
    ControllerScreen* page = Open();
    ASSERT_NE(page, nullptr);
    // The separator row cannot be selected at all.
    EXPECT_EQ(page->mList->GetTable().SelectItem(kActionRows, 1), 0);
    for (int row : {kActionRows + 1, kActionRows + 2}) {
        const int shown = MMsgBox::ShownCount();
        page->mList->GetTable().SelectItem(row, 1);
        // Checks that the row really was selected, as the command works on the selection and would
        // otherwise test a different row.
        ASSERT_EQ(page->mList->GetTable().GetFirstSelected(), row);
        page->OnCommand(nullptr, GUI_GetMessageId("MODIFYCONTROL"));
        EXPECT_EQ(MMsgBox::ShownCount(), shown + 1) << row;
        EXPECT_STREQ(MMsgBox::LastText(), "#1813") << row;
        EXPECT_EQ(MMsgBox::LastFlags(), 0x2101u) << row;
    }
    EXPECT_EQ(gReads, 0) << "no box waited for a control";
}

// Nothing held at first, then B pressed: the box takes it on the pass after.
void PressBAfterTwoReads(CaptureDevice devices[kCaptureDevices]) {
    ReadFakeDevices(devices);
    // Reads one to three return the idle state and B is down from the fourth on. Being up at first
    // matters, since a key held when the box opens is not taken. Only the copy is changed, so
    // gDevices stays idle.
    if (gReads > 3) devices[0].state[0x30] = 0x80;
}

TEST_F(ControlsPageTest, TheRemapBoxCapturesAKeyAndTheActionsSwap) {
    // The prompt needs a %s for the name of the action, which the default # text would not have.
    texts->texts[1750] = "Press the control for %s";
    profile->mBindings[5] = Key(0x30);
    ControllerScreen* page = Open();
    ASSERT_NE(page, nullptr);
    AddKeys();
    SetCaptureSource(&PressBAfterTwoReads);
    ASSERT_NO_FATAL_FAILURE(PressRemapOn(page, 2));
    EXPECT_GT(gReads, 3) << "the box waited for the control";
    EXPECT_EQ(page->mBindings[2], Key(0x30)) << "gas on B";
    EXPECT_EQ(page->mBindings[5], Key(0xc8)) << "the action that had B takes Up";
    EXPECT_EQ(Cell(page, 2, 1), "B");
    // Until the page is destroyed it works on its own copy of the bindings, which is what lets
    // Cancel go back to the profile.
    EXPECT_EQ(profile->mBindings[2], Key(0xc8)) << "the profile changes when the page ends";
    // Destroying the page writes both swapped words to the profile. Row 2 is word 2, so gas now
    // has B and word 5 has Up.
    GUI_DestroyWidget(page);
    EXPECT_EQ(profile->mBindings[2], Key(0x30));
    EXPECT_EQ(profile->mBindings[5], Key(0xc8));
}

// A busy pass delivers a quick tap and then the box's first look at the
// devices (a tenth of a second gone): the tap, which ended the box, is kept.
TEST_F(ControlsPageTest, AKeyTappedJustBeforeTheBoxFirstLooksIsKept) {
    ControllerScreen* page = Open();
    ASSERT_NE(page, nullptr);
    // The devices show nothing held, so the captured key can come only from the two key events
    // below and not from a scan.
    ResetDevices();
    SetCaptureSource(&ReadFakeDevices);
    GMsgBox* made = MMsgBox::CreateTemplate(GUIStr("QRZControlRemap"), QRZControlRemapDlg::StaticClassName(), page,
                                            GUIStr("Press the control"), GUIStr(""));
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->IsKindOf(QRZControlRemapDlg::StaticClassName()));
    auto* box = static_cast<QRZControlRemapDlg*>(made);
    const uint32_t kX = 0x2d;
    const int readsBefore = gReads;
    box->OnKeyDown(kX, 0);
    box->OnKeyUp(kX, 0);
    // 0.2 seconds is past the tenth after which the box would first read the devices, so this idle
    // pass would scan if the tap had not already ended the box.
    box->OnIdle(uint32_t(GUI_SecondsToTicks(0.2f)));
    EXPECT_EQ(box->mCaptured, Key(kX)) << "the tap is the answer";
    EXPECT_EQ(gReads, readsBefore) << "nothing was scanned after the answer";
    GUI_DestroyWidget(box);
    GUI_DestroyWidget(page);
}

// A dialogs file without the remap box: Remap waits for nothing, changes
// nothing, and the file is named with what the game does instead.
TEST_F(ControlsPageTest, WithoutTheRemapBoxTheDialogsFileIsNamedAndNothingChanges) {
    UseDialogsWithout("QRZControlRemap");
    PRINT_forgetdatafaults();
    // Capturing starts before the page opens, so a message from opening it or from pressing Remap
    // is caught.
    testsupport::DeviceCapture said{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    ControllerScreen* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(PressRemapOn(page, 2));
    PRINT_forgetdatafaults();
    EXPECT_EQ(gReads, 0) << "no box waited for a control";
    EXPECT_EQ(page->mBindings[2], Key(0xc8));
    EXPECT_TRUE(said.contains({"GDialogs.gui", "QRZControlRemap", "cannot be changed"}))
        << testing::PrintToString(said.take());
}

TEST_F(ControlsPageTest, TheBoxPromptNamesTheActionWithoutFormattingTheText) {
    // %d and %n find no matching argument and stay as plain text; only %s takes the name. Given to
    // printf, such a text would read arguments that are not there, and %n would write to memory.
    texts->texts[1750] = "%d %s %n";
    const GUIStr prompt = FillTextArgs(GUIStr(uint32_t(1750)), {GUIStr("Gas")});
    EXPECT_STREQ(prompt.GetNarrow(), "%d Gas %n");
    // Numbers fill the %d marks in order and %% turns into a single percent sign. With no
    // arguments, a %s is left standing.
    const GUIStr two = FillTextArgs(GUIStr("%d of %d won, 100%%"), {3, 7});
    EXPECT_STREQ(two.GetNarrow(), "3 of 7 won, 100%");
    EXPECT_STREQ(FillTextArgs(GUIStr("%s"), {}).GetNarrow(), "%s");
}

// Yes throws the page's changes away: the box opens on No, which keeps
// them; Yes (Left, then Return) brings the profile's controls back.
TEST_F(ControlsPageTest, CancelRestoresTheProfilesBindings) {
    ControllerScreen* page = Open();
    ASSERT_NE(page, nullptr);
    GUI* cancel = page->FindChild("<CANCEL>");
    ASSERT_NE(cancel, nullptr);
    const int shown = MMsgBox::ShownCount();
    cancel->SendEvent(BEVENT_PRESSED);
    EXPECT_EQ(MMsgBox::ShownCount(), shown) << "nothing changed: nothing to ask";
    page->mBindings[0] = Key(0x10);
    cancel->SendEvent(BEVENT_PRESSED);
    EXPECT_EQ(MMsgBox::ShownCount(), shown + 1);
    EXPECT_STREQ(MMsgBox::LastText(), "#1811");
    EXPECT_EQ(MMsgBox::LastFlags(), 66u | 0x4000u) << "Yes, No; No focused";
    EXPECT_EQ(page->mBindings[0], Key(0x10)) << "the box's default answer is no";
    // From here the box waits for real input. The keys are queued before the button is pressed,
    // because the press does not return until the box has been answered.
    MMsgBox::SetUnattended(0);
    AddKeys()->Wait(2).Tap(GKEY_LEFT).Wait(2).Tap(GKEY_RETURN);
    cancel->SendEvent(BEVENT_PRESSED);
    EXPECT_EQ(page->mBindings[0], Key(0xcd)) << "yes: the profile's controls";
    MMsgBox::SetUnattended(1);
}

// Defaults asks first; yes puts the keyboard's default map into the profile
// and the page, no keeps what the page has. Actions the map does not name
// keep their controls.
TEST_F(ControlsPageTest, DefaultsAsksThenPutsTheDefaultMapIntoTheProfileAndThePage) {
    // The pad object stays alive and only the count is cleared, so the fixture can still free it
    // as usual.
    Controllers::ControllerList::Instance()->mCount = 0;  // no pad: the keyboard's map
    ASSERT_TRUE(scratch.write("defaults.ini", "[joystick 0]\nname = Keyboard\nInputRight = key SC_D\n"
                                              "InputLeft = key SC_A\nInputGas = key SC_W\nInputBrake = key SC_S\n"));
    Controllers::DefaultMapList::Instance()->LoadFrom((scratch.path() + "/defaults.ini").c_str());
    profile->mBindings[6] = Key(0x39);  // hand brake, not in the map
    struct Case {
        bool yes;
        uint32_t right, gas, brake, handBrake;
        const char* gasName;
    } const cases[] = {
        {false, Key(0xcd), Key(0x30), Key(0xd0), Key(0x39), "B"},
        {true, Key(0x20), Key(0x11), Key(0x1f), Key(0x39), "W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yes);
        ControllerScreen* page = Open();
        ASSERT_NE(page, nullptr);
        page->mBindings[2] = Key(0x30);  // the gas moved to B on the page
        page->Refresh();
        GUI* defaults = page->FindChild("<DEFAULTS>");
        ASSERT_NE(defaults, nullptr);
        // The box opens on No: Escape answers no, Left then Return yes.
        MMsgBox::SetUnattended(0);
        if (c.yes)
            AddKeys()->Wait(2).Tap(GKEY_LEFT).Wait(2).Tap(GKEY_RETURN);
        else
            AddKeys()->Wait(2).Tap(GKEY_ESCAPE);
        const int shown = MMsgBox::ShownCount();
        defaults->SendEvent(BEVENT_PRESSED);
        EXPECT_EQ(MMsgBox::ShownCount(), shown + 1);
        EXPECT_STREQ(MMsgBox::LastText(), "#1812");
        EXPECT_EQ(MMsgBox::LastFlags(), 66u | 0x4000u) << "Yes, No; No focused";
        EXPECT_EQ(page->mBindings[0], c.right);
        EXPECT_EQ(page->mBindings[2], c.gas);
        EXPECT_EQ(page->mBindings[4], c.brake);
        EXPECT_EQ(page->mBindings[6], c.handBrake);
        EXPECT_EQ(Cell(page, 2, 1), c.gasName) << "the list shows it";
        // Checked while the page still exists: destroying it writes its bindings to the profile,
        // which would hide whether Defaults itself had done so.
        if (c.yes) {
            EXPECT_EQ(profile->mBindings[2], c.gas) << "the profile has the defaults at once";
            EXPECT_EQ(profile->mBindings[0], c.right);
        } else {
            EXPECT_EQ(profile->mBindings[2], Key(0xc8)) << "no: the profile is as it was";
        }
        // Each round needs a fresh page. The screen is destroyed here, so roots has to be emptied
        // or TearDown would destroy it a second time.
        GUI_DestroyWidget(page->GetParent());
        roots.clear();
    }
    MMsgBox::SetUnattended(1);
}

// The dialog as the player leaves it: the first slider moved to 100, or not.
bool gMoveSlider = false;
// The result the dialog should end with: 2 presses Accept, any other value presses Discard.
int gControllerAnswer = 2;
// Called by the dialog runner with the dialog in place of a player, so it must always press a
// button that closes it. It takes no other arguments, hence the two globals.
void AnswerDeadZones(GUI* dialog) {
    if (gMoveSlider)
        if (auto* slider = static_cast<GSliderBar*>(dialog->FindChild("<AXIS_0>"))) slider->SetPos(100);
    // The mouse's way: the dialog's own buttons.
    GUI* button = dialog->FindChild(gControllerAnswer == 2 ? "<ACCEPT>" : "<DISCARD>");
    // A fatal assertion is allowed here because the function returns void. It leaves only this
    // callback and not the test that started the dialog.
    ASSERT_NE(button, nullptr);
    button->SendEvent(BEVENT_PRESSED);
}

TEST_F(ControlsPageTest, DeadZonesRoundTripThroughTheDialog) {
    BindingTable& table = profile->mBindingTable;
    table.Clear();
    // The arguments are axis, zero end, full end and dead zone. The left half gets 128 and the
    // right half 2, two values that would change if converted to percent and back.
    table.Set(0, 128, 0, 128);
    table.Set(0, 128, 255, 2);
    uint32_t words[kBindingCount] = {};
    // Sliders follow the order of the words, so the right half comes first and the slider AXIS_0
    // belongs to it. The key in word 2 gets no slider.
    words[0] = AxisWord(0, 128, 255);
    words[1] = AxisWord(0, 128, 0);
    words[2] = Key(0x10);
    Screen();
    const struct {
        bool move;
        int answer;
        int left, right;
    } runs[] = {
        {false, 2, 128, 2},   // confirmed unchanged: the values stay
        {false, 3, 128, 2},   // cancelled
        {true, 3, 128, 2},    // moved and cancelled
        {true, 2, 128, 255},  // the first slider (word 0, right) moved to 100
    };
    // The runs share one table, so their order matters: the first three must leave it untouched,
    // and only the last changes it. There 100 percent becomes 255 for the right half, while the
    // left one keeps its 128.
    for (const auto& r : runs) {
        gMoveSlider = r.move;
        gControllerAnswer = r.answer;
        EXPECT_EQ(r.answer == 2 ? 1 : 0, RunDeadZoneDialog(words, kBindingCount, &AnswerDeadZones));
        ASSERT_NE(table.Find(0, 128, 0), nullptr);
        EXPECT_EQ(table.Find(0, 128, 0)->mDeadZone, r.left);
        EXPECT_EQ(table.Find(0, 128, 255)->mDeadZone, r.right);
    }
}

// Runs inside the dialog and inspects it before closing. A slider in use carries the index of its
// binding word, here 3, and an unused one is disabled and carries -1. Exit(3) counts as
// cancelling, for which the runner returns 0.
void CheckSliders(GUI* dialog) {
    auto* zones = static_cast<DeadZoneDialog*>(dialog);
    EXPECT_EQ(zones->mAxisCount, 1);
    auto* first = static_cast<GSliderBar*>(dialog->FindChild("<AXIS_0>"));
    auto* second = static_cast<GSliderBar*>(dialog->FindChild("<AXIS_1>"));
    EXPECT_TRUE(first->IsEnabled());
    EXPECT_EQ(first->GetPos(), 50);
    EXPECT_EQ(first->mUserData, 3u) << "the slider knows its binding word";
    EXPECT_STREQ(first->GetText().GetNarrow(), "#901");
    EXPECT_FALSE(second->IsEnabled());
    EXPECT_EQ(second->mUserData, uint32_t(-1));
    dialog->Exit(3);
}

TEST_F(ControlsPageTest, TheDialogGivesOneSliderPerKnownAxisBinding) {
    profile->mBindingTable.Clear();
    profile->mBindingTable.Set(0, 128, 0, 128);
    uint32_t words[kBindingCount] = {};
    words[3] = AxisWord(0, 128, 0);
    // The pad has only axis 0, so this word finds no definition and must not take up a slider.
    words[4] = AxisWord(5, 128, 0);  // an axis the pad lacks
    Screen();
    EXPECT_EQ(0, RunDeadZoneDialog(words, kBindingCount, &CheckSliders));
}

void MoveFeedbackAndCancel(GUI* dialog) {
    for (const char* tag : {"<FFB_0>", "<FFB_1>", "<FFB_2>", "<FFB_3>"}) {
        GUI* slider = dialog->FindChild(tag);
        EXPECT_TRUE(slider && slider->IsKindOf("CmnSlider")) << tag << ": sliders that write their setting";
    }
    // The settings are changed at once, as the sliders do when moved, so cancelling has to put
    // back 3 and 4 over the 7 and 9 set here.
    GetGameRules()->ChangeSetting(kSettingFeedbackStick, 7);
    GetGameRules()->ChangeSetting(kSettingFeedbackEngine, 9);
    dialog->Exit(3);
}
void MoveFeedbackAndAccept(GUI* dialog) {
    GetGameRules()->ChangeSetting(kSettingFeedbackStick, 7);
    dialog->Exit(2);
}

TEST_F(ControlsPageTest, ForceFeedbackChangesAreUndoneUnlessConfirmed) {
    rules->ChangeSetting(kSettingFeedbackStick, 3);
    rules->ChangeSetting(kSettingFeedbackEngine, 4);
    Screen();
    EXPECT_EQ(3, RunForceFeedbackDialog(&MoveFeedbackAndCancel));
    EXPECT_EQ(rules->GetSetting(kSettingFeedbackStick), 3);
    EXPECT_EQ(rules->GetSetting(kSettingFeedbackEngine), 4);
    // Here the runner returns the dialog's own result, 2 or 3, and only 2 keeps the changes. The
    // second run starts from the restored 3, so the 7 read afterwards comes from this run.
    EXPECT_EQ(2, RunForceFeedbackDialog(&MoveFeedbackAndAccept));
    EXPECT_EQ(rules->GetSetting(kSettingFeedbackStick), 7);
}

// The shipped page by the player's hands: each of its buttons clicked, its
// boxes answered by keys and its dialogs by their own buttons.
TEST_F(ControlsPageTest, EveryButtonOfThePageDoesItsWorkWhenClicked) {
    MMsgBox::SetUnattended(0);
    ControllerScreen* page = Open();
    ASSERT_NE(page, nullptr);
    GUI* screen = page->GetParent();
    // The steps below are only queued. They play when RunModal starts at the end, so nothing
    // recorded in seen exists before then.
    Hands* hands = Hands::Install();
    SetCaptureSource(&PressBAfterTwoReads);
    std::vector<std::string> seen;
    auto look = [&](const char* what) {
        // The label is captured by value because the step runs long after this call has returned
        // and its parameter is gone.
        hands->Do([&, what] {
            const GUI* modal = GUI_GetModalWidget();
            seen.push_back(std::string(what) + ":" + (modal == screen ? "page" : Name(modal)));
        });
    };
    // Records B only if the word itself is the key, and otherwise the text of the cell. The later
    // Right thus shows that Cancel reached the list as well.
    auto bindingOfRow0 = [&] { seen.push_back(page->mBindings[0] == Key(0x30) ? "B" : Cell(page, 0, 1)); };
    // Change: the remap box takes B for the first row's action.
    hands->Wait(2).Click("<REMAP>").Wait(40).Do(bindingOfRow0);
    // Cancel asks on No; Yes brings the profile's controls back.
    hands->Click("<CANCEL>").Wait(3).Key(GKEY_LEFT).Wait(2).Key(GKEY_RETURN).Wait(3).Do(bindingOfRow0);
    // A pad with force feedback and an axis bound: the two dialogs open.
    hands->Do([&] {
        // The fixture has neither an axis bound nor force feedback, so both dialog buttons are
        // disabled until these values are set and Refresh is called.
        page->mBindings[7] = AxisWord(0, 128, 0);
        page->mForceFeedback = 1;
        page->Refresh();
    });
    hands->Click("<DEADZONE>").Wait(3);
    look("dead zones");
    hands->Click("<ACCEPT>").Wait(3).Click("<FFB>").Wait(3);
    look("force feedback");
    hands->Click("<DISCARD>").Wait(3);
    look("after");
    // Defaults asks; No keeps the page.
    hands->Click("<DEFAULTS>").Wait(3).Do([&] { seen.push_back(MMsgBox::LastText()); });
    // The last step leaves the modal loop. If an earlier step blocks, the script ends without
    // reaching it and RunModal returns kRanOut.
    hands->Key(GKEY_ESCAPE).Wait(3).Do([&] { screen->Exit(2); });
    ASSERT_NE(screen->RunModal(), Hands::kRanOut);
    EXPECT_FALSE(hands->ranOut);
    EXPECT_TRUE(hands->missed.empty());
    // The recorded steps in order: B captured, Right restored by Cancel, each dialog being the
    // modal widget while open, the page modal again after Discard, and the question Defaults asks.
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "Right", "dead zones:Deadzone", "force feedback:FFB", "after:page",
                                              "#1812"}));
    MMsgBox::SetUnattended(1);
}

}  // namespace
