// The toolkit's one clamping rule: a range given upside down clamps to its
// lower end, so a value is never left outside both bounds.
#pragma once

inline int GUI_ClampInt(int value, int low, int high) {
    const int lowest = low < high ? low : high;
    if (value < lowest) return lowest;
    if (value > high) return high;
    return value;
}

inline float GUI_ClampFloat(float value, float low, float high) {
    const float lowest = low < high ? low : high;
    if (value < lowest) return lowest;
    if (value > high) return high;
    return value;
}
