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
class LOD : public EmptySubsystem {
public:
    // Re-reads "LOD.ini" for detail setting 34. Stub: counts the calls.
    void LoadSettings() { ++mLoadCount; }
    int mLoadCount = 0;
};

class Track : public EmptySubsystem {
public:
    void Tick(bool odd);
    void TickCounted(bool odd);

    // Stub: per local player, the current compartment and the travel
    // direction; the replay records both every tick.
    int GetCurrentCompartment(int player) const { return (player == 0 || player == 1) ? mCompartment[player] : 0; }
    bool IsForward(int player) const { return (player == 0 || player == 1) ? mForward[player] : true; }
    int32_t mCompartment[2] = {0, 0};
    bool mForward[2] = {true, true};
};

// Stub: the track list entry of a track as the game core reads it.
struct TrackListEntry {
    bool loop = true;  // clear: a point-to-point track raced as one lap
    bool variantEnabled[4] = {true, true, true, true};  // stub: variants the track offers
};

class TrackManager : public EmptySubsystem {
public:
    TrackManager();
    void SelectTrack(int index);
    // Stub: the entry of the current track.
    TrackListEntry* GetCurrentTrack() { return &mCurrentTrack; }
    char mSelectedName[12];
    int32_t mSelectedIndex = -1;  // stub: the last index selected
    TrackListEntry mCurrentTrack;

    // Stub: the track list (empty until tests or the world fill it).
    static constexpr int kStubTracks = 16;
    int GetTrackCount() const { return mTrackCount; }
    const TrackListEntry* GetTrack(int index) const {
        return (index >= 0 && index < mTrackCount) ? &mTracks[index] : nullptr;
    }
    bool IsVariantEnabled(int track, int variant) const {
        const TrackListEntry* t = GetTrack(track);
        return t && variant >= 0 && variant < 4 && t->variantEnabled[variant];
    }
    TrackListEntry mTracks[kStubTracks];
    int32_t mTrackCount = 0;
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

    // Stub: the next driving camera, and the look-back view.
    void CycleDrivingCamera() { ++mCycles; }
    int32_t mCycles = 0;
    bool mLookBack = false;
};

class CameraSystem : public EmptySubsystem {
public:
    VQCameraDirector* mDirectors[2] = {nullptr, nullptr};
};

namespace RenderCapabilities {
bool SameModeForRaceAndFrontEnd();
bool IsFullscreen();
// Whether the front end's (true) or the race's (false) display mode has a stencil buffer.
bool HasStencil(bool frontEnd);
}

// Stub: reads the road surfaces' force-feedback values from an ini file;
// remembers the last path and counts the calls.
bool SURFACE_loadfeedback(const char* iniPath);
const char* SURFACE_stubLastFeedbackFile();
int SURFACE_stubFeedbackLoads();

// Whether the device accepts the texture format of DXT3 shapes.
bool DeviceSupportsDXT3();

void ApplyDisplayMode(int frontEnd);
void ResetBooms();
void TrackRenderHook(int flag);
void TickLevelObjects();
int StartGraphics();
void ShutdownGraphics();
bool GraphicsDeviceExists();
void ReleaseCursorClip();
void HandleAppDeactivation();
