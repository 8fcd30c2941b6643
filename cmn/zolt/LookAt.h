// A small look-at camera: eye, target and up give an orthonormal frame and a
// right-handed view matrix in the row-vector convention of the platform math.
#pragma once
#include "cmn/zolt/Matrix4.h"
#include "nixa/math.h"

namespace ZOLTUtil {

class Camera {
public:
    Camera();
    virtual ~Camera();

    void LookAt(const VECTOR4* eye, const VECTOR4* target, const VECTOR4* up);

    // Movement; each ends with LookAt on the new points. Angles in degrees.
    void MoveForward(float amount);  // along the view direction
    void MoveUp(float amount);
    void MoveRight(float amount);
    // The eye at `degrees` round the target, counted from its far side
    // (-backward) towards the right axis.
    void Orbit(float degrees);
    // About the camera's own right ("X"/"x"), up ("Y"/"y") or backward ("Z"/"z") axis.
    void Rotate(float degrees, char axis);
    void Approach(float amount);  // refused when it would come within 1 of the target
    void SetDistance(float amount, int flag);
    void Yaw(float degrees);
    void Pitch(float degrees);

    const ZOLT::Matrix4* GetViewMatrix() const { return &mView; }
    const VECTOR4& GetEye() const { return mEye; }
    const VECTOR4& GetTarget() const { return mTarget; }
    const VECTOR4& GetUp() const { return mUp; }
    float GetDistance() const { return mDistance; }
    const VECTOR4& GetRightAxis() const { return mRight; }
    const VECTOR4& GetUpAxis() const { return mUpAxis; }
    const VECTOR4& GetBackwardAxis() const { return mBackward; }

private:
    ZOLT::Matrix4 mView;
    [[maybe_unused]] uint32_t mReserved;
    VECTOR4 mEye;
    VECTOR4 mTarget;
    VECTOR4 mUp;
    float mDistance;
    VECTOR4 mRight;
    VECTOR4 mUpAxis;
    VECTOR4 mBackward;  // from the target towards the eye
};

}  // namespace ZOLTUtil
