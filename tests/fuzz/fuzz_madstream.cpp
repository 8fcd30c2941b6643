// Arbitrary bytes as a MAD movie: split into chunks by their size words and
// decoded frame by frame (with late frames asked for now and then); whatever
// the chunks say, the decoder stays inside its chunk and its frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Audio/MadCodec.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"

namespace {

void quiet(const char*, ...) {}

class BytesSource : public MadChunkSource {
public:
    BytesSource(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool NextChunk(MadChunk* c) override {
        if (mAt + 8 > mSize) return false;
        const uint8_t* p = mData + mAt;
        uint32_t size = (uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16) & 0xFFFFFF;
        if (size < 8) size = 8;
        if (size > mSize - mAt) size = uint32_t(mSize - mAt);
        // Each chunk in a block of exactly its size, so reads past it show.
        mChunks.emplace_back(p, p + size);
        *c = {mChunks.back().data(), size, nullptr};
        mAt += size;
        return true;
    }
    void ReleaseChunk(const MadChunk&) override {}
    int FrameSetting() const override { return 1; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
    std::vector<std::vector<uint8_t>> mChunks;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    EnsureGameHeap();
    BytesSource source(data, size);
    MadChunk first;
    if (!source.NextChunk(&first)) return 0;
    MAD_CODEC_INTERNAL codec;
    codec.Init(&source, first);
    for (int i = 0; i < 64; ++i) {
        FRAME* f = codec.GetFrame(i + (i % 7 == 6 ? 3 : 0));
        if (!f) break;
        codec.ReleaseFrame(f);
    }
    return 0;
}
