// The environment reflection subsystem: six small render targets round the
// player's car, each showing the world in one direction, folded (five of
// them) into one 128 x 128 sphere map the car paint reflects. The backward
// face is also the rear-view mirror's picture.
#pragma once
#include <cstdint>

#include "Source/Core/Subsystem.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/Render/EnvReflection.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "nixa/math.h"

class DynamicMesh;
class TextureRenderContext;
class PlayerView;
namespace ZOLT {
class TAR;
class Viewport;
struct GeoPrim;
}  // namespace ZOLT

// One render-to-texture target: a colour and a depth texture, a context
// drawing into them and its view port.
struct ReflectionTarget {
    enum : int32_t { kPixelView = 0, kPerspectiveView = 1 };

    // False (and nothing kept) when the device cannot render to textures or
    // the textures cannot be made.
    bool Create(int32_t mode, int32_t width, int32_t height, int32_t bits, int32_t portWidth, int32_t portHeight,
                uint32_t clearColour);
    void SetView(const ZOLT::Matrix4* matrix, float fieldOfView, float aspect, float nearZ, float farZ);
    // Draws into the target from here to End, cleared first. Nothing when
    // not valid.
    void Begin();
    void End();
    void Release();

    TextureRenderContext* context = nullptr;
    ZOLT::Viewport* port = nullptr;
    ZOLT::TAR* colour = nullptr;
    ZOLT::TAR* depth = nullptr;
    ZOLT::Matrix4 view;
    float fieldOfView = 0.0f, aspect = 0.0f, nearZ = 0.0f, farZ = 0.0f;
    uint32_t clearColour = 0;
    bool valid = false;
    bool begun = false;
    int32_t mode = kPerspectiveView;
};

// The reflection's debug view: EnviroReflection::DebugDraw draws only while
// both are set (nothing in the game sets them).
extern bool gDebugReflection;
extern bool gDebugReflectionTargets;

class EnviroReflection : public Subsystem {
public:
    static constexpr int kSize = 128;  // pixels a side, faces and composite
    static constexpr uint32_t kFaceClearColours[EnvReflection::kFaceCount] = {
        0xFFAA00AAu, 0xFFAA0000u, 0xFF00AA00u, 0xFF0000AAu, 0xFFFFFF50u, 0xFFFFFFFFu};

    EnviroReflection();
    ~EnviroReflection() override;
    EnviroReflection(const EnviroReflection&) = delete;
    EnviroReflection& operator=(const EnviroReflection&) = delete;

    // Makes the targets and meshes; stays disabled (and makes nothing)
    // without a device that renders to textures.
    void Init() override;
    void DeInit() override;
    void LevelInit() override {}
    void LevelDeInit() override {}
    void LevelReset() override {}

    // The faces due this frame, seen from the car at position (x, y and the
    // negated z, as the frame passes it), then the composite.
    void Render(PlayerView* director, const VECTOR3* position);
    void ComposeEnvironmentMap();
    // A face's colour texture (face 2: the rear view); null outside 0..5 or
    // while disabled.
    ZOLT::TAR* GetTargetTexture(int face) const;
    // The sphere map the paint reflects; null while disabled.
    ZOLT::TAR* GetCompositeTexture() const;
    // On the screen view port, within a frame: the six faces as 64 x 64
    // quads in a cross from (20, 20) and the composite as a 256 x 256 quad at
    // (180, 120), in pixels, while both debug switches are on.
    void DebugDraw();
    // The composite as one quad over the whole screen view port, within a frame.
    void DrawComposite();

    bool IsEnabled() const { return mEnabled; }
    int32_t GetFrameCounter() const { return mFrameCounter; }
    const EnvReflection::FaceViews& GetFaceViews() const { return mViews; }
    // Faces drawn since Init, per face (tests and the debug view).
    int32_t GetFaceRenderCount(int face) const;

    // "reflection.ini" of the cars folder: section "brightness", keys "red",
    // "green", "blue" (0..255; others are held to the range and reported).
    void ReadSettings(const char* path);

    int32_t mRed = 255, mGreen = 255, mBlue = 255;
    int32_t mFaceCount = EnvReflection::kFaceCount;
    int32_t mRearView = 0;

private:
    void ComputeFaceViews(PlayerView* director);
    void RenderFace(PlayerView* director, int face);
    bool SetupFaceMesh(int face);
    void ReleaseMeshes();

    bool mEnabled = false;
    CameraView mCamera;
    VECTOR3 mPosition{0.0f, 0.0f, 0.0f};
    EnvReflection::FaceViews mViews{};
    ReflectionTarget* mTargets = nullptr;  // kFaceCount of them
    ReflectionTarget mComposite;
    DynamicMesh* mMeshes = nullptr;  // kFaceCount of them
    ZOLT::GeoPrim* mPrims[EnvReflection::kFaceCount] = {};
    ZOLT::GeoPrimState mState;
    ZOLT::Matrix4 mIdentity;  // the face meshes' model matrix
    int32_t mFrameCounter = 0;
    int32_t mRendered[EnvReflection::kFaceCount] = {};
};
