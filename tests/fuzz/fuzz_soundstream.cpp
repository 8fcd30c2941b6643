// Arbitrary bytes as a stream of "SCHl" / "SCDl" chunks fed to a sound
// stream: whatever the pump queues must decode without reading outside its
// chunk, and the stream must stop cleanly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nixa/print.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/strm.h"
#include "platform/dsound/dsoundext.h"

namespace {

void quiet(const char*, ...) {}

constexpr uint32_t kEnd = uint32_t('S') | uint32_t('C') << 8 | uint32_t('E') << 16 | uint32_t('l') << 24;

void openOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    dsound::UseNull();
    SNDTEST_manualmixer(1);
    static std::vector<uint8_t> workspace(2 << 20);
    SND_open(workspace.data(), int32_t(workspace.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    openOnce();
    std::vector<uint64_t> strm(16 * 1024);
    STRMREADER* reader = STRM_create(4, 1, 1, strm.data(), int32_t(strm.size() * 8));
    std::vector<uint64_t> memory(size_t(SND_streamitemsize(2, 20) + 7) / 8);
    SNDPARAMS p;
    SND_initparams(&p);
    const int32_t stream = SND_streamcreateexternal(reader, &p, 2, 20, memory.data(), int32_t(memory.size() * 8));
    // The chunks in a block of exactly their size.
    std::vector<uint8_t> bytes(data, data + size);
    const uint32_t id = STRM_queuememory(reader, bytes.data(), int32_t(bytes.size()), kEnd);
    if (stream >= 0 && id) {
        SND_streamqueueexternal(stream, 0, id);
        std::vector<int16_t> out(2 * 256);
        for (int i = 0; i < 40; ++i) {
            SNDTEST_pump();
            SNDTEST_render(out.data(), 256);
            SNDSTREAMPOS pos;
            SND_streamposition(stream, &pos);
        }
    }
    if (stream >= 0) SND_streamclose(stream);
    STRM_destroy(reader);
    return 0;
}
