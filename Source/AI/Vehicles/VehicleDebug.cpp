// A developer's overlay for one AI vehicle: how fast it goes against what its
// route asks, where it is on the road and how much course is left.
#include <cstdio>

#include "Source/AI/Road/Path.h"
#include "Source/AI/Road/RoadNetwork.h"
#include "Source/AI/Vehicles/Vehicle.h"
#include "Source/World/Render/SingleDraw.h"
#include "nixa/font.h"

namespace AI {

namespace {
constexpr float kToMph = 2.23699f;
}

bool Vehicle::FormatDebugText(char* out, size_t size) const {
    const Path* segment = GetSegment();
    if (!out || size == 0 || !segment) return false;
    const Path* next = mRoute.GetSegmentAt(1);
    char course[64] = "NA";
    const RoadNetwork* network = const_cast<Vehicle*>(this)->GetRoadNetwork();
    float left = 0.0f;
    if (network && network->GetCourseDistance(segment, GetPointIndex(), GetPosition(), &left))
        snprintf(course, sizeof course, "diff %d, dist %4.2f / %.2f", segment->GetDifficulty(), double(left),
                 double(network->GetCourseLength()));
    snprintf(out, size, "speed %.0f / %.0f\n%.16s - %.16s\n%s\n\n", double(GetSpeed() * kToMph),
             double(GetRouteSpeed() * kToMph), segment->GetName(), next ? next->GetName() : "", course);
    return true;
}

void Vehicle::DrawDebugText() const {
    char text[256];
    if (!FormatDebugText(text, sizeof text)) return;
    FONTDATA* font = FONT_createdefault();
    const float line = font ? float(FONT_height(font)) : 12.0f;
    const float x = 8.0f, y = 8.0f, w = 320.0f, h = line * 5.0f + 8.0f;
    const uint32_t dark = 0xB0000000u;
    const bool alpha = SingleDraw_GetAlpha();
    const bool pump = SingleDraw_SetPumpMessages(false);
    SingleDraw_SetAlpha(true);
    SingleDraw_Quad({x - 4, y - 4, 0, dark, 0, 0}, {x + w, y - 4, 0, dark, 0, 0}, {x + w, y + h, 0, dark, 0, 0},
                    {x - 4, y + h, 0, dark, 0, 0});
    SingleDraw_SetAlpha(alpha);
    SingleDraw_SetPumpMessages(pump);
    if (font) FONT_print(font, x, y, text);
}

}  // namespace AI
