// Look-at camera.
#include "cmn/zolt/LookAt.h"

#include <cmath>

#include "nixa/print.h"

namespace ZOLTUtil {

namespace {
// Derives an orthonormal frame, the eye-to-target distance and a view matrix from eye, target and
// up. LookAt computes all of these; the movement methods work out new points from the stored frame
// and pass them to LookAt, so the fields stay consistent with one another. LookAt must also be the
// first call, since construction leaves the axes and the distance at zero.
constexpr float kDegreesToRadians = 3.14159265f / 180.0f;

VECTOR4 Add(const VECTOR4& a, const VECTOR4& b, float k) {
    return VECTOR4{a.x + b.x * k, a.y + b.y * k, a.z + b.z * k, a.w};
}

// Rotates the x, y, z of v about the axis (w kept).
VECTOR4 RotateAbout(const VECTOR4& v, float degrees, const VECTOR4& axis) {
    ZOLT::Matrix4 r;
    r.SetRotation(degrees, axis.x, axis.y, axis.z);
    VECTOR3 in{v.x, v.y, v.z}, out;
    MATH_transformpoint(&in, &r, &out);
    return VECTOR4{out.x, out.y, out.z, v.w};
}

// Scales x, y, z to unit length; asserts (and leaves the vector) when it has none.
void Normalise(VECTOR3* v, float* lengthOut, int line, const char* expression) {
    float d = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (lengthOut) *lengthOut = d;
    // The negated test sends a NaN length this way as well as zero; lengthOut is already filled.
    if (!(d > 0.0f)) {
        ASSERT_failed("camera", line, expression);
        return;
    }
    v->x /= d;
    v->y /= d;
    v->z /= d;
}
}  // namespace

Camera::Camera() : mReserved(0), mEye{}, mTarget{}, mUp{}, mDistance(0.0f), mRight{}, mUpAxis{}, mBackward{} {
    mView.SetIdentity();
}

Camera::~Camera() = default;

void Camera::LookAt(const VECTOR4* eye, const VECTOR4* target, const VECTOR4* up) {
    mEye = *eye;
    mTarget = *target;
    mUp = *up;

    VECTOR3 back{mEye.x - mTarget.x, mEye.y - mTarget.y, mEye.z - mTarget.z};
    Normalise(&back, &mDistance, 49, "d > 0");

    VECTOR3 upIn{mUp.x, mUp.y, mUp.z}, right;
    // Eye (0,0,5), target at the origin and up (0,1,0) give backward (0,0,1), distance 5 and right
    // (1,0,0). Up need not be perpendicular to the view, but must not be parallel to it, or right
    // has no length.
    MATH_cross(&upIn, &back, &right);
    Normalise(&right, nullptr, 59, "d>0");

    VECTOR3 upAxis;
    MATH_cross(&back, &right, &upAxis);
    float upLength = std::sqrt(upAxis.x * upAxis.x + upAxis.y * upAxis.y + upAxis.z * upAxis.z);
    // If right stayed zero, so does this product; the test keeps NaN out of the axis.
    if (upLength > 0.0f) {
        upAxis.x /= upLength;
        upAxis.y /= upLength;
        upAxis.z /= upLength;
    }

    mRight = VECTOR4{right.x, right.y, right.z, 1.0f};
    mUpAxis = VECTOR4{upAxis.x, upAxis.y, upAxis.z, 1.0f};
    mBackward = VECTOR4{back.x, back.y, back.z, 1.0f};
    mUp = mUpAxis;

    ZOLT::Matrix4 rotation;
    rotation.SetIdentity();
    // The axes fill the columns, so a row vector times this matrix yields its dot products with
    // them. With the translation applied first, the target of the example above lands at (0,0,-5).
    rotation.m[0] = right.x, rotation.m[1] = upAxis.x, rotation.m[2] = back.x;
    rotation.m[4] = right.y, rotation.m[5] = upAxis.y, rotation.m[6] = back.y;
    rotation.m[8] = right.z, rotation.m[9] = upAxis.z, rotation.m[10] = back.z;
    ZOLT::Matrix4 translation;
    translation.SetTranslation(-mEye.x, -mEye.y, -mEye.z);
    translation.Multiply(&rotation, &mView);
}

void Camera::MoveForward(float amount) {
    VECTOR4 eye = Add(mEye, mBackward, -amount);
    VECTOR4 target = Add(mTarget, mBackward, -amount);
    VECTOR4 up = mUpAxis;
    LookAt(&eye, &target, &up);
}

void Camera::MoveUp(float amount) {
    VECTOR4 eye = Add(mEye, mUpAxis, amount);
    VECTOR4 target = Add(mTarget, mUpAxis, amount);
    VECTOR4 up = mUpAxis;
    LookAt(&eye, &target, &up);
}

void Camera::MoveRight(float amount) {
    VECTOR4 eye = Add(mEye, mRight, amount);
    VECTOR4 target = Add(mTarget, mRight, amount);
    VECTOR4 up = mUpAxis;
    LookAt(&eye, &target, &up);
}

void Camera::Orbit(float degrees) {
    // The angle counts from the far side of the target (along -backward):
    // an orbit of 0 turns the camera round to look back at where it was.
    float a = degrees * kDegreesToRadians;
    // From eye (0,0,5) round the origin, 90 degrees gives (5,0,0) and 180 gives (0,0,5) again.
    VECTOR4 eye = Add(Add(mTarget, mBackward, -std::cos(a) * mDistance), mRight, std::sin(a) * mDistance);
    eye.w = mEye.w;
    VECTOR4 target = mTarget;
    VECTOR4 up = mUpAxis;
    LookAt(&eye, &target, &up);
}

void Camera::Rotate(float degrees, char axis) {
    VECTOR4 back = mBackward;
    VECTOR4 up = mUpAxis;
    // The axis turned about stays put, so Y changes backward alone, Z up alone and X both.
    switch (axis) {
    case 'X':
    case 'x':
        back = RotateAbout(mBackward, degrees, mRight);
        up = RotateAbout(mUpAxis, degrees, mRight);
        break;
    case 'Y':
    case 'y':
        back = RotateAbout(mBackward, degrees, mUpAxis);
        break;
    case 'Z':
    case 'z':
        up = RotateAbout(mUpAxis, degrees, mBackward);
        break;
    default:
        return;
    }
    VECTOR4 eye = mEye;
    VECTOR4 target = Add(mEye, back, -mDistance);
    target.w = mTarget.w;
    LookAt(&eye, &target, &up);
}

void Camera::Approach(float amount) {
    // At distance 5 an amount of 4 is accepted and leaves 1; 4.5 changes nothing.
    if (amount > mDistance - 1.0f) return;
    VECTOR4 eye = Add(mEye, mBackward, -amount);
    VECTOR4 target = mTarget;
    VECTOR4 up = mUpAxis;
    LookAt(&eye, &target, &up);
}

void Camera::SetDistance(float amount, int) {
    // The amount is taken off the current distance: from 5, 2 gives 3, -3 gives 8 and 10 stops at
    // 1.
    float distance = std::fmax(1.0f, mDistance - amount);
    VECTOR4 eye = Add(mTarget, mBackward, distance);
    eye.w = mEye.w;
    VECTOR4 target = mTarget;
    VECTOR4 up = mUpAxis;
    LookAt(&eye, &target, &up);
}

void Camera::Yaw(float degrees) {
    VECTOR4 back = RotateAbout(mBackward, degrees, mUpAxis);
    VECTOR4 eye = mEye;
    VECTOR4 target = Add(mEye, back, -mDistance);
    target.w = mTarget.w;
    VECTOR4 up = mUpAxis;
    LookAt(&eye, &target, &up);
}

void Camera::Pitch(float degrees) {
    VECTOR4 back = RotateAbout(mBackward, degrees, mRight);
    VECTOR4 eye = mEye;
    VECTOR4 target = Add(mEye, back, -mDistance);
    target.w = mTarget.w;
    // The old up axis is passed on and LookAt squares it with the new direction, which needs a
    // turn short of 90 degrees.
    VECTOR4 up = mUpAxis;
    LookAt(&eye, &target, &up);
}

}  // namespace ZOLTUtil
