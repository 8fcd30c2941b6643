// Tests put the force-feedback tuning values back after reading a file.
#pragma once

namespace RumbleValues {
// Back to the initial values.
void Reset();
}  // namespace RumbleValues
