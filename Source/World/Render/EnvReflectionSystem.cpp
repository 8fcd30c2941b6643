// The environment reflection subsystem (see EnvReflectionSystem.h).
#include "Source/World/Render/EnvReflectionSystem.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameCars.h"
#include "Source/Core/GameView.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/IniValueFault.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/DynamicMesh.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/SingleDraw.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Level/LevelObjects.h"
#include "cmn/zolt/BuiltInRenderMethods.h"
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderMethod.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/TextureRenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/memory.h"
#include "nixa/print.h"

namespace {

// Ninety degrees in a square picture makes neighbouring faces meet at their edges, as the cube
// behind the face meshes requires.
constexpr float kFaceFieldOfView = 90.0f;
constexpr float kFaceNear = 0.35f;
constexpr float kFaceFar = 13000.0f;
constexpr float kRearDetailCeiling = 25.0f;
// The composite's mesh depth (-1) must sit inside its depth range.
constexpr float kCompositeNear = 0.5f;
constexpr float kCompositeFar = 15000.0f;
// Where the faces are seen from above the car's base: its middle, else this.

// The device can draw into textures (a capability record without the quirk
// that says it cannot).
bool canRenderToTextures() {
    const ZOLT::DeviceCapabilities* caps = GetGraphicsCaps();
    return caps && !(caps->quirks & ZOLT::QUIRK_NO_RENDER_TARGET_TEXTURES);
}

// Without a vehicle manager the mode is 0, so FacesDue asks for the rear face only.
int32_t envMapMode() {
    const GameVehicles* vehicles = GetGameVehicles();
    return vehicles ? vehicles->GetEnvMapMode() : 0;
}

// Looks at the setting alone, without the exception for menus that CameraMirrorMode makes.
bool mirroredGame() {
    const int32_t variant = GetGameSetting(kSettingTrackVariant);
    return variant == 2 || variant == 3;
}

int32_t readTint(const IniHandle& ini, const char* path, const char* key) {
    int32_t value = 255;
    if (ReadIniInt(ini, "brightness", key, &value) == IniNumber::kDamaged)
        PRINT_datafault(path, "[brightness] %s is not a number; 255 is used", key);
    // The limits matter because FaceVertex keeps only the low byte: 300 would turn into 44, while
    // here it becomes 255. A negative value becomes 0.
    if (value < 0 || value > 255) {
        const int held = value < 0 ? 0 : 255;
        PRINT_datafault(path, "[brightness] %s = %d is outside 0..255; %d is used", key, int(value), held);
        value = held;
    }
    return value;
}

// The frame pass's hooks while the reflection is running (only when nobody
// else filled them in).
// The faces are seen from the player's car's centre, halfway up it, where
// its paint is (the body's position is the middle of the car's box).
bool carOfPlayer(int player, VECTOR3* position) {
    GameCars* cars = GetGameCars();
    const NewtonBody* body = cars ? cars->GetPlayerCarBody(player) : nullptr;
    if (!body) return false;
    *position = body->position;
    return true;
}

// A texture as a screen quad, in pixels of the screen view port.
void drawScreenQuad(ZOLT::TAR* texture, float x, float y, float width, float height) {
    SingleDraw_SetTexture(texture);
    const SingleDrawVertex a{x, y, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
    const SingleDrawVertex b{x + width, y, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f};
    const SingleDrawVertex c{x + width, y + height, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f};
    const SingleDrawVertex d{x, y + height, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f};
    SingleDraw_Quad(a, b, c, d);
}

// The hook is a plain function, so it looks the subsystem up on each call and does nothing when
// there is none.
void renderReflection(PlayerView* director, const VECTOR3* position) {
    if (EnviroReflection* r = GetSubsystem<EnviroReflection>(SLOT_ENVIROREFLECTION)) r->Render(director, position);
}

}  // namespace

bool gDebugReflection = false;
bool gDebugReflectionTargets = false;

// ---- ReflectionTarget ----------------------------------------------------------------------

bool ReflectionTarget::Create(int32_t newMode, int32_t width, int32_t height, int32_t bits, int32_t portWidth,
                              int32_t portHeight, uint32_t clear) {
    // Releasing first lets a target be created again, and leaves every pointer null if the next
    // test returns early.
    Release();
    mode = newMode;
    RenderContext* screen = GetGraphicsContext();
    if (!gZOLTDev || !screen || !canRenderToTextures()) return false;
    context = gZOLTDev->CreateTextureRenderContext();
    port = context ? context->CreateViewport() : nullptr;
    colour = ZOLT::CreateRenderTargetTAR(width, height, bits);
    depth = ZOLT::CreateDepthStencilTAR(screen, width, height, 16);
    // One test covers all the parts, so Release has to cope with any mixture of made and missing
    // ones.
    if (!context || !port || !colour || !depth || !context->SetRenderTarget(colour, depth)) {
        PRINT_printf(PRINTCH_GENERAL, "ReflectionTarget: cannot make a %dx%d render target\n", int(width),
                     int(height));
        Release();
        return false;
    }
    // Clamping keeps filtering at a picture's border from fetching texels of the opposite edge,
    // which would show as seams where faces meet.
    colour->SetClampMode(D3DTADDRESS_CLAMP);
    clearColour = clear;
    port->SetClearColour(clear);
    port->SetPlatformParameter(1.5f);
    port->SetViewport(0.0f, 0.0f, float(portWidth), float(portHeight), 0.0f, 1.0f);
    if (mode == kPerspectiveView) {
        port->SetPerspective(60.0f, 4.0f / 3.0f, 1.0f, 50000.0f);
    } else {
        port->SetOrthographic(1.0f, 1.0f, 21300.0f);
        port->SetScreenOrthographic(kCompositeNear, kCompositeFar);
    }
    view.SetIdentity();
    valid = true;
    return true;
}

// Only stores the view; Begin hands it to the view port, so it must be called before Begin to
// affect that picture. The lens values take effect in perspective mode only, while the matrix is
// used in both modes.
void ReflectionTarget::SetView(const ZOLT::Matrix4* matrix, float fov, float newAspect, float nearPlane,
                               float farPlane) {
    view.Copy(matrix);
    fieldOfView = fov;
    aspect = newAspect;
    nearZ = nearPlane;
    farZ = farPlane;
}

// An invalid target is skipped without setting begun, which makes the matching End do nothing as
// well. The view and projection are set before the frame is opened and cleared.
void ReflectionTarget::Begin() {
    if (!valid) return;
    port->SetViewMatrix(&view);
    if (mode == kPerspectiveView) port->SetPerspective(fieldOfView, 1.0f, nearZ, farZ);
    context->BeginFrame();
    SingleDraw_BeginViewportWithColour(port, clearColour);
    port->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    begun = true;
}

void ReflectionTarget::End() {
    if (!begun) return;
    port->End();
    context->EndFrame();
    begun = false;
}

// A frame still open is ended first, while its view port and context exist. The view port goes
// before the context that made it, and the textures go last, once nothing renders into them.
void ReflectionTarget::Release() {
    End();
    if (context) {
        if (port) context->DestroyViewport(port);
        if (gZOLTDev) gZOLTDev->DestroyTextureRenderContext(context);
    }
    ZOLT::DestroyTAR(colour);
    ZOLT::DestroyTAR(depth);
    context = nullptr;
    port = nullptr;
    colour = depth = nullptr;
    valid = false;
}

// ---- EnviroReflection ----------------------------------------------------------------------

EnviroReflection::EnviroReflection() = default;

EnviroReflection::~EnviroReflection() { DeInit(); }

// SetupFaceMesh writes the tint into the mesh vertices, so values read after that do not change
// the meshes until Init runs again.
void EnviroReflection::ReadSettings(const char* path) {
    IniHandle ini(path, false);
    mRed = readTint(ini, path, "red");
    mGreen = readTint(ini, path, "green");
    mBlue = readTint(ini, path, "blue");
}

// Builds everything the reflection needs, in the order of dependence: tint, targets, draw state,
// then the meshes, which bind the targets' textures and the state. The flag mEnabled is set at the
// very end, so a failure on the way leaves the subsystem off, and Render and the texture getters
// then do nothing or return null. It may be called again, as it starts by taking down what an
// earlier call made.
void EnviroReflection::Init() {
    DeInit();
    if (!GetGraphicsContext() || !canRenderToTextures()) return;
    mRed = mGreen = mBlue = 255;
    mFaceCount = EnvReflection::kFaceCount;
    char path[300];
    const char* cars = GetPath(8);
    std::snprintf(path, sizeof path, "%sreflection.ini", cars ? cars : "");
    ReadSettings(path);

    const int32_t depth = gRenderSettings.race.colourDepth;
    // A colour depth of 0 or less in the settings falls back to 32 bits.
    const int32_t bits = depth > 0 ? depth : 32;
    void* targets = MEM_alloc("REFLECTION RENDER TARGET LIST", int32_t(sizeof(ReflectionTarget) * mFaceCount),
                              uint32_t(CLASS_CARS));
    if (!targets) return;
    mTargets = static_cast<ReflectionTarget*>(targets);
    // All targets are constructed before the first is created, because DeInit releases and
    // destroys all six even when creation stops half way.
    for (int i = 0; i < mFaceCount; ++i) new (&mTargets[i]) ReflectionTarget();
    bool made = true;
    for (int i = 0; i < mFaceCount && made; ++i)
        made = mTargets[i].Create(ReflectionTarget::kPerspectiveView, kSize, kSize, bits, kSize, kSize,
                                  kFaceClearColours[i]);
    made = made && mComposite.Create(ReflectionTarget::kPixelView, kSize, kSize, bits, kSize, kSize, 0xFF000000u);

    mState.SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    mState.SetShading(ZOLT::S_GOURAUD);
    mState.SetTextureEnable(1);
    mState.SetTransparencyMethod(ZOLT::TM_ALPHA);
    mState.SetAlphaBlendMode(ZOLT::ABM_OFF);
    // All mesh vertices lie at depth -1, so depth cannot order them. The test always passes, and
    // where faces overlap the one drawn later wins.
    mState.SetDepthTestMethod(ZOLT::CMP_ALWAYS);
    mState.SetAlphaTestEnable(1);
    mState.SetAlphaTestMethod(ZOLT::CMP_GREATER);
    mState.SetAlphaCompareValue(0);

    if (made) {
        void* meshes = MEM_alloc("REFLECTION FACE ARRAY", int32_t(sizeof(DynamicMesh) * mFaceCount),
                                 uint32_t(CLASS_CARS));
        if (meshes) {
            mMeshes = static_cast<DynamicMesh*>(meshes);
            // Every mesh is constructed before any is set up, since ReleaseMeshes runs the
            // destructor of each one after a failure.
            for (int i = 0; i < mFaceCount; ++i) ::new (&mMeshes[i]) DynamicMesh();
        }
        made = mMeshes != nullptr;
        for (int face = 0; face < mFaceCount && made; ++face) made = SetupFaceMesh(face);
    }
    if (!made) {
        PRINT_printf(PRINTCH_GENERAL, "EnviroReflection: no render targets; the reflection is off\n");
        DeInit();
        return;
    }
    // This is sampled once at start-up, whereas Render asks for the mode again on every call.
    mRearView = envMapMode() == 2 ? 1 : 0;
    mFrameCounter = 0;
    for (int32_t& n : mRendered) n = 0;
    FrameNeighbours& frame = GetFrameNeighbours();
    if (!frame.renderReflection) frame.renderReflection = renderReflection;
    if (!frame.carPosition) frame.carPosition = carOfPlayer;
    mEnabled = true;
}

// Makes the primitive and mesh that draw one face's picture into the composite. The target must
// exist already, because its colour texture is bound here. The geometry is fixed, so it is written
// once and single-buffered: before the first draw GetWriteInterleaved returns the bound array
// itself.
bool EnviroReflection::SetupFaceMesh(int face) {
    ZOLT::RenderMethod& method = ZOLT::BuiltInRenderMethods::ImmediateTextured();
    const int32_t size = int32_t(ZOLT::GeoPrim::SizeFor(method.GetParameterCount()));
    void* prim = MEM_alloc("REFLECTION FACE PRIMS", size, uint32_t(CLASS_CARS));
    if (!prim) return false;
    // The block is raw memory and no constructor runs on it, so it is cleared before its fields
    // are used.
    std::memset(prim, 0, size_t(size));
    // Storing the pointer before anything else can fail lets ReleaseMeshes free it.
    mPrims[face] = static_cast<ZOLT::GeoPrim*>(prim);
    mPrims[face]->mpRenderMethod = &method;
    ZOLT::BuiltInRenderMethods::BindViewPortParameters(mPrims[face]);
    DynamicMesh& mesh = mMeshes[face];
    if (!mesh.Setup(EnvReflection::kMeshVertices, ZOLT::PT_TRIANGLELIST, mPrims[face], &mState, mTargets[face].colour,
                    DynamicMesh::kInterleaved, "REFLECTION DRAWARRAY VTX DATA", uint32_t(CLASS_CARS)))
        return false;
    mIdentity.SetIdentity();
    mesh.SetModelMatrix(&mIdentity);
    EnvReflection::Vertex vertices[EnvReflection::kMeshVertices];
    const int count = EnvReflection::BuildFaceMesh(face, mRed, mGreen, mBlue, vertices);
    // The index array covers 49 quads for each face, but the back face fills only 28. Its quads 28
    // to 48 then refer to zeroed vertices and collapse to a point instead of showing stack
    // contents.
    std::memset(vertices + count, 0, sizeof(EnvReflection::Vertex) * size_t(EnvReflection::kMeshVertices - count));
    std::memcpy(mesh.GetWriteInterleaved(), vertices, sizeof vertices);
    EnvReflection::BuildIndices(mesh.GetIndices(), EnvReflection::kMeshIndices);
    return true;
}

// The meshes are destroyed before the primitives they were set up with are freed. They were built
// in place in a MEM_alloc block, so the destructors are called by hand and the block goes back
// through MEM_free.
void EnviroReflection::ReleaseMeshes() {
    if (mMeshes) {
        for (int i = 0; i < EnvReflection::kFaceCount; ++i) mMeshes[i].~DynamicMesh();
        MEM_free(mMeshes);
        mMeshes = nullptr;
    }
    for (ZOLT::GeoPrim*& prim : mPrims) {
        if (prim) MEM_free(prim);
        prim = nullptr;
    }
}

// Takes things down against the order of Init: meshes first, because they are bound to the
// targets' textures, then the composite and the targets. Pointers are cleared on the way, so a
// second call finds nothing to free.
void EnviroReflection::DeInit() {
    const bool wasEnabled = mEnabled;
    mEnabled = false;
    ReleaseMeshes();
    mComposite.Release();
    if (mTargets) {
        for (int i = 0; i < EnvReflection::kFaceCount; ++i) {
            mTargets[i].Release();
            mTargets[i].~ReflectionTarget();
        }
        MEM_free(mTargets);
        mTargets = nullptr;
    }
    // Init fills the hooks in only when it succeeds, so after a failed start there is nothing to
    // withdraw. The comparisons leave a hook alone that belongs to someone else.
    if (wasEnabled) {
        FrameNeighbours& frame = GetFrameNeighbours();
        if (frame.renderReflection == renderReflection) frame.renderReflection = nullptr;
        if (frame.carPosition == carOfPlayer) frame.carPosition = nullptr;
    }
}

ZOLT::TAR* EnviroReflection::GetTargetTexture(int face) const {
    if (!mEnabled || !mTargets || face < 0 || face >= EnvReflection::kFaceCount) return nullptr;
    return mTargets[face].colour;
}

ZOLT::TAR* EnviroReflection::GetCompositeTexture() const { return mEnabled ? mComposite.colour : nullptr; }

void EnviroReflection::DebugDraw() {
    ZOLT::Viewport* screen = GetScreenViewport();
    // Both debug switches must be on for this picture to appear.
    if (!gDebugReflection || !gDebugReflectionTargets || !mEnabled || !screen) return;
    // The faces in a cross, face 0 at the top and face 5 at the bottom.
    static constexpr float kCross[EnvReflection::kFaceCount][2] = {{64, 0},   {0, 64},   {64, 64},
                                                                    {128, 64}, {192, 64}, {64, 128}};
    SingleDraw_BeginViewport(screen);
    SingleDraw_Begin2D();
    for (int face = 0; face < EnvReflection::kFaceCount; ++face)
        drawScreenQuad(mTargets[face].colour, kCross[face][0] + 20.0f, kCross[face][1] + 20.0f, 64.0f, 64.0f);
    // The composite covers 180..436 by 120..376 and is drawn last, so it lies over parts of faces
    // 3 and 4, which reach from 84 down to 148.
    drawScreenQuad(mComposite.colour, 180.0f, 120.0f, 256.0f, 256.0f);
    SingleDraw_SetTexture(nullptr);
    screen->End();
}

// Stretches the composite over the whole screen view port, whatever its proportions; only the
// width and height read back are used.
void EnviroReflection::DrawComposite() {
    ZOLT::Viewport* screen = GetScreenViewport();
    if (!mEnabled || !screen) return;
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, minZ = 0.0f, maxZ = 0.0f;
    screen->GetViewport(&x, &y, &width, &height, &minZ, &maxZ);
    SingleDraw_BeginViewport(screen);
    SingleDraw_Begin2D();
    drawScreenQuad(mComposite.colour, 0.0f, 0.0f, width, height);
    SingleDraw_SetTexture(nullptr);
    screen->End();
}

int32_t EnviroReflection::GetFaceRenderCount(int face) const {
    return face >= 0 && face < EnvReflection::kFaceCount ? mRendered[face] : 0;
}

// Chooses the axes the faces are laid out on. While the rear-view mirror shows and player 0 has a
// car, they follow the car, so the mirror looks straight back from it; otherwise they follow the
// camera's eye, and face 2 looks from the car towards the viewer.
void EnviroReflection::ComputeFaceViews(PlayerView* director) {
    VECTOR3 f, s, t;
    GameCars* cars = GetGameCars();
    const NewtonBody* car = cars ? cars->GetPlayerCarBody(0) : nullptr;
    const CameraView* view = director ? director->GetCurrentView() : nullptr;
    const FrameNeighbours& frame = GetFrameNeighbours();
    const bool rearViewShown = frame.rearViewVisible && frame.rearViewVisible();
    if (rearViewShown && car) {
        EnvReflection::AxesFromCar(car->orientation, &f, &s, &t);
    } else {
        // Without a camera the eye is taken one unit down z, which gives f = (0, 0, -1), s = (-1,
        // 0, 0) and t = (0, 1, 0), a level set of axes.
        const VECTOR3 eye = view ? view->eye : VECTOR3{mPosition.x, mPosition.y, mPosition.z - 1.0f};
        EnvReflection::AxesFromEye(eye, mPosition, &f, &s, &t);
    }
    EnvReflection::ComputeFaceViews(mPosition, f, s, t, mirroredGame(), &mViews);
}

// One call does a frame's work: it places the views round the car, renders the faces that are due
// and rebuilds the composite. The views must come first, because RenderFace reads them from
// mViews.
void EnviroReflection::Render(PlayerView* director, const VECTOR3* position) {
    if (!mEnabled || !position) return;
    // BuildViewMatrix negates z once more, so the matrix ends up with the z the caller passed in.
    mPosition = VECTOR3{position->x, position->y, -position->z};
    ComputeFaceViews(director);
    // The value before the increment is used, so the first frame after Init counts as 0 and
    // renders the rear face.
    const int32_t counter = mFrameCounter++;
    int faces[4];
    const int due = EnvReflection::FacesDue(counter, envMapMode(), faces);
    for (int i = 0; i < due; ++i) RenderFace(director, faces[i]);
    // The composite is redrawn even when a single face is new; the other faces contribute the
    // pictures they still hold. In mode 2 each of the five composed faces is therefore renewed
    // every second frame.
    ComposeEnvironmentMap();
}

// Points the shared camera at one face, draws the world into that face's target and puts the world
// view port back. It relies on mPosition and mViews from the current Render call.
void EnviroReflection::RenderFace(PlayerView* director, int face) {
    ReflectionTarget& target = mTargets[face];
    if (!target.valid) return;
    mCamera.eye = mPosition;
    mCamera.target = mViews.target[face];
    mCamera.up = mViews.up[face];
    mCamera.fieldOfView = mCamera.baseFieldOfView = kFaceFieldOfView;
    mCamera.aspect = 1.0f;
    mCamera.nearPlane = kFaceNear;
    mCamera.farPlane = kFaceFar;
    ZOLT::Matrix4 matrix;
    // In a mirrored game this matrix may flip the picture left to right, which is separate from
    // the exchange of faces 1 and 3 in ComputeFaceViews.
    mCamera.BuildViewMatrix(&matrix);
    target.SetView(&matrix, kFaceFieldOfView, 1.0f, kFaceNear, kFaceFar);

    // The face is the world's view port while it draws: culling and the car
    // passes ask for that one.
    ZOLT::Viewport* world = SetWorldViewport(target.port);
    target.Begin();
    const int player = director ? director->player : 0;
    // The mirror's face is a view of the road like the screen's, behind the
    // car as well as under it; the paint's faces need only the car's
    // compartment.
    if (Track* track = GetSubsystem<Track>(SLOT_TRACK)) {
        if (face == EnvReflection::kRearFace)
            track->Draw(player, &mPosition);
        else
            track->DrawReflection(player, &mPosition);
    }
    if (face == EnvReflection::kRearFace) {
        DrawLevelObjects(director, target.port, &mPosition);
        GameVehicles* vehicles = GetGameVehicles();
        const FrameNeighbours& frame = GetFrameNeighbours();
        if (vehicles && director) {
            vehicles->SetDetailCeiling(kRearDetailCeiling);
            // The camera stands at the centre of the player's own car, whose body would otherwise
            // fill the view. It is switched on again after both passes so that other views still
            // show it.
            vehicles->SetDrawOwnCar(false);
            if (frame.drawCars) frame.drawCars(director);
            if (frame.drawCarsSecondPass) frame.drawCarsSecondPass(director);
            vehicles->SetDrawOwnCar(true);
        }
    }
    target.End();
    // Comes after End, so the face is finished while it is still the world's view port. Without
    // it, later world drawing would go on using this face's port.
    SetWorldViewport(world);
    ++mRendered[face];
}

// Folds the faces into the sphere map by drawing their meshes with the targets' textures. Each
// target must have been ended before this, as it is read as a texture here; RenderFace sees to
// that.
void EnviroReflection::ComposeEnvironmentMap() {
    if (!mEnabled || !mComposite.valid || !mMeshes) return;
    ZOLT::Matrix4 scale;
    scale.SetIdentity();
    scale.SetScale(0.5f, 0.5f, 1.0f, 1.0f);
    mComposite.SetView(&scale, gDefaultFieldOfView, 4.0f / 3.0f, 1.0f, kCompositeFar);
    mComposite.Begin();
    // Face 4 is left out, and FacesDue never asks for it either. Each mesh holds 294 vertices, so
    // the count passed draws its whole index array.
    for (int face : {0, 1, 2, 3, 5}) mMeshes[face].Draw(EnvReflection::kMeshIndices);
    mComposite.End();
}
