// The rear-view mirror (see HudRearView.h).
#include "Source/FrontEnd/Hud/HudRearView.h"

#include <cstring>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/Hud/HudElement.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Render/EnvReflectionSystem.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/SingleDraw.h"
#include "gui/GClassRegistry.h"
#include "gui/GColor.h"
#include "gui/GDisplayDriver.h"

namespace {
// Shows the reflection system's rear face as a mirror picture inside the widget's rectangle. The
// constructor records the widget's id and installs mirrorShown as the frame's test for whether
// that face is needed. That test, the layout and the drawing share IsAllowed, so the three agree
// on when the mirror may appear.
uint32_t sMirrorId = 0;
constexpr int kRearFace = 2;

EnviroReflection* reflection() { return GetSubsystem<EnviroReflection>(SLOT_ENVIROREFLECTION); }

// The frame renders the rear face only while a mirror shows it.
bool mirrorShown() {
    // The callback stays installed after the widget is gone, so it looks the widget up by id; an
    // id of 0 reads as not shown.
    const GUI* mirror = sMirrorId ? GUI_GetWidget(sMirrorId) : nullptr;
    return mirror && mirror->IsVisible() && HudRearView::IsAllowed();
}
}  // namespace

uint32_t HudRearView_GetId() { return sMirrorId; }

HudRearView::HudRearView(GUI* parent) : GImage(parent) {
    sMirrorId = mId;
    GetFrameNeighbours().rearViewVisible = &mirrorShown;
}

HudRearView::~HudRearView() {
    // Another mirror may have been constructed since and have taken the id over, so only the
    // current holder clears it.
    if (sMirrorId == mId) sMirrorId = 0;
}

bool HudRearView::IsAllowed() {
    const EnviroReflection* enviro = reflection();
    const GameRules* rules = GetGameRules();
    const VQCameraDirector* director = gCameraDirectors[0];
    return enviro && enviro->IsEnabled() && !hudstate::IsArrestSceneRunning() && !hudstate::IsTwoPlayer() &&
           !hudstate::IsSuspended() && rules && rules->mReplayPlayback == 0 && GetGameSetting(kSettingHudMirror) != 0 &&
           director && director->IsRearViewAllowed();
}

void HudRearView::LayoutChildren(GDisplayDriver* driver) {
    GUI::LayoutChildren(driver);
    Show(IsAllowed() ? 1 : 0);
}

void HudRearView::Draw(GDisplayDriver* driver) {
    if (!driver || !IsAllowed()) return;
    const EnviroReflection* enviro = reflection();
    ZOLT::TAR* target = enviro ? enviro->GetTargetTexture(kRearFace) : nullptr;
    if (!target) return;
    const GRect screen = driver->GetWidgetRect();
    driver->PushClipRect(screen);
    const GColor black(0xFF000000u);
    driver->DrawRect(screen, &black, 1);
    // The quad goes out through SingleDraw rather than the driver, so the pushed clip rectangle is
    // applied first.
    driver->Escape(FEESC_APPLYCLIP, 0, nullptr);
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SingleDraw_SetMatrix(kIdentity);
    SingleDraw_SetTexture(target);
    // The middle half of the rear face, mirrored left to right.
    const SingleDrawVertex a{-1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 0.25f};
    // The right edge takes u 0 and the left edge u 1, which swaps the sides; v runs from 0.25 to
    // 0.75.
    const SingleDrawVertex b{1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.25f};
    const SingleDrawVertex c{1.0f, -1.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.75f};
    const SingleDrawVertex d{-1.0f, -1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 0.75f};
    SingleDraw_Quad(a, b, c, d);
    SingleDraw_SetTexture(nullptr);
    driver->PopClipRect();
}

GUI* QRZ_CreateHudRearView(void* p) { return new (0, "HudRearView") HudRearView(static_cast<GUI*>(p)); }

