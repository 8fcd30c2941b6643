// The track: its always-resident resources ("persist.viv"), the render
// geometry of every compartment ("comp%02d.o"), the per-compartment fog, and
// per local player the ring of streamed compartment archives
// ("comp%02d.viv") round the view's focus point that carries the road meshes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/Core/Subsystem.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Track/TrackLimits.h"
#include "nixa/math.h"

namespace ZOLT {
class DynamicLoader;
class Matrix4;
class Model;
}  // namespace ZOLT
class ParticleManager;
class Track;
class TrackLightGlow;
struct SunGlow;

constexpr int kTrackMaxCompartments = 64;
constexpr int kTrackCompartmentLimit = 63;  // "nodenum" above this is cut
constexpr int kTrackPlayers = 2;
constexpr int kTrackGroups = 12;
constexpr int32_t kCompartmentBufferSize = 307200;
constexpr int kCompartmentLoadAttempts = 6;
// How many times a prefetch that cannot be started is tried again before the
// compartment is given up as empty.
constexpr int kCompartmentStartAttempts = 6;
// Front-end code for a replay whose view left its ring.
constexpr int32_t kOutOfBoundsCode = 23;

// Group names in switch order.
extern const char* const kTrackGroupNames[kTrackGroups];

// How compartment archives reach their buffers. The game reads files (the
// asynchronous loads on the file system's worker); tests put in fakes.
class CompartmentFiles {
public:
    virtual ~CompartmentFiles() = default;
    // Blocking: the bytes read, or -1 when the file is missing, unreadable or
    // larger than the capacity.
    virtual int32_t Load(const char* path, void* buffer, int32_t capacity) = 0;
    // A background load; 0 when it cannot be started (also for a file larger
    // than the capacity).
    virtual uint32_t Start(const char* path, void* buffer, int32_t capacity) = 0;
    // 1 done, 0 busy, -1 unknown handle.
    virtual int32_t IsDone(uint32_t handle) = 0;
    // Frees a finished request: the bytes read, or -1 when it failed.
    virtual int32_t Finish(uint32_t handle) = 0;
};
// The game's own (files through the file system and its async loads).
CompartmentFiles& GameCompartmentFiles();

// What the track reads of a player's view (the camera director).
struct TrackView {
    VECTOR3 focusPoint{0, 0, 0};
    bool followsCar = false;
    float velocityAlongPath = 0.0f;  // of the followed car's AI controller
    // The followed car's AI controller: its speed along its route and its
    // reset-pending flag (which compartment is drawn first).
    float speedAlongRoute = 0.0f;
    bool resetPending = false;
};
// False when the player has no view.
using TrackViewSource = bool (*)(int player, TrackView* view);
// The player's camera director: what streams the compartments in a race,
// drawn or not.
bool CameraDirectorView(int player, TrackView* view);
// During playback: the recorded compartment and direction of the player;
// false when there is no record.
using TrackReplaySource = bool (*)(int player, uint8_t* compartment, bool* forward);

struct TrackCompartment {
    // The track the record belongs to: its files, its shapes and how it
    // draws a model.
    Track* owner = nullptr;
    int32_t id = 0;
    float fogDensity = 0, skyFogDensity = 0, fogStart = 0, fogEnd = 0;
    int32_t fogMode = 0;
    uint32_t fogColour = 0;
    uint32_t checksum = 0;
    int32_t rampFrames = 0;
    uint32_t request = 0;   // async request, 0 when none
    bool requestLive = false;
    void* image = nullptr;  // "comp%02d.o" (player 0's record)
    int32_t imageSize = 0;
    uint8_t* buffer = nullptr;
    int32_t bytes = 0;      // archive bytes in the buffer
    bool loaded = false;    // the archive is in the buffer
    bool settled = false;   // no load pending: loaded, or given up
    int startAttempts = 0;
    ZOLT::DynamicLoader* loader = nullptr;
    ZOLT::Model* model = nullptr;
    void* groups[kTrackGroups] = {};
    RoadMesh mesh;
    // The archive's "lightglow.dat" set; null when it has none.
    TrackLightGlow* lightGlows = nullptr;
    // The emitters of the archive's "particle.mpb" (textures from its
    // "particle.fsh"); null when it has not both.
    ParticleManager* particles = nullptr;

    void Init(int compartmentId);
    // The archive "comp%02d.viv" read into the buffer, waiting for it, tried
    // a few times. One that cannot be read stays unloaded (set up empty).
    void LoadArchive(uint8_t* buffer);
    // The same read in the background.
    void StartLoad(uint8_t* buffer);
    // True once the archive is in, or given up (a load that cannot be
    // started is tried again a few times first).
    bool PollLoad();
    // The loaded archive made ready in place: the road mesh, the particle
    // effects and the lamp glows. Whatever is refused is named once.
    void SetUp();
    // The buffer goes back to the ring; the mesh and effects go with it.
    void Unload();
    // "comp%02d.o": read whole, its checksum taken, linked against the
    // track's shapes; then FindMaterialGroups.
    void LoadModel();
    // The object's model, its render states and its twelve groups.
    void FindMaterialGroups();
    void ReleaseModel();
    // The opaque groups (the LOD one first when allowed), one draw each.
    void DrawOpaque(bool lod);
    // The translucent groups (and their LOD ones when allowed) in one draw.
    void DrawTranslucent(bool lod);
    // The opaque and translucent groups, no LOD, in one draw.
    void DrawForReflection();
    void ReleaseLightGlows();
    // The manager goes with its effects' live particles.
    void ReleaseParticles();
    // The emitters act on odd ticks only.
    void TickParticles(bool odd);
    // "comp%02d.<extension>" in the current track's folder.
    void FilePath(char* out, size_t size, const char* extension) const;

private:
    // The owner's files (the game's own without an owner).
    CompartmentFiles& files() const;
    // Says (once per file) that the compartment's archive could not be read.
    void reportUnread() const;
    // The model drawn once with its own matrix, as the owner draws models.
    void drawModel() const;
};

struct TrackResources {
    void* trackImage = nullptr;
    int32_t trackImageSize = 0;
    void* skyImage = nullptr;
    int32_t skyImageSize = 0;
    void* sunShape = nullptr;
    void* glowShape = nullptr;
    void* skyShape = nullptr;
    void* trackShape = nullptr;
    ZOLT::DynamicLoader* trackLoader = nullptr;
    ZOLT::Model* trackModel = nullptr;
    void* groups[kTrackGroups] = {};
    ZOLT::DynamicLoader* skyLoader = nullptr;
    ZOLT::Model* skyModel = nullptr;
    SunGlow* sunGlow = nullptr;  // null when the level has no sun or no "sun.fsh"

    // "persist.viv" of the current track: the track and sky models with
    // their shapes, the lamp glows' shape and the sun's glow.
    void Load();
    // The model of "trackg.o" (mirrored in the mirrored variants), its
    // render states and its twelve groups.
    void FindTrackModel();
    void Release();
};

class Track : public EmptySubsystem {
public:
    Track();
    ~Track() override;
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override;

    // The sun's glow from the level start to its end (null without one).
    const SunGlow* GetSunGlow() const { return mResources.sunGlow; }

    void Tick(bool odd);
    // While a replay plays back: the ring follows the recorded compartments.
    void TickCounted(bool odd);

    int GetCurrentCompartment(int player) const { return validPlayer(player) ? mPlayer[player].current : 0; }
    bool IsForward(int player) const { return validPlayer(player) ? mPlayer[player].forward : true; }
    // The start position of a player driving a police car; zero otherwise.
    VECTOR3 GetPlayerStart(int player) const {
        return validPlayer(player) ? mPlayer[player].startPosition : VECTOR3{0, 0, 0};
    }
    // The road mesh of a player's next (0), current (1) or previous (2)
    // compartment; null for another which, another player or a mesh that is
    // not set up.
    RoadMesh* GetRoadMesh(int which, int player) const;

    // The fog of player 0's current compartment to the fog system (eased).
    void UpdateFog();
    // One view of a player: the compartments ahead, current and behind
    // (opaque, then translucent), then the sky round the camera (more
    // strongly fogged), the track model and the start line. The first draw
    // after loading draws every compartment once and no start line.
    void Draw(int player, const VECTOR3* camera);
    // The environment reflection's view: the player's current compartment
    // (its opaque and translucent groups, no LOD) and the sky; no track
    // model, no start line, and the draw counter is left alone.
    void DrawReflection(int player, const VECTOR3* camera);
    // The compartment drawn first: the previous one when the view follows a
    // car whose AI controller, not about to be reset, runs backwards along
    // its route; the next one otherwise.
    bool AheadIsPrevious(int player) const;
    // The light glows of the player's current, next and previous
    // compartments, after the world.
    void DrawLightGlows(int player);

    // ---- Loading, usable on their own ----
    // "lighting.ini" and "drvpath.ini" of the current level.
    void LoadLighting();
    // Compares each compartment object's checksum with the built-in table of
    // the shipped track; false, with the reason in why, on a mismatch, a
    // missing object or more compartments than the table covers.
    bool CheckCompartments(char* why, size_t whyLength) const;
    bool AllocateBuffers();
    void FreeBuffers();
    void LoadRings();

    int CompartmentCount() const { return mCount; }
    TrackCompartment& Record(int c, int p) { return mRecords[c][p]; }
    const TrackCompartment& Record(int c, int p) const { return mRecords[c][p]; }
    int Next(int c) const { return c + 1 >= mCount ? 0 : c + 1; }
    int Previous(int c) const { return c <= 0 ? mCount - 1 : c - 1; }
    int SecondNext(int c) const { return mCount > 0 ? (c + 2) % mCount : 0; }
    int SecondPrevious(int c) const { return mCount > 0 ? ((c - 2) % mCount + mCount) % mCount : 0; }

    struct PlayerRing {
        int32_t start = 0;
        VECTOR3 startPosition{0, 0, 0};
        int32_t current = 0;
        int32_t prefetch = 0;
        bool forward = true;
        int32_t loadComplete = 1;
        uint8_t* buffers[4] = {};  // previous, current, next, spare
    };
    PlayerRing& Ring(int p) { return mPlayer[p]; }

    // ---- Seams ----
    void SetFiles(CompartmentFiles* files) { mFiles = files ? files : &GameCompartmentFiles(); }
    // Null: the camera directors (CameraDirectorView).
    void SetViewSource(TrackViewSource source) { mViewSource = source; }
    // Null: the replay subsystem's record.
    void SetReplaySource(TrackReplaySource source) { mReplaySource = source; }
    // How a model is drawn (tests watch the draws); null: Model::Draw.
    using ModelDrawer = void (*)(ZOLT::Model* model, const ZOLT::Matrix4* world);
    void SetModelDrawer(ModelDrawer drawer) { mModelDrawer = drawer; }
    // The compartment count without "drvpath.ini" (tests).
    void SetCompartmentCount(int n) { mCount = n < 0 ? 0 : (n > kTrackCompartmentLimit ? kTrackCompartmentLimit : n); }

    int32_t mCount = 0;
    bool mFirstReset = false;
    int32_t mDrawCounter = 0;
    bool mOutOfBounds = false;
    // Set to the out-of-bounds code for the front end; the front end takes it.
    int32_t mPendingFrontEndCode = 0;
    // The checksum check's verdict of the last LevelInit; the game loop ends
    // the run in order when it is set.
    bool mCheckFailed = false;
    char mCheckMessage[160] = "";
    TrackResources mResources;

protected:
    // GetRoadMesh for a player without loaded compartments: none in the
    // game. A test's track answers with meshes of its own.
    virtual RoadMesh* RinglessRoadMesh(int which, int player) const {
        (void)which;
        (void)player;
        return nullptr;
    }

private:
    friend struct TrackCompartment;
    static bool validPlayer(int p) { return p == 0 || p == 1; }
    bool hasRing(int p) const { return mPlayer[p].buffers[0] != nullptr && mCount >= 4; }

    void waitForPrefetch(int p);
    // Every record: each compartment's, in both players' rows.
    template <typename Fn>
    void forEachRecord(Fn fn) {
        for (auto& row : mRecords)
            for (TrackCompartment& r : row) fn(r);
    }

    void drawModel(ZOLT::Model* model, const ZOLT::Matrix4* world);
    void drawSky(const VECTOR3* camera);

    // The fog of player 0's current compartment, set at once.
    void InitFog();
    void tickParticles(int p, bool odd);
    // Stores the direction the player's view now travels in; true when it
    // turned round.
    bool DirectionChanged(int p);
    // Whether the ring would turn round or step on at this tick: what
    // DirectionChanged and the focus point's compartment say, nothing changed.
    bool ringMoves(int p) const;
    // The prefetched compartment becomes current (read now if it is not in
    // yet); the one left behind goes and the buffers rotate.
    void SwitchCompartment(int p);
    // The compartment two ahead in the direction of travel starts loading
    // into the spare buffer.
    void StartPrefetch(int p);
    // During playback: the ring steps and turns as the replay recorded.
    void FollowRecordedCompartment(int p);
    bool viewOf(int p, TrackView* view) const;
    void outOfBounds();

    TrackCompartment mRecords[kTrackMaxCompartments][kTrackPlayers];
    PlayerRing mPlayer[kTrackPlayers];
    CompartmentFiles* mFiles;
    TrackViewSource mViewSource = nullptr;
    TrackReplaySource mReplaySource = nullptr;
    ModelDrawer mModelDrawer = nullptr;
};

// The checksums of the shipped compartment objects, in compartment order.
extern const uint32_t kCompartmentChecksums[kCheckedCompartments];
// The common CRC-32 of a block.
uint32_t CompartmentChecksum(const void* data, size_t size);

// Called as the front end starts; the track has nothing to set up then.
void TrackRenderHook(int flag);
