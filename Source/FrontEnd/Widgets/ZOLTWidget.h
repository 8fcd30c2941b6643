// The base of the menus' 3D widgets (a car, an animated character, the event
// tree): where the object stands and how it is turned, the view's camera
// pitch and zoom, the lights of the view, a 30 Hz timer that keeps the
// object turning and a mouse drag that spins it. It draws nothing itself;
// the derived widgets render their object inside the GUI frame by the
// protocol of BeginSceneDraw / EndSceneDraw.
#pragma once
#include <cstdint>

#include "cmn/zolt/Matrix4.h"
#include "gui/GTypes.h"
#include "gui/widgets/GImage.h"
#include "nixa/math.h"

class GDisplayDriver;
class GPropertyStore;
class CameraView;
class VQCameraDirector;
namespace ZOLT {
class Viewport;
}

// One of the view's three front-end lights.
struct FELight {
    GVector mColor;
    GVector mDirection;
    float mIntensity = 0.0f;
};

class ZOLTWidget : public GImage {
public:
    static constexpr int kLightCount = 3;
    // The timer's period: 30 ticks a second.
    static constexpr float kTickSeconds = 0.033333335f;
    // Turns per view-space unit of horizontal drag (0.45 degrees).
    static constexpr float kDragTurn = 0.00125f;
    // The release spin is held to 2 degrees a tick either way.
    static constexpr float kMaxSpinTurn = 0.0055555557f;
    // The first mouse button in the state word of mouse events.
    static constexpr uint32_t kLeftButtonBit = 1u << 22;
    static constexpr uint32_t kAnyButtonBits = (1u << 22) | (1u << 23) | (1u << 24);
    // The car view's pitch eases by this much per draw, within these limits.
    static constexpr float kPitchStep = 0.5f;
    static constexpr float kPitchMin = -1.0f;
    static constexpr float kPitchMax = 30.0f;

    explicit ZOLTWidget(GUI* parent);
    ~ZOLTWidget() override;

    GUI_KIND(ZOLTWidget, GImage)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    int OnSetCursor(GDisplayDriver* driver) override;
    void Draw(GDisplayDriver*) override {}
    GResult OnBegin() override;
    void OnTimer(uint32_t timerId) override;
    void OnEnd() override;
    void OnFocusLost(GUI* newFocus) override;
    int OnMouseMove(const GPoint& delta, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;

    // Pitch back to 0 and the camera back to where it stood when the car was
    // loaded; the car selection screen calls it when the car changes.
    void ResetCamera();
    // The car view's camera: the current pitch eases towards the target and
    // the main viewport's view matrix is rebuilt around the model.
    void ApplyCameraPitch();
    // Its easing step: the current pitch towards the target, then held to
    // kPitchMin..kPitchMax.
    void StepPitch();
    // One drag step to a view-space point.
    void DragTo(const GPoint& point);
    // The press and release steps of the spin (what OnMouseDown and OnMouseUp
    // do once they accept the event).
    void BeginDrag();
    void ReleaseSpin();
    // The owning screen's reset of the motion: the model back at mPosition,
    // the turn per tick again from mAngularVelocity and the camera's target
    // where the camera is now, so a zoom glide stops.
    void ResetMotion();
    // The camera's depth target of a zoom glide (the owning screen sets it
    // together with mZoomActive); the target is held to 1..23.
    void SetZoomTarget(float z);
    float GetZoomTarget() const { return mCameraTarget.z; }
    // Stops a glide where the camera is now (the zoom key's release).
    void FreezeZoom() { mCameraTarget.z = mCameraCurrent.z; }

    // The draw-tied motions (pitch easing, camera zoom) step by the time
    // since the last draw, in draws of a 60 Hz display: the same speed at
    // any frame rate. MeasureDrawSteps takes it from the toolkit clock once
    // per draw; until a draw measures, one step.
    static constexpr float kReferenceDrawRate = 60.0f;
    // A longer gap (a hitch, a hidden widget) counts as this many steps.
    static constexpr float kMaxDrawSteps = 6.0f;
    void MeasureDrawSteps();
    float DrawSteps() const { return mDrawSteps; }
    void SetDrawSteps(float steps) { mDrawSteps = steps; }

    uint32_t GetTimerId() const { return mTimerId; }
    const MATRIX3& GetOrientation() const { return mOrientation; }
    void SetOrientation(const MATRIX3& m) { mOrientation = m; }
    const VECTOR3& GetTickTurn() const { return mTickTurn; }
    float GetSpinSpeed() const { return mSpinSpeed; }
    float GetAccumulatedTurn() const { return mAccumulatedTurn; }
    float GetTargetPitch() const { return mTargetPitch; }
    float GetCurrentPitch() const { return mCurrentPitch; }
    void SetPitches(float target, float current) {
        mTargetPitch = target;
        mCurrentPitch = current;
    }
    const VECTOR3& GetModelPosition() const { return mModelPosition; }
    const VECTOR3& GetCameraCurrent() const { return mCameraCurrent; }
    const VECTOR3& GetSavedCamera() const { return mSavedCamera; }

    // The view 0 camera director of the menus and its current camera view
    // (null when there is none).
    static VQCameraDirector* GetDirector();
    static CameraView* GetCurrentCameraView();

    // Layout values.
    GVector mPosition;
    GVector mAngularVelocity;  // degrees per tick
    float mPitch = 0.0f;       // degrees about x
    uint8_t mRotates = 1;
    uint8_t mMirrorImage = 0;
    // The car widget: set while the owning screen's zoom key is held. The
    // tree widget: the zoom's direction (1 in, 0 out).
    uint8_t mZoomActive = 0;
    uint8_t mZoomDone = 0;
    float mZoomStep = 0.0f;
    GVector mAmbientSky{0.3f, 0.3f, 0.3f};
    GVector mAmbientGround;
    GVector mSunPosition{0.0f, 9999.99f, 0.0f};
    FELight mFElights[kLightCount];

protected:
    // The drawing protocol's opening: the GUI viewport ends, the main
    // viewport takes the widget's screen rectangle and view 0's camera.
    // Always paired with EndSceneDraw, which puts everything back and begins
    // the GUI viewport again.
    struct SceneState {
        ZOLT::Viewport* viewport = nullptr;
        float x = 0, y = 0, width = 0, height = 0, minZ = 0, maxZ = 1;
        bool saved = false;
    };
    // loadCamera: view 0's camera goes into the main viewport (the car
    // widget loads it itself, after its zoom step).
    void BeginSceneDraw(GDisplayDriver* driver, SceneState* state, bool loadCamera);
    void EndSceneDraw(GDisplayDriver* driver, const SceneState& state);

    VECTOR3 mModelPosition{0.0f, 0.0f, 0.0f};
    MATRIX3 mOrientation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    VECTOR3 mEuler{0.0f, 0.0f, 0.0f};
    VECTOR3 mTickTurn{0.0f, 0.0f, 0.0f};  // turns per tick
    VECTOR3 mSavedCamera{0.0f, 0.0f, 0.0f};
    VECTOR3 mCameraCurrent{0.0f, 0.0f, 0.0f};
    ZOLT::Matrix4 mSavedView;
    VECTOR3 mCameraTarget{0.0f, 0.0f, 0.0f};
    GPoint mDragStart;
    GVector mDragStartAngles;
    float mSpinSpeed = 0.0f;
    uint32_t mLastSampleTick = 0;
    int32_t mLastSampleX = 0;
    uint32_t mTimerId = 0;
    float mAccumulatedTurn = 0.0f;
    float mTargetPitch = 0.0f;
    float mCurrentPitch = 0.0f;
    float mDrawSteps = 1.0f;
    uint32_t mLastDrawTick = 0;
    bool mDrawnBefore = false;
};

GUI* QRZ_CreateZOLTWidget(void* parent);
extern const int kZOLTWidgetClassAnchor;
