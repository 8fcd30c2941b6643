/*
 * Streams a level's road compartments around each player and draws the track. A ring holds four
 * archive buffers, for the previous, current and next compartments and for one more being loaded
 * ahead; Tick moves it by the player's view, TickCounted by the compartment a replay recorded.
 * Both ways end in SwitchCompartment, which rotates the buffers, and StartPrefetch, which fills
 * the one set free. The drawable models are separate: LevelInit loads one for every compartment
 * into player 0's records, and they stay until the level ends. An archive load writes into a
 * ring's buffer, so it has to finish before its record is unloaded or the buffers are freed.
 */
#include "Source/World/Track/Track.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Replay.h"
#include "Source/Core/IniLayer.h"
#include "Source/World/Render/LightGlow.h"
#include "Source/Core/Memory.h"
#include "Source/World/Effects/ParticleEffects.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/TickTrace.h"
#include "Source/World/Render/TextureImage.h"
#include "Source/World/Track/TrackLightGlow.h"
#include "Source/World/Render/FogSystem.h"
#include "Source/World/Level/LevelData.h"
#include "nixa/math.h"
#include "Source/World/Render/ShadowManager.h"
#include "Source/World/Track/StartLine.h"
#include "Source/World/Level/LevelManager.h"
#include "Source/World/Track/TrackManager.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/asyncfile.h"
#include "nixa/bigdir.h"
#include "nixa/file.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"
#include "nixa/timer.h"

// The order is fixed by the group indexes the drawing code uses: 0 opaque, 1 to 5 alpha, 6 opaque
// LOD, 7 to 11 alpha LOD. Group 7 + 2 = 9 is "alpha3LOD".
const char* const kTrackGroupNames[kTrackGroups] = {"opaque",    "alpha1",    "alpha2",    "alpha3",
                                                    "alpha4",    "alpha5",    "opaqueLOD", "alpha1LOD",
                                                    "alpha2LOD", "alpha3LOD", "alpha4LOD", "alpha5LOD"};

uint32_t CompartmentChecksum(const void* data, size_t size) {
    // The common CRC-32 (reflected 0xEDB88320, all ones in and out).
    static uint32_t table[256];
    // The table is filled on the first call without a lock, so that call must not overlap another.
    // Zero bytes of data give a checksum of 0.
    static bool built = false;
    if (!built) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        built = true;
    }
    uint32_t crc = 0xFFFFFFFFu;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// ---- The game's compartment files ---------------------------------------------------------
namespace {
// Reads compartment archives through the file system, either at once (Load) or in the background
// (Start, then IsDone, then Finish). Both ways check the file's size against the buffer before a
// byte is read.
class FileSystemCompartments : public CompartmentFiles {
public:
    int32_t Load(const char* path, void* buffer, int32_t capacity) override {
        const int32_t size = checkedSize(path, capacity);
        if (size <= 0) return -1;
        // A read that comes back shorter than the file counts as a failure, so a partly filled
        // buffer is not taken for an archive.
        return FileLoadInto(path, buffer, capacity) == size ? size : -1;
    }
    uint32_t Start(const char* path, void* buffer, int32_t capacity) override {
        // 0 is the "not started" handle, which StartLoad relies on; a file that is empty or too
        // large gets it as well.
        if (checkedSize(path, capacity) <= 0) return 0;
        return ASYNCFILE_loadat(path, buffer, capacity);
    }
    int32_t IsDone(uint32_t handle) override { return ASYNCFILE_isdone(handle); }
    int32_t Finish(uint32_t handle) override {
        void* data = nullptr;
        int32_t bytes = 0;
        return ASYNCFILE_release(handle, &data, &bytes) == 1 ? bytes : -1;
    }

private:
    // The file's size when it exists and fits the buffer; an archive larger
    // than the buffer is refused, never read past its end.
    static int32_t checkedSize(const char* path, int32_t capacity) {
        const int32_t size = FILE_sizequiet(path);
        if (size > capacity) {
            ReportDataRefusal(path, "%d bytes, more than the %d-byte buffer; the compartment is left out\n",
                              int(size), int(capacity));
            return -1;
        }
        return size;
    }
};
}  // namespace

CompartmentFiles& GameCompartmentFiles() {
    static FileSystemCompartments files;
    return files;
}

// ---- Records --------------------------------------------------------------------------------
CompartmentFiles& TrackCompartment::files() const { return owner ? *owner->mFiles : GameCompartmentFiles(); }

// The number is the compartment id from the level's ini file, not the record's index: id 7 gives
// "comp07.viv" or "comp07.o". Names longer than the buffer are cut.
void TrackCompartment::FilePath(char* out, size_t size, const char* extension) const {
    const TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    std::snprintf(out, size, "%s%s\\comp%02d.%s", GetPath(2), tracks ? tracks->mSelectedName : "", id, extension);
}

// Forgets the loader, model and buffer without freeing them, so they must have been released
// before. Glows and particles are owned by the record and deleted. A fresh record counts as
// settled, as no load is pending.
void TrackCompartment::Init(int compartmentId) {
    id = compartmentId;
    fogDensity = skyFogDensity = 0.0f;
    fogColour = 0;
    loader = nullptr;
    model = nullptr;
    buffer = nullptr;
    bytes = 0;
    for (void*& g : groups) g = nullptr;
    loaded = false;
    settled = true;
    request = 0;
    requestLive = false;
    startAttempts = 0;
    mesh = RoadMesh();
    ReleaseLightGlows();
    ReleaseParticles();
}

void TrackCompartment::ReleaseLightGlows() {
    delete lightGlows;
    lightGlows = nullptr;
}

void TrackCompartment::ReleaseParticles() {
    // Its shapes lie in the archive buffer: the manager does not own them.
    delete particles;
    particles = nullptr;
}

void TrackCompartment::TickParticles(bool odd) {
    if (particles) particles->Tick(odd);
}

Track::Track() : mFiles(&GameCompartmentFiles()) {
    forEachRecord([this](TrackCompartment& r) { r.owner = this; });
}

// FreeBuffers drops the particle effects before the memory their shapes lie in. Models are
// released for player 0's records alone, since LoadModel is called on no others.
Track::~Track() {
    FreeBuffers();
    mResources.Release();
    for (int c = 0; c < kTrackMaxCompartments; ++c) mRecords[c][0].ReleaseModel();
    forEachRecord([](TrackCompartment& r) { r.ReleaseLightGlows(); });
}

// Which is 0 for the next compartment, 1 for the current and 2 for the previous. A compartment
// that was left out has an invalid mesh and gives null, so callers must expect that even inside
// the ring.
RoadMesh* Track::GetRoadMesh(int which, int player) const {
    if (which < 0 || which > 2 || !validPlayer(player)) return nullptr;
    if (!hasRing(player)) return RinglessRoadMesh(which, player);
    const int c = mPlayer[player].current;
    const int k = which == 0 ? Next(c) : which == 1 ? c : Previous(c);
    const RoadMesh& mesh = mRecords[k][player].mesh;
    return mesh.valid ? const_cast<RoadMesh*>(&mesh) : nullptr;
}

// Reads the archive before returning, with a few attempts. A null buffer skips the loop and ends
// as a failed read. The mesh is just cleared here; SetUp has to follow before the compartment has
// a road. No background load of this record may still be running.
void TrackCompartment::LoadArchive(uint8_t* into) {
    char name[kPathLength];
    FilePath(name, sizeof name, "viv");
    ReleaseParticles();  // its shapes lay in the bytes about to be replaced
    buffer = into;
    bytes = 0;
    mesh = RoadMesh();
    int32_t read = -1;
    for (int attempt = 0; attempt < kCompartmentLoadAttempts && read < 0 && buffer; ++attempt)
        read = files().Load(name, buffer, kCompartmentBufferSize);
    // A compartment that cannot be read stays unloaded: it is set up empty.
    loaded = read >= 0;
    bytes = read >= 0 ? read : 0;
    settled = true;
    if (!loaded) reportUnread();
}

// Starts the read and returns; until PollLoad reports true the buffer belongs to the load. A start
// that fails leaves the record unsettled with no live request, which is how PollLoad knows it must
// try again.
void TrackCompartment::StartLoad(uint8_t* into) {
    char name[kPathLength];
    FilePath(name, sizeof name, "viv");
    ReleaseParticles();
    buffer = into;
    loaded = false;
    settled = false;
    bytes = 0;
    mesh = RoadMesh();
    request = buffer ? files().Start(name, buffer, kCompartmentBufferSize) : 0;
    requestLive = request != 0;
    ++startAttempts;
    if (!requestLive) DebugPrintf("Compartment archive %s: the load could not be started\n", name);
}

// True means the load is over, not that it worked: loaded tells that. While no request is live,
// each call makes one more attempt to start, until the limit settles the compartment as empty.
bool TrackCompartment::PollLoad() {
    if (settled) return true;
    if (!requestLive) {
        // Not started: try again, and give the compartment up as empty after
        // a few tries so that nothing waits for it for ever.
        if (startAttempts >= kCompartmentStartAttempts) {
            settled = true;
            startAttempts = 0;
            reportUnread();
            return true;
        }
        StartLoad(buffer);
        return false;
    }
    // 0 means still running. For 1 the request is collected with Finish; any other value is a
    // failure, and nothing is collected. Either way the handle is dropped and must not be polled
    // again.
    const int32_t done = files().IsDone(request);
    if (done == 0) return false;
    const int32_t read = done == 1 ? files().Finish(request) : -1;
    request = 0;
    requestLive = false;
    loaded = read >= 0;
    bytes = read >= 0 ? read : 0;
    settled = true;
    startAttempts = 0;
    if (!loaded) reportUnread();
    return true;
}

namespace {
// A member's place in the archive; false when it is missing or does not lie
// inside the bytes read.
bool findMember(const BIGDIR* dir, int32_t bytes, const char* name, uint32_t* offset, uint32_t* size) {
    // The end is summed in 64 bits because a damaged directory could make it wrap: offset
    // 0xFFFFFFF0 plus size 0x20 would be 0x10 in 32 bits and seem to fit.
    return BIGFILE_find(dir, size_t(bytes), name, 0, offset, size) && uint64_t(*offset) + *size <= uint64_t(bytes);
}

// The compartment's emitters from its "particle.mpb", textured from its
// "particle.fsh", both used in place in the archive; null unless the archive
// has both members.
ParticleManager* makeCompartmentParticles(uint8_t* archive, int32_t bytes, const char* name) {
    const BIGDIR* dir = reinterpret_cast<const BIGDIR*>(archive);
    uint32_t mpbOffset = 0, mpbSize = 0, fshOffset = 0, fshSize = 0;
    if (!findMember(dir, bytes, "particle.mpb", &mpbOffset, &mpbSize) ||
        !findMember(dir, bytes, "particle.fsh", &fshOffset, &fshSize))
        return nullptr;
    void* shapes = archive + fshOffset;
    char why[160] = "too large";
    // The size is compared first, so the cast cannot turn negative; in that case the check never
    // runs and the reason stays "too large".
    if (fshSize > uint32_t(INT32_MAX) || !SHAPE_checkfilereason(shapes, int32_t(fshSize), why, sizeof why)) {
        // The effects are made, untextured.
        ReportDataRefusal(name, "particle.fsh refused: %s; its effects are untextured\n", why);
        shapes = nullptr;
    }
    const int32_t memoryClass = int32_t(CLASS_TRACK) | int32_t(MEMF_HIGHEND);
    // The shapes are lent, not given: they lie in the ring's buffer, so the manager must be
    // deleted before that buffer is refilled or freed.
    ParticleManager* manager =
        new ("Particle Manager", memoryClass) ParticleManager(shapes, memoryClass, ParticleManager::kBorrowedShapes);
    if (!manager) return nullptr;
    manager->Parse(archive + mpbOffset, mpbSize);
    manager->ActivateAll();
    return manager;
}
}  // namespace

void TrackCompartment::reportUnread() const {
    char name[kPathLength];
    FilePath(name, sizeof name, "viv");
    ReportDataRefusal(name, "could not be read; the compartment is left out\n");
}

// Turns a loaded archive into effects, glows and a road mesh. A refused part is left out by
// itself; the record counts as having a road only when the mesh passes. Call it once per load,
// because a misaligned mesh is moved inside the buffer and the directory still names its old
// place.
void TrackCompartment::SetUp() {
    mesh = RoadMesh();
    ReleaseLightGlows();
    ReleaseParticles();
    if (!loaded || !buffer) return;
    uint32_t offset = 0, size = 0;
    const BIGDIR* dir = reinterpret_cast<const BIGDIR*>(buffer);
    // Refusals name the file; each is said once, however often the
    // compartment comes back into the ring.
    char name[kPathLength];
    FilePath(name, sizeof name, "viv");
    char why[160] = "";
    // A failed check does not end the setup: each member used below has its own range tested
    // against the bytes that were read.
    if (BIGFILE_check(dir, size_t(bytes), size_t(bytes), why, sizeof why) != BIGFILE_SOUND)
        ReportDataRefusal(name, "%s; read as far as it goes\n", why);
    particles = makeCompartmentParticles(buffer, bytes, name);
    // The glows are copied out of the archive; a refused file leaves the
    // compartment without glows.
    if (BIGFILE_find(dir, size_t(bytes), "lightglow.dat", 0, &offset, &size) &&
        uint64_t(offset) + size <= uint64_t(bytes)) {
        TrackLightGlow* set = new ("Track LightGlow", CLASS_LEVEL) TrackLightGlow();
        void* glowShape = owner ? owner->mResources.glowShape : nullptr;
        if (set && set->Init(buffer + offset, size, glowShape, why, sizeof why)) {
            lightGlows = set;
        } else {
            // With no set at all the allocation failed, which is not the file's fault, so nothing
            // is reported.
            if (set) ReportDataRefusal(name, "lightglow.dat refused: %s; the compartment has no glows\n", why);
            delete set;
        }
    }
    if (!BIGFILE_find(dir, size_t(bytes), "mesh.sim", 0, &offset, &size) ||
        uint64_t(offset) + size > uint64_t(bytes)) {
        ReportDataRefusal(name, "has no road mesh; the compartment is left out\n");
        return;
    }
    // The mesh is used in place and wants 4-byte alignment; archives need not
    // align their members, so a misaligned one moves down to the boundary
    // (over the end of what precedes it, which is no longer needed).
    uint8_t* meshImage = buffer + offset;
    // A mesh at offset 1002 moves down to 1000. Source and target overlap, which is why memmove is
    // needed.
    if (offset % 4 != 0) {
        meshImage = buffer + (offset & ~3u);
        std::memmove(meshImage, buffer + offset, size);
    }
    if (!RoadMesh::CheckImage(meshImage, size, why, sizeof why)) {
        ReportDataRefusal(name, "road mesh refused: %s; the compartment is left out\n", why);
        return;
    }
    RoadMesh::SetUpFromImage(&mesh, meshImage, size);
}

// Gives the buffer up without freeing it, as it belongs to the ring. A running request is not
// cancelled, its handle is just forgotten, so callers must see the load finished first or it would
// go on writing into a buffer that has a new user.
void TrackCompartment::Unload() {
    // The mesh and the effects' shapes lay in the buffer, which another
    // compartment now takes.
    mesh = RoadMesh();
    ReleaseLightGlows();
    ReleaseParticles();
    buffer = nullptr;
    loaded = false;
    settled = true;
    request = 0;
    requestLive = false;
    startAttempts = 0;
}

// Holds the calling thread until the prefetch is settled, polling the file tasks between looks.
// Loads that cannot be started do not hang it, since PollLoad gives them up after a few attempts.
void Track::waitForPrefetch(int p) {
    PlayerRing& ring = mPlayer[p];
    while (!ring.loadComplete) {
        ring.loadComplete = mRecords[ring.prefetch][p].PollLoad() ? 1 : 0;
        if (!ring.loadComplete) SYNCTASK_poll(0);
    }
}

// ---- Buffers and rings ---------------------------------------------------------------------
bool Track::AllocateBuffers() {
    // Any earlier set is freed first, so repeated calls do not leak. The four blocks are wanted
    // together: if one fails, those already obtained are given back.
    FreeBuffers();
    for (int i = 0; i < 4; ++i) {
        mPlayer[0].buffers[i] = static_cast<uint8_t*>(
            MEM_alloc("Compartment buffer", kCompartmentBufferSize, uint32_t(CLASS_TRACK) | MEMF_LARGEALIGN));
        if (!mPlayer[0].buffers[i]) {
            FreeBuffers();
            return false;
        }
    }
    return true;
}

void Track::FreeBuffers() {
    // The effects' textures were made from shapes in the buffers.
    forEachRecord([](TrackCompartment& r) { r.ReleaseParticles(); });
    for (PlayerRing& ring : mPlayer)
        for (uint8_t*& b : ring.buffers) {
            if (b) MEM_free(b);
            b = nullptr;
        }
}

// Slots 0 to 3 hold the previous, current, next and second next compartments, the order
// SwitchCompartment's rotation depends on. The flag skips one call: LevelInit has already filled
// the rings when the game makes its first reset.
void Track::LoadRings() {
    if (mFirstReset) {
        mFirstReset = false;
        return;
    }
    for (int p = 0; p < kTrackPlayers; ++p) {
        if (!hasRing(p)) continue;
        PlayerRing& ring = mPlayer[p];
        const int c = ring.current;
        mRecords[Previous(c)][p].LoadArchive(ring.buffers[0]);
        mRecords[c][p].LoadArchive(ring.buffers[1]);
        mRecords[Next(c)][p].LoadArchive(ring.buffers[2]);
        // Started before the three others are set up, so the disk can work in the meantime; the
        // wait at the end still makes sure it is in when the level starts.
        mRecords[SecondNext(c)][p].StartLoad(ring.buffers[3]);
        mRecords[Previous(c)][p].SetUp();
        mRecords[c][p].SetUp();
        mRecords[Next(c)][p].SetUp();
        ring.prefetch = SecondNext(c);
        ring.loadComplete = 0;
        waitForPrefetch(p);
    }
}

// Running loads are waited for first, because Unload forgets their handles. On the game's first
// reset the rings are fresh from LevelInit, so nothing is unloaded and LoadRings returns at once.
// A start node outside the track becomes compartment 0.
void Track::LevelReset() {
    mOutOfBounds = false;
    for (int p = 0; p < kTrackPlayers; ++p)
        if (!mPlayer[p].loadComplete) waitForPrefetch(p);
    if (!mFirstReset) forEachRecord([](TrackCompartment& r) { r.Unload(); });
    for (PlayerRing& ring : mPlayer) {
        ring.current = (ring.start >= 0 && ring.start < mCount) ? ring.start : 0;
        ring.forward = true;
        ring.loadComplete = 1;
    }
    LoadRings();
    InitFog();
}

// Sets the fog of the compartment where player 0 stands, through SetFog. UpdateFog later passes
// the same fields to Update as the ring moves on. Fog values are taken from the first of each pair
// of records, which LoadLighting fills with the "sun" settings.
void Track::InitFog() {
    if (mCount <= 0) return;
    const TrackCompartment& r = mRecords[mPlayer[0].current][0];
    if (FogSystem* fog = GetSubsystem<FogSystem>(SLOT_FOG))
        fog->SetFog(r.fogDensity, r.skyFogDensity, r.fogStart, r.fogEnd, r.fogMode, r.fogColour, r.rampFrames);
}

bool Track::viewOf(int p, TrackView* view) const { return (mViewSource ? mViewSource : CameraDirectorView)(p, view); }

// Backwards takes a followed car moving at less than -1 along the path: -0.5 is still forwards and
// -3 is backwards. Having no view or no followed car also counts as forwards. The new direction is
// stored, so a second call reports no change, and callers that need the old one must save it
// first.
bool Track::DirectionChanged(int p) {
    TrackView view;
    bool forward = true;
    if (viewOf(p, &view) && view.followsCar) forward = !(view.velocityAlongPath < -1.0f);
    if (forward == mPlayer[p].forward) return false;
    mPlayer[p].forward = forward;
    return true;
}

// Asks, without changing anything, whether Tick would turn or advance the ring now. The tests
// repeat those of DirectionChanged and Tick and must be kept in step with them, or Tick would wait
// for the disk needlessly or move too late.
bool Track::ringMoves(int p) const {
    const PlayerRing& ring = mPlayer[p];
    TrackView view;
    const bool hasView = viewOf(p, &view);
    const bool forward = !(hasView && view.followsCar && view.velocityAlongPath < -1.0f);
    if (forward != ring.forward) return true;
    if (!hasView) return false;
    if (RoadMesh::ContainsPoint(&mRecords[ring.current][p].mesh, &view.focusPoint)) return false;
    const TrackCompartment& ahead = mRecords[ring.forward ? Next(ring.current) : Previous(ring.current)][p];
    return RoadMesh::ContainsPoint(&ahead.mesh, &view.focusPoint);
}

// Loads the compartment two steps ahead in the direction of travel into slot 3, which must be
// free: either the ring has just rotated or the old prefetch was unloaded. Callers clear
// loadComplete afterwards.
void Track::StartPrefetch(int p) {
    PlayerRing& ring = mPlayer[p];
    ring.prefetch = ring.forward ? SecondNext(ring.current) : SecondPrevious(ring.current);
    mRecords[ring.prefetch][p].StartLoad(ring.buffers[3]);
}

// Steps the ring one compartment in its direction and sets up the prefetched one, which becomes
// the neighbour ahead. The trailing neighbour is unloaded while current still points at the old
// place. StartPrefetch has to follow to refill slot 3.
void Track::SwitchCompartment(int p) {
    PlayerRing& ring = mPlayer[p];
    TrackCompartment& target = mRecords[ring.prefetch][p];
    // A prefetch that failed, or that was never made for this record, is read here and now, which
    // may hold the frame.
    if (!target.settled || !target.loaded) target.LoadArchive(ring.buffers[3]);
    target.SetUp();
    uint8_t** b = ring.buffers;
    if (ring.forward) {
        mRecords[Previous(ring.current)][p].Unload();
        uint8_t* a = b[0];
        // Forwards, buffers A B C D become B C D A: the old previous one is free for the next
        // load.
        b[0] = b[1], b[1] = b[2], b[2] = b[3], b[3] = a;
        ring.current = Next(ring.current);
    } else {
        mRecords[Next(ring.current)][p].Unload();
        uint8_t *oldA = b[0], *oldB = b[1], *oldC = b[2], *oldD = b[3];
        // Backwards, A B C D become D A B C: the prefetch turns into the previous compartment and
        // the old next one is free.
        b[2] = oldB, b[0] = oldD, b[1] = oldA, b[3] = oldC;
        ring.current = Previous(ring.current);
    }
}

void Track::tickParticles(int p, bool odd) {
    const int c = mPlayer[p].current;
    for (int k : {c, Next(c), Previous(c)}) mRecords[k][p].TickParticles(odd);
}

// Effects advance on each call, but the ring is looked after on odd ticks alone. At most one thing
// happens to a ring per tick, a turn or a step, and both start a new load that has to settle
// before the next.
void Track::Tick(bool odd) {
    TickTrace::Note("Track::Tick");  // the tick order, as the loop's tests read it
    for (int p = 0; p < kTrackPlayers; ++p) {
        if (!hasRing(p)) continue;
        tickParticles(p, odd);
        if (!odd) continue;
        PlayerRing& ring = mPlayer[p];
        if (!ring.loadComplete) ring.loadComplete = mRecords[ring.prefetch][p].PollLoad() ? 1 : 0;
        // The race decides when the ring moves, not the disk: a ring that
        // has to move while its prefetch is still on the way holds the frame
        // until the archive is in, so the road the cars meet on a tick is the
        // same however busy the machine is.
        if (!ring.loadComplete) {
            if (!ringMoves(p)) continue;
            waitForPrefetch(p);
        }
        // Kept because DirectionChanged overwrites it, and the compartment to drop is the one
        // prefetched for the old direction. After a turn, slot 3 is loaded for the other side
        // while the three resident compartments stay.
        const bool wasForward = ring.forward;
        if (DirectionChanged(p)) {
            mRecords[wasForward ? SecondNext(ring.current) : SecondPrevious(ring.current)][p].Unload();
            StartPrefetch(p);
            ring.loadComplete = 0;
            continue;
        }
        TrackView view;
        if (!viewOf(p, &view)) continue;
        const VECTOR3* focus = &view.focusPoint;
        if (RoadMesh::ContainsPoint(&mRecords[ring.current][p].mesh, focus)) continue;
        // Only the neighbour in the direction of travel is tested. A point in neither that one nor
        // the current compartment leaves the ring where it is.
        const TrackCompartment& ahead = mRecords[ring.forward ? Next(ring.current) : Previous(ring.current)][p];
        if (RoadMesh::ContainsPoint(&ahead.mesh, focus)) {
            SwitchCompartment(p);
            StartPrefetch(p);
            ring.loadComplete = 0;
        }
    }
}

void Track::outOfBounds() {
    mPendingFrontEndCode = kOutOfBoundsCode;
    mOutOfBounds = true;
}

// Brings the ring to where the replay says it was. The recorded compartment may be the current one
// or the next step in the recorded direction; anything else ends the playback as out of bounds,
// and so does a number past the last compartment.
void Track::FollowRecordedCompartment(int p) {
    uint8_t recorded = 0;
    bool recordedForward = true;
    if (mReplaySource) {
        if (!mReplaySource(p, &recorded, &recordedForward)) return;
    } else {
        Replay* replay = GetSubsystem<Replay>(SLOT_REPLAY);
        if (!replay) return;
        replay->GetPlaybackTrackState(p, &recorded, &recordedForward);
    }
    PlayerRing& ring = mPlayer[p];
    const int r = recorded;
    const bool oldForward = ring.forward;
    if (r != ring.current) {
        // The ring steps only in its direction of travel: a step to the next
        // compartment recorded as driving backwards (or to the previous one as
        // forwards) would rotate the buffers the wrong way round.
        const bool followable = r < mCount && (recordedForward ? r == Next(ring.current) : r == Previous(ring.current));
        if (!followable) {
            outOfBounds();
            return;
        }
        if (!ring.loadComplete) waitForPrefetch(p);
        // When the recorded direction turned, the old prefetch lies on the wrong side. It is
        // dropped, and SwitchCompartment then reads the compartment it needs directly.
        if (oldForward != recordedForward)
            mRecords[oldForward ? SecondNext(ring.current) : SecondPrevious(ring.current)][p].Unload();
        ring.forward = recordedForward;
        if (recordedForward) {
            // Placed one step short of the target, so that the switch arrives on it: for recorded
            // compartment 7 driven forwards, current is 6 and prefetch 8; afterwards current is 7
            // and 8 is set up as the next one.
            ring.current = Previous(r);
            ring.prefetch = Next(r);
        } else {
            ring.current = Next(r);
            ring.prefetch = Previous(r);
        }
        SwitchCompartment(p);
    } else {
        // With the car still in the same compartment there is no hurry, so an unfinished prefetch
        // is polled once and a change of direction waits for a later tick.
        if (!ring.loadComplete) {
            ring.loadComplete = mRecords[ring.prefetch][p].PollLoad() ? 1 : 0;
            if (!ring.loadComplete) return;
        }
        if (oldForward == recordedForward) return;
        mRecords[oldForward ? SecondNext(ring.current) : SecondPrevious(ring.current)][p].Unload();
        ring.forward = recordedForward;
    }
    StartPrefetch(p);
    ring.loadComplete = 0;
}

// The replay's counterpart of Tick. Once the playback is out of bounds the rings stand still until
// LevelReset clears the flag; effects go on.
void Track::TickCounted(bool odd) {
    TickTrace::Note("Track::TickCounted");
    for (int p = 0; p < kTrackPlayers; ++p)
        if (hasRing(p)) tickParticles(p, odd);
    if (!odd || mOutOfBounds) return;
    for (int p = 0; p < kTrackPlayers && !mOutOfBounds; ++p) {
        if (!hasRing(p)) continue;
        FollowRecordedCompartment(p);
        if (mOutOfBounds) break;
        TrackView view;
        if (!viewOf(p, &view)) continue;
        // After the ring has followed the record, the view's focus must lie in one of its three
        // resident road meshes. If not, the picture and the record have parted, which also counts
        // as out of bounds.
        const int c = mPlayer[p].current;
        bool inside = false;
        for (int k : {c, Next(c), Previous(c)})
            inside = inside || RoadMesh::ContainsPoint(&mRecords[k][p].mesh, &view.focusPoint);
        if (!inside) outOfBounds();
    }
}

// ---- Level data ---------------------------------------------------------------------------
void Track::LoadLighting() {
    {
        // The count is read in a scope of its own, before the rest, because the later loops over
        // the records run up to it.
        IniHandle ini(GetLevelFilePath("drvpath.ini"), false);
        int32_t n = 0;
        ini.GetInt("path", "nodenum", &n);
        SetCompartmentCount(n);
    }
    for (PlayerRing& ring : mPlayer) {
        ring.start = 0;
        ring.startPosition = VECTOR3{0, 0, 0};
    }
    // The event section is named from the mode less 2 and the event number, so mode 2 with event 3
    // reads "Tree0Event3". Without that section the start node stays 0.
    const GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    int tree = -1, event = -1;
    if (rules && rules->IsEventTreeMode()) {
        tree = rules->mGameMode - 2;
        event = rules->mCurrentEvent;
    }
    bool police = false, other = false;
    if (rules)
        for (int i = 0; i < kGridEntries; ++i) {
            const RaceEntry& e = rules->mGrid[i];
            if (!e.mHuman) continue;
            (e.mCop ? police : other) = true;
        }
    {
        IniHandle ini(GetLevelFilePath("drvpath.ini"), false);
        // Separate start places are read only when all human entries are police. As soon as one is
        // not, both players begin at the event's start node.
        if (police && !other) {
            for (int p = 0; p < 2; ++p) {
                char section[32];
                std::snprintf(section, sizeof section, "PlayerCop%d", p + 1);
                ini.GetInt(section, "startNode", &mPlayer[p].start);
                ini.GetFloat(section, "posX", &mPlayer[p].startPosition.x);
                ini.GetFloat(section, "posY", &mPlayer[p].startPosition.y);
                ini.GetFloat(section, "posZ", &mPlayer[p].startPosition.z);
            }
        } else {
            char section[48];
            std::snprintf(section, sizeof section, "Tree%dEvent%d", tree, event);
            ini.GetInt(section, "startNode", &mPlayer[0].start);
            mPlayer[1].start = mPlayer[0].start;
        }
        for (int j = 0; j < mCount; ++j) {
            int32_t id = 0;
            char section[32];
            std::snprintf(section, sizeof section, "node%d", j);
            mRecords[j][0].Init(0);
            mRecords[j][1].Init(0);
            ini.GetInt(section, "compartmentId", &id);
            // Init clears both records with id 0, so the id from the file has to be set after it.
            // The pair shares one id, as both players' records stand for the same piece of road.
            mRecords[j][0].id = mRecords[j][1].id = id;
        }
    }
    IniHandle lighting(GetLevelFilePath("lighting.ini"), false);
    // The glow sprites' scales; an absent key keeps the value it had.
    LightGlowSettings& glows = GetLightGlowSettings();
    lighting.GetFloat("TrackGlows", "GlowDistScale", &glows.glowDistScale);
    lighting.GetFloat("TrackGlows", "GlowFadeScale", &glows.glowFadeScale);
    lighting.GetFloat("TrackGlows", "GlowScale", &glows.glowScale);
    lighting.GetFloat("TrackGlows", "GlowDistScale2", &glows.glowDistScale2);
    lighting.GetFloat("TrackGlows", "GlowFadeScale2", &glows.glowFadeScale2);
    lighting.GetFloat("TrackGlows", "GlowScale2", &glows.glowScale2);
    // The shadow render methods' ambient shadow colour; 0 when absent.
    static const char* const kShadowKeys[3] = {"ShadowColorR", "ShadowColorG", "ShadowColorB"};
    for (int c = 0; c < 3; ++c) {
        // Cleared before reading, or a level without the key would keep the colour of the level
        // before.
        gAmbientShadow[c] = 0.0f;
        lighting.GetFloat("TrackShadow", kShadowKeys[c], &gAmbientShadow[c]);
    }
    for (int j = 0; j < mCount; ++j) {
        char section[32];
        std::snprintf(section, sizeof section, "effects%d", j);
        // These values hold for keys the section lacks. The base set then starts from whatever the
        // sun set ended with, so a missing base key takes the sun's value. The default colour 133,
        // 131, 123 packs to 0xFF85837B.
        int32_t baseEqSun = 1, r = 133, g = 131, b = 123, ramp = 90;
        float density = 0.07f, sky = 0.004f;
        lighting.GetInt(section, "BaseEqSun", &baseEqSun);
        lighting.GetFloat(section, "sunFogDensity", &density);
        lighting.GetFloat(section, "sunFogSkyDensity", &sky);
        lighting.GetInt(section, "sunFogColorR", &r);
        lighting.GetInt(section, "sunFogColorG", &g);
        lighting.GetInt(section, "sunFogColorB", &b);
        auto colour = [](int32_t cr, int32_t cg, int32_t cb) {
            return 0xFF000000u | (uint32_t(cr & 0xFF) << 16) | (uint32_t(cg & 0xFF) << 8) | uint32_t(cb & 0xFF);
        };
        TrackCompartment& sun = mRecords[j][0];
        TrackCompartment& base = mRecords[j][1];
        sun.fogDensity = density;
        sun.skyFogDensity = sky;
        sun.fogColour = colour(r, g, b);
        if (baseEqSun != 1) {
            lighting.GetFloat(section, "baseFogDensity", &density);
            lighting.GetFloat(section, "baseFogSkyDensity", &sky);
            lighting.GetInt(section, "baseFogColorR", &r);
            lighting.GetInt(section, "baseFogColorG", &g);
            lighting.GetInt(section, "baseFogColorB", &b);
        }
        base.fogDensity = density;
        base.skyFogDensity = sky;
        base.fogColour = colour(r, g, b);
        lighting.GetInt(section, "ngcFogRampFramespan", &ramp);
        sun.rampFrames = ramp;
        for (TrackCompartment* t : {&sun, &base}) {
            t->fogStart = t->fogEnd = 0.0f;
            t->fogMode = 2;
        }
    }
}

void Track::UpdateFog() {
    if (mCount <= 0) return;
    const TrackCompartment& r = mRecords[mPlayer[0].current][0];
    if (FogSystem* fog = GetSubsystem<FogSystem>(SLOT_FOG))
        fog->Update(r.fogDensity, r.skyFogDensity, r.fogStart, r.fogEnd, r.fogMode, r.fogColour, r.rampFrames);
}

// ---- Drawing ------------------------------------------------------------------------------
namespace {
enum : int { kOpaque = 0, kAlpha1 = 1, kOpaqueLOD = 6, kAlpha1LOD = 7 };

ZOLT::Model::PartSwitch* part(void* group) { return static_cast<ZOLT::Model::PartSwitch*>(group); }

// Drawing a model shows the parts that are switched on, so the draw methods switch all groups off
// first, turn on the ones they want, and leave them off again.
void clearGroups(TrackCompartment& r) {
    for (void* g : r.groups)
        if (g) part(g)->mOn = 0;
}

// A part switch carries no bounds of its own here: a group is as visible as
// its model, which the model's draw culls by its bounding sphere.
bool visible(void* group) { return group != nullptr; }
}  // namespace

// The one place where the track's models are drawn, so a drawer that has been set sees the
// compartments, the sky and the track model alike.
void Track::drawModel(ZOLT::Model* model, const ZOLT::Matrix4* world) {
    if (!model) return;
    if (mModelDrawer) mModelDrawer(model, world);
    else model->Draw(world);
}

void TrackCompartment::drawModel() const {
    if (owner) owner->drawModel(model, model->GetMatrix());
    else model->Draw(model->GetMatrix());
}

// The LOD group and the plain group are drawn in two separate passes over the same model, each
// alone. A group the model lacks is null and is skipped.
void TrackCompartment::DrawOpaque(bool lod) {
    if (!model) return;
    clearGroups(*this);
    if (lod && visible(groups[kOpaqueLOD])) {
        part(groups[kOpaqueLOD])->mOn = 1;
        drawModel();
        part(groups[kOpaqueLOD])->mOn = 0;
    }
    if (visible(groups[kOpaque])) {
        part(groups[kOpaque])->mOn = 1;
        drawModel();
        part(groups[kOpaque])->mOn = 0;
    }
}

// Unlike the opaque groups, all translucent ones go in a single draw, which is skipped when the
// model has none of them.
void TrackCompartment::DrawTranslucent(bool lod) {
    if (!model) return;
    clearGroups(*this);
    bool any = false;
    for (int i = 0; i < 5; ++i) {
        if (visible(groups[kAlpha1 + i])) any = true, part(groups[kAlpha1 + i])->mOn = 1;
        if (lod && visible(groups[kAlpha1LOD + i])) any = true, part(groups[kAlpha1LOD + i])->mOn = 1;
    }
    if (any) drawModel();
    clearGroups(*this);
}

void TrackCompartment::DrawForReflection() {
    if (!model) return;
    clearGroups(*this);
    bool any = false;
    // Runs over groups 0 to 5, the opaque and the five alpha ones. The LOD groups start at 6 and
    // are left out of reflections.
    for (int g = kOpaque; g < kAlpha1 + 5; ++g)
        if (visible(groups[g])) any = true, part(groups[g])->mOn = 1;
    if (any) drawModel();
    clearGroups(*this);
}

void Track::drawSky(const VECTOR3* camera) {
    ZOLT::Model* sky = mResources.skyModel;
    if (!sky) return;
    FogSystem* fog = GetSubsystem<FogSystem>(SLOT_FOG);
    ZOLT::Matrix4 world;
    // The sky moves with the camera, so it never comes nearer. It hangs 12.4 lower and z changes
    // sign for the drawing frame: a camera at 100, 20, 50 puts it at 100, 7.6, -50.
    world.SetScaleRotateTranslate(1, 1, 1, 0, 0, 0, camera->x, camera->y - 12.4f, -camera->z);
    if (fog) fog->Apply(true, true);
    drawModel(sky, &world);
    if (fog) fog->Apply(false, true);
}

// Any negative speed along the route swaps the drawing order, without the margin of 1 that
// DirectionChanged uses. This decides only which neighbour is drawn first, not which compartments
// are loaded.
bool Track::AheadIsPrevious(int player) const {
    TrackView view;
    return validPlayer(player) && viewOf(player, &view) && view.followsCar && !view.resetPending &&
           view.speedAlongRoute < 0.0f;
}

void Track::Draw(int player, const VECTOR3* camera) {
    if (!validPlayer(player) || !camera) return;
    ++mDrawCounter;
    ZOLT::Model* trackModel = mResources.trackModel;
    // The first draw after LevelInit takes in every compartment with all its groups, whatever the
    // detail setting and wherever the player is. Later draws keep to the three around the player.
    if (mDrawCounter == 1) {
        for (int k = 0; k < mCount; ++k) {
            mRecords[k][0].DrawOpaque(true);
            mRecords[k][0].DrawTranslucent(true);
        }
        drawSky(camera);
        if (trackModel) drawModel(trackModel, trackModel->GetMatrix());
        return;
    }
    if (mCount > 0) {
        const GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
        const bool lod = rules && rules->GetSetting(kSettingTrackDetail) > 1;
        const int c = mPlayer[player].current;
        const bool previousAhead = AheadIsPrevious(player);
        const int ahead = previousAhead ? Previous(c) : Next(c);
        const int behind = previousAhead ? Next(c) : Previous(c);
        // The render data lives in player 0's records.
        for (int k : {ahead, c, behind}) mRecords[k][0].DrawOpaque(lod);
        // A second loop, so that the opaque parts of all three compartments are finished before
        // anything is blended over them.
        for (int k : {ahead, c, behind}) mRecords[k][0].DrawTranslucent(lod);
    }
    drawSky(camera);
    if (trackModel) drawModel(trackModel, trackModel->GetMatrix());
    if (StartLine* line = GetSubsystem<StartLine>(SLOT_STARTLINE)) line->Draw(*camera);
}

void Track::DrawReflection(int player, const VECTOR3* camera) {
    if (!validPlayer(player) || !camera) return;
    if (mCount > 0) mRecords[mPlayer[player].current][0].DrawForReflection();
    drawSky(camera);
}

void Track::DrawLightGlows(int player) {
    if (!validPlayer(player) || mCount <= 0) return;
    const MATRIX3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    const int c = mPlayer[player].current;
    // Glows come from the archives, so they lie in the records of the player whose ring loaded
    // them, unlike the models, which are in player 0's.
    for (int k : {c, Next(c), Previous(c)})
        if (TrackLightGlow* glows = mRecords[k][player].lightGlows) glows->Draw(&identity);
}

// ---- Compartment objects and the check ---------------------------------------------------
namespace {
// Track variants 2 and 3 are the mirrored ones.
bool mirroredGame() {
    const GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    const int variant = rules ? rules->GetSetting(kSettingTrackVariant) : 0;
    return variant == 2 || variant == 3;
}

// The object linked with the shapes' names known while it links; null when
// it cannot be.
ZOLT::DynamicLoader* LoadDynamicObject(void* image, int32_t size, void* shapes) {
    // Linking looks the shapes up by name, so they must be published before it. They are withdrawn
    // right after, also when the link failed, so that the next object does not find this one's
    // names.
    RegisterModuleShapes(shapes);
    ZOLT::DynamicLoader* loader = LinkRenderModule(image, uint32_t(size), CLASS_TRACK, nullptr);
    UnregisterModuleShapes(shapes);
    return loader;
}
}  // namespace

// Needs the track's shapes, so the resources must be loaded first. The image and its checksum are
// kept even when there is no device or the link fails, because CheckCompartments judges them on
// their own.
void TrackCompartment::LoadModel() {
    ReleaseModel();
    char name[kPathLength];
    FilePath(name, sizeof name, "o");
    int32_t size = 0;
    void* loadedImage = FileLoad(name, CLASS_TRACK | int32_t(MEMF_LARGEALIGN), &size);
    if (loadedImage && size <= 0) {
        // An empty file holds no object: it counts as missing.
        MEM_free(loadedImage);
        loadedImage = nullptr;
    }
    image = loadedImage;
    imageSize = image ? size : 0;
    // Taken before the image is linked, so that it describes the file's own bytes.
    checksum = image ? CompartmentChecksum(image, size_t(size)) : 0;
    void* trackShape = owner ? owner->mResources.trackShape : nullptr;
    if (!image || !trackShape || !GraphicsDeviceExists()) return;
    loader = LoadDynamicObject(image, size, trackShape);
    if (!loader) return;
    // The lookup by symbol name comes before the loader's Unload; this order is kept for the track
    // and sky objects too.
    FindMaterialGroups();
    loader->Unload();
}

void TrackCompartment::FindMaterialGroups() {
    ModelSymbol symbol;
    FirstModelSymbol(&symbol, loader);
    model = symbol.model;
    if (!model) return;
    // The model's inputs are written only where the object holds them.
    ModuleExtent extent;
    extent.loader = loader;
    extent.image = image;
    extent.size = uint32_t(imageSize);
    SetupTrackModelStates(model, &extent);
    if (mirroredGame()) ApplyMirrorIndex(model, &extent);
    SetAlphaGroupReferences(model, &extent);
    // A group the model does not have is stored as null, and the draw methods skip it.
    for (int g = 0; g < kTrackGroups; ++g) groups[g] = model->FindPart(kTrackGroupNames[g]);
}

// The groups and the model point into the linked image, so they are cleared together with it.
// Clearing also makes a second call harmless.
void TrackCompartment::ReleaseModel() {
    DestroyRenderModule(loader, image);
    loader = nullptr;
    image = nullptr;
    imageSize = 0;
    model = nullptr;
    for (void*& g : groups) g = nullptr;
}

// Stops at the first problem and puts it in why. Expected checksums are listed by position on the
// track, not by compartment id. A track longer than that list is refused rather than compared past
// its end.
bool Track::CheckCompartments(char* why, size_t whyLength) const {
    if (mCount > kCheckedCompartments) {
        std::snprintf(why, whyLength, "the track has %d compartments; at most %d can be checked", int(mCount),
                      kCheckedCompartments);
        return false;
    }
    for (int k = 0; k < mCount; ++k) {
        const TrackCompartment& r = mRecords[k][0];
        if (!r.image) {
            std::snprintf(why, whyLength, "compartment object comp%02d.o is missing", int(r.id));
            return false;
        }
        if (r.checksum != kCompartmentChecksums[k]) {
            std::snprintf(why, whyLength, "compartment object comp%02d.o is damaged (checksum %08X, expected %08X)",
                          int(r.id), unsigned(r.checksum), unsigned(kCompartmentChecksums[k]));
            return false;
        }
    }
    return true;
}

void TrackResources::Load() {
    Release();
    if (!GraphicsDeviceExists()) return;
    const TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    char archive[kPathLength];
    std::snprintf(archive, sizeof archive, "%s%s\\persist.viv", GetPath(2), tracks ? tracks->mSelectedName : "");
    TextureImage& texture = GetTextureImage();
    // The track's textures as the render settings ask for them: mip levels
    // when mip-mapping is on, half size at the lowest world detail.
    const GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    // Installs itself in the shared texture image and stays until this method returns, so all
    // shapes loaded below follow these settings.
    ShapeLoadOptions options;
    options.detectAlpha = 0;
    options.unpack = 0;
    options.mipMaps = RenderCapabilities::UseMipMaps() ? 1 : 0;
    options.halfSize = rules && rules->GetSetting(kSettingTrackDetail) == 0 ? 1 : 0;
    options.halfSizeDecompressed = 1;
    options.progress = 1;
    // The object is linked against the shapes and kept with its image; false
    // when either is missing or the link fails.
    auto link = [&](const char* shapeName, const char* objectName, void** shape, void** image, int32_t* size,
                    ZOLT::DynamicLoader** loader) {
        *shape = texture.LoadArchiveShape(archive, shapeName);
        *image = LoadFileFromBigArchive(archive, objectName, CLASS_TRACK | int32_t(MEMF_LARGEALIGN), false, size);
        // Whatever was loaded stays in its member even when the other half is missing, and Release
        // frees it.
        if (!*shape || !*image || *size <= 0) return false;
        *loader = LoadDynamicObject(*image, *size, *shape);
        return *loader != nullptr;
    };
    if (link("track.fsh", "trackg.o", &trackShape, &trackImage, &trackImageSize, &trackLoader)) {
        FindTrackModel();
        trackLoader->Unload();
    }
    if (link("sky.fsh", "skyg.o", &skyShape, &skyImage, &skyImageSize, &skyLoader)) {
        // The sky is never mirrored and has no groups.
        ModelSymbol symbol;
        FirstModelSymbol(&symbol, skyLoader);
        skyModel = symbol.model;
        if (skyModel) {
            ModuleExtent extent;
            extent.loader = skyLoader;
            extent.image = skyImage;
            extent.size = uint32_t(skyImageSize);
            SetupTrackModelStates(skyModel, &extent);
        }
        skyLoader->Unload();
    }
    glowShape = texture.LoadArchiveShape(archive, "lightglows.fsh");
    const LevelManager* levels = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    // Only the first sun record is used. The glow's colour is white and its size kSunDistance
    // unless the lighting file says otherwise; without a sun shape no glow is made.
    if (const LevelObjectRecord* sun = levels ? levels->GetLevelObject(LT_SUN, 0) : nullptr) {
        float colour[3] = {1.0f, 1.0f, 1.0f}, size = kSunDistance;
        IniHandle lighting(GetLevelFilePath("lighting.ini"), false);
        lighting.GetFloat("SunGlow", "red", &colour[0]);
        lighting.GetFloat("SunGlow", "green", &colour[1]);
        lighting.GetFloat("SunGlow", "blue", &colour[2]);
        lighting.GetFloat("SunGlow", "size", &size);
        sunShape = texture.LoadArchiveShape(archive, "sun.fsh");
        if (sunShape) {
            char levelFile[kPathLength];
            std::snprintf(levelFile, sizeof levelFile, "%s", GetLevelFilePath("level.dat"));
            sunGlow = CreateSunGlow(sun->position, colour, size, sunShape, levelFile, archive);
        }
    }
}

void TrackResources::FindTrackModel() {
    ModelSymbol symbol;
    FirstModelSymbol(&symbol, trackLoader);
    trackModel = symbol.model;
    if (!trackModel) return;
    // The model's inputs are written only where the object holds them.
    ModuleExtent extent;
    extent.loader = trackLoader;
    extent.image = trackImage;
    extent.size = uint32_t(trackImageSize);
    if (mirroredGame()) ApplyMirrorIndex(trackModel, &extent);
    SetupTrackModelStates(trackModel, &extent);
    for (int g = 0; g < kTrackGroups; ++g) groups[g] = trackModel->FindPart(kTrackGroupNames[g]);
}

// The linked objects go before the shapes they were linked against. The final assignment nulls all
// the pointers, so Load can call this first and calling it twice does no harm.
void TrackResources::Release() {
    DestroyRenderModule(trackLoader, trackImage);
    DestroyRenderModule(skyLoader, skyImage);
    DestroySunGlow(sunGlow);  // before the shape its texture comes from
    for (void* shape : {sunShape, glowShape, skyShape, trackShape})
        if (shape) MEM_free(shape);
    *this = TrackResources();
}

// The order is forced: LoadLighting gives the compartment count and ids, the resources give the
// shapes the compartment models link against, and the check needs all models loaded.
void Track::LevelInit() {
    mCheckFailed = false;
    mCheckMessage[0] = '\0';
    mPendingFrontEndCode = 0;
    if (RenderContext* context = GetGraphicsContext()) {
        const GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
        context->SetFilterOverride(rules && rules->GetSetting(kSettingTrackDetail) > 2 ? 3 : 2);
    }
    LoadProgress progress(2);
    LoadLighting();
    for (PlayerRing& ring : mPlayer) {
        ring.current = (ring.start >= 0 && ring.start < mCount) ? ring.start : 0;
        ring.forward = true;
        ring.loadComplete = 1;
    }
    // Not fatal: the failure is reported and the models are loaded all the same.
    if (!AllocateBuffers()) DebugPrintf("Track: no room for the compartment buffers\n");
    mResources.Load();
    progress.Step();
    {
        LoadProgress compartments(mCount);
        for (int k = 0; k < mCount; ++k) {
            mRecords[k][0].LoadModel();
            compartments.Step();
        }
    }
    progress.Step();
    char why[128] = "";
    // Returns before any ring is loaded. The caller learns of it from mCheckFailed and the
    // message, so it has to look at them after this call.
    if (!CheckCompartments(why, sizeof why)) {
        // The run ends in order: the game loop sees the verdict.
        mCheckFailed = true;
        std::snprintf(mCheckMessage, sizeof mCheckMessage, "The track cannot be used: %s.", why);
        std::fprintf(stderr, "%s\n", mCheckMessage);
        return;
    }
    // False makes this reset really load the rings; true afterwards makes the game's own first
    // reset keep them instead of reading everything twice.
    mFirstReset = false;
    LevelReset();
    mFirstReset = true;
    mDrawCounter = 0;
}

void Track::LevelDeInit() {
    // Background loads write into the ring buffers, so they must be over before the buffers are
    // freed below.
    for (int p = 0; p < kTrackPlayers; ++p)
        if (!mPlayer[p].loadComplete) waitForPrefetch(p);
    mResources.Release();
    forEachRecord([](TrackCompartment& r) {
        r.Unload();
        r.mesh = RoadMesh();
    });
    FreeBuffers();
    for (int k = 0; k < kTrackMaxCompartments; ++k) mRecords[k][0].ReleaseModel();
    mFirstReset = false;
}

// The front end starts: the track has nothing to set up then.
void TrackRenderHook(int) {}
