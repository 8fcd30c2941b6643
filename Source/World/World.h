// World services the game core calls. Stubs until the world is built: the
// subsystems exist and do nothing, and the graphics start reports a device.
#pragma once
#include <cstdint>
#include "Source/Core/Subsystem.h"

class LevelManager : public EmptySubsystem {};
class SkeletonSystem : public EmptySubsystem {};
class CharacterSystem : public EmptySubsystem {};
class WorldLightManager : public EmptySubsystem {};
class EnviroReflection : public EmptySubsystem {};
class SkidSystem : public EmptySubsystem {};
class ShadowManager : public EmptySubsystem {};
class FogSystem : public EmptySubsystem {};
class LOD : public EmptySubsystem {};

class Track : public EmptySubsystem {
public:
    void Tick(bool odd);
    void TickCounted(bool odd);
};

class TrackManager : public EmptySubsystem {
public:
    TrackManager();
    void SelectTrack(int index);
    char mSelectedName[12];
};

class ParticleSystem : public EmptySubsystem {
public:
    void Tick(bool odd);
};

class StartLine : public EmptySubsystem {
public:
    void Tick();
};

// The camera director of one player view.
class VQCameraDirector {
public:
    virtual ~VQCameraDirector() = default;
    virtual void Update() = 0;  // per-frame update
};

class CameraSystem : public EmptySubsystem {
public:
    VQCameraDirector* mDirectors[2] = {nullptr, nullptr};
};

namespace RenderCapabilities {
bool SameModeForRaceAndFrontEnd();
bool IsFullscreen();
}

void ApplyDisplayMode(int frontEnd);
void ResetBooms();
void TrackRenderHook(int flag);
void TickLevelObjects();
int StartGraphics();
void ShutdownGraphics();
bool GraphicsDeviceExists();
void ReleaseCursorClip();
void HandleAppDeactivation();
