// View ports: a rectangle of a render target with its projection and view
// matrices. Every draw happens between Viewport::Begin and Viewport::End; Begin
// publishes the matrices library-wide so render methods can reach them by name.
#pragma once
#include <cstdint>

#include "cmn/zolt/Matrix4.h"
#include "nixa/math.h"

class RenderContext;
class TextureRenderContext;

namespace ZOLT {

class Viewport {
public:
    explicit Viewport(RenderContext* context);
    explicit Viewport(TextureRenderContext* context);

    // Rectangle in pixels of the owner's target; clamped to it, the
    // projection set afterwards still renders the requested rectangle.
    void SetViewport(float x, float y, float width, float height, float minZ, float maxZ);
    void GetViewport(float* x, float* y, float* width, float* height, float* minZ, float* maxZ) const;

    // Field of view in degrees, horizontal; aspect is width over height.
    void SetPerspective(float fov, float aspect, float nearZ, float farZ);
    void SetOrthographic(float h, float nearZ, float farZ);
    // Pixel units, y downwards.
    void SetScreenOrthographic(float nearZ, float farZ);

    void SetViewMatrix(const Matrix4* matrix);
    void Reapply();

    void Begin();
    void End();
    void Clear(uint32_t flags);

    // Centre in world space; false only when the sphere is surely outside.
    bool IsSphereVisible(const VECTOR3* centre, float radius) const;

    float GetNearClip() const { return mpSelf->mNear; }
    float GetFarClip() const { return mpSelf->mFar; }
    float GetFieldOfView() const { return mpSelf->mFieldOfView; }
    float GetAspect() const { return mpSelf->mAspect; }
    void GetProjection(float* fov, float* aspect, float* nearZ, float* farZ) const;
    bool IsOrthographic() const { return mpSelf->mOrthographic != 0; }
    void SetClearColour(uint32_t argb) { mpSelf->mClearColour = argb; }
    uint32_t GetClearColour() const { return mpSelf->mClearColour; }
    void SetClearDepth(float z) { mpSelf->mClearDepth = z; }
    float GetClearDepth() const { return mpSelf->mClearDepth; }
    void SetCulling(int32_t on) { mpSelf->mCulling = on; }
    int32_t GetCulling() const { return mpSelf->mCulling; }
    Matrix4* GetViewMatrix() { return &mpSelf->mView; }
    Matrix4* GetProjectionMatrix() { return &mpSelf->mProjection; }
    Matrix4* GetViewProjectionMatrix() { return &mpSelf->mViewProjection; }
    void SetPlatformParameter(float) {}

    bool IsActive() const { return mpSelf->mActive != 0; }
    RenderContext* GetRenderContext() const { return mpSelf->mpRenderContext; }
    TextureRenderContext* GetTextureRenderContext() const { return mpSelf->mpTextureContext; }
    Viewport* GetNext() const { return mpSelf->mpNext; }
    void SetNext(Viewport* next) { mpSelf->mpNext = next; }

    // The marker Begin stores as "suspended" when nothing was active.
    static Viewport* const kNoneSuspended;

    // Field order as the rest of the library expects; pointers are native.
    Viewport* mpSelf;
    Viewport* mpSuspended = nullptr;
    int32_t mCulling = 0;
    int32_t mX = 0, mY = 0, mWidth = 0, mHeight = 0;
    float mMinZ = 0.0f, mMaxZ = 0.0f;
    RenderContext* mpRenderContext = nullptr;
    TextureRenderContext* mpTextureContext = nullptr;
    int32_t mOrthographic = 0;
    uint32_t mClearColour = 0;
    Matrix4 mProjection;
    Matrix4 mView;
    uint8_t mActive = 0;
    Matrix4 mViewProjection;
    float mFieldOfView = 0.0f, mAspect = 0.0f, mNear = 0.0f, mFar = 0.0f;
    float mScaleX = 1.0f, mScaleY = 1.0f;
    float mOffsetX = 0.0f, mOffsetY = 0.0f;
    float mOffsetX2 = 0.0f, mOffsetY2 = 0.0f;  // the shift is kept twice
    // tan and cos of the left, right, top and bottom planes.
    float mTanLeft = 0.0f, mCosLeft = 1.0f;
    float mTanRight = 0.0f, mCosRight = 1.0f;
    float mTanTop = 0.0f, mCosTop = 1.0f;
    float mTanBottom = 0.0f, mCosBottom = 1.0f;
    float mExtentLeft = 1.0f, mExtentRight = 1.0f, mExtentTop = 1.0f, mExtentBottom = 1.0f;
    float mClearDepth = 1.0f;
    uint32_t mReserved = 0;
    Viewport* mpNext = nullptr;
    Viewport* mpBack;

private:
    void Init();
    void GetTargetSize(float* width, float* height) const;
};

// Adds the six published matrices to the global symbol pool.
void RegisterViewPortSymbols();
// Takes them out again (device shut-down).
void UnregisterViewPortSymbols();

// The published matrices. Each has a symbol of the same name (with the
// "ZOLT::ViewPort::" prefix) whose value is its address.
namespace ViewPort {
extern Matrix4 gpProjectionMatrix;
extern Matrix4 gpViewMatrix;
extern Matrix4 gpViewProjectionMatrix;
extern Matrix4 gpModelMatrix;
extern Matrix4 gpModelViewMatrix;
extern Matrix4 gpModelViewProjectionMatrix;
}  // namespace ViewPort

// The projection and view of the view port begun last (for the batchers and
// the fog set-up).
const Matrix4* GetCurrentProjectionMatrix();
const Matrix4* GetCurrentViewMatrix();

}  // namespace ZOLT
