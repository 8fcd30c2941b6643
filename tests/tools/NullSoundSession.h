// The sound engine opened on the null device with a mixer the test drives by
// hand, and put back on SDL afterwards: the writer tests play what they wrote.
#pragma once
#include <cstdint>
#include <vector>

#include "nixa/filesys.h"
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

// A stream of the engine opened above, reading its items from disk through
// the file system (set up here and shut down with the stream).
class DiskSoundStream {
public:
    DiskSoundStream() {
        FILESYS_setbackend(nullptr);
        FILESYS_init(0, 0, 0);
        SNDPARAMS p;
        SND_initparams(&p);
        constexpr int32_t items = 2, blocks = 40, buffer = 128 * 1024;
        memory_.resize(size_t(SND_streammemsize(items, blocks) + buffer + 7) / 8);
        handle_ = SND_streamopen(&p, items, blocks, memory_.data(), int32_t(memory_.size() * 8));
    }
    ~DiskSoundStream() {
        if (handle_ >= 0) SND_streamclose(handle_);
        FILESYS_shutdown();
    }
    DiskSoundStream(const DiskSoundStream&) = delete;
    DiskSoundStream& operator=(const DiskSoundStream&) = delete;
    // The stream, negative when it did not open.
    int32_t handle() const { return handle_; }

private:
    std::vector<uint64_t> memory_;
    int32_t handle_ = -1;
};

}  // namespace testsupport
