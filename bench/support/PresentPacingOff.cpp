// Linked into every benchmark: they measure the work of a frame, not a
// display's rate, so presents return as soon as they are done instead of
// being held to 60 Hz as in the game, and the run's context says so.
#include <benchmark/benchmark.h>

#include "platform/d3d8/d3d8ext.h"

namespace {

const bool kPacingOff = [] {
    D3D8_SetPresentPacing(false);
    benchmark::AddCustomContext("present_pacing", "off (D3D8_SetPresentPacing)");
    return true;
}();

}  // namespace
