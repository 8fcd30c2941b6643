// The 3D world of one frame: every player view drawn in a fixed order of
// passes (track and sky in fog, skid marks, level objects, cars, glows,
// particles, the translucent queue, the reflection, the screen sprites), and
// the frame rate measured against the game clock.
#pragma once
#include "nixa/math.h"

class VQCameraDirector;

// The passes of subsystems that draw through the frame but are not built
// yet: each is null until its owner fills it in, and a null pass is skipped.
// The director of each view comes from the camera system unless set.
struct FrameNeighbours {
    VQCameraDirector* (*director)(int view) = nullptr;
    void (*drawSkidMarks)(VQCameraDirector* director) = nullptr;
    void (*drawCars)(VQCameraDirector* director) = nullptr;
    void (*drawLightGlows)() = nullptr;
    void (*drawCarsSecondPass)(VQCameraDirector* director) = nullptr;
    void (*drawCarParticles)(VQCameraDirector* director) = nullptr;
    void (*drawParticles)(VQCameraDirector* director) = nullptr;
    void (*queueParticles)(VQCameraDirector* director) = nullptr;
    void (*clearParticleBuckets)(VQCameraDirector* director) = nullptr;
    void (*drawPerpMarkers)(VQCameraDirector* director) = nullptr;
    void (*drawRoadOverlay)() = nullptr;
    bool (*rearViewVisible)() = nullptr;
    // The car of a player in the simulation frame; false without one.
    bool (*carPosition)(int player, VECTOR3* position) = nullptr;
    void (*renderReflection)(VQCameraDirector* director, const VECTOR3* position) = nullptr;
    void (*drawScreenSprites)(VQCameraDirector* director) = nullptr;
};
FrameNeighbours& GetFrameNeighbours();

// Colour and depth of the whole world port, once at a race frame's begin,
// before RenderAllViews (whose views clear only the stencil when there is one).
void ClearRaceFrame();
// Once per frame, from the in-race screens' draw handlers.
void RenderAllViews();
void SetupViewCamera(VQCameraDirector* director);
void RenderWorldView(VQCameraDirector* director);
void RenderView(VQCameraDirector* director);
void UpdateViewScreenInfo(VQCameraDirector* director);
// 0 until 30 frames have been measured.
float GetFramesPerSecond();
// The frames per second as the current view's world pass began.
float GetFrameRateSnapshot();
// Back to the start-up values (no frames counted, no rate).
void ResetFrameRate();
