// View ports: rectangle clamping, projections, the Begin/End nesting and the
// published matrices, plus the view-port lists of both kinds of context.
#include "cmn/zolt/Viewport.h"

#include <cmath>
#include <cstring>
#include <new>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/TextureRenderContext.h"
#include "platform/d3d8/d3dx8.h"

namespace ZOLT {

namespace ViewPort {
// Begin copies into the first three in place, so their addresses never change. It leaves the three
// model matrices alone, so they keep their values across a Begin.
Matrix4 gpProjectionMatrix;
Matrix4 gpViewMatrix;
Matrix4 gpViewProjectionMatrix;
Matrix4 gpModelMatrix;
Matrix4 gpModelViewMatrix;
Matrix4 gpModelViewProjectionMatrix;
}  // namespace ViewPort

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr const char* kViewportTag = "ZOLT::Viewport new";

// Set while Begin runs: the End it does on the suspended view port must not
// resume anything.
bool gBeginInProgress = false;

struct PublishedSymbol {
    const char* name;
    Matrix4* matrix;
};
// One table drives the identity start, the registering and the unregistering, so a matrix added
// here gets all three.
const PublishedSymbol kPublished[] = {
    {"ZOLT::ViewPort::gpProjectionMatrix", &ViewPort::gpProjectionMatrix},
    {"ZOLT::ViewPort::gpViewMatrix", &ViewPort::gpViewMatrix},
    {"ZOLT::ViewPort::gpViewProjectionMatrix", &ViewPort::gpViewProjectionMatrix},
    {"ZOLT::ViewPort::gpModelMatrix", &ViewPort::gpModelMatrix},
    {"ZOLT::ViewPort::gpModelViewMatrix", &ViewPort::gpModelViewMatrix},
    {"ZOLT::ViewPort::gpModelViewProjectionMatrix", &ViewPort::gpModelViewProjectionMatrix},
};

// The published matrices start as identities so a read before the first
// Begin is harmless.
struct PublishedInit {
    // Initialisers within one source file run from top to bottom, so this object has to stay below
    // the matrices and the table it walks.
    PublishedInit() {
        for (const PublishedSymbol& p : kPublished) p.matrix->SetIdentity();
    }
} gPublishedInit;

// A raw copy without a transpose: both types must keep the same element layout.
void ToMatrix4(const D3DXMATRIX& in, Matrix4* out) { std::memcpy(out->m, &in, sizeof out->m); }

// Pushes on the front of a list linked through Viewport::mpNext.
Viewport* NewViewport(Viewport** head, RenderContext* rc, TextureRenderContext* tc) {
    void* memory = Alloc(sizeof(Viewport), kViewportTag);
    if (!memory) return nullptr;
    // The owner decides the constructor, and rc wins if both are given. The object sits in memory
    // from Alloc, so it must be freed by a destructor call and Free, as DeleteViewport does, not
    // by delete.
    Viewport* vp = rc ? new (memory) Viewport(rc) : new (memory) Viewport(tc);
    vp->SetNext(*head);
    *head = vp;
    return vp;
}

// Unlinks and frees; false (nothing freed) when the view port is not in the list.
bool DeleteViewport(Viewport** head, Viewport* viewport, const char* who) {
    // link points at the pointer that leads to the current entry, either the head or some mpNext,
    // so removing the first entry needs no special case.
    for (Viewport** link = head; *link; link = &(*link)->mpNext) {
        if (*link != viewport) continue;
        *link = viewport->mpNext;
        // A view port that suspended this one must not resume it once freed.
        for (Viewport* other = *head; other; other = other->mpNext)
            if (other->mpSuspended == viewport) other->mpSuspended = Viewport::kNoneSuspended;
        viewport->~Viewport();
        Free(viewport, sizeof(Viewport));
        return true;
    }
    Report(1, "%s -- ERROR: view port %p does not belong to this context.\n", who, static_cast<void*>(viewport));
    return false;
}

}  // namespace

// Tells "begun with nothing active" from null, which means not begun yet or already ended. It is a
// marker only: compare against it before following mpSuspended.
Viewport* const Viewport::kNoneSuspended = reinterpret_cast<Viewport*>(static_cast<uintptr_t>(1));

// The methods work through mpSelf, so a member-wise copy of a view port would still read and
// change the original.
Viewport::Viewport(RenderContext* context) : mpSelf(this), mpBack(this) {
    Init();
    mpRenderContext = context;
}

Viewport::Viewport(TextureRenderContext* context) : mpSelf(this), mpBack(this) {
    Init();
    mpTextureContext = context;
}

void Viewport::Init() {
    mProjection.SetIdentity();
    mView.SetIdentity();
    mViewProjection.SetIdentity();
}

// Gives 0 by 0 when there is no owner, which SetViewport handles as a target without pixels.
void Viewport::GetTargetSize(float* width, float* height) const {
    *width = 0.0f;
    *height = 0.0f;
    if (mpSelf->mpRenderContext) {
        mpSelf->mpRenderContext->GetResolution(width, height);
    } else if (mpSelf->mpTextureContext) {
        mpSelf->mpTextureContext->GetResolution(width, height);
    }
}

void Viewport::SetViewport(float x0, float y0, float width, float height, float minZ, float maxZ) {
    Viewport* s = mpSelf;
    float targetW, targetH;
    GetTargetSize(&targetW, &targetH);
    // The last pixel inside the target: a width of 640 allows x from 0 to 639.
    const float maxX = targetW - 1.0f;
    const float maxY = targetH - 1.0f;

    // A context without a target (no render target set yet) has no pixels to clamp to.
    if (targetW < 1.0f || targetH < 1.0f) {
        s->mX = s->mY = s->mWidth = s->mHeight = 0;
        s->mMinZ = minZ;
        s->mMaxZ = maxZ;
        // Scale 1, shift 0 and extent 1 are the neutral values: SetPerspective then builds a plain
        // centred projection.
        s->mScaleX = s->mScaleY = 1.0f;
        s->mOffsetX = s->mOffsetY = s->mOffsetX2 = s->mOffsetY2 = 0.0f;
        s->mExtentLeft = s->mExtentRight = s->mExtentTop = s->mExtentBottom = 1.0f;
        return;
    }

    float x = x0, y = y0;
    // x2 and y2 are the last pixel included, not one past it: x0 10 and width 20 give 29, and
    // mWidth below becomes 29 - 10 + 1 = 20.
    float x2 = x0 + width - 1.0f;
    float y2 = y0 + height - 1.0f;
    if (x < 0.0f) x = 0.0f;
    if (y < 0.0f) y = 0.0f;
    if (x2 < 0.0f) x2 = 0.0f;
    if (y2 < 0.0f) y2 = 0.0f;
    // A rectangle wholly off the target collapses onto its edge: x0 700 and width 100 on a 640
    // wide target give 639 for both x and x2. That leaves mWidth 1 and no span, so the one-pixel
    // case below takes it.
    if (x > maxX) x = maxX;
    if (x2 > maxX) x2 = maxX;
    if (y > maxY) y = maxY;
    if (y2 > maxY) y2 = maxY;

    s->mX = static_cast<int32_t>(x);
    s->mY = static_cast<int32_t>(y);
    s->mWidth = static_cast<int32_t>(x2) - s->mX + 1;
    s->mHeight = static_cast<int32_t>(y2) - s->mY + 1;
    s->mMinZ = minZ;
    s->mMaxZ = maxZ;

    const bool unclamped = (x2 - x + 1.0f == width) && (y2 - y + 1.0f == height);
    // Reached with, say, width 0 inside the target and a height that runs off the bottom. The
    // 64-bit product cannot overflow.
    const bool empty = !unclamped && static_cast<int64_t>(s->mWidth) * s->mHeight == 0;
    if (unclamped || empty) {
        if (empty) s->mX = s->mY = s->mWidth = s->mHeight = 0;
        s->mScaleX = s->mScaleY = 1.0f;
        s->mOffsetX = s->mOffsetY = s->mOffsetX2 = s->mOffsetY2 = 0.0f;
        s->mExtentLeft = s->mExtentRight = s->mExtentTop = s->mExtentBottom = 1.0f;
        return;
    }

    const float dx = x2 - x;
    const float dy = y2 - y;
    // A clamped rectangle one pixel wide or high has no span to scale by.
    if (dx == 0.0f || dy == 0.0f) {
        s->mScaleX = s->mScaleY = 1.0f;
        s->mOffsetX = s->mOffsetY = s->mOffsetX2 = s->mOffsetY2 = 0.0f;
        s->mExtentLeft = s->mExtentRight = s->mExtentTop = s->mExtentBottom = 1.0f;
        return;
    }
    // Example on a 640 wide target: x0 -100 and width 200 clamp to x 0 and x2 99, so dx is 99. The
    // scale is 200 / 99, about 2.02, which enlarges the picture so that the visible part keeps its
    // requested size. The requested centre cx is 0, so the shift is 2 * (0 - 49.5) / 99 = -1, the
    // left edge of the clamped rectangle.
    s->mScaleX = width / dx;
    s->mScaleY = height / dy;
    const float cx = x0 + width / 2.0f;
    const float cy = y0 + height / 2.0f;
    s->mOffsetX = 2.0f * (cx - (x + dx / 2.0f)) / dx;
    // Negated because screen y grows downwards and clip-space y upwards.
    s->mOffsetY = -2.0f * (cy - (y + dy / 2.0f)) / dy;
    s->mOffsetX2 = s->mOffsetX;
    s->mOffsetY2 = s->mOffsetY;
    // How much of each half of the requested field is still visible, used for the culling planes.
    // In the example the left extent is 0 and the right one 0.99, so the left plane runs along the
    // view axis.
    s->mExtentLeft = (cx - x) / (width / 2.0f);
    s->mExtentRight = (x2 - cx) / (width / 2.0f);
    s->mExtentTop = (cy - y) / (height / 2.0f);
    s->mExtentBottom = (y2 - cy) / (height / 2.0f);
}

// Returns the clamped rectangle, not the one asked for: 0 and 100 in the example above, rather
// than -100 and 200.
void Viewport::GetViewport(float* x, float* y, float* width, float* height, float* minZ, float* maxZ) const {
    const Viewport* s = mpSelf;
    *x = static_cast<float>(s->mX);
    *y = static_cast<float>(s->mY);
    *width = static_cast<float>(s->mWidth);
    *height = static_cast<float>(s->mHeight);
    *minZ = s->mMinZ;
    *maxZ = s->mMaxZ;
}

void Viewport::SetPerspective(float fov, float aspect, float nearZ, float farZ) {
    Viewport* s = mpSelf;
    D3DXMATRIX m;
    // With an aspect of 1 the function puts the same cotangent in both axes, which makes fov the
    // horizontal angle; the vertical term is then multiplied by the aspect. For 90 degrees and
    // 4:3, unclamped, the terms are 1 and 1.333. The scale and shift come from SetViewport, so
    // that call has to come first.
    D3DXMatrixPerspectiveFovRH(&m, fov * kPi / 180.0f, 1.0f, nearZ, farZ);
    m.m[0][0] *= s->mScaleX;
    m.m[1][1] *= s->mScaleY * aspect;
    // In a right-handed projection w is -z, so a negated shift in the z row comes out as a plain
    // shift after the divide.
    m.m[2][0] = -s->mOffsetX;
    m.m[2][1] = -s->mOffsetY;
    ToMatrix4(m, &s->mProjection);

    s->mFieldOfView = fov;
    s->mAspect = aspect;
    s->mNear = nearZ;
    s->mFar = farZ;
    s->mOrthographic = 0;

    const float t = std::tan(fov * kPi / 180.0f / 2.0f);
    // Stores the plane's slope k and the cosine of its angle. The cosine turns a sideways offset
    // from the plane into the true distance that IsSphereVisible compares with the radius.
    const auto side = [](float k, float* tanOut, float* cosOut) {
        const float a = std::atan2(k, 1.0f);
        *tanOut = std::tan(a);
        *cosOut = std::sin(kPi / 2.0f - a);
    };
    side(-t * s->mExtentLeft, &s->mTanLeft, &s->mCosLeft);
    side(t * s->mExtentRight, &s->mTanRight, &s->mCosRight);
    // The vertical slope is the horizontal one divided by the aspect: 90 degrees at 4:3 gives 1
    // sideways and 0.75 upwards.
    side(t * s->mExtentTop / aspect, &s->mTanTop, &s->mCosTop);
    side(-t * s->mExtentBottom / aspect, &s->mTanBottom, &s->mCosBottom);
}

void Viewport::SetOrthographic(float h, float nearZ, float farZ) {
    Viewport* s = mpSelf;
    D3DXMATRIX m;
    // Spans -1 to 1 across and -h to h upwards. The scale and shift of a clamped rectangle are not
    // applied here, and GetAspect returns h afterwards.
    D3DXMatrixOrthoRH(&m, 2.0f, 2.0f * h, nearZ, farZ);
    ToMatrix4(m, &s->mProjection);
    s->mFieldOfView = 0.0f;
    s->mAspect = h;
    s->mNear = nearZ;
    s->mFar = farZ;
    s->mOrthographic = 1;
}

void Viewport::SetScreenOrthographic(float nearZ, float farZ) {
    Viewport* s = mpSelf;
    D3DXMATRIX m;
    // Passing the height as bottom and 0 as top makes y run downwards. The size is the clamped
    // one, so SetViewport has to be called first.
    D3DXMatrixOrthoOffCenterRH(&m, 0.0f, static_cast<float>(s->mWidth), static_cast<float>(s->mHeight), 0.0f,
                               nearZ, farZ);
    ToMatrix4(m, &s->mProjection);
    s->mFieldOfView = 0.0f;
    s->mAspect = 1.0f;
    s->mNear = nearZ;
    s->mFar = farZ;
    s->mOrthographic = 1;
}

void Viewport::GetProjection(float* fov, float* aspect, float* nearZ, float* farZ) const {
    *fov = mpSelf->mFieldOfView;
    *aspect = mpSelf->mAspect;
    *nearZ = mpSelf->mNear;
    *farZ = mpSelf->mFar;
}

void Viewport::SetViewMatrix(const Matrix4* matrix) {
    mpSelf->mView.Copy(matrix);
    // Only Begin publishes, so an active view port must begin again for the new view to be seen.
    // The projection setters do not do this; their result is published at the next Begin or
    // Reapply.
    if (mpSelf->mActive) Reapply();
}

void Viewport::Reapply() {
    // End resumes the view port this one had suspended, and Begin then suspends it again, so the
    // link between the two survives.
    End();
    Begin();
}

void Viewport::Begin() {
    Viewport* s = mpSelf;
    gBeginInProgress = true;

    RenderContext* rc = s->mpRenderContext;
    TextureRenderContext* tc = s->mpTextureContext;
    // Only the owner's own context is asked; a view port active on another context is not ended
    // here.
    Viewport* active = rc ? rc->GetActiveViewport() : (tc ? tc->GetActiveViewport() : nullptr);
    if (active && active->IsActive()) {
        // Beginning the active view port again keeps what it had suspended.
        if (active != s) s->mpSuspended = active;
        active->End();
    } else {
        s->mpSuspended = kNoneSuspended;
    }

    if (rc) rc->SetActiveViewport(s);
    if (tc) tc->SetActiveViewport(s);

    if (IDirect3DDevice8* device = GetD3DDevice()) {
        IDirect3DSurface8* target = nullptr;
        IDirect3DSurface8* depth = nullptr;
        if (rc) {
            target = rc->GetBackBufferSurface();
            depth = rc->GetDepthStencilSurface();
        } else if (tc) {
            target = tc->GetColourSurface();
            depth = tc->GetDepthSurface();
        }
        // Without a target (lost device, closed context) the device keeps the one it has.
        if (target) device->SetRenderTarget(target, depth);
        device->BeginScene();
        const D3DVIEWPORT8 vp = {static_cast<DWORD>(s->mX), static_cast<DWORD>(s->mY), static_cast<DWORD>(s->mWidth),
                                 static_cast<DWORD>(s->mHeight), s->mMinZ, s->mMaxZ};
        // Must follow SetRenderTarget, which resets the device's view port to the whole target.
        device->SetViewport(&vp);
    }
    s->mActive = 1;

    // Combined here rather than in the setters, so view and projection may be set in either order
    // before Begin.
    s->mView.Multiply(&s->mProjection, &s->mViewProjection);
    ViewPort::gpProjectionMatrix.Copy(&s->mProjection);
    ViewPort::gpViewMatrix.Copy(&s->mView);
    ViewPort::gpViewProjectionMatrix.Copy(&s->mViewProjection);

    float* info = RenderMethodConstants::gScreenInfo;
    // For 640 by 480 the four values are -320, -240, 2 / 640 and -2 / 480. Adding the first pair
    // to a pixel position and multiplying by the second maps the rectangle to -1..1 with y
    // upwards: pixel 0, 0 gives -1, 1.
    const float halfW = -static_cast<float>(s->mWidth) / 2.0f;
    const float halfH = -static_cast<float>(s->mHeight) / 2.0f;
    if (!(info[0] == halfW && info[1] == halfH)) {
        info[0] = halfW;
        info[1] = halfH;
        // An empty rectangle would divide by zero; its draws are clipped anyway.
        info[2] = s->mWidth ? 2.0f / static_cast<float>(s->mWidth) : 0.0f;
        info[3] = s->mHeight ? -2.0f / static_cast<float>(s->mHeight) : 0.0f;
    }

    gBeginInProgress = false;
}

void Viewport::End() {
    Viewport* s = mpSelf;
    if (s->mpRenderContext) s->mpRenderContext->SetActiveViewport(nullptr);
    if (s->mpTextureContext) s->mpTextureContext->SetActiveViewport(nullptr);
    if (IDirect3DDevice8* device = GetD3DDevice()) device->EndScene();
    s->mActive = 0;
    if (!gBeginInProgress) {
        // If B began while A was active, B holds A here, and A's own End left early because of the
        // flag. Ending B begins A again, which restores its target, rectangle and published
        // matrices.
        Viewport* resume = s->mpSuspended;
        s->mpSuspended = nullptr;
        if (resume && resume != kNoneSuspended) resume->Begin();
    }
}

void Viewport::Clear(uint32_t flags) {
    const Viewport* s = mpSelf;
    // The mask keeps the colour, depth and stencil bits; stencil is cleared to 0. The device
    // clears within its current view port, so this is meant for use after Begin.
    if (IDirect3DDevice8* device = GetD3DDevice())
        device->Clear(0, nullptr, flags & 7u, s->mClearColour, s->mClearDepth, 0);
}

bool Viewport::IsSphereVisible(const VECTOR3* centre, float r) const {
    const Viewport* s = mpSelf;
    VECTOR3 p;
    // Uses the published view, that of the view port begun last, while the planes below come from
    // this one. The two agree while this view port is the active one.
    MATH_transformpoint(centre, &ViewPort::gpViewMatrix, &p);
    // The view looks down negative z. With near 1 and radius 2, a centre at z 2 gives 3 > 2 and is
    // out.
    if (p.z + s->mNear > r) return false;
    if (-(p.z + s->mFar) > r) return false;
    if (s->mOrthographic) return true;

    // g is how far the centre lies beyond the right plane, measured along x. At 90 degrees, z -10
    // and x 12 give g = 2, a distance of about 1.41: radius 1 is rejected, radius 2 is kept.
    const float g = p.z * s->mTanRight + p.x;
    if (g > 0.0f) {
        if (g * s->mCosRight > r) return false;
    } else {
        const float f = p.x + p.z * s->mTanLeft;
        if (f < 0.0f && -f * s->mCosLeft > r) return false;
    }
    const float l = p.z * s->mTanTop + p.y;
    if (l > 0.0f) {
        if (l * s->mCosTop > r) return false;
    } else {
        // mTanBottom is negative, as is z in front of the eye, so b drops below 0 only under the
        // bottom plane.
        const float b = p.y + p.z * s->mTanBottom;
        if (b < 0.0f && -b * s->mCosBottom > r) return false;
    }
    return true;
}

void RegisterViewPortSymbols() {
    // The pool is given the matrix's address, so Begin can update the contents without registering
    // again.
    for (const PublishedSymbol& p : kPublished) AddGlobalSymbol(p.name, p.matrix);
}

void UnregisterViewPortSymbols() {
    for (const PublishedSymbol& p : kPublished) RemoveGlobalSymbol(p.name);
}

// Points at the live matrix: the contents change at the next Begin and stay as they are after an
// End. Copy it to keep the values.
const Matrix4* GetCurrentProjectionMatrix() { return &ViewPort::gpProjectionMatrix; }
const Matrix4* GetCurrentViewMatrix() { return &ViewPort::gpViewMatrix; }

}  // namespace ZOLT

// ---- The view-port lists of the two kinds of context ---------------------------------

ZOLT::Viewport* RenderContext::CreateViewport() {
    return ZOLT::NewViewport(&mViewports, this, nullptr);
}

void RenderContext::DestroyViewport(ZOLT::Viewport* viewport) {
    if (!viewport) return;
    // Compared before the delete, while the pointer is still valid; the active entry is dropped
    // only if the view port was really freed.
    const bool wasActive = mActiveViewport == viewport;
    if (ZOLT::DeleteViewport(&mViewports, viewport, "RenderContext::DestroyViewport") && wasActive)
        mActiveViewport = nullptr;
}

ZOLT::Viewport* TextureRenderContext::CreateViewport() {
    return ZOLT::NewViewport(&mpSelf->mPrivate.mpViewports, nullptr, this);
}

void TextureRenderContext::DestroyViewport(ZOLT::Viewport* viewport) {
    if (!viewport) return;
    // The list and the active pointer are reached through mpSelf, as in CreateViewport, so both
    // work on the same list.
    TextureRenderContextPrivate& p = mpSelf->mPrivate;
    const bool wasActive = p.mpActiveViewport == viewport;
    // Forgetting the active one here keeps a later Begin from ending freed memory.
    if (ZOLT::DeleteViewport(&p.mpViewports, viewport, "TextureRenderContext::DestroyViewport") && wasActive)
        p.mpActiveViewport = nullptr;
}
