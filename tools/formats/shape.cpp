/*
 * Builds shape files in memory from tagged blocks. The Make functions each give one block; an
 * image can then be compressed and have its data moved behind an offset word, in that order, since
 * both steps treat byte 16 onwards as the data. BuildShapeFile writes the header and directory,
 * appends the chains on 16-byte boundaries and patches offsets and sizes once they are known. The
 * compressor is a greedy match finder over hash chains that mixes literal runs with back
 * references.
 */
#include "tools/formats/shape.h"

#include <algorithm>
#include <cstring>

namespace {

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Gives 16 bytes, with the flags at 12; the functions below rely on the data starting at 16. Bytes
// 1 to 3 stay 0 until AppendChain fills in the next offset. A centre of -1 is stored as 0xFFFF.
Bytes Header(int type, int width, int height, int cx, int cy, uint32_t flags) {
    Bytes h;
    PutU8(h, uint32_t(type));
    PutU8(h, 0);
    PutU16LE(h, 0);
    PutU16LE(h, uint32_t(width) & 0xFFFF);
    PutU16LE(h, uint32_t(height) & 0xFFFF);
    PutU16LE(h, uint32_t(cx) & 0xFFFF);
    PutU16LE(h, uint32_t(cy) & 0xFFFF);
    PutU32LE(h, flags);
    return h;
}

// ---- Packer --------------------------------------------------------------------

class Packer {
public:
    // Keeps a pointer to the caller's data, which must outlive the packer. Output and literal
    // position build up in members, so Run is for one call per object.
    Packer(const uint8_t* data, size_t size, const PackOptions& o) : mData(data), mSize(size), mOptions(o) {}

    // Writes the kind, 0xFB, the packed size if bit 0 of the kind is set, the unpacked size, then
    // the commands. Bytes without a match stay pending from mLiteralDone on until a copy or the
    // end flushes them.
    Bytes Run() {
        const int kind = mOptions.kind;
        // Bit 0x80 of the kind widens the size fields from 3 to 4 bytes. They are big-endian, so
        // 0x012345 is stored as 01 23 45.
        const int width = (kind & 0x80) ? 4 : 3;
        PutU8(mOut, uint32_t(kind));
        PutU8(mOut, 0xFB);
        size_t packedSizeAt = 0;
        if (kind & 1) {
            packedSizeAt = mOut.size();
            for (int i = 0; i < width; ++i) PutU8(mOut, 0);
        }
        for (int i = width - 1; i >= 0; --i) PutU8(mOut, uint32_t(mSize >> (8 * i)));

        if (!mOptions.literalsOnly) {
            mHead.assign(1u << 16, -1);
            mPrev.assign(mSize, -1);
        }
        size_t pos = 0;
        while (pos < mSize) {
            size_t length = 0, distance = 0;
            if (!mOptions.literalsOnly) FindMatch(pos, &length, &distance);
            if (length == 0) {
                Insert(pos);
                ++pos;
                continue;
            }
            // Brings the pending literals down to 0 to 3, the most a copy command's two-bit field
            // can carry.
            EmitLiteralRuns(pos);
            EmitCopy(pos, length, distance);
            for (size_t i = 0; i < length; ++i) Insert(pos + i);
            pos += length;
        }
        EmitLiteralRuns(mSize);
        // The end command carries the last 0-3 literals.
        const size_t rest = mSize - mLiteralDone;
        PutU8(mOut, uint32_t(0xFC + rest));
        PutBytes(mOut, mData + mLiteralDone, rest);
        if (kind & 1) {
            const uint32_t packed = uint32_t(mOut.size());
            for (int i = 0; i < width; ++i) mOut[packedSizeAt + i] = uint8_t(packed >> (8 * (width - 1 - i)));
        }
        return mOut;
    }

private:
    // Reads three bytes, so pos + 3 must not pass mSize; both callers check. Bytes 1, 2, 3 give
    // 0x100 ^ 0x20 ^ 3 = 0x123. FindMatch compares the real bytes, so collisions only cost time.
    uint32_t Hash(size_t pos) const {
        return (uint32_t(mData[pos]) << 8 ^ uint32_t(mData[pos + 1]) << 4 ^ mData[pos + 2]) & 0xFFFF;
    }

    // Puts pos at the head of its chain, which therefore runs from the newest position to the
    // oldest. Run searches before it inserts, which keeps distances at 1 or more.
    void Insert(size_t pos) {
        if (mOptions.literalsOnly || pos + 3 > mSize) return;
        const uint32_t h = Hash(pos);
        mPrev[pos] = mHead[h];
        mHead[h] = int64_t(pos);
    }

    // The limits of the three copy forms. EmitCopy picks between them by the upper limits alone,
    // so both must change together or its length - 4 and length - 5 could wrap.
    static bool Encodable(size_t length, size_t distance) {
        if (length >= 3 && length <= 10 && distance <= 1024) return true;
        if (length >= 4 && length <= 67 && distance <= 16384) return true;
        return length >= 5 && length <= 1028 && distance <= 131072;
    }

    // Tries at most chainDepth candidates, nearest first, and keeps the longest; on a tie the
    // nearer one stays. A match may run into its own start: distance 1 repeats the last byte.
    void FindMatch(size_t pos, size_t* bestLength, size_t* bestDistance) const {
        *bestLength = 0;
        if (pos + 3 > mSize) return;
        const size_t maxDistance = size_t(std::clamp(mOptions.maxDistance, 1, 131072));
        int depth = mOptions.chainDepth;
        for (int64_t cand = mHead[Hash(pos)]; cand >= 0 && depth-- > 0; cand = mPrev[size_t(cand)]) {
            const size_t distance = pos - size_t(cand);
            if (distance > maxDistance) break;
            const size_t limit = std::min<size_t>(mSize - pos, 1028);
            size_t length = 0;
            while (length < limit && mData[size_t(cand) + length] == mData[pos + length]) ++length;
            // Trim to the longest length some form can hold at this distance.
            while (length >= 3 && !Encodable(length, distance)) --length;
            // Four bytes at distance 20000 fit no form and trim to 2, so they stay literals.
            if (length >= 3 && length > *bestLength) {
                *bestLength = length;
                *bestDistance = distance;
            }
        }
    }

    // Literals from mLiteralDone up to `end` in runs of 4-112, leaving 0-3.
    void EmitLiteralRuns(size_t end) {
        while (end - mLiteralDone >= 4) {
            // 118 pending bytes become runs of 112 and 4 and leave 2. Command bytes go from 0xE0
            // for 4 to 0xFB for 112, just below the end command's 0xFC.
            const size_t run = std::min<size_t>((end - mLiteralDone) / 4 * 4, 112);
            PutU8(mOut, uint32_t(0xE0 + run / 4 - 1));
            PutBytes(mOut, mData + mLiteralDone, run);
            mLiteralDone += run;
        }
    }

    void EmitCopy(size_t pos, size_t length, size_t distance) {
        const uint32_t lit = uint32_t(pos - mLiteralDone);  // 0-3
        const uint32_t d = uint32_t(distance - 1);
        if (length <= 10 && distance <= 1024) {
            // Length 5, distance 300 and two literals: d = 299 = 0x12B, giving 0x20 | 0x08 | 0x02
            // = 0x2A, then 0x2B.
            PutU8(mOut, ((d >> 3) & 0x60) | (uint32_t(length - 3) << 2) | lit);
            PutU8(mOut, d & 0xFF);
        } else if (length <= 67 && distance <= 16384) {
            PutU8(mOut, 0x80 | uint32_t(length - 4));
            PutU8(mOut, (lit << 6) | (d >> 8));
            PutU8(mOut, d & 0xFF);
        } else {
            const uint32_t c = uint32_t(length - 5);
            // Bit 16 of d goes into bit 4, and bits 8 and 9 of c into bits 2 and 3; the rest
            // follow in whole bytes.
            PutU8(mOut, 0xC0 | ((d >> 12) & 0x10) | ((c >> 6) & 0x0C) | lit);
            PutU8(mOut, (d >> 8) & 0xFF);
            PutU8(mOut, d & 0xFF);
            PutU8(mOut, c & 0xFF);
        }
        PutBytes(mOut, mData + mLiteralDone, lit);
        mLiteralDone = pos + length;
    }

    const uint8_t* mData;
    size_t mSize;
    PackOptions mOptions;
    Bytes mOut;
    size_t mLiteralDone = 0;
    std::vector<int64_t> mHead;
    std::vector<int64_t> mPrev;
};

}  // namespace

Bytes PackData(const uint8_t* data, size_t size, const PackOptions& options) {
    return Packer(data, size, options).Run();
}

// ---- Blocks ------------------------------------------------------------------------

int ShapeTypeBits(int type) {
    switch (type & 0x7F) {
    case 0x79: case 0x7A: case 0x60: case 0x01: case 0x10: case 0x18: case 0x1E: case 0x40: case 0x58:
        return 4;
    case 0x7B: case 0x64: case 0x61: case 0x62: case 0x02: case 0x11: case 0x12: case 0x19: case 0x41:
    case 0x59:
        return 8;
    case 0x1C: case 0x6C:
        return 12;
    case 0x7E: case 0x78: case 0x6D: case 0x65: case 0x68: case 0x03: case 0x15: case 0x20: case 0x2D:
    case 0x32: case 0x39: case 0x42: case 0x5A: case 0x06: case 0x13: case 0x14: case 0x1A: case 0x29:
    case 0x30: case 0x31: case 0x5B: case 0x5C: case 0x67:
        return 16;
    case 0x7F: case 0x66: case 0x04: case 0x22: case 0x24: case 0x43: case 0x5D:
        return 24;
    case 0x7D: case 0x6A: case 0x05: case 0x16: case 0x21: case 0x2A: case 0x2C: case 0x2E: case 0x33:
    case 0x38: case 0x5E:
        return 32;
    default:
        return 0;
    }
}

size_t ShapePixelBytes(int type, int width, int height, int mips) {
    const int t = type & 0x7F;
    const bool dxt = t >= 0x60 && t <= 0x62;
    size_t total = 0;
    for (int k = 0; k <= mips; ++k) {
        size_t w = size_t(std::max(1, width >> k)), h = size_t(std::max(1, height >> k));
        if (dxt) {
            w = (w + 3) / 4 * 4;
            h = (h + 3) / 4 * 4;
        }
        // Rows round up to whole bytes. A 6 x 6 image of type 0x60 with one mip counts as 8 x 8
        // and 4 x 4 at 4 bits: 32 + 8 = 40.
        total += h * ((w * size_t(ShapeTypeBits(t)) + 7) / 8);
    }
    return total;
}

ShapeBlock MakeShapeImage(int type, int width, int height, int mips, const Bytes& pixels, uint32_t flags,
                          int centreX, int centreY) {
    ShapeBlock b;
    b.bytes = Header(type, width, height, centreX, centreY, (flags & 0x0FFFFFFFu) | (uint32_t(mips & 15) << 28));
    PutBytes(b.bytes, pixels.data(), pixels.size());
    return b;
}

// The block must already hold its 16-byte header, which stays apart from the added 0x80 type bit.
// The packed copy has to be made before the resize drops the raw data.
void PackShapeImage(ShapeBlock* block, const PackOptions& options) {
    Bytes& b = block->bytes;
    const Bytes packed = PackData(b.data() + 16, b.size() - 16, options);
    b.resize(16);
    b[0] |= 0x80;
    PutBytes(b, packed.data(), packed.size());
}

void MoveShapeDataElsewhere(ShapeBlock* block, uint32_t gap) {
    Bytes& b = block->bytes;
    const Bytes data(b.begin() + 16, b.end());
    b.resize(16);
    uint32_t flags;
    std::memcpy(&flags, &b[12], 4);
    flags |= 0x1000;
    SetU32LE(b, 12, flags);
    // Offset of the data from the block start: a gap of 12 gives 32.
    PutU32LE(b, 16 + 4 + gap);
    for (uint32_t i = 0; i < gap; ++i) PutU8(b, 0xEE);
    PutBytes(b, data.data(), data.size());
}

ShapeBlock MakeShapePalette(int type, int count, const Bytes& entries) {
    ShapeBlock b;
    b.bytes = Header(type, count, 1, 0, 0, 0);
    PutBytes(b.bytes, entries.data(), entries.size());
    return b;
}

ShapeBlock MakeShapePalette32(const std::vector<uint32_t>& argb) {
    Bytes entries;
    for (uint32_t v : argb) PutU32LE(entries, v);
    return MakeShapePalette(0x2A, int(argb.size()), entries);
}

ShapeBlock MakeShapeInfo(int size, uint8_t fill) {
    ShapeBlock b;
    // A size of 64 is written as 0 in the width field.
    b.bytes = Header(0x69, size == 64 ? 0 : size, 0x10, 0, 0, 0);
    for (int i = 0; i < size; ++i) PutU8(b.bytes, fill);
    return b;
}

ShapeBlock MakeShapeComment(const std::string& text) {
    ShapeBlock b;
    PutU8(b.bytes, 0x6F);
    PutU8(b.bytes, 0);
    PutU16LE(b.bytes, 0);
    PutU32LE(b.bytes, uint32_t(text.size()));
    PutString(b.bytes, text, false);
    return b;
}

ShapeBlock MakeShapeLongName(const std::string& name) {
    ShapeBlock b;
    PutU8(b.bytes, 0x70);
    PutU8(b.bytes, 0);
    PutU16LE(b.bytes, 0);
    PutString(b.bytes, name, true);
    return b;
}

ShapeBlock MakeShapeTable(const std::vector<uint64_t>& entries) {
    ShapeBlock b;
    PutU8(b.bytes, 0x7C);
    PutU8(b.bytes, 0);
    PutU16LE(b.bytes, 0);
    PutU32LE(b.bytes, uint32_t(entries.size()));
    for (uint64_t e : entries) {
        PutU32LE(b.bytes, uint32_t(e));
        PutU32LE(b.bytes, uint32_t(e >> 32));
    }
    return b;
}

// ---- Files ---------------------------------------------------------------------------

namespace {
// Writes each block's distance from its predecessor into the predecessor's bytes 1 to 3, low byte
// first: 0x130 becomes 30 01 00. Alignment counts from the start of out. A failure can leave out
// partly filled, so callers pass a local buffer.
bool AppendChain(const std::vector<ShapeBlock>& chain, Bytes& out, std::string* error) {
    size_t previous = 0;
    for (size_t i = 0; i < chain.size(); ++i) {
        if (chain[i].bytes.size() < 4) return Fail(error, "a block shorter than its type and next offset");
        if (i > 0) {
            while (out.size() % 16) out.push_back(0);
            const size_t distance = out.size() - previous;
            if (distance > 0xFFFFFF) return Fail(error, "a block too large for the 24-bit next offset");
            out[previous + 1] = uint8_t(distance);
            out[previous + 2] = uint8_t(distance >> 8);
            out[previous + 3] = uint8_t(distance >> 16);
        }
        previous = out.size();
        PutBytes(out, chain[i].bytes.data(), chain[i].bytes.size());
        out[previous + 1] = out[previous + 2] = out[previous + 3] = 0;
    }
    return true;
}
}  // namespace

bool BuildShapeChain(const std::vector<ShapeBlock>& chain, Bytes* out, std::string* error) {
    Bytes b;
    if (!AppendChain(chain, b, error)) return false;
    *out = std::move(b);
    return true;
}

// The size at byte 4 and the directory offsets are written as 0 and patched later, since they
// depend on what follows. After the 16-byte header each shape has 8 bytes, name then offset, so
// entry 1 has its offset at byte 28.
bool BuildShapeFile(const ShapeFileContents& contents, Bytes* out, std::string* error) {
    if (contents.magic.size() != 4 || contents.directoryId.size() != 4) return Fail(error, "magic and id take 4 characters");
    Bytes b;
    PutString(b, contents.magic, false);
    PutU32LE(b, 0);
    PutU32LE(b, uint32_t(contents.shapes.size()));
    PutString(b, contents.directoryId, false);
    for (const ShapeEntry& e : contents.shapes) {
        if (e.name.size() > 4) return Fail(error, "shape name \"" + e.name + "\" longer than 4 characters");
        std::string name = e.name;
        name.resize(4, ' ');
        PutString(b, name, false);
        PutU32LE(b, 0);
    }
    PutBytes(b, contents.padding.data(), contents.padding.size());
    for (size_t i = 0; i < contents.shapes.size(); ++i) {
        while (b.size() % 16) b.push_back(0);
        SetU32LE(b, 20 + 8 * i, uint32_t(b.size()));
        if (!AppendChain(contents.shapes[i].chain, b, error)) return false;
    }
    SetU32LE(b, 4, uint32_t(b.size()));
    *out = std::move(b);
    return true;
}

bool WriteShapeFile(const std::string& path, const ShapeFileContents& contents, std::string* error) {
    Bytes b;
    // The contents are built in full first, so a shape that fails to build leaves the file
    // untouched.
    if (!BuildShapeFile(contents, &b, error)) return false;
    if (!WriteBytesToFile(path, b)) return Fail(error, "cannot write " + path);
    return true;
}

Bytes ShapePixels32(int width, int height, const std::function<uint32_t(int, int)>& colour) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) PutU32LE(out, colour(x, y));
    return out;
}
