/*
 * Each drawing call builds and submits its own small batch: begin() hands the current matrix,
 * texture and render state to one of the two batchers, add() appends the vertices and finish()
 * ends and flushes them. The settings are file-level variables that begin() reads afresh each
 * time, so a setter affects later draws only. SingleDraw_Init has to run first, since without both
 * batchers a draw does nothing and returns false. 2D mode works in two places: position() replaces
 * z, and the depth test of the shared states is switched. The view port functions separately
 * record the view begun last, for other code to read.
 */
#include "Source/World/Render/SingleDraw.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/Memory.h"
#include "Source/World/Bodies/Newton.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/memory.h"

ZOLT::DrawGouraud* gpZOLTSingleDraw = nullptr;
ZOLT::DrawGouraudTextured* gpZOLTSingleDrawTex = nullptr;

namespace {

using ZOLT::GeoPrimState;

// The order matters: SingleDraw_Init treats indexes up to TRI_TEX_NO_ALPHA as textured and those
// from LINE_ALPHA on as lines, and kStateNames follows the same order.
enum StateIndex {
    TRI_TEX_ALPHA,
    TRI_TEX_NO_ALPHA,
    TRI_NO_TEX_ALPHA,
    TRI_NO_TEX_NO_ALPHA,
    LINE_ALPHA,
    LINE_NO_ALPHA,
    STATES
};
const char* const kStateNames[STATES] = {"gStateTriTexAlpha",   "gStateTriTexNoAlpha", "gStateTriNoTexAlpha",
                                         "gStateTriNoTexNoAlpha", "gStateLineAlpha",     "gStateLineNoAlpha"};

GeoPrimState* gStates[STATES] = {};
ZOLT::Matrix4 gMatrix;
// Borrowed, not owned: it is only set and cleared here. Whether it is null decides which batcher
// draws the triangles.
ZOLT::TAR* gTexture = nullptr;
bool gAlpha = false;
bool gPumpMessages = true;
bool g2D = true;
float gDepth2D = -1.0f;
// The depth test a new state starts with, put back by SingleDraw_End2D. The value here stands only
// if the first state could not be allocated.
int32_t gSavedDepthTest = ZOLT::CMP_LEQUAL;

ZOLT::Viewport* gViewport = nullptr;
float gNear = 0.0f, gFar = 0.0f, gTanHalfFov = 0.0f;

constexpr uint32_t kViewportClearColour = 0x003A4D3Au;
constexpr uint32_t kBoxColour = 0xFF000000u;
constexpr uint32_t kHighlightedBoxColour = 0xFF0000FFu;
constexpr uint32_t kPostColour = 0xFFB78E37u;
constexpr float kPostHeight = 2.0f;
constexpr float kPi = 3.14159265358979f;

// The outline through the 26 test points of a body.
constexpr int kBoxPath[] = {3,  20, 0, 8,  1,  19, 2,  9, 6,  15, 5,  8,  4, 16, 7,  9,  3, 21,
                            2,  13, 0, 18, 1,  5,  11, 2, 6,  17, 7,  12, 5, 14, 4,  12, 0, 10,
                            7,  3,  13, 1, 11, 6,  12, 4, 10, 3,  20, 10, 16, 12, 15, 11, 19};

template <typename T>
T* makeTagged(const char* tag) {
    // Allocation and construction are separate steps, so freeTagged must call the destructor by
    // hand before it gives the memory back.
    void* p = MEM_alloc(tag, int32_t(sizeof(T)), uint32_t(CLASS_RENDER));
    return p ? new (p) T() : nullptr;
}

template <typename T>
void freeTagged(T*& object) {
    // Takes the pointer by reference and clears it, so a second call on the same object does
    // nothing.
    if (!object) return;
    object->~T();
    MEM_free(object);
    object = nullptr;
}

// In 2D the vertex's own z is dropped: with the starting depth, (10, 20, 5) is drawn at (10, 20,
// -1).
VECTOR4 position(const SingleDrawVertex& v) { return {v.x, v.y, g2D ? gDepth2D : v.z, 1.0f}; }

enum class Kind { Coloured, Textured, Lines };

// Hands the matrix and the state to the batcher the kind draws with, then
// lets the window messages through. False when nothing may be drawn now
// (switched away: *switched is set; or there are no batchers).
bool begin(Kind kind, bool* switched) {
    *switched = false;
    // Both batchers are required, even though a primitive uses just one of them.
    if (!gpZOLTSingleDraw || !gpZOLTSingleDrawTex) return false;
    if (kind == Kind::Textured) {
        gpZOLTSingleDrawTex->SetModelMatrix(gMatrix);
        gpZOLTSingleDrawTex->SetTexture(gTexture);
        // If the state could not be allocated, the batcher keeps the one it had.
        if (GeoPrimState* s = gStates[gAlpha ? TRI_TEX_ALPHA : TRI_TEX_NO_ALPHA]) gpZOLTSingleDrawTex->SetState(*s);
    } else {
        gpZOLTSingleDraw->SetModelMatrix(gMatrix);
        const StateIndex i = kind == Kind::Lines ? (gAlpha ? LINE_ALPHA : LINE_NO_ALPHA)
                                                 : (gAlpha ? TRI_NO_TEX_ALPHA : TRI_NO_TEX_NO_ALPHA);
        if (gStates[i]) gpZOLTSingleDraw->SetState(*gStates[i]);
    }
    // This comes before the first vertex is added, so giving up here leaves no half-built
    // primitive behind. With pumping off, no messages are served and the call cannot report a
    // switch away.
    if (gPumpMessages && ServiceWindowMessages()) {
        *switched = true;
        return false;
    }
    // Lines go out as a strip, each vertex joined to the one before. SingleDraw_BoundingBox relies
    // on this to draw its whole path as one primitive.
    if (kind == Kind::Textured) gpZOLTSingleDrawTex->SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    else gpZOLTSingleDraw->SetPrimitiveType(kind == Kind::Lines ? ZOLT::PT_LINESTRIP : ZOLT::PT_TRIANGLELIST);
    return true;
}

void add(Kind kind, const SingleDrawVertex& v) {
    if (kind == Kind::Textured) gpZOLTSingleDrawTex->AddVertex(position(v), v.colour, VECTOR3{v.u, v.v, 1.0f});
    else gpZOLTSingleDraw->AddVertex(position(v), v.colour);
}

// Flushes after each primitive, so that the next begin() may change matrix, texture or state
// without affecting vertices already added.
void finish(Kind kind) {
    if (kind == Kind::Textured) {
        gpZOLTSingleDrawTex->EndPrimitive();
        gpZOLTSingleDrawTex->Flush();
    } else {
        gpZOLTSingleDraw->EndPrimitive();
        gpZOLTSingleDraw->Flush();
    }
}

Kind triangleKind() { return gTexture ? Kind::Textured : Kind::Coloured; }

// One primitive of up to six vertices; true when switched away.
bool drawOne(Kind kind, std::initializer_list<const SingleDrawVertex*> vertices) {
    bool switched = false;
    // Missing batchers also end here but leave switched false, so the caller sees the same result
    // as after a normal draw.
    if (!begin(kind, &switched)) return switched;
    for (const SingleDrawVertex* v : vertices) add(kind, *v);
    finish(kind);
    return false;
}

// Changes all the shared states, so code that fetched one through the getters below sees the new
// depth test too.
void setDepthTest(int32_t method) {
    for (GeoPrimState* s : gStates)
        if (s) s->SetDepthTestMethod(method);
}

}  // namespace

void SingleDraw_Init() {
    SingleDraw_Shutdown();  // a second start makes them afresh
    for (int i = 0; i < STATES; ++i) {
        gStates[i] = makeTagged<GeoPrimState>(kStateNames[i]);
        // Read before anything below changes the state, so that it is the constructor's setting.
        if (i == 0 && gStates[0]) gStates[0]->GetDepthTestMethod(&gSavedDepthTest);
        GeoPrimState* s = gStates[i];
        if (!s) continue;
        s->SetShading(ZOLT::S_GOURAUD);
        s->SetPrimitiveType(i >= LINE_ALPHA ? ZOLT::PT_LINELIST : ZOLT::PT_TRIANGLELIST);
        s->SetTextureEnable(i <= TRI_TEX_NO_ALPHA ? 1 : 0);
        switch (i) {
            case TRI_TEX_ALPHA:
                // With GREATER and 0, pixels of alpha 0 are rejected outright, while alpha 1 and
                // above is blended.
                s->SetAlphaBlendMode(ZOLT::ABM_BLEND);
                s->SetTransparencyMethod(ZOLT::TM_ALPHA);
                s->SetAlphaTestEnable(1);
                s->SetAlphaTestMethod(ZOLT::CMP_GREATER);
                s->SetAlphaCompareValue(0);
                break;
            case TRI_NO_TEX_ALPHA:
            case LINE_ALPHA:
                s->SetAlphaBlendMode(ZOLT::ABM_BLEND);
                s->SetTransparencyMethod(ZOLT::TM_ALPHA);
                s->SetAlphaTestEnable(0);
                s->SetAlphaTestMethod(ZOLT::CMP_ALWAYS);
                break;
            // The opaque states keep the blend and transparency settings they were constructed
            // with.
            default:
                s->SetAlphaTestEnable(0);
                break;
        }
    }
    gpZOLTSingleDraw = makeTagged<ZOLT::DrawGouraud>("gpZOLTSingleDraw");
    // A batcher that fails to start is freed and its pointer cleared, which makes begin() refuse
    // all drawing.
    if (gpZOLTSingleDraw && !gpZOLTSingleDraw->Init()) freeTagged(gpZOLTSingleDraw);
    gpZOLTSingleDrawTex = makeTagged<ZOLT::DrawGouraudTextured>("gpZOLTSingleDrawTex");
    if (gpZOLTSingleDrawTex && !gpZOLTSingleDrawTex->Init()) freeTagged(gpZOLTSingleDrawTex);
    gMatrix.SetIdentity();
    gTexture = nullptr;
    gAlpha = false;
    gPumpMessages = true;
    gDepth2D = -1.0f;
    gViewport = nullptr;
    gNear = gFar = gTanHalfFov = 0.0f;
    // Must follow the creation of the states, because it sets their depth test. Drawing therefore
    // starts in 2D mode, until SingleDraw_End2D.
    SingleDraw_Begin2D();
}

void SingleDraw_Shutdown() {
    for (GeoPrimState*& s : gStates) freeTagged(s);
    freeTagged(gpZOLTSingleDraw);
    freeTagged(gpZOLTSingleDrawTex);
    // The texture and the view port belong to others and are only forgotten.
    gTexture = nullptr;
    gViewport = nullptr;
}

bool SingleDraw_Triangle(const SingleDrawVertex& a, const SingleDrawVertex& b, const SingleDrawVertex& c) {
    return drawOne(triangleKind(), {&a, &b, &c});
}

bool SingleDraw_Quad(const SingleDrawVertex& a, const SingleDrawVertex& b, const SingleDrawVertex& c,
                     const SingleDrawVertex& d) {
    // The batcher takes a triangle list, so a and c are passed twice: four corners become six
    // vertices.
    return drawOne(triangleKind(), {&a, &b, &c, &a, &c, &d});
}

bool SingleDraw_IndexedTriangles(int count, const SingleDrawVertex* v, const int* index) {
    if (!v || !index) return false;
    // Each triangle is a batch of its own and may pump messages, so a switch away can stop the
    // loop after some triangles are already drawn. Indexes are used as given and must lie within
    // the vertices.
    for (int i = 0; i < count; ++i, index += 3)
        if (drawOne(triangleKind(), {&v[index[0]], &v[index[1]], &v[index[2]]})) return true;
    return false;
}

bool SingleDraw_IndexedQuads(int count, const SingleDrawVertex* v, const int* index) {
    if (!v || !index) return false;
    for (int i = 0; i < count; ++i, index += 4) {
        // Indexes 0, 1, 2, 3 give the triangles (0, 1, 2) and (0, 2, 3).
        const SingleDrawVertex *a = &v[index[0]], *b = &v[index[1]], *c = &v[index[2]], *d = &v[index[3]];
        if (drawOne(triangleKind(), {a, b, c, a, c, d})) return true;
    }
    return false;
}

bool SingleDraw_Line(const SingleDrawVertex& a, const SingleDrawVertex& b) { return drawOne(Kind::Lines, {&a, &b}); }

bool SingleDraw_IndexedLines(int count, const SingleDrawVertex* v, const int* index) {
    if (!v || !index) return false;
    for (int i = 0; i < count; ++i, index += 2)
        if (drawOne(Kind::Lines, {&v[index[0]], &v[index[1]]})) return true;
    return false;
}

bool SingleDraw_Polyline(int count, const SingleDrawVertex* points) {
    if (!points) return false;
    // Four points give three lines; one point or none draws nothing.
    for (int i = 0; i + 1 < count; ++i)
        if (drawOne(Kind::Lines, {&points[i], &points[i + 1]})) return true;
    return false;
}

bool SingleDraw_BoundingBox(const NewtonBody* body, bool highlighted) {
    if (!body) return false;
    bool switched = false;
    // The points are read after the messages: their handlers may move the body.
    if (!begin(Kind::Lines, &switched)) return switched;
    const VECTOR3* points = COLLIDE_getworldpoints(body);
    const uint32_t colour = highlighted ? kHighlightedBoxColour : kBoxColour;
    // Points recur in the path because a strip cannot lift off and start again elsewhere.
    for (int index : kBoxPath) {
        const VECTOR3& p = points[index];
        // The body's z has the opposite sign to the z drawn with. This is world geometry: in 2D
        // mode position() would flatten it to one depth.
        add(Kind::Lines, SingleDrawVertex{p.x, p.y, -p.z, colour, 0.0f, 0.0f});
    }
    finish(Kind::Lines);
    return false;
}

bool SingleDraw_CornerPosts(const float corners[4][2], float baseHeight) {
    if (!corners) return false;
    bool switched = false;
    if (!begin(Kind::Lines, &switched)) return switched;
    for (int i = 0; i < 4; ++i) {
        // Each corner holds x and z, with z negated as for the bounding box. A base height of 5
        // gives a post from 5 to 7.
        add(Kind::Lines, SingleDrawVertex{corners[i][0], baseHeight, -corners[i][1], kPostColour, 0.0f, 0.0f});
        add(Kind::Lines,
            SingleDrawVertex{corners[i][0], baseHeight + kPostHeight, -corners[i][1], kPostColour, 0.0f, 0.0f});
    }
    finish(Kind::Lines);
    return false;
}

void SingleDraw_SetTexture(ZOLT::TAR* texture) { gTexture = texture; }
ZOLT::TAR* SingleDraw_GetTexture() { return gTexture; }
void SingleDraw_SetAlpha(bool on) { gAlpha = on; }
bool SingleDraw_GetAlpha() { return gAlpha; }
bool SingleDraw_SetPumpMessages(bool on) {
    // The old value is returned so that a nested draw can put it back afterwards.
    const bool was = gPumpMessages;
    gPumpMessages = on;
    return was;
}
void SingleDraw_SetMatrix(const float matrix[16]) {
    // A null matrix leaves the current one in place.
    if (matrix) std::memcpy(gMatrix.m, matrix, sizeof gMatrix.m);
}

void SingleDraw_Begin2D() {
    // Overwrites the matrix set before. SingleDraw_End2D does not bring it back, so world drawing
    // must set its matrix again.
    gMatrix.SetIdentity();
    g2D = true;
    setDepthTest(ZOLT::CMP_ALWAYS);
}

void SingleDraw_End2D() {
    g2D = false;
    setDepthTest(gSavedDepthTest);
}

bool SingleDraw_In2D() { return g2D; }
// Takes effect only in 2D mode; otherwise the vertices keep their own z.
void SingleDraw_SetDepth(float depth) { gDepth2D = depth; }
void SingleDraw_SetFarDepth() { gDepth2D = 9.99f; }
void SingleDraw_SetNearDepth() { gDepth2D = 1.0f; }
float SingleDraw_GetDepth() { return gDepth2D; }

void SingleDraw_BeginViewportWithColour(ZOLT::Viewport* viewport, uint32_t clearColour) {
    // Null is recorded too, but the clip distances and field of view then keep the values of the
    // view before.
    gViewport = viewport;
    if (!viewport) return;
    viewport->Begin();
    float fov = 0.0f, aspect = 0.0f;
    viewport->GetProjection(&fov, &aspect, &gNear, &gFar);
    // The angle is in degrees, and dividing by 360 instead of 180 also halves it: 90 degrees gives
    // tan(45 degrees) = 1.
    gTanHalfFov = std::tan(fov * kPi / 360.0f);
    viewport->SetClearColour(clearColour);
}

void SingleDraw_BeginViewport(ZOLT::Viewport* viewport) {
    SingleDraw_BeginViewportWithColour(viewport, kViewportClearColour);
}

ZOLT::Viewport* SingleDraw_GetViewport() { return gViewport; }
float SingleDraw_GetNearClip() { return gNear; }
float SingleDraw_GetFarClip() { return gFar; }
float SingleDraw_GetTanHalfFieldOfView() { return gTanHalfFov; }

// These return the shared states themselves, not copies, so a change made by the caller also
// affects later draws here. They are null before SingleDraw_Init and after SingleDraw_Shutdown.
GeoPrimState* SingleDraw_GetStateTriTexAlpha() { return gStates[TRI_TEX_ALPHA]; }
GeoPrimState* SingleDraw_GetStateTriTexNoAlpha() { return gStates[TRI_TEX_NO_ALPHA]; }
GeoPrimState* SingleDraw_GetStateTriNoTexAlpha() { return gStates[TRI_NO_TEX_ALPHA]; }
GeoPrimState* SingleDraw_GetStateTriNoTexNoAlpha() { return gStates[TRI_NO_TEX_NO_ALPHA]; }
GeoPrimState* SingleDraw_GetStateLineAlpha() { return gStates[LINE_ALPHA]; }
GeoPrimState* SingleDraw_GetStateLineNoAlpha() { return gStates[LINE_NO_ALPHA]; }
