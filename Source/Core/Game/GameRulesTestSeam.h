// Tests pose as any machine: the facts GameRules chooses detail levels from
// come through a replaceable source.
#pragma once
#include <cstdint>

struct HardwareFacts {
    uint64_t cpuClock = 0;            // Hz
    bool supportsDxt3 = false;
    bool hardwareVertex = false;      // hardware vertex processing in use
    uint32_t adapterId = 0;           // vendor id << 16 | device id
    const char* adapterDescription = "";
    bool noRenderTargetTextures = false;  // caps car detail (kind 0) at 3
    bool noAdditiveBlend = false;         // caps track detail (kind 1) at 2
    bool raceModeHasStencil = false;      // without it effects (kind 2) stop at 3
};
using HardwareFactsSource = HardwareFacts (*)();
// Null restores the machine's own facts. Returns the previous source.
HardwareFactsSource SetHardwareFactsSource(HardwareFactsSource source);
HardwareFacts GetHardwareFacts();
