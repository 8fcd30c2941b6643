// The sound engine opened on the null device with a mixer the test drives by
// hand, and put back on SDL afterwards: the writer tests play what they wrote.
#pragma once
#include <cstdint>
#include <vector>

#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"

namespace testsupport {

// The null device, or null when the engine does not open.
inline dsound::NullBackend* OpenNullSound(std::vector<uint8_t>& workspace) {
    dsound::NullBackend* device = dsound::UseNull();
    SNDTEST_forgetconfig();
    SNDTEST_manualmixer(1);
    return SND_open(workspace.data(), int32_t(workspace.size())) == 0 ? device : nullptr;
}

inline void CloseNullSound() {
    SND_close();
    SNDTEST_manualmixer(0);
    SNDTEST_forgetconfig();
    dsound::UseSDL();
}

}  // namespace testsupport
