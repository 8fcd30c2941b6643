// Tests read what the rumble holds between calls, and forget it when they
// have shut the input layer down and start it again.
#pragma once
#include <cstdint>

#include "nixa/input.h"

struct RumbleState {
    int32_t device = -1;     // the device the effects were made for
    bool made = false;
    int32_t effects[2] = {-1, -1};
    FFBEFFECT descriptions[2] = {};
};
const RumbleState& GetRumbleState();
void ResetRumbleState();
