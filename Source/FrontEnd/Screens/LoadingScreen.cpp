// The race's loading screen, its two named handlers (a random tip, the pad
// legend) and the front end's operations that open and close it.
#include "Source/FrontEnd/Screens/LoadingScreen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Loading/LoadProgress.h"
#include "Source/FrontEnd/Screens/MouseCursor.h"
#include "Source/FrontEnd/Text/TextArgs.h"
#include "Source/World/TickTrace.h"
#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GTimer.h"
#include "gui/GToolkit.h"
#include "nixa/math.h"
#include "platform/window.h"

namespace {

constexpr int kFrenchLanguage = 1;
constexpr int kCopsRaceType = 10;

FrontEnd* TheFrontEnd() { return GetSubsystem<FrontEnd>(SLOT_FRONTEND); }

}  // namespace

QuickRaceLoadingScreen::QuickRaceLoadingScreen(GUI* parent) : GWidget(parent) {}

GResult QuickRaceLoadingScreen::OnBegin() {
    const GResult result = GWidget::OnBegin();
    // The bar is kept by id and looked up again at each use, so a bar that has gone gives null
    // there instead of a stale pointer.
    mBarId = FindChildId("<BAR>");
    const GUI* back = FindChild("<BACK>");
    mFullWidth = back ? back->mBounds.width : 0;
    mShown = 0.0f;
    return result;
}

GResult QuickRaceLoadingScreen::HandleEvent(int event, GParam a, GParam b) {
    if (event == kLoadingUpdateEvent) UpdateBar();
    return GWidget::HandleEvent(event, a, b);
}

void QuickRaceLoadingScreen::UpdateBar() {
    GUI* bar = mBarId ? FindChildById(mBarId) : nullptr;
    if (!bar) return;
    float fraction = LoadProgress::GetTotalFraction();
    // The bar never shrinks: a new inner scope must not pull it back.
    if (fraction <= mShown) return;
    // The cap keeps the bar within its full width: a total of 1.2 fills it exactly and leaves
    // mShown at 1.
    if (fraction > 1.0f) fraction = 1.0f;
    mShown = fraction;
    // The product is truncated: a full width of 400 gives 150 at 0.375 and still 150 at 0.376,
    // which DrawIfChanged takes as no movement.
    bar->mBounds.width = int(fraction * float(mFullWidth));
}

bool QuickRaceLoadingScreen::DrawIfChanged() {
    const GUI* bar = mBarId ? FindChildById(mBarId) : nullptr;
    const int width = bar ? bar->mBounds.width : 0;
    const uint32_t now = GUI_GetTickCount(), rate = GUI_GetTickRate();
    // The first call draws regardless. After that, at a tick rate of 1000, a moved bar waits until
    // 1000 / 5 = 200 ticks have passed since the last draw. The unsigned subtraction stays right
    // when the counter wraps, and a rate of 0 drops the wait.
    if (mDrawn && (width == mDrawnWidth || (rate != 0 && now - mDrawnTick < rate / kDrawsPerSecond))) return false;
    GUI_Render(this);
    mDrawn = true;
    // Width and tick are recorded only when a draw happens, so movement held back by the wait
    // still counts as a change at the next call.
    mDrawnWidth = width;
    mDrawnTick = now;
    return true;
}

GUI* GUI_CreateQuickRaceLoadingScreen(void* parentArgument) {
    return new (0, "QuickRaceLoadingScreen") QuickRaceLoadingScreen(static_cast<GUI*>(parentArgument));
}

void RedrawRaceLoadingScreen() {
    FrontEnd* fe = TheFrontEnd();
    GUI* screen = fe ? fe->mCurrentInterface : nullptr;
    if (!screen || !screen->IsKindOfClass(&QuickRaceLoadingScreen::StaticClassName)) return;
    // The update must come before DrawIfChanged, which compares the width this event sets.
    screen->SendEvent(kLoadingUpdateEvent, 0, 0);
    if (static_cast<QuickRaceLoadingScreen*>(screen)->DrawIfChanged()) return;
    // Not drawn: the window's messages are taken all the same, as a frame
    // takes them, so that its close box is seen however long the load.
    MSG msg;
    // A null window takes messages for the whole calling thread until its queue is empty.
    // Dispatching runs window procedures inside this call, so their code can run in the middle of
    // a load.
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

int FrontEnd::ShowRaceLoadingScreen() {
    TickTrace::Note("FrontEnd::ShowRaceLoadingScreen");
    FrontEndShowMouseCursor(false);
    // A race without the menus names its players here, before its racers
    // take their names from the profiles.
    NameProfilesOnce();
    UseRaceDisplayDriver();
    GUI* screen = GUI_CreateWidget(kInterfaceLayouts, "QuickRaceLoad", QuickRaceLoadingScreen::StaticClassName(),
                                   nullptr);
    // Stored before the null check, so a failed creation leaves null here and both
    // RedrawRaceLoadingScreen and CloseLoadingScreen skip the widget.
    mCurrentInterface = screen;
    if (!screen) return 0;
    const GameRules* rules = GetGameRules();
    const bool french = rules && rules->GetSetting(kSettingLanguage) == kFrenchLanguage;
    // The background is made after the layout's own children, so it is sent behind them or it
    // could cover the bar. If it cannot be made, the screen goes on without it.
    if (GUI* background = GUI_CreateWidget(kInterfaceLayouts, french ? "RaceLoadingBackgroundF" : "RaceLoadingBackground",
                                           "GWidget", screen))
        background->SendToBack();
    if (screen->IsKindOfClass(&QuickRaceLoadingScreen::StaticClassName))
        static_cast<QuickRaceLoadingScreen*>(screen)->DrawIfChanged();
    else
        GUI_Render(screen);
    return 0;
}

// The cursor comes back even when there is no screen to close. Clearing the pointer lets a second
// call find nothing to destroy and keeps RedrawRaceLoadingScreen off the dead widget.
int FrontEnd::CloseLoadingScreen() {
    FrontEndShowMouseCursor(true);
    if (mCurrentInterface) {
        GUI_DestroyWidget(mCurrentInterface);
        mCurrentInterface = nullptr;
    }
    return 0;
}

// ---------------------------------------------------------------- pad legend

namespace {

struct LegendName {
    const char* name;
    int axis;
};
const LegendName kLegendNames[] = {
    {"<AXIS_0_X>", 2}, {"<AXIS_1_X>", 6}, {"<RIGHT_THUMB_UP>", 4}, {"<RIGHT_THUMB_DOWN>", 5}};

constexpr int kBindingKindAxis = 1;
constexpr int kBindingKindButton = 2;
constexpr int kBindingKindHat = 3;

}  // namespace

// Paired indices such as 0 and 1 share one text. Index 15 gives kTxtCallBackup for race type 10
// and null for other types, while index 14 has a text either way.
const char* PadLegendText(int controlIndex, int raceType) {
    const bool cops = raceType == kCopsRaceType;
    switch (controlIndex) {
        case 0: case 1: return "kTxtSteering";
        case 2: case 3: return "kTxtGas";
        case 4: case 5: return "kTxtBrake";
        case 6: return "kTxtHandBrake";
        case 7: return "kTxtChangeCamera";
        case 8: return "kTxtShiftup";
        case 9: return "kTxtShiftdown";
        case 10: return "kTxtCarReset";
        case 11: return "kTxtLookbehind";
        case 14: return cops ? "kTxtHornSiren" : "kTxtHorn";
        case 15: return cops ? "kTxtCallBackup" : nullptr;
        case 16: return cops ? "kTxtCallRoadblk" : nullptr;
        case 17: return cops ? "kTxtCallCopter" : nullptr;
        default: return nullptr;
    }
}

int PadLegendAxis(const GUIStr& instanceName) {
    for (const LegendName& legend : kLegendNames) {
        // A wide name compares character by character.
        const int n = int(std::strlen(legend.name));
        if (instanceName.GetLength() != n) continue;
        bool same = true;
        for (int i = 0; i < n && same; ++i) same = instanceName.GetAt(i) == legend.name[i];
        if (same) return legend.axis;
    }
    return -1;
}

namespace {

GResult Loading_QXTip(GUI* widget, int, GParam, GParam) {
    char key[16];
    // The remainder plus one runs from 1 to 20: a random 37 gives kTxtTip18. The longest key takes
    // 10 of the 16 bytes with its terminator.
    std::snprintf(key, sizeof key, "kTxtTip%u", unsigned(MATH_random() % 20 + 1));
    widget->SetText(TextOfKey(key));
    widget->Layout(LAYOUT_SHRINKTOFIT);
    return 0;
}

// Whether a binding drives from a pad: an axis, a button or a hat.
bool OnAPad(uint32_t binding) {
    const uint32_t kind = binding & 0xFF;
    return kind == kBindingKindAxis || kind == kBindingKindButton || kind == kBindingKindHat;
}

GResult Loading_ControllerSetting(GUI* widget, int, GParam, GParam) {
    // This text goes in first and stands wherever no binding matches; showing the widget undoes a
    // hide from an earlier run.
    widget->SetText(TextOfKey("kTxtNA"));
    widget->Show(1);
    const int axis = PadLegendAxis(widget->GetName());
    if (axis < 0) return 0;
    GameRules* rules = GetGameRules();
    const PlayerProfile* player = rules ? rules->GetDriverProfile(0) : nullptr;
    // The legend tells a pad's controls: a player who drives without a pad
    // has none to be told, and "N/A" would mean nothing to them.
    const bool padPlayer = player && std::any_of(std::begin(player->mBindings), std::end(player->mBindings), OnAPad);
    // Missing rules or a missing profile also hide the widget, so past this point both pointers
    // are valid.
    if (!padPlayer) {
        widget->Show(0);
        return 0;
    }
    const int raceType = rules->GetSetting(kSettingRaceType);
    for (int i = 0; i < kProfileBindings; ++i) {
        const uint32_t binding = player->mBindings[i];
        // The low byte is the kind and bits 24 to 27 are the axis: 0x06000001 is axis 6, which
        // fits <AXIS_1_X>.
        if ((binding & 0xFF) != kBindingKindAxis || int((binding >> 24) & 0xF) != axis) continue;
        // A matching control without a text does not end the search; the first one with a text
        // wins.
        if (const char* text = PadLegendText(i, raceType)) {
            widget->SetText(TextOfKey(text));
            return 0;
        }
    }
    return 0;
}

}  // namespace

void RegisterLoadingHandlers() {
    // Function statics are constructed on the first call, so later calls add nothing.
    static GHookEntry tip(&GUI::StaticClassName, &Loading_QXTip, "Loading_QXTip", GEVENT_BEGIN, "GEVENT_BEGIN");
    static GHookEntry legend(&GUI::StaticClassName, &Loading_ControllerSetting, "Loading_ControllerSetting",
                             GEVENT_BEGIN, "GEVENT_BEGIN");
}
