/*
 * Keeps tyre marks as strips of flat quads in a fixed static pool and turns the ones near a camera
 * into a vertex list for each view. A holder takes a strip with NewStrip and feeds it points;
 * ExtendStrip either stretches the newest quad or, through StartStrip, adds another when the
 * heading turns. Once the pool is empty, nodes come back only from finished strips, the oldest
 * first. Drawing runs from Draw through DrawView and WriteVisible to WriteQuad, then copies the
 * result into the level's mesh. Relinking the pool drops all strips at once without visiting them,
 * so a held strip pointer is good only while Epoch is unchanged.
 */
#include "Source/World/Effects/SkidMarks.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameView.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/Render/DynamicMesh.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/LOD.h"
#include "nixa/math.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "cmn/zolt/BuiltInRenderMethods.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TAR.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"

namespace {

// Strips and segments share one node type so a single free list serves both.
union SkidNode {
    // Valid only while the node is on the free list. It shares its bytes with the strip and the
    // segment, so a node just taken holds leftovers until its new user fills it.
    SkidNode* freeNext;
    SkidStrip strip;
    SkidSegment segment;
};

// Static storage: no allocation after the level starts.
SkidNode gPool[SkidSystem::kPoolNodes];

// The colour of untextured marks.
constexpr uint32_t kRubber = 0x141414u;

// Compared with the direction of the segment's first step, not of the step before. Turning 2
// degrees per step therefore gives 2, 4, then 6 degrees, and the 6 starts a new segment.
constexpr float kTurnCos = 0.99619472f;  // cos(0.087265): 5 degrees

bool finite3(const VECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// NaN fails both comparisons and comes out as 0.
float clamp01(float v) { return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f); }

// Fades linearly to nothing at 50 units, the same distance as kDrawRange, so the two must change
// together. Full intensity gives 143 at the eye and 71 at 25 units; half intensity at 10 units
// gives 0.8 * 143 * 0.5 = 57.
uint32_t alphaOf(float distance, float intensity) {
    float a = (1.0f - distance * 0.02f) * 143.0f * clamp01(intensity);
    // Written as a negated test so that NaN also becomes 0; converting NaN or a negative float to
    // unsigned is undefined.
    if (!(a > 0.0f)) a = 0.0f;
    if (a > 255.0f) a = 255.0f;
    return uint32_t(a);
}

}  // namespace

SkidSystem::SkidSystem() {
    relinkPool();
    SetTextureWidth(256);
}

SkidSystem::~SkidSystem() {
    LevelDeInit();
    DeInit();
}

namespace {
// Looks the subsystem up on each call, so the hook holds no pointer that could outlive it.
void DrawPass(PlayerView* director) {
    if (SkidSystem* skids = GetSubsystem<SkidSystem>(SLOT_SKIDS)) skids->Draw(director);
}
}  // namespace

void SkidSystem::Init() {
    mNewest = mOldest = nullptr;
    GetFrameNeighbours().drawSkidMarks = DrawPass;
}

void SkidSystem::DeInit() {
    FrameNeighbours& n = GetFrameNeighbours();
    // Another owner may have replaced the hook since Init; only our own is cleared.
    if (n.drawSkidMarks == DrawPass) n.drawSkidMarks = nullptr;
}

void SkidSystem::LevelInit() {
    // Makes a second start without a stop between them release the first mesh and texture.
    LevelDeInit();
    relinkPool();
    SetTextureWidth(256);
    // No device, no mesh: the marks are still kept, only not drawn.
    if (!GetGraphicsContext()) return;
    // Must come before makeMesh, which reads mTexture for the render state and hands it to the
    // mesh.
    loadTexture();
    if (!makeMesh()) {
        PRINT_printf(PRINTCH_GENERAL, "SkidSystem: no mesh for the skid marks; they are not drawn\n");
        LevelDeInit();
        relinkPool();
    }
}

void SkidSystem::loadTexture() {
    char path[kPathLength + 32];
    std::snprintf(path, sizeof path, "%sskidmarks.fsh", GetPath(8));
    if (!FileExists(path)) {
        PRINT_datafault(path, "missing; the skid marks are drawn untextured");
        return;
    }
    int32_t images = 0;
    if (!LoadConvertedShapeFile(path, &images, &mTextureData, CLASS_CARS, "the skid marks are drawn untextured") ||
        images <= 0) {
        PRINT_datafault(path, "not a usable shape file; the skid marks are drawn untextured");
        // The loader may have left data behind even though the call failed or the file held no
        // image.
        if (mTextureData) MEM_free(mTextureData);
        mTextureData = nullptr;
        return;
    }
    const SHAPEHEADER* image = SHAPE_getbyindex(mTextureData, 0);
    const int width = image ? SHAPE_width(image) : 0;
    void* block = width > 0 ? MEM_alloc("skidTex", int32_t(sizeof(ZOLT::TAR)), uint32_t(CLASS_CARS)) : nullptr;
    if (block) {
        mTexture = new (block) ZOLT::TAR();
        if (!mTexture->SetShape(image)) {
            FreeTexture(mTexture);
            mTexture = nullptr;
        }
    }
    // One exit for three failures: no usable image, no memory for the texture, or a shape it
    // refuses. The file data goes too, since nothing else would use it.
    if (!mTexture) {
        PRINT_datafault(path, "its first image makes no texture; the skid marks are drawn untextured");
        MEM_free(mTextureData);
        mTextureData = nullptr;
        return;
    }
    SetTextureWidth(width);
}

bool SkidSystem::makeMesh() {
    if (void* p = MEM_alloc("SKID ARRAY", int32_t(sizeof(DynamicMesh)), uint32_t(CLASS_TRACK)))
        mMesh = ::new (p) DynamicMesh();
    if (void* p = MEM_alloc("SKID PRIM STATE", int32_t(sizeof(ZOLT::GeoPrimState)), uint32_t(CLASS_TRACK)))
        mState = ::new (p) ZOLT::GeoPrimState();
    ZOLT::RenderMethod& method = ZOLT::BuiltInRenderMethods::ImmediateTextured();
    // The primitive's size depends on how many parameters its render method takes, so sizeof alone
    // is not enough.
    const int32_t primSize = int32_t(ZOLT::GeoPrim::SizeFor(method.GetParameterCount()));
    if (void* p = MEM_alloc("SKID PRIM", primSize, uint32_t(CLASS_TRACK))) {
        // No constructor runs on this block, so it is zeroed before the method and the viewport
        // parameters are set.
        std::memset(p, 0, size_t(primSize));
        mPrim = static_cast<ZOLT::GeoPrim*>(p);
        mPrim->mpRenderMethod = &method;
        ZOLT::BuiltInRenderMethods::BindViewPortParameters(mPrim);
    }
    // Whatever was allocated stays in the members; LevelInit answers false with LevelDeInit, which
    // frees a partial set.
    if (!mMesh || !mState || !mPrim) return false;

    ZOLT::GeoPrimState& state = *mState;
    state.SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    state.SetShading(ZOLT::S_GOURAUD);
    state.SetCullEnable(1);
    // A mirrored track turns the quads over.
    const int32_t variant = GetGameSetting(kSettingTrackVariant);
    state.SetCullDirection(variant == 2 || variant == 3 ? ZOLT::PCCD_CCW : ZOLT::PCCD_CW);
    // Without its texture a mark is drawn from its vertex colour alone.
    state.SetTextureEnable(mTexture ? 1 : 0);
    // Equal depth passes, so a mark lying exactly in the road's plane still shows.
    state.SetDepthTestMethod(ZOLT::CMP_LEQUAL);
    state.SetTransparencyMethod(ZOLT::TM_ALPHA);
    state.SetAlphaBlendMode(ZOLT::ABM_BLEND);
    state.SetAlphaTestEnable(0);
    if (!mMesh->Setup(kMaxVertices, ZOLT::PT_TRIANGLELIST, mPrim, mState, mTexture,
                      DynamicMesh::kInterleaved | DynamicMesh::kDoubleInterleaved, "SKIDS DRAWARRAY VTX DATA",
                      uint32_t(CLASS_TRACK)))
        return false;
    // WriteQuad already stores whole triangles in order, so the indices simply count up and are
    // written once per level.
    uint16_t* indices = mMesh->GetIndices();
    for (int i = 0; i < kMaxVertices; ++i) indices[i] = uint16_t(i);
    return true;
}

// The mesh was set up with pointers to the primitive, state and texture, so it is destroyed before
// them. Each pointer is nulled, which makes repeated calls harmless. The pool is not touched here.
void SkidSystem::LevelDeInit() {
    if (mMesh) {
        mMesh->~DynamicMesh();
        MEM_free(mMesh);
        mMesh = nullptr;
    }
    if (mPrim) MEM_free(mPrim);
    mPrim = nullptr;
    if (mState) MEM_free(mState);
    mState = nullptr;
    // The texture lives beside its shape: it goes first.
    FreeTexture(mTexture);
    mTexture = nullptr;
    if (mTextureData) MEM_free(mTextureData);
    mTextureData = nullptr;
    SetTextureWidth(256);
}

void SkidSystem::LevelReset() { relinkPool(); }

void SkidSystem::SetTextureWidth(int width) {
    if (width <= 0) width = 256;
    mTextureWidth = width;
    const float w = float(width);
    for (int k = 0; k < kKinds; ++k) {
        // Each kind owns one eighth of the image's width, and its end is pulled in by one texel to
        // stay off the next column. For a width of 256, kind 1 runs from 32/256 = 0.125 to 63/256
        // = 0.246.
        mUStart[k] = float(k) / 8.0f;
        mUEnd[k] = (float(k + 1) * w / 8.0f - 1.0f) / w;
    }
}

// Threads all nodes into one free list, whatever they held. Pointers to older strips now lead into
// free nodes, which is why the epoch moves on.
void SkidSystem::relinkPool() {
    for (int i = 0; i < kPoolNodes - 1; ++i) gPool[i].freeNext = &gPool[i + 1];
    gPool[kPoolNodes - 1].freeNext = nullptr;
    mFree = &gPool[0];
    mNewest = mOldest = nullptr;
    mVertexCount = 0;
    ++mEpoch;
}

// Null when the pool is empty. The node is not cleared: NewStrip zeroes it and StartStrip writes
// every field of the segment.
void* SkidSystem::takeNode() {
    SkidNode* n = static_cast<SkidNode*>(mFree);
    if (n) mFree = n->freeNext;
    return n;
}

void SkidSystem::freeNode(void* node) {
    SkidNode* n = static_cast<SkidNode*>(node);
    n->freeNext = static_cast<SkidNode*>(mFree);
    mFree = n;
}

// Gives back the strip's own node and one for each segment, so at least one node becomes free.
void SkidSystem::unlinkStrip(SkidStrip* s) {
    if (s->prev) s->prev->next = s->next;
    else mNewest = s->next;
    if (s->next) s->next->prev = s->prev;
    else mOldest = s->prev;
    SkidSegment* seg = s->newest;
    while (seg) {
        // Read before the node is freed, because from then on it is a free-list link and no longer
        // a segment.
        SkidSegment* older = seg->next;
        freeNode(seg);
        seg = older;
    }
    freeNode(s);
}

// Walks from the oldest strip towards newer ones. Unfinished strips are passed over, since someone
// may still be extending them.
bool SkidSystem::recycleOldest(const SkidStrip* keep) {
    for (SkidStrip* s = mOldest; s; s = s->prev) {
        // The strip being extended is never freed under its holder.
        if (s->finished && s != keep) {
            unlinkStrip(s);
            return true;
        }
    }
    return false;
}

SkidStrip* SkidSystem::NewStrip() {
    void* node = takeNode();
    if (!node && recycleOldest(nullptr)) node = takeNode();
    if (!node) return nullptr;
    SkidStrip* s = &static_cast<SkidNode*>(node)->strip;
    // The zeroed last point is what ExtendStrip takes to mean that no point has been laid yet.
    std::memset(s, 0, sizeof *s);
    s->next = mNewest;
    if (mNewest) mNewest->prev = s;
    mNewest = s;
    if (!mOldest) mOldest = s;
    return s;
}

bool SkidSystem::StartStrip(SkidStrip* strip, const VECTOR3& p, float width, int kind, float intensity) {
    void* node = takeNode();
    // Nothing on the strip has changed yet, so the caller can free a node and try again.
    if (!node) return false;
    SkidSegment* seg = &static_cast<SkidNode*>(node)->segment;
    VECTOR3 d{strip->last.x - p.x, 0.0f, strip->last.z - p.z};
    const float len = std::sqrt(d.x * d.x + d.z * d.z);
    d.x /= len;
    d.z /= len;
    strip->direction = d;
    // direction x (0, 1, 0) = (-d.z, 0, d.x), already of unit length.
    const float half = width * 0.5f;
    const VECTOR3 side{-d.z * half, 0.0f, d.x * half};
    strip->side = side;
    const VECTOR3& l = strip->last;
    seg->corners[0] = {l.x + side.x, l.y + side.y, l.z + side.z};
    seg->corners[1] = {l.x - side.x, l.y - side.y, l.z - side.z};
    seg->corners[2] = {p.x - side.x, p.y - side.y, p.z - side.z};
    seg->corners[3] = {p.x + side.x, p.y + side.y, p.z + side.z};
    seg->intensity = intensity;
    seg->kind = kind;
    seg->next = strip->newest;
    strip->newest = seg;
    // Must stay after the corners: l is a reference to this same field.
    strip->last = p;
    return true;
}

// False means only that a node was missing. True also covers points that were ignored or merely
// remembered.
bool SkidSystem::ExtendStrip(SkidStrip* strip, const VECTOR3& p, float width, int kind, float intensity) {
    if (!strip) return false;
    // A point or width the maths cannot take lays nothing (a zero width
    // would normalise a zero vector).
    if (!finite3(p) || !(width > 0.0f) || !std::isfinite(width)) return true;
    if (kind < 0 || kind >= kKinds) kind = 0;
    const float dx = strip->last.x - p.x, dz = strip->last.z - p.z;
    const float dist2 = dx * dx + dz * dz;
    if (!strip->newest) {
        // The first point has no direction, so it only becomes the start of the first quad.
        if (strip->last.x == 0.0f && strip->last.y == 0.0f && strip->last.z == 0.0f) {
            strip->last = p;
            return true;
        }
        if (dist2 < width * width) return true;
        return StartStrip(strip, p, width, kind, intensity);
    }
    // A skipped point leaves last where it was, so short steps add up. At width 0.2, a point 0.15
    // away is dropped and the next, 0.30 away, is laid.
    if (dist2 < width * width) return true;
    const float len = std::sqrt(dist2);
    const float dot = (dx / len) * strip->direction.x + (dz / len) * strip->direction.z;
    if (dot <= kTurnCos) return StartStrip(strip, p, width, kind, intensity);
    // On a straight run the far edge moves and no node is used; the segment keeps the intensity
    // and kind it started with.
    SkidSegment* seg = strip->newest;
    const VECTOR3& s = strip->side;
    seg->corners[2] = {p.x - s.x, p.y - s.y, p.z - s.z};
    seg->corners[3] = {p.x + s.x, p.y + s.y, p.z + s.z};
    strip->last = p;
    return true;
}

bool SkidSystem::ExtendStripOrRecycle(SkidStrip* strip, const VECTOR3& p, float width, int kind, float intensity) {
    if (ExtendStrip(strip, p, width, kind, intensity)) return true;
    if (!strip || !recycleOldest(strip)) return false;
    // One retry is enough: a lay needs a single node, and recycling a strip frees at least that.
    return ExtendStrip(strip, p, width, kind, intensity);
}

// The bound ends the walk even if the links form a ring; the result would then be 1501.
int SkidSystem::StripCount() const {
    int n = 0;
    for (const SkidStrip* s = mNewest; s && n <= kPoolNodes; s = s->next) ++n;
    return n;
}

int SkidSystem::FreeNodes() const {
    int n = 0;
    for (const SkidNode* f = static_cast<const SkidNode*>(mFree); f && n <= kPoolNodes; f = f->freeNext) ++n;
    return n;
}

bool SkidSystem::WriteQuad(const SkidSegment& seg, float intensity, float previous, float distA, float distB) {
    // Only whole quads go in: 333 of them fill 1998 of the 2000 vertices, and the next is refused.
    if (mVertexCount > kMaxVertices - 6) return false;
    const uint32_t a = alphaOf(distB, intensity);
    const uint32_t b = alphaOf(distA, previous);
    const int k = (seg.kind >= 0 && seg.kind < kKinds) ? seg.kind : 0;
    const float u0 = mUStart[k], u1 = mUEnd[k];
    SkidVertex* v = mVertices + mVertexCount;
    auto put = [](SkidVertex* out, const VECTOR3& p, uint32_t alpha, float u, float t) {
        *out = {p.x, p.y, p.z, (alpha << 24) | 0x00FFFFFFu, u, t};
    };
    put(v + 0, seg.corners[0], a, u0, 0.0f);
    put(v + 1, seg.corners[1], a, u1, 0.0f);
    put(v + 2, seg.corners[2], b, u1, 1.0f);
    put(v + 3, seg.corners[3], b, u0, 1.0f);
    // The second triangle is 3, 0, 2, which winds the same way as 0, 1, 2, so culling treats both
    // halves alike.
    v[4] = v[0];
    v[5] = v[2];
    mVertexCount += 6;
    return true;
}

void SkidSystem::WriteVisible(const VECTOR3& eye, const VECTOR3& forward) {
    mVertexCount = 0;
    // Newest strips go first, so when the mesh fills up it is the older marks that are left out.
    for (SkidStrip* s = mNewest; s; s = s->next) {
        float previous = -1.0f;
        for (SkidSegment* seg = s->newest; seg; seg = seg->next) {
            const float own = seg->intensity;
            // The end shared with the newer segment takes that segment's intensity, so no step
            // shows at the joint. With 0.8 on the newest and 0.4 behind it, the older quad goes
            // from 0.4 to 0.8. The newest has no neighbour and uses its own at both ends.
            const float before = previous < 0.0f ? own : previous;
            // Set before the visibility tests, so a segment that is skipped still passes its
            // intensity on.
            previous = own;
            const VECTOR3& c0 = seg->corners[0];
            const VECTOR3& c3 = seg->corners[3];
            const VECTOR3 a{c0.x - eye.x, c0.y - eye.y, c0.z - eye.z};
            const VECTOR3 b{c3.x - eye.x, c3.y - eye.y, c3.z - eye.z};
            // One end in front of the eye is enough, which keeps a quad that passes under the
            // camera.
            const bool ahead = a.x * forward.x + a.y * forward.y + a.z * forward.z > 0.0f ||
                               b.x * forward.x + b.y * forward.y + b.z * forward.z > 0.0f;
            if (!ahead) continue;
            const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
            const float lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
            if (!(la < kDrawRange || lb < kDrawRange)) continue;
            if (!WriteQuad(*seg, own, before, la, lb)) return;
        }
    }
}

void SkidSystem::Draw(PlayerView* director) {
    const LOD* lod = GetSubsystem<LOD>(SLOT_LOD);
    if (lod && !lod->mSkidsDrawn) return;
    const CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER);
    if (characters && characters->IsArrestSceneActive()) return;
    if (!director) return;
    VECTOR3 eye{};
    director->GetEyePosition(&eye);
    // The drawing frame has z mirrored; the forward vector below gets the same flip.
    eye.z = -eye.z;
    VECTOR3 forward{0.0f, 0.0f, 1.0f};
    if (CameraView* view = director->GetCurrentView()) {
        MATRIX3 m{};
        view->GetOrientation(&m);
        forward = {m.m[6], m.m[7], -m.m[8]};
    }
    DrawView(eye, forward);
}

void SkidSystem::DrawView(const VECTOR3& eye, const VECTOR3& forward) {
    RenderContext* context = GetGraphicsContext();
    // With depth writes off, overlapping marks blend and leave no depth behind. They are switched
    // on again at the end whatever their state was before.
    if (context) context->SetZWriteEnable(false);
    // Runs even without a mesh, so the vertices and their count are there to read.
    WriteVisible(eye, forward);
    if (mMesh && mVertexCount > 0) {
        if (SkidVertex* out = static_cast<SkidVertex*>(mMesh->GetWriteInterleaved())) {
            std::memcpy(out, mVertices, sizeof(SkidVertex) * size_t(mVertexCount));
            // Untextured, white marks would show: dark rubber instead.
            if (!mTexture)
                for (int i = 0; i < mVertexCount; ++i) out[i].colour = (out[i].colour & 0xFF000000u) | kRubber;
            mMesh->Draw(mVertexCount);
        }
    }
    if (context) context->SetZWriteEnable(true);
}
