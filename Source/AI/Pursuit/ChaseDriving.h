// The arithmetic of the AI cop's chase driving (ChaseDriving.cpp drives the
// cop with it).
#pragma once
#include <cstdint>

namespace AI {

struct CopChaseTuning;

// Metres to hang back behind the speeder: only in the follow-at-a-lag mode
// (7), growing with the speeder's speed up to the tuning's maximum.
float ChaseLag(int mode, float speederSpeed, const CopChaseTuning& tuning);
// The manoeuvre (2..5) a random draw picks; below 80 mph a pass (5) becomes
// a box-in (2).
int ChaseManoeuvreMode(uint32_t draw, float speederSpeed);
// Where a manoeuvre aims: the gap along the road (ahead of the speeder
// positive) and the offset across it, from the two cars' half widths and
// half lengths added; side puts the offset on the other side.
struct ChaseAim {
    float gap;
    float offset;
};
ChaseAim ChaseManoeuvreAim(int mode, float halfWidths, float halfLengths, bool side);

}  // namespace AI
