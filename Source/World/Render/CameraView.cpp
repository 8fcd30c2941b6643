/*
 * Turns an eye, a target and an up vector into the matrix a view is drawn with, the axes of its
 * orientation and the point sound is heard from. The axes are worked out afresh on each call, so
 * the vectors may be changed in any order between calls. The view matrix also depends on the game
 * rules and the menu on show, which decide whether the picture is mirrored. The fields of view are
 * kept beside this and do not enter the matrix.
 */
#include "Source/World/Render/CameraView.h"

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameCars.h"
#include "Source/Core/GameView.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "gui/GUI.h"

float gDefaultFieldOfView = 50.0f;

void SetDefaultFieldOfView(float degrees) { gDefaultFieldOfView = degrees; }

VECTOR3* Vec3::Assign(VECTOR3* dst, const VECTOR3* src) {
    dst->x = src->x;
    dst->y = src->y;
    dst->z = src->z;
    return dst;
}

namespace {

VECTOR3 sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

VECTOR3 cross(const VECTOR3& a, const VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

VECTOR3 normalised(const VECTOR3& v) {
    VECTOR3 out;
    MATH_normalize(&v, &out);
    return out;
}

}  // namespace

CameraView::CameraView() = default;

CameraView::~CameraView() { owner = nullptr; }

void CameraView::GetBasis(VECTOR3* right, VECTOR3* upAxis, VECTOR3* forward) const {
    const VECTOR3 f = normalised(sub(target, eye));
    // An up vector along the line of sight makes this product zero and leaves no right axis. Up
    // need not be square to the view, because the third axis is rebuilt from the other two.
    const VECTOR3 r = normalised(cross(up, f));
    *forward = f;
    *right = r;
    *upAxis = cross(f, r);
}

void CameraView::GetOrientation(MATRIX3* out) const {
    VECTOR3 r, u, f;
    GetBasis(&r, &u, &f);
    const float rows[9] = {r.x, r.y, r.z, u.x, u.y, u.z, f.x, f.y, f.z};
    for (int i = 0; i < 9; ++i) out->m[i] = rows[i];
}

bool CameraMirrorMode() {
    const GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    const int variant = rules ? rules->GetSetting(kSettingTrackVariant) : 0;
    if (variant != 2 && variant != 3) return false;
    const GameVehicles* vehicles = GetGameVehicles();
    if (vehicles && vehicles->IsInFrontEnd()) {
        // On the menus only the track-select screen shows the mirrored track.
        return IsScreenShown("TrackSelectScreen");
    }
    return true;
}

void CameraView::BuildViewMatrix(MATRIX4* out) const {
    const VECTOR3 e{eye.x, eye.y, -eye.z};
    const VECTOR3 t{target.x, target.y, -target.z};
    const VECTOR3 u{up.x, up.y, -up.z};
    // This axis runs from the target back to the eye, opposite to the forward of GetBasis, so what
    // lies ahead has a negative view z.
    const VECTOR3 z = normalised(sub(e, t));
    const VECTOR3 x = normalised(cross(u, z));
    const VECTOR3 y = cross(z, x);
    const float m[16] = {x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z,         y.z,
                         z.z, 0.0f, -dot(x, e), -dot(y, e), -dot(z, e), 1.0f};
    for (int i = 0; i < 16; ++i) out->m[i] = m[i];
    // Negating elements 0, 4, 8 and 12 flips view x alone, translation included; it also reverses
    // the winding of triangles on screen.
    if (CameraMirrorMode())
        for (int row = 0; row < 4; ++row) out->m[row * 4] = -out->m[row * 4];
}

void CameraView::GetListenerPosition(VECTOR3* out) const {
    if (type == CAM_BUMPER) {
        const PlayerView* first = GetPlayerView(0);
        if (first && first->GetFollowedCarPosition(out)) return;
    }
    Vec3::Assign(out, &eye);
}

void CameraView::StoreLayoutFieldOfView(int layout) {
    if (layout >= 0 && layout < 3) layoutFieldOfView[layout] = baseFieldOfView;
}

void CameraView::SelectLayoutFieldOfView(int layout) {
    // The current lens is reset along with its base, so a change a behaviour made to fieldOfView
    // is dropped.
    if (layout >= 0 && layout < 3) baseFieldOfView = fieldOfView = layoutFieldOfView[layout];
}

void CameraView::GetIdentityMatrix(MATRIX4* out) {
    for (int i = 0; i < 16; ++i) out->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}
