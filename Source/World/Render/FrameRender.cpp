/*
 * Draws the 3D part of a frame for at most two player views and measures the frame rate.
 * RenderAllViews updates the vehicles once, then takes each view through SetupViewCamera and
 * RenderWorldView in that order, because the world pass reads the position and view rectangle that
 * the camera step writes into the director's viewBlock. Passes owned by other subsystems are
 * called through the one shared FrameNeighbours table. ClearRaceFrame has to come before the
 * views.
 */
#include "Source/World/Render/FrameRender.h"

#include <cmath>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/GameCars.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameView.h"
#include "Source/World/Render/CameraView.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/FogSystem.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Render/Translucent.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelObjects.h"
#include "cmn/zolt/LookAt.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "platform/d3d8/d3d8.h"

namespace {

constexpr int kMeasuredFrames = 30;
constexpr int kMaxViews = 2;

FrameNeighbours gNeighbours;
int32_t gFrameCounter = 0;
int32_t gLastMeasuredTick = 0;
float gFramesPerSecond = 0.0f;
float gFrameRateSnapshot = 0.0f;

int32_t clockTicks() { return int32_t(GameClockTicks()); }

// A director hook replaces the built-in lookup entirely and gets the index unchecked; the range
// test covers only GetPlayerView.
PlayerView* directorOf(int view) {
    if (gNeighbours.director) return gNeighbours.director(view);
    return view >= 0 && view < kMaxViews ? GetPlayerView(view) : nullptr;
}

void beginPort(ZOLT::Viewport* port) {
    if (port) port->Begin();
}

void endPort(ZOLT::Viewport* port) {
    if (port) port->End();
}

}  // namespace

FrameNeighbours& GetFrameNeighbours() { return gNeighbours; }

float GetFramesPerSecond() { return gFramesPerSecond; }
float GetFrameRateSnapshot() { return gFrameRateSnapshot; }

void ResetFrameRate() {
    gFrameCounter = 0;
    gLastMeasuredTick = 0;
    gFramesPerSecond = 0.0f;
    gFrameRateSnapshot = 0.0f;
}

// Elements 0..3 and 4..7 are two rectangles (x, y, width, height), both set to the full
// resolution: 640 x 480 gives 0, 0, 640, 480 twice, then 1 in element 8. Without a device or
// context the old values stay.
void UpdateViewScreenInfo(PlayerView* director) {
    if (!director || !GraphicsDeviceExists()) return;
    RenderContext* context = GetGraphicsContext();
    if (!context) return;
    float width = 0.0f, height = 0.0f;
    context->GetResolution(&width, &height);
    float* s = director->viewBlock.screen;
    s[0] = s[1] = s[4] = s[5] = 0.0f;
    s[2] = s[6] = width;
    s[3] = s[7] = height;
    s[8] = 1.0f;
}

// Without a current view the block keeps its last position, orientation and field of view, and the
// values derived from them are worked out again.
void SetupViewCamera(PlayerView* director) {
    if (!director) return;
    CameraViewBlock& v = director->viewBlock;
    CameraView* view = director->GetCurrentView();
    if (view) {
        v.position = view->eye;
        view->GetOrientation(&v.orientation);
        v.fieldOfView = view->fieldOfView;
    }
    // For a pure rotation the transpose is the inverse, so this turns world directions into camera
    // directions.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) v.transpose.m[r * 3 + c] = v.orientation.m[c * 3 + r];
    const VECTOR3 negated{-v.position.x, -v.position.y, -v.position.z};
    // The world-to-camera offset is the negated eye position turned by the transpose: an eye at
    // (0, 0, 10) with no rotation gives (0, 0, -10).
    MATH_transformpoints(1, &negated, &v.transpose, &v.translation);
    // Must run before the aspect is taken, which reads elements 6 and 7 written here; 640 / 480
    // gives 1.33.
    UpdateViewScreenInfo(director);
    // The projection takes the view rectangle's shape.
    if (view && v.screen[6] > 0.0f && v.screen[7] > 0.0f) view->aspect = v.screen[6] / v.screen[7];
}

void RenderWorldView(PlayerView* director) {
    if (!director) return;
    const FrameNeighbours& n = gNeighbours;
    const int player = director->player;
    ZOLT::Viewport* world = GetWorldViewport();
    ZOLT::Viewport* decal = GetDecalViewport();
    ZOLT::Viewport* screen = GetScreenViewport();
    RenderContext* context = GetGraphicsContext();
    Track* track = GetSubsystem<Track>(SLOT_TRACK);
    FogSystem* fog = GetSubsystem<FogSystem>(SLOT_FOG);
    GameVehicles* vehicles = GetGameVehicles();

    gFrameRateSnapshot = GetFramesPerSecond();
    if (world) director->SetupViewport(world, 1.0f, 0.0f);
    SingleDraw_BeginViewport(world);
    // With a stencil buffer the frame's begin has cleared colour and depth
    // (ClearRaceFrame); each view clears only its stencil marks.
    if (world)
        world->Clear(RenderCapabilities::HasStencil(false) ? D3DCLEAR_STENCIL : D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    // The sprite pass at the end of this function begins 2D drawing with no End2D of its own, so
    // it is ended here before the next world pass.
    SingleDraw_End2D();

    if (track) track->UpdateFog();
    // Enable must precede Apply, which turns fog off while mEnabled is 0.
    if (fog) {
        fog->Enable();
        fog->Apply(false, true);
    }
    if (track) track->Draw(player, &director->viewBlock.position);

    if (decal) {
        const float* r = director->viewBlock.screen + 4;  // the view rectangle
        decal->SetViewport(r[0], r[1], r[2], r[3], 0.0f, 1.0f);
        director->SetupViewport(decal, director->viewBlock.screen[8], 0.1f);
        beginPort(decal);
        if (n.drawSkidMarks) n.drawSkidMarks(director);
        endPort(decal);
    }
    DrawLevelObjects(director, world, &director->viewBlock.position);
    if (vehicles) vehicles->RestoreDetailCeiling();
    if (n.drawCars) n.drawCars(director);
    // Clears mEnabled too, so glows, particles and markers below are drawn without fog until the
    // next view enables it again.
    if (fog) fog->Disable();
    if (track) track->DrawLightGlows(player);
    if (n.drawLightGlows) n.drawLightGlows();
    // Uses the decal port again with the rectangle and projection set for the skid marks above.
    if (decal) {
        beginPort(decal);
        if (n.drawCarsSecondPass) n.drawCarsSecondPass(director);
        endPort(decal);
    }
    if (n.drawCarParticles) n.drawCarParticles(director);
    if (n.drawParticles) n.drawParticles(director);
    // Particles have to be queued before the flush, and their buckets are cleared only after it.
    if (n.queueParticles) n.queueParticles(director);
    GetTranslucentQueue().Flush();
    if (n.clearParticleBuckets) n.clearParticleBuckets(director);
    if (n.drawPerpMarkers) n.drawPerpMarkers(director);
    if (n.drawRoadOverlay) n.drawRoadOverlay();
    endPort(world);

    // The reflection is drawn after the world port has ended, and only if the mirror shows or the
    // environment map mode is 2.
    const bool reflect = (n.rearViewVisible && n.rearViewVisible()) || (vehicles && vehicles->GetEnvMapMode() == 2);
    VECTOR3 car;
    // The order of these tests matters: car holds no value until carPosition has returned true.
    if (reflect && n.carPosition && n.carPosition(player, &car) && n.renderReflection) {
        const VECTOR3 position{car.x, car.y, -car.z};
        n.renderReflection(director, &position);
    }

    if (screen) {
        SingleDraw_BeginViewport(screen);
        SingleDraw_Begin2D();
        if (n.drawScreenSprites) n.drawScreenSprites(director);
        endPort(screen);
    }
    if (context) SaveScreenshotOnKey(context);
}

// With a stencil buffer the views leave colour and depth alone, so without this call the last
// frame's depth would still hide new geometry.
void ClearRaceFrame() {
    ZOLT::Viewport* world = GetWorldViewport();
    if (!world) return;
    SingleDraw_BeginViewport(world);
    world->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    endPort(world);
}

// Draws one view without counting a frame, updating the vehicles or recording the rendered tick.
void RenderView(PlayerView* director) {
    SetupViewCamera(director);
    RenderWorldView(director);
}

void RenderAllViews() {
    if (++gFrameCounter >= kMeasuredFrames) {
        const int32_t now = clockTicks();
        const int32_t elapsed = now - gLastMeasuredTick;
        gLastMeasuredTick = now;
        // No ticks passed means no division; the counter stays at its limit, so the next frame
        // measures again. Otherwise 30 frames in 30 ticks give 60 and in 60 ticks give 30.
        if (elapsed > 0) {
            gFrameCounter = 0;
            gFramesPerSecond = 1800.0f / float(elapsed);
        }
    }
    if (GameVehicles* vehicles = GetGameVehicles()) vehicles->UpdateAll();
    int views = GetGameSetting(kSettingHumanPlayers);
    // More than two human players still get two views; a count of zero or less draws none.
    if (views > kMaxViews) views = kMaxViews;
    for (int i = 0; i < views; ++i) {
        PlayerView* director = directorOf(i);
        // A view without a director has nothing to draw from.
        if (!director) continue;
        SetupViewCamera(director);
        RenderWorldView(director);
    }
    gLastRenderedTick = SimTick;
}
