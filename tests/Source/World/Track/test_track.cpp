// The track's compartment rings: a focus point walked round a loop of four
// compartments forwards and backwards, with archives that arrive at once or
// a few polls later; playback following the recorded compartments; archives
// that are missing, too large or cannot be started; the compartments' own
// particle effects; the order in which a view and the reflection draw the
// compartments; the compartment check; model inputs that point outside their
// objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/World/Render/LightGlow.h"
#include "Source/World/Effects/ParticleEffects.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Render/Graphics.h"
#include "nixa/math.h"
#include "Source/World/Render/ShadowManager.h"
#include "Source/World/Track/TrackManager.h"
#include "tests/Source/CameraTestDirector.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tests/Source/TestHeap.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/Model.h"
#include "nixa/asyncfile.h"
#include "nixa/memory.h"
#include "tests/support/DemoTrackWorld.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demoparticles.h"
#include "tools/demo/demotrack.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/meshsim.h"
#include "tools/formats/model.h"
#include "tools/formats/particlempb.h"
#include "tools/formats/shape.h"
#include "tools/formats/viv.h"

namespace {

constexpr int kCompartments = 4;

LoopRoad FixtureRoad() {
    LoopRoad road;
    road.segments = 32;
    road.radius = 100.0f;
    road.width = 20.0f;
    road.hill = 0.0f;
    road.compartments = kCompartments;
    road.lanes = 4;
    return road;
}

// Compartment archives by id; Start copies the bytes in after `delay` polls
// of IsDone (0: done at once). Every start is logged by id.
class FakeFiles : public CompartmentFiles {
public:
    std::map<int, Bytes> archives;
    int delay = 0;
    bool refuseStarts = false;
    std::vector<int> started;
    std::vector<int> blocking;

    static int IdOf(const char* path) {
        const char* at = std::strstr(path, "comp");
        return at ? std::atoi(at + 4) : -1;
    }
    int32_t Load(const char* path, void* buffer, int32_t capacity) override {
        blocking.push_back(IdOf(path));
        auto it = archives.find(IdOf(path));
        if (it == archives.end() || int32_t(it->second.size()) > capacity) return -1;
        std::memcpy(buffer, it->second.data(), it->second.size());
        return int32_t(it->second.size());
    }
    uint32_t Start(const char* path, void* buffer, int32_t capacity) override {
        started.push_back(IdOf(path));
        if (refuseStarts) return 0;
        auto it = archives.find(IdOf(path));
        if (it == archives.end() || int32_t(it->second.size()) > capacity) return 0;
        const uint32_t handle = ++mSerial;
        mPending[handle] = {IdOf(path), buffer, delay};
        return handle;
    }
    int32_t IsDone(uint32_t handle) override {
        auto it = mPending.find(handle);
        if (it == mPending.end()) return -1;
        if (it->second.wait > 0) {
            --it->second.wait;
            return 0;
        }
        return 1;
    }
    int32_t Finish(uint32_t handle) override {
        auto it = mPending.find(handle);
        if (it == mPending.end()) return -1;
        const Bytes& bytes = archives[it->second.id];
        std::memcpy(it->second.buffer, bytes.data(), bytes.size());
        mPending.erase(it);
        return int32_t(bytes.size());
    }
    size_t InFlight() const { return mPending.size(); }

private:
    struct Pending {
        int id;
        void* buffer;
        int wait;
    };
    std::map<uint32_t, Pending> mPending;
    uint32_t mSerial = 0;
};

TrackView gView;
bool gHasView = true;
bool viewSource(int player, TrackView* view) {
    if (player != 0 || !gHasView) return false;
    *view = gView;
    return true;
}
uint8_t gRecorded = 0;
bool gRecordedForward = true;
bool replaySource(int player, uint8_t* compartment, bool* forward) {
    if (player != 0) return false;
    *compartment = gRecorded;
    *forward = gRecordedForward;
    return true;
}

// Model records without geometry for the drawing tests: the compartments'
// (groups opaque, alpha1, alpha3, opaqueLOD and alpha1LOD), then the sky's and
// the track model's. The track's drawer seam logs each draw with the switches
// of the drawn record that were on and the translation it was drawn at.
constexpr int kSkyModel = kCompartments, kTrackModel = kCompartments + 1, kFakeModels = kCompartments + 2;
constexpr int kFakeGroups[] = {0, 1, 3, 6, 7};
constexpr uint32_t kOpaqueOn = 1u << 0, kTranslucentOn = 1u << 1 | 1u << 3;
struct FakeModels {
    void* block = nullptr;
    ZOLT::Model* models[kFakeModels] = {};
    ZOLT::Model::PartSwitch switches[kFakeModels][kTrackGroups] = {};
};
struct Drawn {
    int model;
    uint32_t on;
    VECTOR3 at;
    bool operator==(const Drawn& o) const { return model == o.model && on == o.on; }
};
std::ostream& operator<<(std::ostream& out, const Drawn& d) { return out << "{" << d.model << ", " << d.on << "}"; }
FakeModels* gFakes = nullptr;
std::vector<Drawn> gDrawn;
void LogDraw(ZOLT::Model* model, const ZOLT::Matrix4* world) {
    int index = -1;
    for (int i = 0; i < kFakeModels; ++i)
        if (gFakes->models[i] == model) index = i;
    ASSERT_GE(index, 0);
    uint32_t on = 0;
    for (int g = 0; g < kTrackGroups; ++g)
        if (gFakes->switches[index][g].mOn) on |= 1u << g;
    gDrawn.push_back({index, on, {world->m[12], world->m[13], world->m[14]}});
}
bool AnySwitchOn() {
    for (const auto& model : gFakes->switches)
        for (const ZOLT::Model::PartSwitch& s : model)
            if (s.mOn) return true;
    return false;
}

class TrackRings : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        gView = TrackView();
        gHasView = true;
        gRecorded = 0;
        gRecordedForward = true;
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        track = new ("Track", CLASS_TRACK) Track();
        gSystemManager->SetSlot(SLOT_TRACK, track);
        const auto parts = MakeLoopRoad(FixtureRoad());
        for (size_t k = 0; k < parts.size(); ++k) {
            meshes.push_back(WriteMeshSim(parts[k], 16.0f));
            Rebuild(int(k), {});
        }
        track->SetFiles(&files);
        track->SetViewSource(viewSource);
        track->SetReplaySource(replaySource);
        track->SetCompartmentCount(kCompartments);
        for (int c = 0; c < kCompartments; ++c)
            for (int p = 0; p < 2; ++p) track->Record(c, p).Init(c);
        ASSERT_TRUE(track->AllocateBuffers());
        Focus(0.5f / kCompartments);
    }
    void TearDown() override {
        track->SetModelDrawer(nullptr);
        track->mResources.skyModel = track->mResources.trackModel = nullptr;
        track->LevelDeInit();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        if (fakes.block) MEM_free(fakes.block);
        gFakes = nullptr;
    }

    // Compartment k's archive: its road mesh and the members given.
    void Rebuild(int k, std::vector<VivMember> more) {
        more.insert(more.begin(), {"mesh.sim", meshes[size_t(k)]});
        Bytes viv;
        ASSERT_TRUE(BuildViv(more, VivOptions{}, &viv));
        files.archives[k] = viv;
    }
    // The particle system of the level (its pool shared by every manager).
    ParticleSystem* InstallParticles() {
        ParticleSystem* system = new ("ParticleSystem", CLASS_LEVEL) ParticleSystem();
        gSystemManager->SetSlot(SLOT_PARTICLES, system);
        system->Init();
        system->LevelInit();  // no level files here: the level's own manager is empty
        return system;
    }
    // The compartment whose manager made the effect; -1 for none.
    int CompartmentOf(const ParticleEffect* effect) const {
        for (int c = 0; c < kCompartments; ++c)
            if (const ParticleManager* m = track->Record(c, 0).particles)
                for (int i = 0; i < m->EffectCount(); ++i)
                    if (m->Effect(i) == effect) return c;
        return -1;
    }
    // Live particles by the compartment whose effect made them (-1: none).
    std::map<int, int> LiveByCompartment(const ParticlePool* pool) const {
        std::map<int, int> out;
        for (int i = 0; i < pool->Count(); ++i) ++out[CompartmentOf(pool->Live(i)->effect)];
        return out;
    }
    // Stand-in models in every compartment record, the sky and the track
    // model, whose draws the track's drawer seam logs.
    void InstallFakeModels() {
        fakes.block = MEM_alloc("fake models", int32_t(sizeof(ZOLT::Model) * kFakeModels), uint32_t(CLASS_LEVEL));
        ASSERT_NE(fakes.block, nullptr);
        for (int i = 0; i < kFakeModels; ++i)
            fakes.models[i] = new (static_cast<ZOLT::Model*>(fakes.block) + i) ZOLT::Model();
        for (int k = 0; k < kCompartments; ++k) {
            TrackCompartment& r = track->Record(k, 0);
            r.model = fakes.models[k];
            for (int g : kFakeGroups) r.groups[g] = &fakes.switches[k][g];
        }
        track->mResources.skyModel = fakes.models[kSkyModel];
        track->mResources.trackModel = fakes.models[kTrackModel];
        gFakes = &fakes;
        gDrawn.clear();
        track->SetModelDrawer(LogDraw);
    }

    // The focus point on the road at loop position t, a little off the centre
    // line so that it lies inside a face, not on an edge.
    static void Focus(float t) {
        float c[3];
        LoopRoadCentre(FixtureRoad(), t, c);
        const float a = t * 6.2831853f;
        gView.focusPoint = VECTOR3{c[0] + 3.0f * std::cos(a), c[1], c[2] + 3.0f * std::sin(a)};
    }
    // The focus at the middle of compartment k.
    static void FocusIn(int k) { Focus((float(k) + 0.5f) / kCompartments); }
    void OddTicks(int n) {
        for (int i = 0; i < n; ++i) {
            track->Tick(false);
            track->Tick(true);
        }
    }

    std::set<int> Resident() const {
        std::set<int> out;
        for (int c = 0; c < kCompartments; ++c)
            if (track->Record(c, 0).loaded) out.insert(c);
        return out;
    }
    // The ring's three meshes are those of current, next and previous, each
    // in its own buffer, and the current one holds the focus.
    void ExpectRing(int current) {
        SCOPED_TRACE("current " + std::to_string(current));
        EXPECT_EQ(track->GetCurrentCompartment(0), current);
        const int next = (current + 1) % kCompartments, previous = (current + kCompartments - 1) % kCompartments;
        EXPECT_EQ(track->GetRoadMesh(1, 0), &track->Record(current, 0).mesh);
        EXPECT_EQ(track->GetRoadMesh(0, 0), &track->Record(next, 0).mesh);
        EXPECT_EQ(track->GetRoadMesh(2, 0), &track->Record(previous, 0).mesh);
        EXPECT_TRUE(RoadMesh::ContainsPoint(track->GetRoadMesh(1, 0), &gView.focusPoint));
        const Track::PlayerRing& ring = track->Ring(0);
        EXPECT_EQ(track->Record(previous, 0).buffer, ring.buffers[0]);
        EXPECT_EQ(track->Record(current, 0).buffer, ring.buffers[1]);
        EXPECT_EQ(track->Record(next, 0).buffer, ring.buffers[2]);
    }

    Track* track = nullptr;
    FakeFiles files;
    std::vector<Bytes> meshes;
    FakeModels fakes;
};

TEST_F(TrackRings, LevelResetLoadsThePreviousCurrentAndNextAndPrefetchesTheSecondNext) {
    track->LevelReset();
    EXPECT_EQ(files.blocking, (std::vector<int>{3, 0, 1}));
    EXPECT_EQ(files.started, (std::vector<int>{2}));
    ExpectRing(0);
    EXPECT_EQ(track->Ring(0).prefetch, 2);
    EXPECT_EQ(track->Ring(0).loadComplete, 1);
    EXPECT_TRUE(track->Record(2, 0).loaded);
    EXPECT_EQ(track->GetRoadMesh(3, 0), nullptr);
    EXPECT_EQ(track->GetRoadMesh(1, 1), nullptr);  // no second player's ring
}

TEST_F(TrackRings, WalkingForwardRoundTheLoopRotatesTheRingAndPrefetchesAhead) {
    for (int delay : {0, 3}) {
        SCOPED_TRACE("delay " + std::to_string(delay));
        files.delay = delay;
        files.started.clear();
        track->LevelReset();
        // Compartment by compartment round the loop and on into 0 and 1.
        const struct {
            int into, prefetch;
        } steps[] = {{1, 3}, {2, 0}, {3, 1}, {0, 2}, {1, 3}};
        for (const auto& step : steps) {
            FocusIn(step.into);
            OddTicks(delay + 2);
            ExpectRing(step.into);
            EXPECT_EQ(track->Ring(0).prefetch, step.prefetch);
            EXPECT_EQ(track->Ring(0).loadComplete, 1);
            EXPECT_EQ(Resident(), (std::set<int>{0, 1, 2, 3})) << "the ring and the prefetched archive";
            EXPECT_EQ(track->Record(step.prefetch, 0).buffer, track->Ring(0).buffers[3]);
        }
        EXPECT_EQ(files.started, (std::vector<int>{2, 3, 0, 1, 2, 3}));
        EXPECT_EQ(files.InFlight(), 0u);
    }
}

TEST_F(TrackRings, WithoutAViewSourceTheRingFollowsThePlayersCameraDirector) {
    // As in a race that is not drawn: no view source, only the camera.
    track->SetViewSource(nullptr);
    track->LevelReset();
    VQCameraDirector director(0);
    VQCameraDirector* saved = gCameraDirectors[0];
    gCameraDirectors[0] = &director;
    for (int k : {1, 2}) {
        FocusIn(k);
        director.focusPoint = gView.focusPoint;
        OddTicks(2);
        ExpectRing(k);
    }
    gCameraDirectors[0] = saved;
}

// The race, not the disk, says when the ring moves: a ring that does not
// move lets its prefetch load on in the background; one that has to turn
// round while the load is in flight waits for it on that tick.
TEST_F(TrackRings, TurningRoundWhileAPrefetchIsInFlightWaitsForItOnThatTick) {
    files.delay = 4;
    track->LevelReset();
    FocusIn(1);
    OddTicks(1);  // into 1, prefetching 3
    ASSERT_EQ(track->GetCurrentCompartment(0), 1);
    ASSERT_EQ(track->Ring(0).loadComplete, 0);
    OddTicks(2);  // nothing to do: still loading
    EXPECT_EQ(track->Ring(0).loadComplete, 0);
    EXPECT_EQ(files.InFlight(), 1u);
    gView.followsCar = true;
    gView.velocityAlongPath = -5.0f;
    OddTicks(1);
    EXPECT_FALSE(track->IsForward(0));
    OddTicks(6);
    // Backward from 1: the second previous is 3, the same compartment.
    EXPECT_EQ(track->Ring(0).prefetch, 3);
    EXPECT_EQ(track->Ring(0).loadComplete, 1);
    // Back into 0, then from 0 into N-1: N-2, N-1 and 0 resident, N-3 prefetched.
    FocusIn(0);
    OddTicks(6);
    ExpectRing(0);
    EXPECT_EQ(track->Ring(0).prefetch, 2);
    FocusIn(3);
    OddTicks(6);
    ExpectRing(3);
    EXPECT_EQ(track->Ring(0).prefetch, 1);
    EXPECT_EQ(Resident(), (std::set<int>{1, 2, 3, 0}));
    // A speed of -1 or more along the path counts as forward again.
    gView.velocityAlongPath = -1.0f;
    OddTicks(6);
    EXPECT_TRUE(track->IsForward(0));
    EXPECT_EQ(track->Ring(0).prefetch, 1);
}

TEST_F(TrackRings, SteppingIntoTheNextCompartmentWhileThePrefetchIsInFlightWaitsForItOnThatTick) {
    files.delay = 100;  // a disk far slower than the drive through a compartment
    track->LevelReset();
    for (int k : {1, 2, 3, 0}) {
        SCOPED_TRACE("into " + std::to_string(k));
        FocusIn(k);
        OddTicks(1);
        ExpectRing(k);
        EXPECT_EQ(track->Ring(0).loadComplete, 0) << "the next prefetch is on its way";
    }
}

TEST_F(TrackRings, AViewOutsideItsRingStaysPutInLivePlay) {
    track->LevelReset();
    FocusIn(2);  // two ahead: not in the next compartment
    OddTicks(3);
    EXPECT_EQ(track->GetCurrentCompartment(0), 0);
    gView.focusPoint = VECTOR3{5000, 0, 5000};
    OddTicks(3);
    EXPECT_EQ(track->GetCurrentCompartment(0), 0);
    EXPECT_EQ(track->mPendingFrontEndCode, 0);
    // Even ticks do no ring work.
    FocusIn(1);
    track->Tick(false);
    EXPECT_EQ(track->GetCurrentCompartment(0), 0);
}

TEST_F(TrackRings, PlaybackFollowsTheRecordedCompartmentsAndEndsOnAJump) {
    track->LevelReset();
    const struct {
        uint8_t recorded;
        bool forward;
        int current;
        int prefetch;
    } steps[] = {{0, true, 0, 2}, {1, true, 1, 3}, {2, true, 2, 0}, {2, false, 2, 0}, {1, false, 1, 3}};
    for (const auto& step : steps) {
        gRecorded = step.recorded;
        gRecordedForward = step.forward;
        FocusIn(step.current);
        track->TickCounted(true);
        track->TickCounted(true);
        SCOPED_TRACE("recorded " + std::to_string(step.recorded));
        EXPECT_EQ(track->GetCurrentCompartment(0), step.current);
        EXPECT_EQ(track->IsForward(0), step.forward);
        EXPECT_EQ(track->Ring(0).prefetch, step.prefetch);
        EXPECT_FALSE(track->mOutOfBounds);
    }
    // A jump of two compartments: code 23 at once, and no further streaming.
    gRecorded = 3;
    track->TickCounted(true);
    EXPECT_TRUE(track->mOutOfBounds);
    EXPECT_EQ(track->mPendingFrontEndCode, kOutOfBoundsCode);
    gRecorded = 0;
    track->TickCounted(true);
    EXPECT_EQ(track->GetCurrentCompartment(0), 1);
    // The next reset clears the flag and reloads the rings.
    files.blocking.clear();
    track->LevelReset();
    EXPECT_FALSE(track->mOutOfBounds);
    EXPECT_EQ(files.blocking, (std::vector<int>{3, 0, 1}));
}

TEST_F(TrackRings, PlaybackWithTheFocusOutsideTheRingEndsWithCode23) {
    track->LevelReset();
    gRecorded = 0;
    gView.focusPoint = VECTOR3{5000, 0, 5000};
    track->TickCounted(false);
    EXPECT_FALSE(track->mOutOfBounds);
    track->TickCounted(true);
    EXPECT_TRUE(track->mOutOfBounds);
    EXPECT_EQ(track->mPendingFrontEndCode, kOutOfBoundsCode);
}

TEST_F(TrackRings, TheFirstResetAfterLoadingKeepsTheRingsALaterOneReloadsThem) {
    track->LevelReset();
    track->mFirstReset = true;
    files.blocking.clear();
    track->LevelReset();
    EXPECT_TRUE(files.blocking.empty());
    EXPECT_FALSE(track->mFirstReset);
    ExpectRing(0);
    FocusIn(1);
    OddTicks(2);
    track->LevelReset();
    EXPECT_EQ(files.blocking, (std::vector<int>{3, 0, 1}));
    FocusIn(0);
    ExpectRing(0);
}

TEST_F(TrackRings, AnArchiveThatCannotBeReadIsAnEmptyCompartmentNotALoadedOne) {
    files.archives.erase(3);
    track->LevelReset();
    EXPECT_FALSE(track->Record(3, 0).loaded);
    EXPECT_EQ(track->GetRoadMesh(2, 0), nullptr);
    EXPECT_EQ(std::count(files.blocking.begin(), files.blocking.end(), 3), kCompartmentLoadAttempts);
    EXPECT_NE(track->GetRoadMesh(1, 0), nullptr);
}

TEST_F(TrackRings, APrefetchThatCannotBeStartedIsRetriedThenGivenUpWithoutHanging) {
    files.refuseStarts = true;
    track->LevelReset();  // must return
    EXPECT_EQ(track->Ring(0).loadComplete, 1);
    EXPECT_EQ(files.started, std::vector<int>(kCompartmentStartAttempts, 2));
    EXPECT_FALSE(track->Record(2, 0).loaded);
    // Walking on into 1 reads 2 at the switch; it is there once starts work.
    files.refuseStarts = false;
    FocusIn(1);
    OddTicks(3);
    ExpectRing(1);
    EXPECT_TRUE(track->Record(2, 0).loaded);
    EXPECT_NE(track->GetRoadMesh(0, 0), nullptr);
}

TEST_F(TrackRings, TheGameFilesRefuseAnArchiveLargerThanTheBuffer) {
    testsupport::TempDir dir{"qrz_track"};
    const std::string big = dir.path() + "/big.viv", small = dir.path() + "/small.viv";
    ASSERT_TRUE(WriteBytesToFile(big, Bytes(size_t(kCompartmentBufferSize) + 1, 0x5A)));
    ASSERT_TRUE(WriteBytesToFile(small, files.archives[0]));
    CompartmentFiles& game = GameCompartmentFiles();
    // One byte of room more than the buffer holds, to catch an overrun.
    std::vector<uint8_t> buffer(size_t(kCompartmentBufferSize) + 1, 0);
    EXPECT_EQ(game.Load(big.c_str(), buffer.data(), kCompartmentBufferSize), -1);
    EXPECT_EQ(game.Start(big.c_str(), buffer.data(), kCompartmentBufferSize), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(game.Load(small.c_str(), buffer.data(), kCompartmentBufferSize), int32_t(files.archives[0].size()));
    EXPECT_EQ(std::memcmp(buffer.data(), files.archives[0].data(), files.archives[0].size()), 0);
    EXPECT_EQ(game.Load((dir.path() + "/missing.viv").c_str(), buffer.data(), kCompartmentBufferSize), -1);
}

TEST_F(TrackRings, PlaybackRefusesAStepAgainstItsRecordedDirection) {
    // From 0, driving forwards: the previous compartment recorded as reached
    // forwards, or the next one as reached backwards, cannot be followed by
    // turning the ring; the playback ends as for a jump, the ring untouched.
    const struct {
        uint8_t recorded;
        bool forward;
    } steps[] = {{3, true}, {1, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE("recorded " + std::to_string(step.recorded));
        track->LevelReset();
        gRecorded = 0;
        gRecordedForward = true;
        FocusIn(0);
        track->TickCounted(true);
        ASSERT_FALSE(track->mOutOfBounds);
        track->mPendingFrontEndCode = 0;
        gRecorded = step.recorded;
        gRecordedForward = step.forward;
        FocusIn(step.recorded);
        track->TickCounted(true);
        EXPECT_TRUE(track->mOutOfBounds);
        EXPECT_EQ(track->mPendingFrontEndCode, kOutOfBoundsCode);
        FocusIn(0);
        ExpectRing(0);
        EXPECT_TRUE(track->IsForward(0));
        EXPECT_EQ(track->Ring(0).prefetch, 2);
        EXPECT_EQ(track->Record(2, 0).buffer, track->Ring(0).buffers[3]);
    }
}

// ---- The compartments' particle effects ------------------------------------------------------

// One emitter "compK" in the middle of compartment k, a metre up (drawing
// frame: z negated), spawning 30 particles a second that live two seconds.
Bytes CompartmentMpb(int k) {
    MpbFile f;
    MpbEffect puff;
    puff.life = 2.0f;
    puff.texture = "smok";
    f.effects.push_back(puff);
    MpbEmitter e;
    e.name = "comp" + std::to_string(k);
    float c[3];
    LoopRoadCentre(FixtureRoad(), (float(k) + 0.5f) / kCompartments, c);
    e.position[0] = c[0], e.position[1] = c[1] + 1.0f, e.position[2] = -c[2];
    e.rate = 30.0f;
    e.effects = {0};
    f.emitters.push_back(e);
    return BuildParticleMpb(f);
}

TEST_F(TrackRings, EachSetUpCompartmentRunsItsOwnEmittersWhichGoWithIt) {
    ParticleSystem* particles = InstallParticles();
    ParticlePool* pool = particles->Pool();
    ASSERT_NE(pool, nullptr);
    for (int k = 0; k < kCompartments; ++k)
        Rebuild(k, {{"particle.mpb", CompartmentMpb(k)}, {"particle.fsh", BuildDemoParticleShapes()}});
    track->LevelReset();
    // The ring's three have their emitters, active, with the shapes used in
    // place; the prefetched archive is not set up yet.
    for (int c : {3, 0, 1}) {
        SCOPED_TRACE(c);
        const TrackCompartment& r = track->Record(c, 0);
        ASSERT_NE(r.particles, nullptr);
        ASSERT_EQ(r.particles->EmitterCount(), 1);
        EXPECT_EQ(std::string(r.particles->Emitter(0)->name), "comp" + std::to_string(c));
        EXPECT_EQ(r.particles->Emitter(0)->active, 1);
        const uint8_t* shapes = static_cast<const uint8_t*>(r.particles->ShapeFile());
        EXPECT_TRUE(shapes > r.buffer && shapes < r.buffer + r.bytes) << "the archive's particle.fsh";
    }
    EXPECT_EQ(track->Record(2, 0).particles, nullptr);

    // Emitters act on odd ticks only.
    for (int i = 0; i < 30; ++i) track->Tick(false);
    EXPECT_EQ(pool->Count(), 0);
    OddTicks(30);  // a second
    std::map<int, int> live = LiveByCompartment(pool);
    EXPECT_EQ(live.size(), 3u) << "every live particle comes from one of the ring's three";
    for (int c : {3, 0, 1}) EXPECT_NEAR(live[c], 30, 1) << c;

    // The level's particle pass draws them: from above the loop's middle,
    // looking at compartment 0, its particles are all inserted.
    float middle[3];
    LoopRoadCentre(FixtureRoad(), 0.5f / kCompartments, middle);
    HandBuiltDirector director(0, {CAM_HIGH});
    CameraController* camera = director.FindController(CAM_HIGH);
    ASSERT_NE(camera, nullptr);
    camera->view.eye = {0, 60, 0};
    camera->view.target = {middle[0], middle[1], middle[2]};
    ASSERT_TRUE(director.PushCamera(CAM_HIGH));
    particles->Draw(&director);
    ParticleCamera view;
    ASSERT_TRUE(ParticleCameraOf(&director, &view));
    particles->Renderer()->Queue(view, nullptr);  // laid out in drawing order, not queued
    int drawn = 0;
    for (int i = 0; i < particles->Renderer()->Count(); ++i)
        drawn += CompartmentOf(particles->Renderer()->Drawn(i)->effect) == 0;
    EXPECT_EQ(drawn, live[0]);
    particles->ClearBuckets();

    // Into 1: compartment 3 goes with its particles, 2 comes with its emitters.
    std::set<uintptr_t> gone;
    for (int i = 0; i < track->Record(3, 0).particles->EffectCount(); ++i)
        gone.insert(reinterpret_cast<uintptr_t>(track->Record(3, 0).particles->Effect(i)));
    FocusIn(1);
    OddTicks(3);
    ASSERT_EQ(track->GetCurrentCompartment(0), 1);
    EXPECT_EQ(track->Record(3, 0).particles, nullptr);
    for (int i = 0; i < pool->Count(); ++i)
        EXPECT_EQ(gone.count(reinterpret_cast<uintptr_t>(pool->Live(i)->effect)), 0u) << "a particle of the gone one";
    ASSERT_NE(track->Record(2, 0).particles, nullptr);
    EXPECT_EQ(track->Record(2, 0).particles->Emitter(0)->active, 1);

    // During playback they tick too.
    gRecorded = 1;
    for (int i = 0; i < 15; ++i) {
        track->TickCounted(false);
        track->TickCounted(true);
    }
    EXPECT_FALSE(track->mOutOfBounds);
    EXPECT_GT(LiveByCompartment(pool)[2], 0);

    // The level's end releases every manager and its particles.
    track->LevelDeInit();
    for (int c = 0; c < kCompartments; ++c) EXPECT_EQ(track->Record(c, 0).particles, nullptr) << c;
    EXPECT_EQ(pool->Count(), 0);
}

TEST_F(TrackRings, OnlyAnArchiveWithBothParticleFilesHasEffectsAndDamagedOnesAreReported) {
    const Bytes mpb = CompartmentMpb(0), fsh = BuildDemoParticleShapes();
    Bytes shortMpb = mpb;
    shortMpb.resize(40);
    const struct {
        const char* name;
        std::vector<VivMember> members;
        bool made;
        int emitters;
        bool shapes;
        const char* report;
    } cases[] = {
        {"both", {{"particle.mpb", mpb}, {"particle.fsh", fsh}}, true, 1, true, nullptr},
        {"no shapes", {{"particle.mpb", mpb}}, false, 0, false, nullptr},
        {"no emitters", {{"particle.fsh", fsh}}, false, 0, false, nullptr},
        {"damaged shapes", {{"particle.mpb", mpb}, {"particle.fsh", Bytes(64, 0x5A)}}, true, 1, false, "particle.fsh"},
        {"damaged emitters", {{"particle.mpb", shortMpb}, {"particle.fsh", fsh}}, true, 0, true, "particle.mpb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rebuild(0, c.members);
        ForgetDataRefusals();
        // The archive's refusals on the alert channel, the emitters' own on the general one.
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(5, out, PRINTCH_GENERAL);
        testsupport::WarningCapture warnings;  // damaged data is said, never asserted
        track->LevelReset();
        const ParticleManager* m = track->Record(0, 0).particles;
        ASSERT_EQ(m != nullptr, c.made);
        if (m) {
            EXPECT_EQ(m->EmitterCount(), c.emitters);
            EXPECT_EQ(m->ShapeFile() != nullptr, c.shapes);
        }
        if (c.report) EXPECT_TRUE(out.contains({c.report})) << out.takeText();
        EXPECT_TRUE(warnings.empty()) << warnings.takeText();
    }
    ForgetDataRefusals();
}

// ---- Drawing ----------------------------------------------------------------------------------

TEST_F(TrackRings, TheCompartmentAheadIsDrawnFirstAndDrivingBackwardsItIsThePreviousOne) {
    track->LevelReset();
    InstallFakeModels();
    const VECTOR3 camera{10, 20, 30};
    track->Draw(0, &camera);  // the first after loading draws every compartment
    auto expectDraw = [&](int ahead, int current, int behind) {
        SCOPED_TRACE("ahead " + std::to_string(ahead) + ", current " + std::to_string(current));
        gDrawn.clear();
        track->Draw(0, &camera);
        const std::vector<Drawn> want = {{ahead, kOpaqueOn, {}},       {current, kOpaqueOn, {}},
                                         {behind, kOpaqueOn, {}},      {ahead, kTranslucentOn, {}},
                                         {current, kTranslucentOn, {}}, {behind, kTranslucentOn, {}},
                                         {kSkyModel, 0, {}},           {kTrackModel, 0, {}}};
        EXPECT_EQ(gDrawn, want);
        EXPECT_FALSE(AnySwitchOn());
    };
    // Which car the view follows and how it runs along its route.
    const struct {
        const char* name;
        bool followsCar;
        float speed;
        bool resetPending;
        int ahead;
    } views[] = {{"no car", false, -5.0f, false, 1},
                 {"forwards", true, 5.0f, false, 1},
                 {"standing", true, 0.0f, false, 1},
                 {"backwards, about to be reset", true, -5.0f, true, 1},
                 {"slowly backwards", true, -0.5f, false, 3}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        gView.followsCar = v.followsCar;
        gView.speedAlongRoute = v.speed;
        gView.resetPending = v.resetPending;
        EXPECT_EQ(track->AheadIsPrevious(0), v.ahead == 3);
        expectDraw(v.ahead, 0, v.ahead == 1 ? 3 : 1);
    }
    // Driving backwards round the loop, through 0 into 3 and on: the ring
    // follows and the previous compartment is always drawn first.
    gView.followsCar = true;
    gView.resetPending = false;
    gView.speedAlongRoute = gView.velocityAlongPath = -5.0f;
    OddTicks(3);
    ASSERT_FALSE(track->IsForward(0));
    for (int into : {3, 2, 1, 0, 3}) {
        FocusIn(into);
        OddTicks(3);
        ExpectRing(into);
        expectDraw((into + kCompartments - 1) % kCompartments, into, (into + 1) % kCompartments);
    }
}

TEST_F(TrackRings, TheReflectionDrawsTheCurrentCompartmentAndTheSkyOnly) {
    track->LevelReset();
    InstallFakeModels();
    const VECTOR3 camera{10, 20, 30};
    for (int into : {0, 1}) {
        SCOPED_TRACE(into);
        FocusIn(into);
        OddTicks(3);
        ASSERT_EQ(track->GetCurrentCompartment(0), into);
        const int32_t counter = track->mDrawCounter;
        gDrawn.clear();
        track->DrawReflection(0, &camera);
        // Opaque and translucent groups at once, no LOD; no track model.
        const std::vector<Drawn> want = {{into, kOpaqueOn | kTranslucentOn, {}}, {kSkyModel, 0, {}}};
        EXPECT_EQ(gDrawn, want);
        EXPECT_FALSE(AnySwitchOn());
        EXPECT_EQ(track->mDrawCounter, counter) << "the reflection is not a view's draw";
        ASSERT_EQ(gDrawn.size(), 2u);
        // The sky round the camera, as in a view's draw.
        EXPECT_FLOAT_EQ(gDrawn[1].at.x, 10.0f);
        EXPECT_FLOAT_EQ(gDrawn[1].at.y, 20.0f - 12.4f);
        EXPECT_FLOAT_EQ(gDrawn[1].at.z, -30.0f);
        track->Draw(0, &camera);
    }
}

// Damaged compartments are said on the general print channel (never through
// the message hook), one line per file however often the compartment comes
// back into the ring. A reset sets up the previous, current and next ones
// (3, 0 and 1).
TEST_F(TrackRings, DamagedCompartmentsAreReportedOncePerFile) {
    const auto parts = MakeLoopRoad(FixtureRoad());
    auto mesh = [&](int k) { return VivMember{"mesh.sim", WriteMeshSim(parts[size_t(k)], 16.0f)}; };
    struct Case {
        int id;
        std::vector<VivMember> members;
        const char* words;
        uint8_t count = 0;  // not 0: the header's member count, in place of the true one
    };
    const std::vector<std::vector<Case>> arrangements = {
        {{0, {{"lightglow.dat", Bytes{1, 2, 3}}, mesh(0)}, "lightglow.dat refused: too short"},
         {1, {}, "archive holds no members"},
         {3, {{"mesh.sim", Bytes(64, 0x5A)}}, "road mesh refused"}},
        {{1, {{"other.dat", Bytes{1, 2, 3, 4}}}, "has no road mesh"},
         {3, {mesh(3)}, "archive count 3 is more than the 1 entries in its directory", 3}},
    };
    for (const std::vector<Case>& cases : arrangements) {
        for (const Case& c : cases) {
            Bytes& viv = files.archives[c.id];
            ASSERT_TRUE(BuildViv(c.members, VivOptions{}, &viv));
            if (c.count) viv[11] = c.count;
        }
        ForgetDataRefusals();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        files.blocking.clear();
        // A later reset reads the ring again.
        for (int reset = 0; reset < 3; ++reset) {
            track->LevelReset();
            OddTicks(3);
        }
        EXPECT_GE(std::count(files.blocking.begin(), files.blocking.end(), 1), 2);
        for (const Case& c : cases) {
            char name[16];
            std::snprintf(name, sizeof name, "comp%02d.viv", c.id);
            const auto lines = std::count_if(printed.begin(), printed.end(), [&](const std::string& line) {
                return line.find(name) != std::string::npos;
            });
            EXPECT_EQ(lines, 1) << name;
            EXPECT_TRUE(printed.contains({name, c.words})) << name;
        }
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        // Read up to what its directory holds: the road of a damaged count is there.
        for (const Case& c : cases) {
            if (c.count) EXPECT_TRUE(track->Record(c.id, 0).mesh.valid) << c.id;
        }
    }
    ForgetDataRefusals();
}

// ---- The compartment check ------------------------------------------------------------------
class TrackCheck : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        objects = DemoCompartmentObjects();
        track = new ("Track", CLASS_TRACK) Track();
        track->SetCompartmentCount(int(objects.size()));
        for (size_t k = 0; k < objects.size(); ++k) {
            TrackCompartment& r = track->Record(int(k), 0);
            r.Init(int(k));
            r.image = objects[k].data();  // only looked at, never freed: taken back below
            r.checksum = CompartmentChecksum(objects[k].data(), objects[k].size());
        }
    }
    void TearDown() override {
        for (int k = 0; k < kTrackMaxCompartments; ++k) track->Record(k, 0).image = nullptr;
        delete track;
    }
    std::vector<Bytes> objects;
    Track* track = nullptr;
};

TEST_F(TrackCheck, TheTableHoldsTheChecksumsOfTheDemoTrackTheBuildMakes) {
    ASSERT_GE(objects.size(), 4u);
    ASSERT_LE(objects.size(), size_t(kCheckedCompartments));
    for (size_t k = 0; k < objects.size(); ++k) {
        EXPECT_EQ(kCompartmentChecksums[k], DemoChecksum(objects[k])) << k;
        EXPECT_EQ(CompartmentChecksum(objects[k].data(), objects[k].size()), DemoChecksum(objects[k])) << k;
    }
    char why[160] = "";
    EXPECT_TRUE(track->CheckCompartments(why, sizeof why)) << why;
}

TEST_F(TrackCheck, AMismatchAMissingObjectOrTooManyCompartmentsFailWithAReason) {
    const struct {
        const char* name;
        void (*spoil)(Track*);
        const char* reason;
    } cases[] = {
        {"mismatch", [](Track* t) { t->Record(2, 0).checksum ^= 1; }, "comp02.o is damaged"},
        {"missing", [](Track* t) { t->Record(1, 0).image = nullptr; }, "comp01.o is missing"},
        {"ten compartments", [](Track* t) { t->SetCompartmentCount(10); }, "10 compartments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.spoil(track);
        char why[160] = "";
        EXPECT_FALSE(track->CheckCompartments(why, sizeof why));
        EXPECT_NE(std::strstr(why, c.reason), nullptr) << why;
    }
}

}  // namespace

// ---- The demo track from the files mkdemo writes ---------------------------------------------
namespace {

bool noView(int, TrackView*) { return false; }

class DemoTrackFiles : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        std::string error;
        ASSERT_TRUE(WriteDemoTrack(mData.path() + "/TRACKS", &error)) << error;
        ASSERT_NE(getcwd(mSavedDir, sizeof mSavedDir), nullptr);
        // Without the Path System the tracks folder is the current one.
        ASSERT_EQ(chdir((mData.path() + "/TRACKS").c_str()), 0);
        ASYNCFILE_init(16, uint32_t(CLASS_LEVEL));
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
        std::strcpy(tracks->mSelectedName, kDemoTrackName);
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
        track = new ("Track", CLASS_TRACK) Track();
        gSystemManager->SetSlot(SLOT_TRACK, track);
        track->SetViewSource(noView);
    }
    void TearDown() override {
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        ASYNCFILE_shutdown();
        EXPECT_EQ(chdir(mSavedDir), 0);
    }
    testsupport::TempDir mData{"qrz_demotrack"};
    char mSavedDir[PATH_MAX] = {};
    TrackManager* tracks = nullptr;
    Track* track = nullptr;
};

TEST_F(DemoTrackFiles, LevelInitLoadsTheDemoTrackAndLevelDeInitGivesItsMemoryBack) {
    const int32_t freeBefore = MEM_totalfree(CLASS_TRACK);
    LoadProgress::GetTally() = {};
    track->LevelInit();
    ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
    // Two steps of the track's scope, one per compartment in the nested one.
    EXPECT_EQ(LoadProgress::GetTally().stepsTaken, 2 + kDemoCompartments);
    EXPECT_EQ(LoadProgress::OpenScopes(), 0);
    EXPECT_EQ(track->CompartmentCount(), kDemoCompartments);
    EXPECT_TRUE(track->mFirstReset);
    // The rings round the start: the road of compartment 0 is under its
    // middle, and the fog is that of compartment 0's section.
    const LoopRoad road = DemoLoopRoad();
    float c[3];
    LoopRoadCentre(road, 0.5f / float(road.compartments), c);
    const float a = 0.5f / float(road.compartments) * 6.2831853f;
    const VECTOR3 p{c[0] + 3.0f * std::cos(a), c[1], c[2] + 3.0f * std::sin(a)};
    EXPECT_TRUE(RoadMesh::ContainsPoint(track->GetRoadMesh(1, 0), &p));
    EXPECT_FALSE(RoadMesh::ContainsPoint(track->GetRoadMesh(0, 0), &p));
    EXPECT_NE(track->GetRoadMesh(2, 0), nullptr);
    EXPECT_EQ(track->Ring(0).prefetch, 2);
    EXPECT_TRUE(track->Record(2, 0).loaded) << "read by the file system's worker";
    EXPECT_FLOAT_EQ(track->Record(0, 0).fogDensity, 0.05f);
    EXPECT_FLOAT_EQ(track->Record(2, 0).fogDensity, 0.07f);
    EXPECT_EQ(track->Record(0, 0).fogColour, 0xFF85837Bu);
    EXPECT_EQ(track->Record(0, 0).rampFrames, 90);
    for (int k = 0; k < kDemoCompartments; ++k) EXPECT_NE(track->Record(k, 0).image, nullptr) << k;
    // The ring's compartments run their own emitters: smoke in each, sparks
    // too in the even ones.
    for (int k : {kDemoCompartments - 1, 0, 1}) {
        const ParticleManager* particles = track->Record(k, 0).particles;
        ASSERT_NE(particles, nullptr) << k;
        EXPECT_EQ(particles->EmitterCount(), k % 2 == 0 ? 2 : 1) << k;
        EXPECT_EQ(particles->Emitter(0)->active, 1) << k;
    }
    EXPECT_LT(MEM_totalfree(CLASS_TRACK), freeBefore);
    track->LevelDeInit();
    CloseAllBigArchives();  // as the game loop does after the level
    EXPECT_EQ(MEM_totalfree(CLASS_TRACK), freeBefore);
    EXPECT_EQ(track->GetRoadMesh(1, 0), nullptr);
}

TEST_F(DemoTrackFiles, ADamagedCompartmentObjectFailsTheCheckWithAMessage) {
    Bytes object = DemoCompartmentObjects().at(4);
    object[200] ^= 0x40;
    ASSERT_TRUE(WriteBytesToFile(std::string(kDemoTrackName) + "/comp04.o", object));
    track->LevelInit();
    EXPECT_TRUE(track->mCheckFailed);
    EXPECT_NE(std::strstr(track->mCheckMessage, "comp04.o is damaged"), nullptr) << track->mCheckMessage;
    track->LevelDeInit();
    CloseAllBigArchives();
}

TEST_F(DemoTrackFiles, DrivePathAndLightingIniSetCountStartsAndFog) {
    const std::string level = std::string(kDemoTrackName) + "/level00/";
    auto write = [&](const char* name, const std::string& text) {
        ASSERT_TRUE(WriteBytesToFile(level + name, Bytes(text.begin(), text.end())));
    };
    GameRules* rules = new ("GameRules", CLASS_LEVEL) GameRules();
    gSystemManager->SetSlot(SLOT_GAMERULES, rules);
    write("drvpath.ini",
          "[path]\r\nnodenum = 70\r\n[Tree-1Event-1]\r\nstartNode = 5\r\n"
          "[PlayerCop1]\r\nstartNode = 3\r\nposX = 1.5\r\nposY = 2\r\nposZ = -4\r\n"
          "[PlayerCop2]\r\nstartNode = 7\r\n[node2]\r\ncompartmentId = 11\r\n");
    write("lighting.ini",
          "[effects0]\r\nBaseEqSun = 1\r\nsunFogDensity = 0.02\r\nbaseFogDensity = 0.9\r\n"
          "sunFogColorR = 258\r\nngcFogRampFramespan = 30\r\n"
          "[effects1]\r\nBaseEqSun = 0\r\nsunFogDensity = 0.02\r\nbaseFogDensity = 0.9\r\n"
          "baseFogColorG = 7\r\n"
          "[TrackGlows]\r\nGlowScale = 40\r\nGlowFadeScale = 12.5\r\nGlowScale2 = 30\r\n"
          "[TrackShadow]\r\nShadowColorR = 0.25\r\nShadowColorB = 0.5\r\n");
    gAmbientShadow[1] = 0.75f;
    const LightGlowSettings savedGlows = GetLightGlowSettings();
    GetLightGlowSettings().glowDistScale = 3.0f;
    ReleaseAllCachedIniFiles();
    track->LoadLighting();
    // The glow scales named in the file; the others keep their values.
    const LightGlowSettings glows = GetLightGlowSettings();
    GetLightGlowSettings() = savedGlows;
    EXPECT_FLOAT_EQ(glows.glowScale, 40.0f);
    EXPECT_FLOAT_EQ(glows.glowFadeScale, 12.5f);
    EXPECT_FLOAT_EQ(glows.glowScale2, 30.0f);
    EXPECT_FLOAT_EQ(glows.glowDistScale, 3.0f) << "absent: unchanged";
    EXPECT_FLOAT_EQ(glows.glowDistScale2, 0.5f);
    EXPECT_FLOAT_EQ(glows.glowFadeScale2, 6.0f);
    // The ambient shadow colour of the shadow render methods; absent: 0.
    EXPECT_EQ(gAmbientShadow[0], 0.25f);
    EXPECT_EQ(gAmbientShadow[1], 0.0f);
    EXPECT_EQ(gAmbientShadow[2], 0.5f);
    gAmbientShadow[0] = gAmbientShadow[2] = 0.0f;
    EXPECT_EQ(track->CompartmentCount(), kTrackCompartmentLimit) << "70 is cut to 63";
    EXPECT_EQ(track->Ring(0).start, 5);
    EXPECT_EQ(track->Ring(1).start, 5);
    EXPECT_EQ(track->Record(2, 0).id, 11);
    EXPECT_EQ(track->Record(2, 1).id, 11);
    EXPECT_EQ(track->Record(3, 0).id, 0) << "no section: 0";
    // BaseEqSun 1: the base fog is the sun fog, its own keys unread.
    EXPECT_FLOAT_EQ(track->Record(0, 0).fogDensity, 0.02f);
    EXPECT_FLOAT_EQ(track->Record(0, 1).fogDensity, 0.02f);
    EXPECT_EQ(track->Record(0, 0).fogColour, 0xFF02837Bu) << "the low 8 bits of each value";
    EXPECT_EQ(track->Record(0, 0).rampFrames, 30);
    EXPECT_EQ(track->Record(0, 0).fogMode, 2);
    // BaseEqSun 0: the base keys, with the sun values as defaults.
    EXPECT_FLOAT_EQ(track->Record(1, 0).fogDensity, 0.02f);
    EXPECT_FLOAT_EQ(track->Record(1, 1).fogDensity, 0.9f);
    EXPECT_EQ(track->Record(1, 1).fogColour, 0xFF85077Bu);
    EXPECT_FLOAT_EQ(track->Record(1, 1).skyFogDensity, 0.004f);
    EXPECT_EQ(track->Record(1, 0).rampFrames, 90);
    // Only police cars on the grid: the PlayerCop sections.
    rules->GetRaceEntry(0)->mHuman = 1;
    rules->GetRaceEntry(0)->mCop = 1;
    ReleaseAllCachedIniFiles();
    track->LoadLighting();
    EXPECT_EQ(track->Ring(0).start, 3);
    EXPECT_EQ(track->Ring(1).start, 7);
    EXPECT_FLOAT_EQ(track->Ring(0).startPosition.x, 1.5f);
    EXPECT_FLOAT_EQ(track->Ring(0).startPosition.z, -4.0f);
    EXPECT_FLOAT_EQ(track->Ring(1).startPosition.x, 0.0f);
    // A racer beside the police car: the tree and event section again.
    rules->GetRaceEntry(1)->mHuman = 1;
    ReleaseAllCachedIniFiles();
    track->LoadLighting();
    EXPECT_EQ(track->Ring(0).start, 5);
    ReleaseAllCachedIniFiles();
}

}  // namespace

// ---- Inputs of the track's models that point outside their objects ---------------------------
namespace {

// A model with inputs the object holds (each followed by one naming an
// address far outside any object: writing there faults), sorted by name as
// the look-ups want them: the mirror switch, the two track states and the
// first alpha group's state.
Bytes ModelWithStrayInputs(const std::string& name) {
    using modelobj::Local;
    elfobj::ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t mirror = w.AppendU32(data, 0);
    const uint32_t track = demomodel::AddStateRecord(w, data);
    const uint32_t pass2 = demomodel::AddStateRecord(w, data);
    const uint32_t alpha = demomodel::AddStateRecord(w, data);
    modelobj::ModelSpec spec;
    spec.name = name;
    spec.parameters = {{"ComputationIndex::MirrorIdx", {1, 0, 0}}, {"ComputationIndex::MirrorIdx", {1, 0x1000, 0}},
                       {"GifState::Pass2State", {1, 0, 0}},        {"GifState::Pass2State", {1, 0x2000, 0}},
                       {"GifState::TrackState", {1, 0, 0}},        {"GifState::TrackState", {1, 0x3000, 0}},
                       {"State::alpha1", {1, 0, 0}},               {"State::alpha1", {1, 0x4000, 0}}};
    spec.parameterValues = {{0, Local(w, data, mirror)}, {2, Local(w, data, pass2)}, {4, Local(w, data, track)},
                            {6, Local(w, data, alpha)}};
    modelobj::AddModel(w, data, spec);
    return w.Build();
}

// What the loaders wrote into the held inputs.
struct HeldInputs {
    uint16_t mirror;
    int32_t pass2Depth, trackDepth, alphaReference;
};
HeldInputs ReadHeld(ZOLT::Model* model) {
    const ZOLT::Model::Parameter* p = model->ParametersBegin();
    auto state = [&](int i) { return reinterpret_cast<const ZOLT::GeoPrimState*>(uintptr_t(p[i].mWords[1])); };
    HeldInputs h{};
    std::memcpy(&h.mirror, reinterpret_cast<const void*>(uintptr_t(p[0].mWords[1])), sizeof h.mirror);
    state(2)->GetDepthTestMethod(&h.pass2Depth);
    state(4)->GetDepthTestMethod(&h.trackDepth);
    state(6)->GetAlphaCompareValue(&h.alphaReference);
    return h;
}

class TrackModelInputs : public nullgraphics::Env {};

TEST_F(TrackModelInputs, OnlyInputsTheObjectsHoldAreWrittenForTheMirroredTrack) {
    std::string error;
    ASSERT_TRUE(WriteDemoTrack("TRACKS", &error)) << error;
    // Started again with the render methods there, so that the other
    // compartments link.
    ASSERT_TRUE(demomodel::WriteDemoModel(".", &error)) << error;
    ShutdownGraphics();
    ASSERT_EQ(StartGraphics(), 0);
    // "persist.viv" with the track and sky models, and compartment 0's object.
    Bytes persist;
    ASSERT_TRUE(BuildViv({{"track.fsh", BuildDemoParticleShapes()},
                          {"trackg.o", ModelWithStrayInputs("trackg")},
                          {"sky.fsh", BuildDemoParticleShapes()},
                          {"skyg.o", ModelWithStrayInputs("skyg")}},
                         VivOptions{}, &persist));
    const std::string folder = std::string("TRACKS/") + kDemoTrackName;
    ASSERT_TRUE(WriteBytesToFile(folder + "/persist.viv", persist));
    ASSERT_TRUE(WriteBytesToFile(folder + "/comp00.o", ModelWithStrayInputs("comp00")));
    Track* track = testsupport::InstallDemoTrackWorld();
    GetSubsystem<GameRules>(SLOT_GAMERULES)->SetSetting(kSettingTrackVariant, 2);  // mirrored
    track->LevelInit();  // would fault writing at 0x1000 ... 0x4000
    EXPECT_TRUE(track->mCheckFailed) << "comp00.o is not the shipped one";
    ASSERT_NE(track->mResources.trackModel, nullptr);
    ASSERT_NE(track->mResources.skyModel, nullptr);
    ASSERT_NE(track->Record(0, 0).model, nullptr);
    const struct {
        const char* name;
        ZOLT::Model* model;
        uint16_t mirror;
        bool alphaGroups;
    } models[] = {{"trackg.o", track->mResources.trackModel, 1, false},
                  {"skyg.o: never mirrored", track->mResources.skyModel, 0, false},
                  {"comp00.o: its alpha groups' references too", track->Record(0, 0).model, 1, true}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.name);
        const HeldInputs h = ReadHeld(m.model);
        EXPECT_EQ(h.mirror, m.mirror);
        EXPECT_EQ(h.pass2Depth, ZOLT::CMP_LEQUAL);
        EXPECT_EQ(h.trackDepth, ZOLT::CMP_LEQUAL);
        EXPECT_EQ(h.alphaReference == 128, m.alphaGroups) << h.alphaReference;
    }
    testsupport::RemoveDemoTrackWorld(track);
}

}  // namespace
