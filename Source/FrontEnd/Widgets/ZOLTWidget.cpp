/*
 * Keeps the pose of a 3D object in a widget, turns it by timer or mouse drag, and sets up the
 * world viewport for drawing it. A press captures the mouse and stops the spin, moves set
 * mOrientation and sample the speed, and the release turns the last sample into the mTickTurn that
 * OnTimer applies. Vertical dragging only sets mTargetPitch; ApplyCameraPitch eases the view
 * towards it by steps scaled with mDrawSteps, so MeasureDrawSteps has to run before it.
 * BeginSceneDraw and EndSceneDraw form a pair around the scene's drawing.
 */
#include "Source/FrontEnd/Widgets/ZOLTWidget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/Render/Graphics.h"
#include "cmn/zolt/Viewport.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GTimer.h"
#include "gui/GToolkit.h"

namespace {

// The three key tables are indexed in step with mFElights, and both ReadProperties and
// WriteProperties use them, so a changed string no longer finds values stored under the old key.
const char* const kLightColorKeys[ZOLTWidget::kLightCount] = {
    "ZOLTWidget.mFElights[0].mColor", "ZOLTWidget.mFElights[1].mColor", "ZOLTWidget.mFElights[2].mColor"};
const char* const kLightDirectionKeys[ZOLTWidget::kLightCount] = {
    "ZOLTWidget.mFElights[0].mDirection", "ZOLTWidget.mFElights[1].mDirection", "ZOLTWidget.mFElights[2].mDirection"};
const char* const kLightIntensityKeys[ZOLTWidget::kLightCount] = {
    "ZOLTWidget.mFElights[0].mIntensity", "ZOLTWidget.mFElights[1].mIntensity", "ZOLTWidget.mFElights[2].mIntensity"};

// Degrees to radians as the single-precision constants pi and 1/180 give it.
constexpr float kZoltDegreesToRadians = 0.017453293f;
// The MATH_ rotation calls take angles in whole turns, so 90 degrees becomes 0.25.
constexpr float kDegreesToTurns = 0.0027777778f;

VECTOR3 ToVector3(const GVector& v) { return VECTOR3{v.x, v.y, v.z}; }

}  // namespace

ZOLTWidget::ZOLTWidget(GUI* parent) : GImage(parent) {
    // Unlike the plain pictures, the object can be grabbed.
    mStyle &= ~GS_DISABLE;
    mSavedView.SetIdentity();
    mFElights[0].mDirection = GVector(0.2f, -0.8f, 0.0f);
    mFElights[1].mDirection = GVector(0.0f, -0.8f, 0.2f);
    mFElights[2].mDirection = GVector(0.0f, -0.8f, 0.2f);
    // OnTimer compares against this id; zero stands for no timer, both there and in the
    // destructor.
    mTimerId = GUI_SetTimer(mId, kTickSeconds);
}

ZOLTWidget::~ZOLTWidget() {
    if (mTimerId) GUI_KillTimer(mTimerId);
}

// ---------------------------------------------------------------- properties

int ZOLTWidget::ReadProperties(GPropertyStore* store) {
    if (store) {
        const GVector zero;
        store->ReadVector("ZOLTWidget.mPosition", mPosition, zero);
        store->ReadVector("ZOLTWidget.mAngularVelocity", mAngularVelocity, zero);
        // OnTimer applies this once per tick, so mAngularVelocity works as degrees per tick: a y
        // of 3.6 gives 0.01 turn, a full revolution in 100 ticks.
        mTickTurn = VECTOR3{mAngularVelocity.x * kDegreesToTurns, mAngularVelocity.y * kDegreesToTurns,
                            mAngularVelocity.z * kDegreesToTurns};
        GVector facing;
        store->ReadVector("ZOLTWidget.mRotation", facing, zero);
        MATH_eulertomatrix3(0.0f, std::atan2(facing.x, facing.z) * MATH_INVTWOPI, 0.0f, &mOrientation);
        int32_t value = 0;
        store->ReadInt("ZOLTWidget.mRotates", value, 0);
        mRotates = value != 0 ? 1 : 0;
        store->ReadFloat("ZOLTWidget.mPitch", mPitch, 0.0f);
        // The pitch replaces the facing: a layout's mRotation has no lasting effect.
        MATH_makerotx3(&mOrientation, mPitch * kDegreesToTurns);
        store->ReadFloat("ZOLTWidget.mZoomStep", mZoomStep, 0.0f);
        store->ReadVector("ZOLTWidget.mAmbientSky", mAmbientSky, zero);
        store->ReadVector("ZOLTWidget.mAmbientGround", mAmbientGround, zero);
        store->ReadVector("ZOLTWidget.mSunPosition", mSunPosition, zero);
        for (int i = 0; i < kLightCount; ++i) store->ReadVector(kLightColorKeys[i], mFElights[i].mColor, zero);
        for (int i = 0; i < kLightCount; ++i)
            store->ReadVector(kLightDirectionKeys[i], mFElights[i].mDirection, zero);
        for (int i = 0; i < kLightCount; ++i)
            store->ReadFloat(kLightIntensityKeys[i], mFElights[i].mIntensity, 0.0f);
        value = 0;
        store->ReadInt("ZOLTWidget.mMirrorImage", value, 0);
        mMirrorImage = value != 0 ? 1 : 0;
    }
    // The base class reads its part even when store is null, and its result is the one returned.
    return GImage::ReadProperties(store);
}

int ZOLTWidget::WriteProperties(GPropertyStore* store) {
    if (store) {
        const GVector zero;
        store->WriteVector("ZOLTWidget.mPosition", mPosition, 2, zero);
        float ex = 0.0f, ey = 0.0f, ez = 0.0f;
        // The facing comes from the live matrix, so a spin or drag before saving alters what is
        // written; mPitch and mAngularVelocity are written from their fields.
        MATH_matrix3toeuler(&mOrientation, &ex, &ey, &ez);
        store->WriteVector("ZOLTWidget.mRotation", GVector(MATH_sin(ey), 0.0f, -MATH_cos(ey)), 2, zero);
        store->WriteFloat("ZOLTWidget.mPitch", mPitch, 2, 0.0f);
        store->WriteInt("ZOLTWidget.mRotates", mRotates ? 1 : 0, 0);
        store->WriteVector("ZOLTWidget.mAngularVelocity", mAngularVelocity, 2, zero);
        store->WriteFloat("ZOLTWidget.mZoomStep", mZoomStep, 2, 0.0f);
        store->WriteVector("ZOLTWidget.mAmbientSky", mAmbientSky, 2, zero);
        store->WriteVector("ZOLTWidget.mAmbientGround", mAmbientGround, 2, zero);
        store->WriteVector("ZOLTWidget.mSunPosition", mSunPosition, 2, zero);
        for (int i = 0; i < kLightCount; ++i) store->WriteVector(kLightColorKeys[i], mFElights[i].mColor, 2, zero);
        for (int i = 0; i < kLightCount; ++i)
            store->WriteVector(kLightDirectionKeys[i], mFElights[i].mDirection, 2, zero);
        for (int i = 0; i < kLightCount; ++i)
            store->WriteFloat(kLightIntensityKeys[i], mFElights[i].mIntensity, 2, 0.0f);
        store->WriteInt("ZOLTWidget.mMirrorImage", mMirrorImage ? 1 : 0, 0);
    }
    return GImage::WriteProperties(store);
}

// ---------------------------------------------------------------- events

int ZOLTWidget::OnSetCursor(GDisplayDriver* driver) {
    if (!mRotates) return 0;
    // Capture and the left button are both required, the same test OnMouseMove makes before it
    // drags.
    const bool gripping = HasCapture() && (GUI_GetModifierState() & kLeftButtonBit) != 0;
    if (driver) driver->SetCursor(gripping ? GCURSOR_GRIPPING : GCURSOR_GRIP);
    return 1;
}

GResult ZOLTWidget::OnBegin() {
    const GResult result = GWidget::OnBegin();
    // ApplyCameraPitch works from this copy, so a later change to mPosition has no effect there
    // until ResetMotion copies it again.
    mModelPosition = ToVector3(mPosition);
    return result;
}

void ZOLTWidget::OnTimer(uint32_t timerId) {
    if (timerId != mTimerId || mTimerId == 0) return;
    mAccumulatedTurn += kTickSeconds * mTickTurn.y;
    // Rotations do not commute: the y turn comes first and the z turn is applied to its result.
    // The temporary keeps source and destination apart in both calls.
    MATRIX3 turned;
    MATH_rotatey3(&mOrientation, mTickTurn.y, &turned);
    MATH_rotatez3(&turned, mTickTurn.z, &mOrientation);
}

// The timer is not killed here but in the destructor.
void ZOLTWidget::OnEnd() { GUI::OnEnd(); }

void ZOLTWidget::OnFocusLost(GUI* newFocus) {
    GUI::OnFocusLost(newFocus);
    // Without the release step: an interrupted drag leaves the object still.
    ReleaseCapture();
}

int ZOLTWidget::OnMouseDown(uint32_t /*button*/, uint32_t flags) {
    // The low byte carries an auto-repeated press's count.
    if (HasCapture() || (flags & 0xFFu) != 0 || (flags & kLeftButtonBit) == 0) return 0;
    // Capture is taken even when mRotates is off; BeginDrag and DragTo then do nothing, and
    // ReleaseSpin still gives the capture back.
    SetCapture();
    BeginDrag();
    return 0;
}

void ZOLTWidget::BeginDrag() {
    if (!mRotates) return;
    mDragStart = GUI_GetMousePos();
    mLastSampleX = mDragStart.x;
    float ex = 0.0f, ey = 0.0f, ez = 0.0f;
    MATH_matrix3toeuler(&mOrientation, &ex, &ey, &ez);
    // The yaw is stored negated because DragTo negates the whole sum: with dx at 0 it yields -(0 -
    // ey) = ey, so the object does not jump when grabbed.
    mDragStartAngles = GVector(ex, -ey, ez);
    mSpinSpeed = 0.0f;
    // With no turn per tick, OnTimer leaves the orientation alone while the mouse controls it. It
    // stays zero unless ReleaseSpin, ResetMotion or ReadProperties sets it again.
    mTickTurn = VECTOR3{0.0f, 0.0f, 0.0f};
    // Zero means no sample yet; the first DragTo then only records the time, as there is no
    // interval to divide by.
    mLastSampleTick = 0;
}

int ZOLTWidget::OnMouseMove(const GPoint& delta, uint32_t flags) {
    if (HasCapture() && (flags & kLeftButtonBit) != 0) {
        DragTo(GUI_GetMousePos());
        return 1;
    }
    return GUI::OnMouseMove(delta, flags);
}

void ZOLTWidget::DragTo(const GPoint& p) {
    if (!mRotates) return;
    const int dx = mDragStart.x - p.x;
    const int dy = mDragStart.y - p.y;
    const uint32_t now = GUI_GetTickCount();
    if (mLastSampleTick == 0) {
        mLastSampleTick = now;
        mSpinSpeed = 0.0f;
    } else if (now != mLastSampleTick) {
        // Speed is taken over the last interval only, and is positive for leftward movement. A
        // second move within the same tick skips this, which avoids dividing by zero. For example,
        // 12 pixels left in 10 ticks gives about 0.001.
        mSpinSpeed = static_cast<float>(mLastSampleX - p.x) * 0.00083333335f /
                     static_cast<float>(static_cast<int32_t>(now - mLastSampleTick));
        mLastSampleTick = now;
        mLastSampleX = p.x;
    }
    // Pitch is in degrees, a tenth per pixel: a dy of 120 adds 12. Only the target moves here;
    // StepPitch brings the camera after it.
    mTargetPitch = std::clamp(static_cast<float>(dy) * 0.1f + mDragStartAngles.x, -30.0f, 30.0f);
    // A pure turn about the vertical axis: whatever tilt mPitch gave is gone.
    MATH_makerotx3(&mOrientation, 0.0f);
    // The yaw is worked out from the drag's start each time rather than added to the last one, so
    // rounding errors do not pile up and returning to the start column restores the starting yaw.
    MATH_eulertomatrix3(0.0f, -(static_cast<float>(dx) * kDragTurn + mDragStartAngles.y), 0.0f, &mOrientation);
}

int ZOLTWidget::OnMouseUp(uint32_t button, uint32_t flags) {
    // The spin starts only once no button is held. If another button outlasts the left one,
    // capture stays, but OnMouseMove no longer drags.
    if ((flags & kAnyButtonBits) == 0) ReleaseSpin();
    return GUI::OnMouseUp(button, flags);
}

void ZOLTWidget::ReleaseSpin() {
    if (HasCapture() && mRotates) {
        // The sign flips because mSpinSpeed counts leftward movement as positive while DragTo
        // subtracts it from the yaw. The clamp limits a fast flick in either direction.
        mTickTurn.y = std::clamp(-mSpinSpeed, -kMaxSpinTurn, kMaxSpinTurn);
        // Setting the target to the pitch reached so far stops the camera's easing at once.
        mTargetPitch = mCurrentPitch;
    }
    ReleaseCapture();
}

// ---------------------------------------------------------------- camera

VQCameraDirector* ZOLTWidget::GetDirector() { return gCameraDirectors[0]; }

CameraView* ZOLTWidget::GetCurrentCameraView() {
    VQCameraDirector* director = GetDirector();
    return director ? director->GetCurrentView() : nullptr;
}

void ZOLTWidget::ResetCamera() {
    mTargetPitch = 0.0f;
    mCurrentPitch = 0.0f;
    // The view may be missing; the widget's own camera copies are reset regardless.
    if (CameraView* view = GetCurrentCameraView()) view->eye = mSavedCamera;
    mCameraCurrent = mSavedCamera;
    mCameraTarget = mSavedCamera;
}

// Goes back to the layout's position and spin but keeps the present orientation. Making the camera
// target equal to the current camera cancels any pending zoom.
void ZOLTWidget::ResetMotion() {
    mModelPosition = ToVector3(mPosition);
    mTickTurn = VECTOR3{mAngularVelocity.x * kDegreesToTurns, mAngularVelocity.y * kDegreesToTurns,
                        mAngularVelocity.z * kDegreesToTurns};
    mCameraTarget = mCameraCurrent;
}

// Only the target changes, not the current camera; a request for 40 is held at 23.
void ZOLTWidget::SetZoomTarget(float z) { mCameraTarget.z = std::clamp(z, 1.0f, 23.0f); }

// Moves by at most kPitchStep times mDrawSteps, and by less when the gap is smaller, so it lands
// on the target without swinging past it.
void ZOLTWidget::StepPitch() {
    if (mCurrentPitch < mTargetPitch)
        mCurrentPitch += std::min(mTargetPitch - mCurrentPitch, kPitchStep * mDrawSteps);
    else if (mCurrentPitch > mTargetPitch)
        mCurrentPitch -= std::min(mCurrentPitch - mTargetPitch, kPitchStep * mDrawSteps);
    // These limits are separate from the 30 degrees in DragTo; a target outside them is never
    // reached.
    mCurrentPitch = std::clamp(mCurrentPitch, kPitchMin, kPitchMax);
}

void ZOLTWidget::ApplyCameraPitch() {
    ZOLT::Viewport* viewport = GetWorldViewport();
    if (!viewport) return;
    ZOLT::Matrix4 view;
    view.Copy(viewport->GetViewMatrix());
    // Each call advances the easing, so calling ApplyCameraPitch twice in one draw would double
    // its speed. Without a viewport the pitch does not move.
    StepPitch();

    // The rotation about x replaces the view's own; its translation row stays.
    const float radians = mCurrentPitch * kZoltDegreesToRadians;
    const float c = mCurrentPitch == 0.0f ? 1.0f : std::cos(radians);
    const float s = mCurrentPitch == 0.0f ? 0.0f : std::sin(radians);
    ZOLT::Matrix4 rotated;
    rotated.Copy(&view);
    // A 3x3 in row order, copied into the 4x4 with a stride of four: r[5], the sine, lands in
    // m[6].
    const float r[9] = {1, 0, 0, 0, c, s, 0, -s, c};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) rotated.m[row * 4 + col] = r[row * 3 + col];

    const VECTOR3& p = mModelPosition;
    ZOLT::Matrix4 result;
    result.SetTranslation(-p.x, -(p.y + 0.6f), -p.z);
    result.PostMultiply(&rotated);
    result.PostTranslate(-p.x, -(p.y + 0.6f), -p.z);
    viewport->SetViewMatrix(&result);
}

// ---------------------------------------------------------------- drawing protocol

void ZOLTWidget::MeasureDrawSteps() {
    const uint32_t now = GUI_GetTickCount();
    const uint32_t rate = GUI_GetTickRate();
    if (!mDrawnBefore || rate == 0) {
        // With no earlier draw, or no tick rate to divide by, the draw counts as one step.
        mDrawSteps = 1.0f;
    } else {
        // Unsigned subtraction keeps the interval right even when the tick counter wraps.
        const float seconds = static_cast<float>(now - mLastDrawTick) / static_cast<float>(rate);
        // The cap keeps a long pause between draws from turning into one big jump of the camera.
        mDrawSteps = std::min(seconds * kReferenceDrawRate, kMaxDrawSteps);
    }
    mDrawnBefore = true;
    mLastDrawTick = now;
}

void ZOLTWidget::BeginSceneDraw(GDisplayDriver* driver, SceneState* state, bool loadCamera) {
    // Sent before the viewport check, so EndSceneDraw must follow even when this returns early.
    if (driver) driver->Escape(FEESC_ENDVIEWPORT, 0, nullptr);
    state->viewport = GetWorldViewport();
    ZOLT::Viewport* viewport = state->viewport;
    if (!viewport || !driver) return;
    const GRect screen = GUI_ViewToScreenRect(driver->GetWidgetRect());
    viewport->GetViewport(&state->x, &state->y, &state->width, &state->height, &state->minZ, &state->maxZ);
    // Set only once the old viewport has been read. EndSceneDraw restores nothing without it, so
    // the state has to arrive here with saved false.
    state->saved = true;
    viewport->SetViewport(static_cast<float>(screen.x), static_cast<float>(screen.y),
                          static_cast<float>(screen.width), static_cast<float>(screen.height), 0.0f, 1.0f);
    if (!loadCamera) return;
    if (VQCameraDirector* director = GetDirector()) director->SetupViewport(viewport, 1.0f, 0.0f);
}

void ZOLTWidget::EndSceneDraw(GDisplayDriver* driver, const SceneState& state) {
    // The old viewport goes back before the driver is told to begin its own again, reversing the
    // order of BeginSceneDraw.
    if (state.saved && state.viewport)
        state.viewport->SetViewport(state.x, state.y, state.width, state.height, state.minZ, state.maxZ);
    if (driver) driver->Escape(FEESC_BEGINVIEWPORT, 0, nullptr);
}
