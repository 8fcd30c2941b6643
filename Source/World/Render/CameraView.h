// A camera's view: where the eye is, what it looks at and the lens. Also
// used on its own by views without a director (the reflection views).
#pragma once
#include <cstdint>

#include "nixa/math.h"

class VQCameraDirector;

namespace Vec3 {
// Copies the three floats of src into dst; returns dst.
VECTOR3* Assign(VECTOR3* dst, const VECTOR3* src);
}  // namespace Vec3

// The field of view of views without a director; graphics start-up sets it.
extern float gDefaultFieldOfView;
void SetDefaultFieldOfView(float degrees);

class CameraView {
public:
    CameraView();
    ~CameraView();
    CameraView(const CameraView&) = default;
    CameraView& operator=(const CameraView&) = default;

    // Rows right, up, forward (forward = towards the target).
    void GetOrientation(MATRIX3* out) const;
    void GetBasis(VECTOR3* right, VECTOR3* upAxis, VECTOR3* forward) const;
    // Look-at matrix of the drawing frame (z mirrored against the world),
    // mirrored left to right for the mirrored track variants.
    void BuildViewMatrix(MATRIX4* out) const;
    // Where the sound listener stands: the followed car of director 0 in the
    // bumper view (the eye sits inside the car), else the eye.
    void GetListenerPosition(VECTOR3* out) const;
    // Layouts 0..2 (one view, side by side, one above the other).
    void StoreLayoutFieldOfView(int layout);
    void SelectLayoutFieldOfView(int layout);
    static void GetIdentityMatrix(MATRIX4* out);

    VQCameraDirector* owner = nullptr;
    VECTOR3 eye{0.0f, 0.0f, 1.0f};
    VECTOR3 target{0.0f, 0.0f, 0.0f};
    float fieldOfView = 50.0f;      // degrees, used for the projection
    float baseFieldOfView = 50.0f;  // what field-of-view behaviours start from
    float layoutFieldOfView[3] = {50.0f, 50.0f, 50.0f};
    float aspect = 4.0f / 3.0f;
    float nearPlane = 1.0f;
    float farPlane = 15000.0f;
    VECTOR3 up{0.0f, 1.0f, 0.0f};
    int32_t type = -1;  // camera type id, -1 when not set
};

// True when the picture is mirrored left to right: the mirrored track
// variants, except on the menus (where only the track-select screen is).
bool CameraMirrorMode();
