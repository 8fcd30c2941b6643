// The car particles' drawing: each view sorts its particles into the art's
// lists and the streaks (splattering those just behind the camera on the
// lens), then draws them, and the lens splatters, in batches.
#include <cmath>
#include <cstring>

#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/GameView.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/Game_Objects/car/CarParticleInternal.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderModule.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/RenderContext.h"

namespace CarParticle {

using namespace internal;

namespace {

// A camera position and its axes. toCamera measures a point along each axis; DrawStreakRun
// reverses this by summing the scaled axes, which only works while the axes are perpendicular and
// of unit length.
struct ViewFrame {
    VECTOR3 eye, right, up, forward;
    VECTOR3 toCamera(const VECTOR3& p) const {
        const VECTOR3 d = sub(p, eye);
        return {dot(d, right), dot(d, up), dot(d, forward)};
    }
};

// A new splatter of the particle's emitter at the view point (x, y), unless
// one already covers it.
void splatter(int view, CarEffectEmitter* E, float x, float y) {
    // Each pass is one attempt, and a covered one is not retried, so fewer than numSplatters may
    // appear. A full table ends the loop, as later attempts would find no slot either.
    for (int n = 0; n < E->numSplatters; ++n) {
        ScreenSplatter* slot = nullptr;
        for (ScreenSplatter& s : gSplatters[view])
            if (s.life <= 0) {
                slot = &s;
                break;
            }
        if (!slot) return;
        float px = x, py = y;
        // Stretches a random 0..1 to -1..1, so the point shifts by at most splatterVariance each
        // way on each axis.
        if (E->splatterVariance != 0.0f) {
            px += (2.0f * random01() - 1.0f) * E->splatterVariance;
            py += (2.0f * random01() - 1.0f) * E->splatterVariance;
        }
        bool covered = false;
        // The test is a box of half the other splatter's size: one of size 0.2 at x 0.5 blocks new
        // centres between x 0.4 and 0.6 if y is as close. Splatters placed by earlier passes of
        // this call count too.
        for (const ScreenSplatter& s : gSplatters[view])
            if (s.life > 0 && std::fabs(s.x - px) < s.size * 0.5f && std::fabs(s.y - py) < s.size * 0.5f) {
                covered = true;
                break;
            }
        if (covered) continue;
        slot->emitter = E;
        // Takes off a random amount below half, so splatters made together do not all expire
        // together: a splatterLife of 100 gives more than 50 and at most 100.
        slot->life = E->splatterLife - randomBelow(E->splatterLife / 2);
        slot->angle = random01();
        slot->colour = E->splatterARGB;
        slot->x = px, slot->y = py, slot->z = -1.0f;
        slot->size = E->splatterMaxSize * (1.0f - random01() * 0.5f);
        slot->next = nullptr;
    }
}

// Accepts a particle less than 2 units behind the camera and less than 1 unit off its axis
// sideways and vertically. That keeps x and y within -1..1, the range DrawScreenSprites maps to
// the screen. A splatterRandom of 0 means no random rejection, while 0.25 lets about one in four
// through.
bool maySplatter(int view, const CarEffectEmitter* E, const VECTOR3& c, const Detail& detail) {
    if (E->numSplatters <= 0 || !E->splatterArt || !(c.z > -2.0f && c.z < 0.0f)) return false;
    if (!(std::fabs(c.x) < 1.0f && std::fabs(c.y) < 1.0f) || !detail.generateFull) return false;
    if (E->id >= 1 && E->id < kCountedIds && gSplatterCounts[view][E->id] > E->splatterMaxPerPlayer) return false;
    return E->splatterRandom == 0.0f || random01() <= E->splatterRandom;
}

// What one batch draws with: a render state and an image.
struct BatchLook {
    const ZOLT::GeoPrimState* state;
    ZOLT::TAR* texture;
    bool operator==(const BatchLook& o) const { return state == o.state && texture == o.texture; }
};
// Both look functions dereference emitter and art unchecked; SortForView and DrawScreenSprites
// keep records lacking them out of the lists.
BatchLook particleLook(const CarParticleRecord& p) { return {p.emitter->state, p.emitter->art->texture}; }
BatchLook splatterLook(const ScreenSplatter& s) { return {s.emitter->splatterState, s.emitter->splatterArt->texture}; }

// Draws a list as triangles, a batch for each run of records of one look;
// addVertices adds one record's. Losing the screen stops the drawing.
template <typename Record, typename LookOf, typename AddVertices>
void drawInBatches(Record* list, ZOLT::DrawGouraudTextured* batch, LookOf lookOf, AddVertices addVertices) {
    // Runs are made of neighbours only, without sorting: looks A, A, B, A give three batches. The
    // first record of a run always matches its own look, so each pass consumes at least one record
    // and the loop ends.
    while (list) {
        if (ServiceWindowMessages()) return;
        const BatchLook look = lookOf(*list);
        batch->SetState(*look.state);
        batch->SetTexture(look.texture);
        batch->SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
        for (; list && lookOf(*list) == look; list = list->next) addVertices(*list);
        batch->EndPrimitive();
        batch->Flush();
    }
}

// An art entry's list, a run of one look at a time: a square facing the
// camera for each particle, turned by its angle.
void DrawBillboardRun(CarParticleRecord* list, const ViewFrame& v, ZOLT::DrawGouraudTextured* batch) {
    drawInBatches(list, batch, particleLook, [&](const CarParticleRecord& p) {
        const VECTOR3& P = p.position;
        const float s = p.size, c = std::cos(p.angle * kTurn), n = std::sin(p.angle * kTurn);
        // A and B are perpendicular offsets from the centre, and C and D mirror them through it.
        // At angle 0 the corners lie above, right, below and left, so size is half the diagonal,
        // not the side.
        const VECTOR3 A = add(P, scale(sub(scale(v.up, c), scale(v.right, n)), s));
        const VECTOR3 B = add(P, scale(add(scale(v.right, c), scale(v.up, n)), s));
        const VECTOR3 C = sub(scale(P, 2.0f), A), D = sub(scale(P, 2.0f), B);
        const VECTOR3 corner[6] = {A, B, C, C, D, A};
        static const float kU[6] = {0, 0, 1, 1, 1, 0}, kV[6] = {0, 1, 1, 1, 0, 0};
        for (int k = 0; k < 6; ++k)
            batch->AddVertex(VECTOR4{corner[k].x, corner[k].y, corner[k].z, 1.0f}, p.colour,
                             VECTOR3{kU[k], kV[k], 1.0f});
    });
}

// The streak list, a run of one look at a time: a triangle from across each
// particle back to where the view saw it last; nothing the first time the
// view sees it.
void DrawStreakRun(CarParticleRecord* list, int view, const ViewFrame& v, ZOLT::DrawGouraudTextured* batch) {
    drawInBatches(list, batch, particleLook, [&](CarParticleRecord& p) {
        const VECTOR3& P = p.position;
        if (p.seen[view]) {
            const VECTOR3& q = p.previous[view];
            // The previous position was stored relative to the camera and is rebuilt with the
            // present camera. A particle that keeps pace with the view therefore gets no length,
            // while a still one streaks as the camera moves past it.
            const VECTOR3 Q = add(v.eye, add(add(scale(v.right, q.x), scale(v.up, q.y)), scale(v.forward, q.z)));
            const float u = (q.x * v.right.x + q.y * v.right.y + q.z * v.right.z) < 0.0f ? -1.0f : 1.0f;
            const VECTOR3 across = scale(add(v.right, scale(v.up, u)), p.size);
            const VECTOR3 H1 = add(P, across), H2 = sub(P, across);
            batch->AddVertex(VECTOR4{H1.x, H1.y, H1.z, 1.0f}, p.colour, VECTOR3{1, 1, 1});
            batch->AddVertex(VECTOR4{H2.x, H2.y, H2.z, 1.0f}, p.colour, VECTOR3{1, 0, 1});
            batch->AddVertex(VECTOR4{Q.x, Q.y, Q.z, 1.0f}, p.colour, VECTOR3{0, 0, 1});
        }
        // Stored after the triangle is built; doing it earlier would overwrite the old position
        // and shrink the streak to nothing.
        p.previous[view] = v.toCamera(P);
        p.seen[view] = 1;
    });
}

bool mayDraw() {
    if (!CurrentDetail().render || ServiceWindowMessages()) return false;
    if (CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER))
        if (characters->IsArrestSceneActive()) return false;
    return true;
}

}  // namespace

// Each particle has a single next link shared by both views, so a view's lists must be drawn
// before the other view is sorted. Particles whose emitter lacks art or a state are skipped, which
// the drawing relies on.
void SortForView(int view, const ParticleCamera& camera) {
    const ViewFrame v{camera.eye, camera.right, camera.up, camera.forward};
    for (ArtEntry& a : gArt) a.head = nullptr;
    gStreaks = nullptr;
    const Detail detail = CurrentDetail();
    for (CarParticleRecord& p : gPool) {
        if (p.life <= 0 || !p.emitter) continue;
        CarEffectEmitter* E = p.emitter;
        if (!E->art || !E->state) continue;
        const VECTOR3 c = v.toCamera(p.position);
        // A streak already seen stays listed even if it has now passed the camera, so its last
        // stretch is drawn. With a previous depth of 0.5 and a present one of -3 it is drawn once
        // more; that stores -3, and the next sort drops it.
        if (E->streaky != 0.0f && p.seen[view] && p.previous[view].z > -1.0f) {
            p.next = gStreaks, gStreaks = &p;
        } else if (c.z >= 0.0f && c.z <= E->renderDist) {
            if (E->streaky != 0.0f) p.next = gStreaks, gStreaks = &p;
            else p.next = E->art->head, E->art->head = &p;
        } else {
            // Forgetting the sighting stops a later return into view from drawing a streak across
            // the gap.
            p.seen[view] = 0;
            if (maySplatter(view, E, c, detail)) splatter(view, E, c.x, c.y);
        }
    }
}

void Draw(PlayerView* director) {
    if (!director || !mayDraw()) return;
    const int view = director->player == 1 ? 1 : 0;
    // Motion runs once per frame with view 0, before the camera is fetched, so both views show the
    // same positions and a missing camera does not stop the particles.
    if (view == 0) MoveParticles();
    ParticleCamera camera;
    if (ParticleCameraOf(director, &camera)) DrawView(view, camera);
}

void DrawView(int view, const ParticleCamera& camera) {
    // Sorting comes before the batch check because it also updates the seen flags and makes
    // splatters.
    SortForView(view, camera);
    ZOLT::DrawGouraudTextured* batch = gpZOLTSingleDrawTex;
    if (!batch) return;
    // Sends out whatever was queued earlier before the depth-write setting changes. Depth writing
    // is off so that overlapping transparent particles do not cut each other out, and it must be
    // switched back on at the end.
    batch->Flush();
    ZOLT::GeoPrimState::ApplyDepthWrite(false);
    ZOLT::Matrix4 identity;
    identity.SetIdentity();
    batch->SetModelMatrix(identity);
    const ViewFrame v{camera.eye, camera.right, camera.up, camera.forward};
    for (int i = 0; i < gArtCount; ++i) DrawBillboardRun(gArt[i].head, v, batch);
    DrawStreakRun(gStreaks, view, v, batch);
    ZOLT::GeoPrimState::ApplyDepthWrite(true);
}

void DrawScreenSprites(PlayerView* director) {
    if (!director) return;
    const int view = director->player == 1 ? 1 : 0;
    ScreenSplatter* head = nullptr;
    // Walking backwards while adding at the head leaves the list in ascending slot order.
    for (int i = kMaxSplatters - 1; i >= 0; --i) {
        ScreenSplatter& s = gSplatters[view][i];
        if (s.life <= 0 || !s.emitter || !s.emitter->splatterArt || !s.emitter->splatterState) continue;
        s.next = head, head = &s;
    }
    ZOLT::DrawGouraudTextured* batch = gpZOLTSingleDrawTex;
    if (!head || !batch) return;
    float W = 0.0f, H = 0.0f;
    if (RenderContext* context = ZOLT::GetRenderContext()) context->GetResolution(&W, &H);
    ZOLT::Matrix4 identity;
    identity.SetIdentity();
    batch->SetModelMatrix(identity);
    // A square on the screen around the splatter's view point.
    drawInBatches(head, batch, splatterLook, [&](const ScreenSplatter& s) {
        const float c = s.size * std::cos(s.angle * kTurn), n = s.size * std::sin(s.angle * kTurn);
        const float x = s.x, y = s.y;
        // Corners are in view units, -1..1 with y upwards, and become pixels when added. On a 640
        // by 480 screen the point (0.5, 0.5) lands at (480, 120). Size is scaled by width and
        // height separately, so 0.1 spans 32 pixels across but 24 down.
        const float vx[4] = {x - n, x + c, x + n, x - c}, vy[4] = {y + c, y + n, y - c, y - n};
        static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
        static const float kU[4] = {0, 0, 1, 1}, kV[4] = {0, 1, 1, 0};
        for (int k : kOrder)
            batch->AddVertex(VECTOR4{(vx[k] + 1.0f) * W * 0.5f, (1.0f - vy[k]) * H * 0.5f, -1.0f, 1.0f}, s.colour,
                             VECTOR3{kU[k], kV[k], 1.0f});
    });
}

// The stored previous positions may stay, because they are ignored until the view has seen the
// particle again.
void ResetViewFlags(int view) {
    if (view != 0 && view != 1) return;
    for (CarParticleRecord& p : gPool)
        if (p.life > 0) p.seen[view] = 0;
}

}  // namespace CarParticle
