/*
 * Lays each start line out as a grid of triangles on the road and draws those near the eye.
 * LevelInit makes one strip per level record and puts it at the head of an owned chain; Build then
 * measures the road on both sides and fills the strip's mesh. When no road is found under the
 * position, the strip stays without a mesh and each Tick calls Build again. Positions stay in the
 * simulation frame, while mesh vertices are stored with z negated for drawing.
 */
#include "Source/World/Track/StartLine.h"

#include <cmath>

#include "Source/World/Render/GouraudArray.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/TickTrace.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "Source/Core/SystemManager.h"
#include "cmn/zolt/DrawArray.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/RenderContext.h"

namespace {

VECTOR3 row(const MATRIX3& m, int r) { return {m.m[r * 3], m.m[r * 3 + 1], m.m[r * 3 + 2]}; }

// Probes the road under a point without moving it.
bool roadUnder(const VECTOR3& p) {
    RoadContact contact;
    RoadContact::Clear(&contact);
    VECTOR3 probe = p;
    return RoadMesh::GroundHeight(&contact, &probe);
}

// How far the road reaches from the position along the step (at most 20 probes).
float walk(const VECTOR3& from, const VECTOR3& step, float sign) {
    // The first probe is at the start point itself, so road there alone already counts as one
    // square. Four hits give 6.0 units, and the most is 20 squares, 30 units. A sign of -1 makes
    // the backward reach negative, so both reaches lie on one axis.
    float reach = 0.0f;
    VECTOR3 p = from;
    for (int i = 0; i < StartLineStrip::kMaxWalk && roadUnder(p); ++i) {
        reach += sign * StartLineStrip::kSquare;
        p = {p.x + step.x, p.y + step.y, p.z + step.z};
    }
    return reach;
}

ZOLT::Matrix4 identity() {
    ZOLT::Matrix4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    return m;
}

// Reverses a chain in place; returns the new head.
StartLineStrip* reversed(StartLineStrip* head) {
    StartLineStrip* out = nullptr;
    while (head) {
        StartLineStrip* next = head->mNext;
        head->mNext = out;
        out = head;
        head = next;
    }
    return out;
}

}  // namespace

StartLineStrip::StartLineStrip(const VECTOR3& position, const MATRIX3& orientation, StartLineStrip* next)
    : mNext(next), mPosition(position), mOrientation(orientation) {}

StartLineStrip::~StartLineStrip() {
    // The rest of the chain goes first, one by one (a long chain must not
    // recurse deeply).
    while (StartLineStrip* next = mNext) {
        mNext = next->mNext;
        // Cut off first, so that the destructor run by the delete finds no chain of its own.
        next->mNext = nullptr;
        delete next;
    }
    delete mMesh;
}

// For reaches 9 and -6 the road is 15 wide: the band starts at -4 and gets int(11 * 2/3) = 7
// squares, ending at 6.5. The factor 2/3 is one over kSquare and must change with it.
int StartLineStrip::SquareCount(float forwardReach, float backwardReach, float* startOffset) {
    const float w = std::fabs(forwardReach - backwardReach);
    if (startOffset) *startOffset = backwardReach + kMargin;
    if (!(w > 2.0f * kMargin)) return 0;
    return int((w - 2.0f * kMargin) * (2.0f / 3.0f));
}

void StartLineStrip::Build() {
    // A finished mesh ends the call here, which makes it harmless for Tick to call this for every
    // strip each time.
    if (mMesh || !GraphicsDeviceExists() || !roadUnder(mPosition)) return;
    const VECTOR3 across = row(mOrientation, 0), up = row(mOrientation, 1), along = row(mOrientation, 2);
    const VECTOR3 step{across.x * kSquare, across.y * kSquare, across.z * kSquare};
    const float forward = walk(mPosition, step, 1.0f);
    const float backward = walk(mPosition, {-step.x, -step.y, -step.z}, -1.0f);
    if (!(std::fabs(forward - backward) > 2.0f * kMargin)) return;
    float start = 0.0f;
    const int n = SquareCount(forward, backward, &start);

    GouraudArray* mesh = new ("StartLine", CLASS_RENDER) GouraudArray(n * 12, CLASS_RENDER, ZOLT::PT_TRIANGLELIST);
    // Without memory mMesh stays null, so a later call tries again.
    if (!mesh) return;
    ZOLT::GeoPrimState state;
    state.SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    state.SetTextureEnable(0);
    state.SetShading(ZOLT::S_GOURAUD);
    state.SetAlphaTestEnable(0);
    state.SetAlphaBlendMode(ZOLT::ABM_BLEND);
    state.SetTransparencyMethod(ZOLT::TM_ALPHA);
    // The two rows of squares below are wound in opposite directions, so with culling on one of
    // them would vanish.
    state.SetCullEnable(0);
    state.SetDepthTestMethod(ZOLT::CMP_LEQUAL);
    mesh->SetState(state);
    mesh->SetMatrix(identity());

    // A strip-space corner carried to the world, dropped onto the road,
    // lifted, and mirrored in z into the drawing frame.
    auto corner = [&](float x, float z) {
        VECTOR3 p{x * across.x + z * along.x + mPosition.x, x * across.y + z * along.y + mPosition.y,
                  x * across.z + z * along.z + mPosition.z};
        (void)up;
        RoadContact contact;
        RoadContact::Clear(&contact);
        RoadMesh::GroundHeight(&contact, &p);
        return VECTOR3{p.x, p.y + kLift, -p.z};
    };
    for (int k = 0; k < n; ++k) {
        // Each step covers one column of two squares that share the edge c-d: a, b, c, d on the
        // positive side and e, f, c, d on the negative. Two triangles per square make the 12
        // vertices per column the mesh was sized for.
        const float x = start + kSquare * float(k);
        const VECTOR3 a = corner(x, kSquare), b = corner(x + kSquare, kSquare), c = corner(x + kSquare, 0.0f),
                      d = corner(x, 0.0f), e = corner(x, -kSquare), f = corner(x + kSquare, -kSquare);
        // The two squares of a column get opposite colours, and odd columns swap them, which gives
        // the checker pattern.
        const uint32_t p = (k % 2) ? mColourA : mColourB, q = (k % 2) ? mColourB : mColourA;
        const VECTOR3 first[6] = {a, b, c, c, d, a}, second[6] = {e, f, c, c, d, e};
        for (int v = 0; v < 6; ++v) {
            mesh->SetVertex(12 * k + v, first[v], p);
            mesh->SetVertex(12 * k + 6 + v, second[v], q);
        }
    }
    mesh->Commit();
    mMesh = mesh;
}

StartLine::~StartLine() { delete mHead; }

int StartLine::StripCount() const {
    int n = 0;
    for (const StartLineStrip* s = mHead; s; s = s->mNext) ++n;
    return n;
}

// The chain links one way only, so it is reversed for the walk and reversed back afterwards.
// LevelInit adds at the head, so records 0, 1, 2 are chained as 2, 1, 0 and visited as 0, 1, 2.
// The callback must not add or delete strips, as the head is the wrong end meanwhile.
template <typename F>
void StartLine::forEachFromLast(F f) {
    mHead = reversed(mHead);
    for (StartLineStrip* s = mHead; s; s = s->mNext) f(s);
    mHead = reversed(mHead);
}

void StartLine::LevelInit() {
    delete mHead;
    mHead = nullptr;
    LevelManager* levels = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    if (!levels) return;
    for (int i = 0;; ++i) {
        const LevelObjectRecord* r = levels->GetLevelObject(5, i);
        if (!r) break;
        const QUATERNION q{r->rotation[0], r->rotation[1], r->rotation[2], r->rotation[3]};
        MATRIX3 m;
        // The sign changes that follow hit the entries with exactly one z index (2, 5, 6, 7).
        // Entry 8 has two, so its signs cancel and the matrix stays a rotation.
        MATH_quattomatrix3(&q, &m);
        // The record's frame is mirrored in z like its position.
        m.m[2] = -m.m[2], m.m[5] = -m.m[5], m.m[6] = -m.m[6], m.m[7] = -m.m[7];
        const VECTOR3 position{r->position[0], r->position[1], r->position[2]};
        StartLineStrip* strip = new ("StartLine", CLASS_RENDER) StartLineStrip(position, m, mHead);
        if (!strip) break;
        mHead = strip;
        strip->Build();
    }
}

void StartLine::LevelDeInit() {
    delete mHead;
    mHead = nullptr;
}

void StartLine::Tick() {
    TickTrace::Note("StartLine::Tick");
    forEachFromLast([](StartLineStrip* s) { s->Build(); });
}

void StartLine::Draw(const VECTOR3& eye) {
    RenderContext* context = GetGraphicsContext();
    forEachFromLast([&](StartLineStrip* s) {
        if (!s->mMesh) return;
        const float dx = s->mPosition.x - eye.x, dy = s->mPosition.y - eye.y, dz = s->mPosition.z - eye.z;
        // Squared distances are compared, which spares the root: an offset of 180 and 240 gives
        // 90000, exactly 300 squared, and is still drawn.
        if (!(dx * dx + dy * dy + dz * dz <= StartLineStrip::kDrawDistance * StartLineStrip::kDrawDistance)) return;
        // The band is translucent, so it must not write depth and hide what is drawn later.
        // Writing is switched back on afterwards whatever it was before.
        if (context) context->SetZWriteEnable(false);
        s->mMesh->SetMatrix(identity());
        s->mMesh->Draw();
        if (context) context->SetZWriteEnable(true);
    });
}
