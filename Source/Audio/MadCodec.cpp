// The MAD movie codec. Every chunk is untrusted: a chunk that would make the
// decoder read past its end, run past the last coefficient or predict from a
// missing reference is refused with a report; motion vectors are held inside
// the frame.
#include "Source/Audio/MadCodec.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Source/Audio/MadTables.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "platform/littleendian.h"

namespace mad {
namespace {

// 16-bit little-endian words, most significant bit first. Reading past the
// end gives zero bits and marks the reader overrun.
class BitReader {
public:
    // An odd last byte is left out because the stream is read in whole words: 7 bytes give 48
    // readable bits.
    BitReader(const uint8_t* p, uint32_t bytes) : mP(p), mEnd(p + (bytes & ~1u)), mAvailable(int64_t(bytes & ~1u) * 8) {
        Fill();
    }
    // Unread bits sit at the top of mAcc, so a peek is one shift. k must be 1 to 49: a shift by 64
    // is undefined, and 49 is the fewest bits Fill leaves. Peeking does not count towards the
    // overrun; only Skip does.
    uint32_t Peek(int k) {
        if (mBits < k) Fill();
        return uint32_t(mAcc >> (64 - k));
    }
    void Skip(int k) {
        if (mBits < k) Fill();
        mAcc <<= k;
        mBits -= k;
        mConsumed += k;
    }
    uint32_t Get(int k) {
        const uint32_t v = Peek(k);
        Skip(k);
        return v;
    }
    bool Overrun() const { return mConsumed > mAvailable; }
    // Goes negative once more bits were skipped than the chunk had.
    int64_t Remaining() const { return mAvailable - mConsumed; }

private:
    // Places each word right below the bits already held: with 10 bits held it is shifted up by
    // 38. Past the end it adds zero words, so callers can peek 16 bits near the end without a
    // bounds check.
    void Fill() {
        while (mBits <= 48) {
            uint32_t w = 0;
            if (mP < mEnd) {
                w = uint32_t(mP[0]) | uint32_t(mP[1]) << 8;
                mP += 2;
            }
            mAcc |= uint64_t(w) << (48 - mBits);
            mBits += 16;
        }
    }
    const uint8_t* mP;
    const uint8_t* mEnd;
    uint64_t mAcc = 0;
    int mBits = 0;
    int64_t mConsumed = 0;
    int64_t mAvailable;
};

// The coefficient code as two look-up tables: codes not starting with six
// zeros by their first 8 bits, the others by the 10 bits after the zeros.
struct CodeEntry {
    uint8_t bits = 0;  // 0: no such code
    uint8_t run = 0;
    uint8_t level = 0;  // 0: end of block
};
struct CodeTables {
    CodeEntry shortCodes[256];
    CodeEntry longCodes[1024];
};
const CodeTables& codeTables() {
    static const CodeTables tables = [] {
        CodeTables t{};
        // Fills every index that begins with the code, so one look-up works whatever bits follow.
        // 011 (3 bits) takes short entries 96 to 127; 0000001010 (10 bits) drops its six zeros and
        // takes long entries 640 to 703.
        auto put = [&t](uint32_t code, int bits, int run, int level) {
            if (bits <= 8) {
                const uint32_t first = code << (8 - bits), n = 1u << (8 - bits);
                for (uint32_t i = 0; i < n; ++i) t.shortCodes[first + i] = {uint8_t(bits), uint8_t(run), uint8_t(level)};
            } else {
                const int rest = bits - 6;
                const uint32_t first = code << (10 - rest), n = 1u << (10 - rest);
                for (uint32_t i = 0; i < n; ++i) t.longCodes[first + i] = {uint8_t(bits), uint8_t(run), uint8_t(level)};
            }
        };
        // End of block is stored as level 0, which no entry of kCoefCodes uses. The escape gets no
        // entry, so ReadBlock must test for it before the look-up.
        put(kEndOfBlock, 2, 0, 0);
        for (const CoefCode& c : kCoefCodes) put(c.code, c.bits, c.run, c.level);
        return t;
    }();
    return tables;
}

// 0 -> 0; 10xxxx -> x + 1; 11xxxx -> x - 16.
int SmallValue(BitReader& br) {
    if (br.Get(1) == 0) return 0;
    const uint32_t v = br.Get(5);
    return (v & 16) ? int(v & 15) - 16 : int(v) + 1;
}

enum class BlockResult { Ok, RunPastEnd, BadCode };

// One coded block into 16.16 coefficients at raster positions.
BlockResult ReadBlock(BitReader& br, const int64_t factor[64], int64_t coef[64]) {
    const CodeTables& t = codeTables();
    std::memset(coef, 0, 64 * sizeof(int64_t));
    // The first value is a signed byte with a fixed scale; the quantiser does not touch it.
    coef[0] = int64_t(int8_t(br.Get(8))) * 65536;
    int k = 1;
    for (;;) {
        // 16 bits cover the longest code; its sign bit is read separately afterwards.
        const uint32_t top = br.Peek(16);
        int run, level;
        if ((top >> 10) == kEscape) {
            br.Skip(6);
            const uint32_t raw = br.Get(10);
            // The 10-bit level is two's complement, so 1023 means -1. An escaped level of 0 does
            // not end the block; it only moves k on.
            level = (raw & 512) ? int(raw) - 1024 : int(raw);
            run = int(br.Get(6));
        } else {
            const CodeEntry e = (top >> 10) != 0 ? t.shortCodes[top >> 8] : t.longCodes[top & 1023];
            // Only a window starting with twelve zeros has no entry. The zeros supplied after the
            // end of the data therefore land here too.
            if (e.bits == 0) return BlockResult::BadCode;
            br.Skip(e.bits);
            if (e.level == 0) return BlockResult::Ok;
            run = e.run;
            level = br.Get(1) ? -int(e.level) : int(e.level);
        }
        k += run;
        // Must come before the kScan look-up. Two runs of 31 from the start show why: the first
        // lands on 32, the second on 64, one past the table.
        if (k > 63) return BlockResult::RunPastEnd;
        const int p = kScan[k];
        coef[p] = int64_t(level) * factor[p];
        ++k;
        if (br.Overrun()) return BlockResult::Ok;  // the caller refuses the chunk
    }
}

}  // namespace
}  // namespace mad

using namespace mad;

// ---- Lists ----------------------------------------------------------------------------

void MAD_CODEC_INTERNAL::List::Append(MAD_FRAME* f) {
    f->mNext = nullptr;
    f->mPrev = tail;
    if (tail) tail->mNext = f;
    else head = f;
    tail = f;
}
// The frame must be on this very list: for a stray frame with null links, head and tail would both
// be cleared and the list lost. Release checks this with Holds.
void MAD_CODEC_INTERNAL::List::Remove(MAD_FRAME* f) {
    if (f->mPrev) f->mPrev->mNext = f->mNext;
    else head = f->mNext;
    if (f->mNext) f->mNext->mPrev = f->mPrev;
    else tail = f->mPrev;
    f->mNext = f->mPrev = nullptr;
}
bool MAD_CODEC_INTERNAL::List::Holds(const MAD_FRAME* f) const {
    for (const MAD_FRAME* i = head; i; i = i->mNext)
        if (i == f) return true;
    return false;
}

// ---- Codec ----------------------------------------------------------------------------

MAD_CODEC_INTERNAL::MAD_CODEC_INTERNAL(uint32_t memoryFlags) : mMemoryFlags(memoryFlags) {}

MAD_CODEC_INTERNAL::~MAD_CODEC_INTERNAL() {
    // A first chunk that was handed to Init but not yet taken still has to go back to its source,
    // so the source must outlive the codec.
    if (mHasPending && mSource) mSource->ReleaseChunk(mPending);
    // Frames still held by the caller are freed too, so their pointers end with the codec.
    for (List* list : {&mInUse, &mFree})
        while (MAD_FRAME* f = list->head) {
            list->Remove(f);
            if (f->m_Shape) MEM_free(f->m_Shape);
            delete f;
        }
}

// Only stores the chunk. Size, frame rate and pool come with the first decoded chunk, so Width()
// and FramesPerSecond() are still 0 after this call.
int MAD_CODEC_INTERNAL::Init(MadChunkSource* source, const MadChunk& first) {
    mSource = source;
    mChunkCount = 0;
    mReference = nullptr;
    mPending = first;
    mHasPending = true;
    return 2;
}

bool MAD_CODEC_INTERNAL::TakeChunk(MadChunk* chunk) {
    bool have = false;
    if (mHasPending) {
        *chunk = mPending;
        mHasPending = false;
        have = true;
    } else if (mSource) {
        have = mSource->NextChunk(chunk);
    }
    // Dropped and refused chunks count too, which keeps the count in step with the stream position
    // that GetFrame compares with its index.
    if (have) ++mChunkCount;
    return have;
}

void MAD_CODEC_INTERNAL::Drop(const MadChunk& chunk) {
    if (mSource) mSource->ReleaseChunk(chunk);
}

static uint32_t ChunkTag(const MadChunk& c) {
    return le::Bytes(c.data, c.size).U32Or(0, 0);
}

FRAME* MAD_CODEC_INTERNAL::GetFrame(int index) {
    MadChunk chunk;
    bool have = TakeChunk(&chunk);
    // Nothing is skipped before the first header has been accepted, since size and pool depend on
    // it.
    if (have && !mFirstChunk) {
        // The chunk in hand is already counted: index 10 with chunk 6 in hand is a lag of 4.
        const int lag = index - mChunkCount;
        if (lag > 2) {
            // Far behind, decoding can resume only at a key frame, which needs no reference. If
            // none follows, the stream drains and the call returns null.
            while (have && ChunkTag(chunk) != kTagKey) {
                Drop(chunk);
                have = TakeChunk(&chunk);
            }
        } else {
            // Slightly behind, at most `lag` unreferenced chunks go. No other frame predicts from
            // them, while dropping a predicted one would spoil those after it.
            for (int i = 0; i < lag && have; ++i)
                if (ChunkTag(chunk) == kTagUnreferenced) {
                    Drop(chunk);
                    have = TakeChunk(&chunk);
                }
        }
    }
    // A refused chunk (reported) gives way to the next one.
    while (have) {
        mOutOfFrames = false;
        MAD_FRAME* f = Decode(chunk);
        // Decode reads the chunk's bytes in place, so the chunk goes back only afterwards.
        Drop(chunk);
        // Null also means that the pool is empty. Stopping here keeps the loop from using up the
        // stream while no frame is free.
        if (f || mOutOfFrames) return f;
        have = TakeChunk(&chunk);
    }
    // Ends only the codec's own hold; the caller may still hold the same frame.
    if (mReference) Release(mReference);
    mReference = nullptr;
    return nullptr;
}

void MAD_CODEC_INTERNAL::Release(MAD_FRAME* f) {
    if (!f->mInUse || !mInUse.Holds(f)) {
        PRINT_warning("MAD_CODEC_INTERNAL::ReleaseFrame() frame %p is not in use\n", static_cast<void*>(f));
        return;
    }
    // A frame returns to the pool when its last holder lets go, whichever of caller and codec that
    // is.
    if (--f->mCount <= 0) {
        f->mCount = 0;
        f->mInUse = false;
        mInUse.Remove(f);
        mFree.Append(f);
    }
}

void MAD_CODEC_INTERNAL::ReleaseFrame(FRAME* frame) {
    if (!frame) return;
    Release(static_cast<MAD_FRAME*>(frame));
}

MAD_FRAME* MAD_CODEC_INTERNAL::TakeFree(int count) {
    MAD_FRAME* f = mFree.head;
    if (!f) return nullptr;
    // Frames are reused in the order they were freed. Old pixels stay in place, since a complete
    // decode writes every block.
    mFree.Remove(f);
    mInUse.Append(f);
    f->mInUse = true;
    f->mCount = count;
    return f;
}

MAD_FRAME* MAD_CODEC_INTERNAL::CreateIorP() {
    // Two holds: one for the caller, one for mReference.
    MAD_FRAME* f = TakeFree(2);
    if (!f)
        PRINT_warning(
            "MAD_CODEC_INTERNAL::CreateIorP() out of frames did you call CODEC::ReleaseFrame( FRAME *Frame )\n");
    return f;
}

MAD_FRAME* MAD_CODEC_INTERNAL::CreateB() {
    // One hold, the caller's: this frame does not become a reference.
    MAD_FRAME* f = TakeFree(1);
    if (!f)
        PRINT_warning("MAD_CODEC_INTERNAL::CreateB() out of frames did you call CODEC::ReleaseFrame( FRAME *Frame )\n");
    return f;
}

namespace {
constexpr int kMaxSide = 2048;
constexpr uint32_t kDefaultTiming = 4369000;  // 15 frames per second
}  // namespace

// Reads up to byte 19, so the caller must have checked the chunk's size against kChunkHeader
// first.
bool MAD_CODEC_INTERNAL::ReadHeader(const MadChunk& c) {
    const uint8_t* d = c.data;
    uint32_t timing = le::U32(d + 12);
    const int w = le::U16(d + 16), h = le::U16(d + 18);
    // Zero needs its own test because it is a multiple of 16. Whole macroblocks let Decode write
    // without edge cases.
    if (w <= 0 || h <= 0 || w % 16 || h % 16 || w > kMaxSide || h > kMaxSide) {
        PRINT_datafault(Name(), "MAD movie size %dx%d refused (multiples of 16 up to %d); no picture", w, h, kMaxSide);
        return false;
    }
    if (timing == 0) {
        PRINT_datafault(Name(), "MAD frame timing word is 0; playing at 15 frames per second");
        timing = kDefaultTiming;
    }
    mTiming = timing;
    // The default word gives 65535000 / 4369000 = 15.
    mFramesPerSecond = float(65535000.0 / double(timing));
    mWidth = w;
    mHeight = h;
    return true;
}

bool MAD_CODEC_INTERNAL::BuildPool() {
    int setting = mSource ? mSource->FrameSetting() : 2;
    // At least 1, which asks for two frames: a predicted frame is built while its reference is
    // still held.
    if (setting < 1) setting = 1;
    if (setting > 8) setting = 8;
    // 640x480 needs 16 + 460800 bytes; the size limit in ReadHeader keeps this product within 32
    // bits.
    const int32_t bytes = kMadShapeHeader + mWidth * mHeight * 3 / 2;
    for (int i = 0; i <= setting; ++i) {
        uint8_t* shape = static_cast<uint8_t*>(MEM_allocaligned("MAD_FRAME::m_Shape", bytes, 16, 0, mMemoryFlags));
        if (!shape) {
            PRINT_warning("MAD: no memory for a %dx%d frame\n", mWidth, mHeight);
            // A smaller pool is accepted. False means that not one frame was added, so a later
            // chunk can try again without leaving duplicates.
            return i > 0;
        }
        std::memset(shape, 0, size_t(bytes));
        shape[0] = kMadShapeType;
        shape[4] = uint8_t(mWidth);
        shape[5] = uint8_t(mWidth >> 8);
        shape[6] = uint8_t(mHeight);
        shape[7] = uint8_t(mHeight >> 8);
        MAD_FRAME* f = new MAD_FRAME;
        f->m_Shape = shape;
        f->mWidth = mWidth;
        f->mHeight = mHeight;
        mFree.Append(f);
    }
    return true;
}

namespace {

struct Planes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
};


}  // namespace

MAD_FRAME* MAD_CODEC_INTERNAL::Decode(const MadChunk& c) {
    const uint32_t tag = ChunkTag(c);
    auto refuse = [this](const char* why) -> MAD_FRAME* {
        ++mRefused;
        PRINT_datafault(Name(), "MAD chunk %d refused: %s; its frame is not shown", mChunkCount, why);
        return nullptr;
    };
    if (tag != kTagKey && tag != kTagPredicted && tag != kTagUnreferenced) return refuse("not a MAD chunk");
    if (c.size < uint32_t(kChunkHeader)) return refuse("shorter than its header");
    // The flag stays set when the header or pool fails, so the next chunk is tried as the first.
    if (mFirstChunk) {
        if (!ReadHeader(c)) return refuse("bad movie header");
        if (!BuildPool()) return refuse("no frames");
        mFirstChunk = false;
    }
    const bool intra = tag == kTagKey;
    if (!intra && !mReference) return refuse("a predicted frame before any key frame");

    int64_t factor[64];
    const int q = int8_t(c.data[21]);
    // Worked out once per chunk. With q = 10, position 8 (weight 16) gets 118120, about 1.8 in
    // 16.16.
    for (int p = 0; p < 64; ++p) factor[p] = DequantFactor(q, p);

    MAD_FRAME* f = nullptr;
    if (tag == kTagKey) {
        // Released before a new frame is taken, so that this one can be reused if the caller has
        // let go. A predicted frame must keep its reference until it is decoded.
        if (mReference) Release(mReference);
        mReference = nullptr;
        f = CreateIorP();
    } else if (tag == kTagPredicted) {
        f = CreateIorP();
    } else {
        f = CreateB();
    }
    if (!f) {
        // Not counted as a refusal: the flag tells GetFrame to stop instead of trying the next
        // chunk.
        mOutOfFrames = true;
        return nullptr;
    }

    const int w = mWidth, h = mHeight, cw = w / 2;
    const Planes out{f->Y(), f->U(), f->V()};
    const Planes ref = mReference ? Planes{mReference->Y(), mReference->U(), mReference->V()} : Planes{};
    BitReader br(c.data + kChunkHeader, c.size - kChunkHeader);
    int64_t coef[64];
    const char* broken = nullptr;
    bool clamped = false;
    for (int y = 0; y < h && !broken; y += 16)
        for (int x = 0; x < w && !broken; x += 16) {
            // Bit b set means block b is copied from the reference; clear means it is coded.
            // Blocks 0 to 3 are luma, 4 is U and 5 is V.
            unsigned predicted = 0;
            int mx = 0, my = 0;
            if (!intra) {
                bool vector = true;
                // 1: all six predicted. 01: a 6-bit mask, then the vector; mask 001111 predicts
                // luma and codes chroma. 00: all coded, no vector.
                if (br.Get(1)) predicted = 0x3F;
                else if (br.Get(1)) predicted = br.Get(6);
                else vector = false;
                if (vector) {
                    mx = SmallValue(br);
                    my = SmallValue(br);
                    // The 16x16 reference area stays inside the frame.
                    const int cx = mx < -x ? -x : mx > w - 16 - x ? w - 16 - x : mx;
                    const int cy = my < -y ? -y : my > h - 16 - y ? h - 16 - y : my;
                    if (cx != mx || cy != my) clamped = true;
                    mx = cx;
                    my = cy;
                }
            }
            // With w = 320, x = 32 and y = 16, luma starts at 5152 and chroma at 8 * 160 + 16 =
            // 1296.
            const int lumaAt = y * w + x, chromaAt = (w * y) / 4 + x / 2;
            // The shift rounds down, so -3 becomes -2 and 3 becomes 1. As x and w - 16 - x are
            // even, the halved vector stays inside the chroma plane.
            const int lumaRef = lumaAt + mx + w * my, chromaRef = chromaAt + cw * (my >> 1) + (mx >> 1);
            for (int b = 0; b < 6 && !broken; ++b) {
                uint8_t* dst;
                const uint8_t* src;
                int stride;
                if (b < 4) {
                    const int off = (b & 1) * 8 + (b >> 1) * 8 * w;
                    dst = out.y + lumaAt + off;
                    src = ref.y ? ref.y + lumaRef + off : nullptr;
                    stride = w;
                } else {
                    dst = (b == 4 ? out.u : out.v) + chromaAt;
                    // Null in key frames, where the mask is 0 and src is not used.
                    src = ref.y ? (b == 4 ? ref.u : ref.v) + chromaRef : nullptr;
                    stride = cw;
                }
                if (predicted & (1u << b)) {
                    PredictBlock(dst, src, stride, SmallValue(br));
                } else {
                    const BlockResult r = ReadBlock(br, factor, coef);
                    // With fewer than 16 bits left, an unknown code most likely comes from the
                    // zeros after the end, so the report names the short stream instead.
                    if (r == BlockResult::RunPastEnd) broken = "a run passes the last coefficient";
                    else if (r == BlockResult::BadCode)
                        broken = br.Remaining() < 16 ? "the bit stream ends inside a block" : "an unknown coefficient code";
                    else ReconstructBlock(dst, stride, coef);
                }
                // Catches overruns from the macroblock bits, the prediction step and ReadBlock
                // alike.
                if (!broken && br.Overrun()) broken = "the bit stream ends inside a block";
            }
        }
    if (clamped) {
        // Goes up once per chunk, however many vectors were held.
        ++mClampedVectors;
        PRINT_datafault(Name(), "MAD chunk %d has motion vectors outside the frame; held inside", mChunkCount);
    }
    if (broken) {
        // The frame goes back to the pool unseen; a key frame that failed
        // leaves no reference, so the following predicted frames are refused too.
        f->mCount = 1;
        // With the count set to 1, this single call ends both holds of a key or predicted frame.
        Release(f);
        return refuse(broken);
    }
    if (tag == kTagPredicted) {
        // Only now may the old reference go, since the loop read from its planes. After a failed
        // chunk it stays, and later frames predict from it.
        if (mReference) Release(mReference);
        mReference = f;
    } else if (tag == kTagKey) {
        mReference = f;
    }
    return f;
}
