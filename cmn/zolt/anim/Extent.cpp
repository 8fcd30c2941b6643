// How far each animation record reaches: its own bytes and the blocks it
// points at, as the channels read them when bound and evaluated. A bank's
// constructor measures every record against the section that holds it, so
// a record cut short by the end of its section is never read.
#include <algorithm>
#include <cstdint>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/anim/Bank.h"
#include "cmn/zolt/anim/Channels.h"
#include "platform/littleendian.h"

namespace ZOLTAnim {

namespace {

constexpr int kMaxDepth = 17;         // composites bind their children one level below the nesting limit
// Nesting alone would not bound the walk: a composite can list 65,535 children and many slots may
// point at one record, so the total is limited as well.
constexpr uint32_t kMaxVisits = 1u << 16;  // records looked at from one bank record

uint64_t RoundEven(uint64_t v) { return (v + 1) & ~uint64_t(1); }
const uint8_t* Pointer(const uint8_t* at) { return reinterpret_cast<const uint8_t*>(uintptr_t(le::U32(at))); }

// One walk covers a bank record and everything reached from it. The visit count is carried through
// the recursion, and the loader must not be null, which CheckRecordExtent sees to.
struct Walk {
    const ZOLT::DynamicLoader* loader;
    uint32_t visits = 0;

    bool Has(const uint8_t* p, uint64_t bytes) const { return p && loader->RoomAt(p) >= bytes; }
    // A block pointed at: absent (null) is the binding's to refuse.
    bool HasIfSet(const uint8_t* p, uint64_t bytes) const { return !p || Has(p, bytes); }

    // Four-bit deltas share bytes, so an odd count rounds up: n = 5 takes 3 bytes at 4 bits, 5 at
    // 8 bits and 10 at 16 bits.
    static uint64_t DeltaRowBytes(uint32_t bits, uint64_t n) { return bits == 16 ? 2 * n : bits == 8 ? n : (n + 1) / 2; }

    // Types 10 to 13: the offsets after the head and the key block's rows.
    bool Delta(const uint8_t* r, uint32_t head, uint32_t width, uint64_t rows) const {
        const uint8_t* block = Pointer(r + 4);
        if (!block) return true;
        if (!Has(block, 4)) return false;
        const uint64_t n = le::U16(block);
        const uint32_t bits = block[2];
        if (bits != 4 && bits != 8 && bits != 16) return true;  // refused when bound, before any row
        // A quaternion block needs a value count that divides by four. Any other count passes here
        // without being measured.
        if (width == 4 && n % 4) return true;
        // One 16-bit offset for each value or quaternion follows the head. With head 10, width 4,
        // n = 8, 8 bits and 9 rows, the record needs 14 bytes and the block 4 + 96 + 72 = 172.
        return Has(r, head + 2 * (n / width)) && Has(block, 4 + 12 * n + DeltaRowBytes(bits, n) * rows);
    }

    // Key times are 16-bit and number one fewer than the keys, so 5 keys need 8 bytes and a single
    // key needs none.
    static bool Times(const Walk& w, const uint8_t* times, uint64_t keys) {
        return keys < 2 || w.HasIfSet(times, 2 * (keys - 1));
    }

    // True means the record fits, or is of a kind that binding refuses before reading on; false
    // means it overruns or the walk has hit a limit. Composites may be changed on the way, as
    // children that fail are cut out.
    bool Fits(const uint8_t* r, int depth) {
        if (++visits > kMaxVisits || depth > kMaxDepth) return false;
        if (!Has(r, 4)) return false;
        const uint32_t type = le::U16(r);
        switch (type) {
            case kTypeSignatureChannel: {
                if (!Has(r, 16)) return false;
                const int32_t g = int32_t(le::U32(r + 4)), w = int32_t(le::U32(r + 8)), f = int32_t(le::U32(r + 12));
                // Negative counts are refused before they are widened, since as unsigned numbers
                // they would turn huge. With g = 2, w = 3 and f = 10 the record takes 16 + 16 +
                // 120 = 152 bytes.
                if (g < 0 || w < 0 || f < 0) return false;
                return Has(r, 16 + 8 * uint64_t(g) + 4 * uint64_t(w) * uint64_t(f));
            }
            case kTypeEventTrack: {
                if (!Has(r, 8)) return false;
                const int32_t m = int32_t(le::U32(r + 4));
                return m <= 0 || Has(r, 8 + 16 * uint64_t(m));
            }
            case kTypeRawChannel: {
                if (!Has(r, 8)) return false;
                const uint64_t k = le::U16(r + 4), frames = le::U16(r + 6);
                // The 16-bit list is padded to an even count so that the four-byte values start on
                // a multiple of four: k = 3 with 10 frames gives 8 + 8 + 120 = 136.
                return Has(r, 8 + 2 * ((k + 1) & ~uint64_t(1)) + 4 * k * frames);
            }
            case kTypeDeltaFrameChannel:
            case kTypeDeltaFrameQuatChannel: {
                if (!Has(r, 10)) return false;
                const uint64_t frames = le::U16(r + 8);
                // There is one delta row fewer than there are frames. The test for zero keeps the
                // subtraction from wrapping round.
                return Delta(r, 10, type == kTypeDeltaFrameQuatChannel ? 4 : 1, frames ? frames - 1 : 0);
            }
            case kTypeDeltaKeyChannel:
            case kTypeDeltaKeyQuatChannel: {
                if (!Has(r, 14)) return false;
                const uint64_t keys = le::U16(r + 12);
                return Times(*this, Pointer(r + 8), keys) &&
                       Delta(r, 14, type == kTypeDeltaKeyQuatChannel ? 4 : 1, keys ? keys - 1 : 0);
            }
            case kTypeFacingCurve: {
                if (!Has(r, 10)) return false;
                const uint32_t frames = le::U16(r + 4), flags = r[8], gait = r[9];
                if (frames == 0) return true;  // refused when bound
                // The lowest of these flag bits that is set decides the step. For 30 frames and
                // flag 32 the step is 4, which makes 29 / 4 + 2 = 9 samples; with two gait bytes
                // the record takes 21 bytes.
                const uint32_t step = (flags & 8) ? 1 : (flags & 16) ? 2 : (flags & 32) ? 4 : (flags & 64) ? 8 : 1;
                const uint64_t samples = (frames - 1) / step + 2;
                // Two gait bytes are counted even when the record declares fewer.
                return Has(r, 10 + std::max<uint32_t>(gait, 2) + samples);
            }
            case kTypeComposite: {
                if (!Has(r, 12)) return false;
                const uint32_t count = le::U16(r + 8);
                if (!Has(r, 12 + 4 * uint64_t(count))) return false;
                if (const uint8_t* table = Pointer(r + 4)) {
                    if (!Has(table, 4)) return false;
                    const int32_t entries = int32_t(le::U32(table));
                    if (entries > 0 && !Has(table, 4 + 8 * uint64_t(entries))) return false;
                }
                for (uint32_t k = 0; k < count; ++k) {
                    // Read again each time: a deeper level may have cleared it.
                    uint8_t* slot = const_cast<uint8_t*>(r) + 12 + 4 * k;
                    const uint8_t* child = Pointer(slot);
                    // A composite whose one child is itself is followed down to depth 18, where
                    // Fits fails. Its slot is then cleared at depth 17, and the levels above
                    // return true with the loop gone.
                    if (!child || Fits(child, depth + 1)) continue;
                    ZOLT::Report(2, "AnimationBank - a composite's child %u runs past its section (or nests too far) and is left out\n",
                                 k);
                    // Zeroing the slot in the loaded data makes it read as a null child from now
                    // on, so one bad child does not cost the whole composite.
                    for (int b = 0; b < 4; ++b) slot[b] = 0;
                }
                // Once the visit limit is passed every further Fits fails, so the composites still
                // open must fail too instead of passing as fully measured.
                return visits <= kMaxVisits;
            }
            case kTypeAttributeTrack: {
                if (!Has(r, 10)) return false;
                const uint64_t fields = r[8], size = r[9], records = le::U16(r + 6);
                // The field list is padded to a multiple of four before the records: 4 fields end
                // at 18, the records start at 20, and 5 records of 8 bytes end at 60.
                return Has(r, ((10 + 2 * fields + 3) & ~uint64_t(3)) + records * size);
            }
            case kTypeQuat15Channel:
            case kTypeQuat12Channel: {
                if (!Has(r, 18)) return false;
                const uint64_t keys = le::U16(r + 4), channels = r[6], constants = r[7], shift = r[16];
                const uint8_t* bones = Pointer(r + 12);
                if (shift > 15 || (channels && !bones)) return true;  // refused when bound, before reading on
                const uint64_t recordBytes = type == kTypeQuat15Channel ? 12 : 16;
                // A block stores one row more than its 2^shift keys, at three bytes a channel, and
                // is padded to an even size. Two channels with shift 4 take 3 * 2 * 17 = 102
                // bytes.
                const uint64_t blockBytes = RoundEven(3 * channels * ((uint64_t(1) << shift) + 1));
                const uint64_t full = keys >> shift, rest = keys & ((uint64_t(1) << shift) - 1);
                // The last, partly filled block also has its extra row. Type 17 with 40 keys, 2
                // channels and shift 4 has 2 full blocks and 8 keys over: 18 + 24 + 204 + 54 =
                // 300.
                const uint64_t end = 18 + recordBytes * channels + full * blockBytes + (rest ? 3 * channels * (rest + 1) : 0);
                // Constants add a byte each, padding to even, then six bytes each: one constant
                // after an end of 300 brings the record to 308.
                return Has(r, RoundEven(end + constants) + 6 * constants) && HasIfSet(bones, channels) &&
                       Times(*this, Pointer(r + 8), keys);
            }
            case kTypeAxisRotationChannel: {
                if (!Has(r, 16)) return false;
                const uint64_t keys = le::U16(r + 4), channels = r[6], shift = r[7];
                const uint8_t* bones = Pointer(r + 12);
                if (shift > 15 || (channels && !bones)) return true;
                // The axis of each channel is checked when bound: the records come first.
                const uint64_t blockBytes = RoundEven(channels * ((uint64_t(1) << shift) + 1));
                const uint64_t full = keys >> shift, rest = keys & ((uint64_t(1) << shift) - 1);
                // Here a row is one byte a channel, so 3 channels with shift 3 make blocks of 27
                // bytes padded to 28.
                const uint64_t end = 16 + 14 * channels + full * blockBytes + (rest ? channels * (rest + 1) : 0);
                return Has(r, end) && HasIfSet(bones, channels) && Times(*this, Pointer(r + 8), keys);
            }
            case kTypeVectorChannel:
            case kTypeScalarChannel: {
                if (!Has(r, 20)) return false;
                const uint64_t keys = le::U16(r + 12), n = le::U16(r + 14), shift = r[16], constants = r[17];
                const uint8_t* offsets = Pointer(r + 4);
                if (shift > 15 || (n && !offsets)) return true;
                const uint64_t width = type == kTypeVectorChannel ? 3 : 1, values = n * width;
                const uint64_t blockBytes = RoundEven(values * ((uint64_t(1) << shift) + 1));
                const uint64_t full = keys >> shift, rest = keys & ((uint64_t(1) << shift) - 1);
                const uint64_t end =
                    RoundEven(20 + 12 * values + full * blockBytes + (rest ? RoundEven(values * (rest + 1)) : 0));
                // The constants' 16-bit entries come first and their floats start on the next
                // multiple of four. A vector record with n = 1, shift 2, 6 keys and one constant
                // has end = 82, floats at 84 and 96 bytes in all.
                const uint64_t constValues = (end + 2 * constants + 3) & ~uint64_t(3);
                return Has(r, constValues + 4 * width * constants) && HasIfSet(offsets, 2 * n) &&
                       Times(*this, Pointer(r + 8), keys);
            }
            default:
                return true;  // not a bank type: refused by its type number
        }
    }
};

}  // namespace

// Each call starts with a fresh visit count. Without a loader there is no section to measure
// against, so the record passes as it is.
bool CheckRecordExtent(const uint8_t* record, const ZOLT::DynamicLoader* loader) {
    if (!loader) return true;
    Walk walk{loader};
    return walk.Fits(record, 0);
}

}  // namespace ZOLTAnim
