// Navigation buttons, the growing tool tip and the front-end sound object
// (see NavWidgets.h).
#include "Source/FrontEnd/Widgets/NavWidgets.h"

#include <algorithm>
#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Core/Subsystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "gui/GClassRegistry.h"
#include "gui/GEvents.h"
#include "gui/GPropertyStore.h"
#include "nixa/math.h"

// Moves the player between menu screens, grows the tool tip and turns widget events into sounds.
// The two navigation buttons let the base click run first, and only if they survive it do they
// hand the front end their target and end the current run with kFlowNextScreen. The tool tip
// recomputes its size from its shown time at each layout. The sound object picks a sample by its
// audio type, and all such objects share one replaceable player. This table ties the audio types
// to their property names; the null row ends it.
const GFlagEntry gAudioTypeNames[] = {
    {"MAUDIO_BUTTON", 0, MAUDIO_BUTTON},
    {"MAUDIO_LISTBOX", 0, MAUDIO_LISTBOX},
    {"MAUDIO_COMBO", 0, MAUDIO_COMBO},
    {"MAUDIO_MENU", 0, MAUDIO_MENU},
    {"MAUDIO_CAMERABUTTON", 0, MAUDIO_CAMERABUTTON},
    {"MAUDIO_PAYCHECK", 0, MAUDIO_PAYCHECK},
    {"MAUDIO_CHECKBOX", 0, MAUDIO_CHECKBOX},
    {"MAUDIO_BUTTONFOCUS", 0, MAUDIO_BUTTONFOCUS},
    {"MAUDIO_TOGGLE", 0, MAUDIO_TOGGLE},
    {"MAUDIO_SPIN", 0, MAUDIO_SPIN},
    {"MAUDIO_WHEEL", 0, MAUDIO_WHEEL},
    {"MAUDIO_SCROLLBUTTON", 0, MAUDIO_SCROLLBUTTON},
    {nullptr, 0, 0},
};

namespace {


FrontEnd* frontEnd() { return GetSubsystem<FrontEnd>(SLOT_FRONTEND); }

void playThroughAudio(int32_t sample, int32_t volume) {
    // Without an audio subsystem the sound is dropped silently.
    if (Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO)) audio->PlayFrontEndSound(sample, volume);
}
MAudioFX::SoundPlayer gSoundPlayer = nullptr;

void play(int32_t sample) { (gSoundPlayer ? gSoundPlayer : playThroughAudio)(sample, MAudioFX::kVolume); }

// Scan codes of the arrow keys that step a toggle.
constexpr GParam kKeyLeft = 203;
constexpr GParam kKeyRight = 205;

}  // namespace

// ---------------------------------------------------------------- CmnPauseNav

int CmnPauseNav::ReadProperties(GPropertyStore* store) {
    if (store) store->ReadString("CmnPauseNav.mNextPauseMenu", mNextPauseMenu, GUIStr());
    return GButton::ReadProperties(store);
}

int CmnPauseNav::WriteProperties(GPropertyStore* store) {
    if (store) {
        // A copy is narrowed, so writing the layout leaves the member's own form alone.
        GUIStr narrow(mNextPauseMenu);
        narrow.MakeNarrow();
        store->WriteString("CmnPauseNav.mNextPauseMenu", narrow.GetNarrow() ? narrow.GetNarrow() : "", "");
    }
    return GButton::WriteProperties(store);
}

int CmnPauseNav::Click() {
    // Taken before the base click, because mId can't be read once the click has destroyed the
    // button.
    const uint32_t id = mId;
    const int result = GButton::Click();
    // The accept may have ended this button's screen.
    if (GUI_GetWidget(id) != this || mNextPauseMenu.IsEmpty()) return result;
    // Set before Exit, so the name is in place when the run ends. A button with an empty name has
    // already returned and acts as a plain button.
    if (FrontEnd* fe = frontEnd()) fe->mNextPauseMenu = mNextPauseMenu;
    if (GUI* parent = GetParent()) parent->Exit(kFlowNextScreen);
    return result;
}

// ---------------------------------------------------------------- CmnScreenNav

int CmnScreenNav::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadText("CmnScreenNav.mNextScreen", mNextScreen, GUIStr());
        store->ReadText("CmnScreenNav.mNextScreenClass", mNextScreenClass, GUIStr());
    }
    return GButton::ReadProperties(store);
}

int CmnScreenNav::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteText("CmnScreenNav.mNextScreen", mNextScreen, GUIStr());
        store->WriteText("CmnScreenNav.mNextScreenClass", mNextScreenClass, GUIStr());
    }
    return GButton::WriteProperties(store);
}

int CmnScreenNav::Click() {
    const uint32_t id = mId;
    const int result = GButton::Click();
    // The same survival test as in CmnPauseNav; an empty screen name leaves just the plain click.
    if (GUI_GetWidget(id) != this || mNextScreen.IsEmpty()) return result;
    GUI* root = GetRoot();
    // Checked before the push, so no screen is put on the stack when there is no interface whose
    // run could be ended.
    if (!root || !root->IsKindOf("GInterface")) return result;
    if (FrontEnd* fe = frontEnd()) fe->PushScreen(mNextScreen, mNextScreenClass);
    root->Exit(kFlowNextScreen);
    return result;
}

// ---------------------------------------------------------------- ToolTip

void ToolTip::LayoutChildren(GDisplayDriver* driver) {
    GUI::LayoutChildren(driver);
    // Growth applies only to the tip on show; otherwise the base layout stands.
    if (GUI_GetCurrentToolTipId() != mId || mState != TTS_SHOWN) return;
    // A negative shown time counts as 0, which gives an empty tip rather than negative sizes.
    const int64_t t = std::max<int64_t>(mShownTime, 0);
    // Percentages of the full size, capped at 100. After 10 ticks the width is at 33 and the
    // height at 66; after 15 the height is full and the width at 50.
    const int w = int(std::min<int64_t>(t * 100 / kWidthTicks, 100));
    const int h = int(std::min<int64_t>(t * 100 / kHeightTicks, 100));
    GUI* text = FindChild("<TEXT>");
    GUI* back = FindChild("<BACK>");
    if (!text || !back) return;
    text->Layout(LAYOUT_SHRINKTOFIT);
    GRect grown = text->mBounds;
    grown.Inflate(mMargin);
    // The tip takes its full size for a moment, so that the text is centred and the background
    // sized against the final box, not the partly grown one.
    mBounds.width = grown.width;
    mBounds.height = grown.height;
    text->Layout(LAYOUT_VCENTER | LAYOUT_HCENTER);
    back->Layout(LAYOUT_SIZETOPARENT);
    back->mBounds.height = h * grown.height / 100;
    // Shrunk only after the children are placed. A full box of 200 by 40 at 10 ticks becomes 66
    // wide and 26 high.
    mBounds.width = grown.width * w / 100;
    mBounds.height = h * grown.height / 100;
}

// ---------------------------------------------------------------- MAudioFX

int MAudioFX::ReadProperties(GPropertyStore* store) {
    // The default must match the one in WriteProperties, or a value left out as the default would
    // read back as something else.
    if (store) store->ReadEnum("MAudioFX.mAudioType", mAudioType, gAudioTypeNames, MAUDIO_BUTTON);
    return GUI::ReadProperties(store);
}

int MAudioFX::WriteProperties(GPropertyStore* store) {
    if (store) store->WriteEnum("MAudioFX.mAudioType", mAudioType, gAudioTypeNames, MAUDIO_BUTTON);
    return GUI::WriteProperties(store);
}

GResult MAudioFX::OnBegin() {
    const GResult result = GAudioEffect::OnBegin();
    // Applied after the base begin, so these styles hold whatever the layout had set.
    mStyle = (mStyle | GS_DISABLE | GS_HIDE) & ~uint32_t(GS_TAB);
    return result;
}

// Callers keep the returned player to put it back later; the setting affects every MAudioFX.
MAudioFX::SoundPlayer MAudioFX::SetSoundPlayer(SoundPlayer player) {
    SoundPlayer old = gSoundPlayer;
    gSoundPlayer = player;
    return old;
}

// Each audio type listens for its own events and stays silent on others. The widget and the last
// parameter play no part.
void MAudioFX::PlayEffect(GUI*, int event, GParam a, GParam) {
    switch (mAudioType) {
        case MAUDIO_BUTTON:
            // Masking with 3 picks one of the samples 0 to 3 at random.
            if (event == BEVENT_PRESSED) play(int32_t(MATH_random() & 3));
            return;
        case MAUDIO_LISTBOX:
            if (event == WEVENT_ACCEPT) play(0);
            return;
        case MAUDIO_COMBO:
        case MAUDIO_BUTTONFOCUS:
            if (event == CEVENT_LISTACTIVATE) play(0);
            return;
        case MAUDIO_MENU:
            if (event == GEVENT_INITIALUPDATE) {
                // Focus changes sound only once the menu has had its initial update, so focus
                // moving before then is silent. Nothing here disarms it again.
                mMenuArmed = 1;
                play(32);
            } else if (event == GEVENT_CHILDGAINEDFOCUS && mMenuArmed) {
                play(16);
            }
            return;
        case MAUDIO_CAMERABUTTON:
            if (event == BEVENT_PRESSED) play(0);
            return;
        case MAUDIO_PAYCHECK:
            if (event == DEVENT_INITDIALOG) play(0);
            return;
        case MAUDIO_CHECKBOX:
            if (event == BEVENT_PRESSED) play(16);
            return;
        case MAUDIO_TOGGLE:
            // The key code arrives in a. The repeat flags aren't looked at, so a held arrow key
            // sounds for each key event.
            if (event == BEVENT_PRESSED || (event == GEVENT_KEYDOWN && (a == kKeyLeft || a == kKeyRight))) play(32);
            return;
        case MAUDIO_SPIN:
        case MAUDIO_WHEEL:
        case MAUDIO_SCROLLBUTTON:
            if (event == BEVENT_PRESSED) play(32);
            return;
        default: return;
    }
}
