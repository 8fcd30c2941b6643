// The 3D world of one frame: every player view drawn in a fixed order of
// passes (track and sky in fog, skid marks, level objects, cars, glows,
// particles, the translucent queue, the reflection, the screen sprites), and
// the frame rate measured against the game clock.
#pragma once
#include "nixa/math.h"

class PlayerView;

// The passes of subsystems that draw through the frame but are not built
// yet: each is null until its owner fills it in, and a null pass is skipped.
// The director of each view comes from the camera system unless set.
struct FrameNeighbours {
    PlayerView* (*director)(int view) = nullptr;
    void (*drawSkidMarks)(PlayerView* director) = nullptr;
    void (*drawCars)(PlayerView* director) = nullptr;
    void (*drawLightGlows)() = nullptr;
    void (*drawCarsSecondPass)(PlayerView* director) = nullptr;
    void (*drawCarParticles)(PlayerView* director) = nullptr;
    void (*drawParticles)(PlayerView* director) = nullptr;
    void (*queueParticles)(PlayerView* director) = nullptr;
    void (*clearParticleBuckets)(PlayerView* director) = nullptr;
    void (*drawPerpMarkers)(PlayerView* director) = nullptr;
    void (*drawRoadOverlay)() = nullptr;
    bool (*rearViewVisible)() = nullptr;
    // The car of a player in the simulation frame; false without one.
    bool (*carPosition)(int player, VECTOR3* position) = nullptr;
    void (*renderReflection)(PlayerView* director, const VECTOR3* position) = nullptr;
    void (*drawScreenSprites)(PlayerView* director) = nullptr;
};
FrameNeighbours& GetFrameNeighbours();

// Colour and depth of the whole world port, once at a race frame's begin,
// before RenderAllViews (whose views clear only the stencil when there is one).
void ClearRaceFrame();
// Once per frame, from the in-race screens' draw handlers.
void RenderAllViews();
void SetupViewCamera(PlayerView* director);
void RenderWorldView(PlayerView* director);
void RenderView(PlayerView* director);
void UpdateViewScreenInfo(PlayerView* director);
// 0 until 30 frames have been measured.
float GetFramesPerSecond();
// The frames per second as the current view's world pass began.
float GetFrameRateSnapshot();
// Back to the start-up values (no frames counted, no rate).
void ResetFrameRate();
