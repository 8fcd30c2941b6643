// Owned byte blocks on the toolkit heap, and the name hash.
#include "gui/GMemBlock.h"

#include <cstring>

#include "nixa/memory.h"

namespace {
// Copies min(size, block size) bytes unless the data is the block itself.
void CopyInto(void* block, uint32_t blockSize, const void* data, uint32_t size) {
    if (!block || !data || data == block) return;
    const uint32_t n = size < blockSize ? size : blockSize;
    // memmove, since data may point into the middle of the block: the test above only turns away
    // its very start.
    memmove(block, data, n);
}
}  // namespace

GMemBlock::GMemBlock(uint32_t size, uint32_t flags) { Allocate(size, flags); }

GMemBlock::GMemBlock(const void* data, uint32_t size, uint32_t flags) {
    Allocate(size, flags);
    if (!data) return;
    if (!mData && size) Allocate(size, 0);  // once more with the heap flags alone
    CopyInto(mData, mSize, data, size);
}

GMemBlock::GMemBlock(const GMemBlock& other) : GObject(other) {
    if (!other.mData) return;
    // The copy goes to the pool the source block lives in.
    Allocate(other.mSize, MEM_flags(other.mData) & MEMF_POOLMASK);
    CopyInto(mData, mSize, other.mData, other.mSize);
}

GMemBlock::~GMemBlock() { Free(); }

void* GMemBlock::Allocate(uint32_t size, uint32_t flags) {
    // The old block goes first, so data must not point into it. After a failure mSize stays 0,
    // which keeps the size non-zero only while a block is held.
    Free();
    if (size == 0) return nullptr;
    mData = GUI_NewFlags(size, flags);
    if (mData) mSize = size;
    return mData;
}

void GMemBlock::Free() {
    GUI_Delete(mData);
    mData = nullptr;
    mSize = 0;
}

void GMemBlock::Fill(uint8_t value) {
    if (mData) memset(mData, value, mSize);
}

void GMemBlock::CopyIn(const void* data, uint32_t size) {
    if (!data) return;
    // Only an empty block is sized to the data; an existing one keeps its size, so 10 bytes copied
    // into a block of 4 store the first 4.
    if (!mData && size) Allocate(size, 0);
    CopyInto(mData, mSize, data, size);
}

int GMemBlock::Compare(const void* data, uint32_t length) const {
    if (!mData || !data || data == mData) return 0;
    const uint32_t n = length < mSize ? length : mSize;
    const int r = memcmp(mData, data, n);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

const GMemBlock& GUI_NullMemBlock() {
    static const GMemBlock instance;
    return instance;
}

namespace {
struct CrcTable {
    uint32_t entry[256];
    CrcTable() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // One round per bit of the index. For n = 1 the first round gives 0xEDB88320, and the
            // seven after it end at entry[1] = 0x77073096.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            entry[n] = c;
        }
    }
};

uint32_t Step(uint32_t h, uint8_t b) {
    // Built on the first call, so a hash taken while other files' statics are being constructed
    // already finds the table filled.
    static const CrcTable table;
    return (h >> 8) ^ table.entry[(b ^ h) & 0xFF];
}
}  // namespace

GCrc GCrc::FromBytes(const void* data, size_t count) {
    if (!data) return GCrc(0);
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t h = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) h = Step(h, bytes[i]);
    return GCrc(h);
}

GCrc GCrc::FromString(const char* text) {
    if (!text || !*text) return GCrc(0);
    return FromBytes(text, strlen(text));
}

GCrc GCrc::FromWide(const char16_t* text) {
    if (!text || !*text) return GCrc(0);
    // Low byte first, whatever the machine's byte order.
    uint32_t h = 0xFFFFFFFFu;
    for (const char16_t* p = text; *p; ++p) {
        // 'A' goes in as 0x41 and then 0x00, so its wide hash is not the one FromString gives for
        // "A".
        h = Step(h, uint8_t(*p & 0xFF));
        h = Step(h, uint8_t(*p >> 8));
    }
    return GCrc(h);
}
