// The marker the player cop sees above a suspect: a downward triangle over
// the car, growing slowly with distance.
#include <cmath>

#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/GameView.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/SingleDraw.h"
#include "cmn/zolt/RenderContext.h"

namespace AI {

void Car::DrawMarker(PlayerView* view, uint8_t red, uint8_t green, uint8_t blue) const {
    // No message pump here: this runs inside the frame's drawing, where a
    // pumped message could tear down what is being drawn.
    DrawMarker(view ? view->GetCurrentView() : nullptr, red, green, blue);
}

void Car::DrawMarker(const CameraView* camera, uint8_t red, uint8_t green, uint8_t blue) const {
    const NewtonBody* body = GetBodyConst();
    if (!camera || !body) return;
    VECTOR3 right, up, forward;
    camera->GetBasis(&right, &up, &forward);
    const VECTOR3& p = body->position;
    const VECTOR3 d{p.x - camera->eye.x, p.y - camera->eye.y, p.z - camera->eye.z};
    // Depth along the view, negative in front.
    const float f = -(d.x * forward.x + d.y * forward.y + d.z * forward.z);
    if (!(f >= -240.0f && f <= -2.0f)) return;
    const float l = std::pow(std::fabs(f), 0.1f) * 0.5f;
    const float h = p.y + l + body->halfExtents.y + 0.2f;
    const uint32_t fill = 0x9F000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    const uint32_t outline = 0xFF000000u;
    auto vertex = [](const VECTOR3& at, uint32_t colour) { return SingleDrawVertex{at.x, at.y, at.z, colour, 0, 0}; };
    const VECTOR3 apex{p.x, h, p.z};
    const VECTOR3 a{p.x - l * right.x + l * up.x, h - l * right.y + l * up.y, p.z - l * right.z + l * up.z};
    const VECTOR3 b{p.x + l * right.x + l * up.x, h + l * right.y + l * up.y, p.z + l * right.z + l * up.z};

    const MarkerDrawState state;
    SingleDraw_SetAlpha(true);
    SingleDraw_Triangle(vertex(apex, fill), vertex(b, fill), vertex(a, fill));
    SingleDraw_SetAlpha(false);
    SingleDraw_Line(vertex(apex, outline), vertex(a, outline));
    SingleDraw_Line(vertex(a, outline), vertex(b, outline));
    SingleDraw_Line(vertex(b, outline), vertex(apex, outline));
}

Car::MarkerDrawState::MarkerDrawState() {
    RenderContext* context = GetGraphicsContext();
    mDepthWrite = context ? context->GetZWriteEnable() : true;
    if (context) context->SetZWriteEnable(false);
    mAlpha = SingleDraw_GetAlpha();
    mPump = SingleDraw_SetPumpMessages(false);
}

Car::MarkerDrawState::~MarkerDrawState() {
    SingleDraw_SetAlpha(mAlpha);
    SingleDraw_SetPumpMessages(mPump);
    if (RenderContext* context = GetGraphicsContext()) context->SetZWriteEnable(mDepthWrite);
}

}  // namespace AI
