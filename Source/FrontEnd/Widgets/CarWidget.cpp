/*
 * Shows one vehicle under the widget's own lights, with a camera zoom and an optional mirror
 * image. LoadCar finds mCarName in the car table, records the camera and view matrix and adds the
 * vehicle to the vehicle manager; OnEnd gives it back. Draw steps the zoom, draws the mirror image
 * first and the car after it, and then restores the recorded view matrix. The lights sit in a
 * shared manager, so they are set again before each of the two images.
 */
#include "Source/FrontEnd/Widgets/CarWidget.h"

#include <algorithm>
#include <cstring>

#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "Source/World/Render/WorldLights.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/print.h"

namespace {

VehicleManager* Vehicles() { return GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER); }
WorldLightManager* Lights() { return GetSubsystem<WorldLightManager>(SLOT_WORLDLIGHT); }

void Copy3(const GVector& v, float out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

}  // namespace

CarWidget::CarWidget(GUI* parent) : ZOLTWidget(parent) {}

// The vehicle belongs to the vehicle manager's list and goes back in OnEnd.
CarWidget::~CarWidget() = default;

GResult CarWidget::OnBegin() {
    const GResult result = ZOLTWidget::OnBegin();
    if (mCarName.GetLength() > 0) {
        if (WorldLightManager* lights = Lights()) {
            // The ambient colours are copied out once, before ApplyLightsTo starts to overwrite
            // them in the manager; for the mirror image it swaps these copies.
            Copy3(mAmbientSky, lights->mAmbientSky);
            Copy3(mAmbientGround, lights->mAmbientGround);
            float colour[3], direction[3];
            for (int i = 0; i < 2; ++i) {
                Copy3(mFElights[i].mColor, colour);
                Copy3(mFElights[i].mDirection, direction);
                // Lights 0 and 1 start with intensity 0; ApplyLightsTo gives them their real
                // intensity at the first draw.
                lights->SetLight(i, colour, 0.0f, direction);
            }
        }
        LoadCar(0);
    }
    return result;
}

void CarWidget::OnEnd() {
    ZOLTWidget::OnEnd();
    ReleaseCar();
}

// The camera and view matrix are recorded before the name is checked, so they are updated even
// when no car is loaded and null is returned.
Vehicle* CarWidget::LoadCar(int paint) {
    mModelPosition = VECTOR3{mPosition.x, mPosition.y, mPosition.z};
    if (CameraView* view = GetCurrentCameraView()) {
        mCameraTarget = view->eye;
        mSavedCamera = view->eye;
    }
    if (ZOLT::Viewport* viewport = GetWorldViewport()) mSavedView.Copy(viewport->GetViewMatrix());
    if (mCarName.GetLength() == 0) return nullptr;
    VehicleManager* vehicles = Vehicles();
    if (!vehicles) return nullptr;
    // A name the table does not know would reach the vehicle list as car -1.
    GUIStr narrow(mCarName);
    narrow.MakeNarrow();
    const char* name = narrow.GetNarrow() ? narrow.GetNarrow() : "";
    const int index = vehicles->mCarTable.FindCarByName(name);
    if (index < 0) {
        PRINT_printf(PRINTCH_GENERAL, "Car widget: no car \"%s\" in the car table\n", name);
        return nullptr;
    }
    // Pairs with the LevelDeInit in ReleaseCar and comes before the vehicle is added.
    if (SkeletonSystem* skeletons = GetSkeletonSystem()) skeletons->LevelInit();
    mpVehicle = vehicles->AddVehicle(index, paint);
    return mpVehicle;
}

void CarWidget::ReleaseCar() {
    if (mpVehicle) {
        if (VehicleManager* vehicles = Vehicles()) vehicles->RemoveVehicle(mpVehicle);
        if (SkeletonSystem* skeletons = GetSkeletonSystem()) skeletons->LevelDeInit();
    }
    mpVehicle = nullptr;
    // The name is emptied even when no vehicle was held, so mCarName must be set again before the
    // next LoadCar.
    mCarName = GUIStr();
}

// Moves only the camera's z. With DrawSteps at 1 the step is 1/15, about 0.067, so going from 10
// to 12 takes about 30 draws. At 11.95 the remaining 0.05 is smaller than the step and the camera
// lands on 12.
void CarWidget::StepZoom() {
    if (!mZoomActive) return;
    CameraView* view = GetCurrentCameraView();
    // The current view is the starting point of each step; without one, the last mCameraCurrent
    // and mZoomStep are used.
    if (view) {
        mZoomStep = kZoomSteps;
        mCameraCurrent = view->eye;
    }
    // Held to the target: a glide ends on it instead of swinging round it.
    const float step = mZoomStep > 0.0f ? DrawSteps() / mZoomStep : 0.0f;
    float& z = mCameraCurrent.z;
    if (z < mCameraTarget.z)
        z += std::min(step, mCameraTarget.z - z);
    else if (z > mCameraTarget.z)
        z -= std::min(step, z - mCameraTarget.z);
    // The limits apply after the step, so a target outside 1 to 23 is approached only as far as
    // the limit.
    z = std::clamp(z, kZoomNear, kZoomFar);
    if (view) view->eye = mCameraCurrent;
    if (ZOLT::Viewport* viewport = GetWorldViewport()) {
        ZOLT::Matrix4 matrix;
        matrix.SetTranslation(mCameraCurrent.x, mCameraCurrent.y, mCameraCurrent.z);
        viewport->SetViewMatrix(&matrix);
    }
}

// Works without any widget state. With position.y 0 and bottom -0.5 the mirrored origin lies at
// -1; the upright car's lowest point, at -0.5, is flipped to -1 + 0.5 = -0.5, so both images touch
// there.
void CarWidget::MirrorPose(const MATRIX3& orientation, const VECTOR3& position, float bottom,
                           MATRIX3* mirroredOrientation, VECTOR3* mirroredPosition) {
    *mirroredOrientation = orientation;
    // Entries 1, 4 and 7 are the second column of the nine-element matrix.
    for (int i : {1, 4, 7}) mirroredOrientation->m[i] = -orientation.m[i];
    *mirroredPosition = VECTOR3{position.x, position.y + 2.0f * bottom, position.z};
}

void CarWidget::ApplyLightsTo(WorldLightManager* lights, bool mirrored) const {
    if (!lights) return;
    // The sun moves below the car for the mirror image, matching the reversed y of the light
    // directions further down.
    lights->mSunPosition = VECTOR3{40.0f, mirrored ? -100.0f : 100.0f, 20.0f};
    // Seen in the mirror, the ground is lit as the sky and the sky as the ground.
    Copy3(mirrored ? mAmbientGround : mAmbientSky, lights->mAmbientSky);
    Copy3(mirrored ? mAmbientSky : mAmbientGround, lights->mAmbientGround);
    for (int i = 0; i < kLightCount; ++i) {
        float colour[3], direction[3];
        Copy3(mFElights[i].mColor, colour);
        // Light 0 has a fixed direction here; its own mDirection is used only in OnBegin.
        if (i == 0) {
            direction[0] = -0.5f;
            direction[1] = -1.0f;
            direction[2] = -0.5f;
        } else {
            Copy3(mFElights[i].mDirection, direction);
        }
        // For light 0 this turns y from -1 to 1, so the flipped car is lit on the same faces as
        // the upright one.
        if (mirrored) direction[1] = -direction[1];
        lights->SetLight(i, colour, mFElights[i].mIntensity, direction);
    }
}

// The manager's lights are set even without a vehicle; the mirror flag and the plain white tint
// need one.
void CarWidget::ApplyLights(bool mirrored) {
    ApplyLightsTo(Lights(), mirrored);
    if (mpVehicle) {
        mpVehicle->mMirrorDraw = mirrored ? 1 : 0;
        for (float& c : mpVehicle->mTint) c = 1.0f;
        mpVehicle->mTintSpare = 0;
    }
}

void CarWidget::Draw(GDisplayDriver* driver) {
    SceneState scene;
    BeginSceneDraw(driver, &scene, false);
    MeasureDrawSteps();
    if (mpVehicle) {
        StepZoom();
        CarManager* cars = GetCarManager();
        // Attached anew on each draw, with null when there is no car manager.
        mpVehicle->AttachPhysicsCar(cars ? cars->GetCarInSlot(0) : nullptr);
        VQCameraDirector* director = GetDirector();
        ZOLT::Viewport* viewport = scene.viewport;
        if (director && viewport) director->SetupViewport(viewport, 1.0f, 0.0f);
        ApplyCameraPitch();
        if (viewport) {
            viewport->Begin();
            viewport->Clear(2);
            VehicleManager* vehicles = Vehicles();
            if (mMirrorImage && vehicles && vehicles->mWidgetReflection == 1) {
                VECTOR3 low{0.0f, 0.0f, 0.0f}, high{0.0f, 0.0f, 0.0f};
                // Only low.y is used, as the height about which the car is reflected.
                mpVehicle->GetBounds(&low, &high);
                MATRIX3 orientation;
                VECTOR3 position;
                MirrorPose(mOrientation, mModelPosition, low.y, &orientation, &position);
                ApplyLights(true);
                vehicles->mDetailCeiling = vehicles->mBaseDetailCeiling;
                mpVehicle->Draw(director, position, orientation);
            }
            // Must follow the mirror image: it resets the sun, the ambient colours, the light
            // directions and the vehicle's mirror flag, which would otherwise still be those of
            // the reflection.
            ApplyLights(false);
            mpVehicle->Draw(director, mModelPosition, mOrientation);
            mpVehicle->DrawLightGlows(director);
            viewport->End();
            // Undoes the view matrix changes of this draw with the copy taken in LoadCar.
            viewport->SetViewMatrix(&mSavedView);
        }
    }
    EndSceneDraw(driver, scene);
}
