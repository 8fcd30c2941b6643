/*
 * Encodes pictures as MAD chunks and joins them with sound chunks into a movie. A picture is split
 * into 16x16 macroblocks of four luma and two chroma blocks, each either transformed and quantised
 * or predicted from a reference picture. Every block is also rebuilt from its coded values, and
 * later frames are predicted from that result rather than from the source, so errors do not build
 * up between encoder and decoder. Frames must be coded in playing order, since the encoder carries
 * the reference from call to call.
 */
#include "tools/formats/mad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Source/Audio/MadTables.h"
#include "tools/formats/sound.h"

using namespace mad;

MadPicture MadPicture::Blank(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    MadPicture p;
    p.width = width;
    p.height = height;
    p.y.assign(size_t(width) * height, y);
    p.u.assign(size_t(width / 2) * (height / 2), u);
    p.v.assign(size_t(width / 2) * (height / 2), v);
    return p;
}

// Luma is set for every pixel, but chroma only from the top left pixel of each 2x2 group; the
// other three do not affect it. White gives y = 16 + 219 = 235 and u = v = 128.
void MadPicture::SetRgb(int x, int yy, int r, int g, int b) {
    auto c = [](double d) { return uint8_t(std::clamp(int(std::lround(d)), 0, 255)); };
    y[size_t(yy) * width + x] = c(16 + 0.257 * r + 0.504 * g + 0.098 * b);
    if ((x & 1) == 0 && (yy & 1) == 0) {
        const size_t at = size_t(yy / 2) * (width / 2) + x / 2;
        u[at] = c(128 - 0.148 * r - 0.291 * g + 0.439 * b);
        v[at] = c(128 + 0.439 * r - 0.368 * g - 0.071 * b);
    }
}

// At 15 frames per second this is 4369000.
uint32_t MadTimingWord(double fps) { return uint32_t(std::lround(65535000.0 / fps)); }

void MadBitWriter::Put(uint32_t value, int bits) {
    // Only the low bits of value are read, so higher bits are ignored. A one followed by 15 zeros
    // makes the word 0x8000, stored as the bytes 00 80.
    for (int i = bits - 1; i >= 0; --i) {
        mAcc = (mAcc << 1) | ((value >> i) & 1);
        if (++mBits == 16) {
            PutU16LE(mBytes, mAcc);
            mAcc = 0;
            mBits = 0;
        }
    }
}

void MadBitWriter::PutSmall(int v) {
    // Zero costs one bit. Otherwise 1 to 16 become 100000 to 101111, and -16 to -1 become 110000
    // to 111111; values outside that range would spill into the prefix.
    if (v == 0) Put(0, 1);
    else if (v > 0) Put(0b100000 | uint32_t(v - 1), 6);
    else Put(0b110000 | uint32_t(v + 16), 6);
}

void MadBitWriter::PutCoefficient(int run, int level) {
    const int magnitude = std::abs(level);
    // The table is searched by magnitude, and a sign bit follows the code.
    for (const CoefCode& c : kCoefCodes)
        if (c.run == run && c.level == magnitude) {
            Put(c.code, c.bits);
            Put(level < 0 ? 1 : 0, 1);
            return;
        }
    Put(kEscape, 6);
    // The escaped level is 10-bit two's complement, so -3 is sent as 1021. CodeBlock's clamp to
    // -512..511 keeps levels within this field.
    Put(uint32_t(level) & 1023, 10);
    Put(uint32_t(run), 6);
}

void MadBitWriter::PutEndOfBlock() { Put(kEndOfBlock, 2); }

Bytes MadBitWriter::Finish() {
    // Put stores bits only when a word is full, so without this padding up to 15 pending bits
    // would be lost.
    if (mBits) Put(0, 16 - mBits);
    while (mBytes.size() % 4) mBytes.push_back(0);
    return mBytes;
}

Bytes MadChunkBytes(uint32_t tag, uint32_t timing, int width, int height, int quantiser, const Bytes& bits) {
    Bytes out;
    PutU32LE(out, tag);
    // The size covers the header as well as the bit stream.
    PutU32LE(out, uint32_t(kChunkHeader + bits.size()));
    PutU32LE(out, 0);
    PutU32LE(out, timing);
    PutU16LE(out, uint32_t(width));
    PutU16LE(out, uint32_t(height));
    PutU8(out, 0);
    PutU8(out, uint32_t(uint8_t(int8_t(quantiser))));
    PutU16LE(out, 0);
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

// The search range is capped at 16 because PutSmall can code no longer vector. Until Key is
// called, the reference is a blank picture.
MadEncoder::MadEncoder(int width, int height, uint32_t timing, int quantiser, int searchRange)
    : mWidth(width), mHeight(height), mTiming(timing), mQuant(quantiser), mRange(std::clamp(searchRange, 0, 16)) {
    for (int p = 0; p < 64; ++p) mFactor[p] = DequantFactor(quantiser, p);
    mReference = mLast = MadPicture::Blank(width, height);
}

Bytes MadEncoder::Chunk(uint32_t tag, const Bytes& bits) const {
    return MadChunkBytes(tag, mTiming, mWidth, mHeight, mQuant, bits);
}

namespace {

// Codes one block of `src` (stride) and writes what the decoder makes of it.
void CodeBlock(MadBitWriter& bw, const uint8_t* src, uint8_t* recon, int stride, const int64_t factor[64]) {
    // Quantises the transformed block, writes its levels, then rebuilds the block from those same
    // levels into recon.
    const Basis& B = TransformBasis();
    double f[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) f[8 * r + c] = double(src[r * stride + c]) - 128.0;
    int level[64] = {};
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) sum += f[8 * y + x] * (B.b[u][x] / 16384.0) * (B.b[v][y] / 16384.0);
            sum /= 64.0;
            const int p = 8 * v + u;
            if (p == 0) level[0] = std::clamp(int(std::lround(sum)), -128, 127);
            else if (factor[p] != 0) level[p] = std::clamp(int(std::lround(sum * 65536.0 / double(factor[p]))), -512, 511);
        }
    bw.Put(uint32_t(level[0]) & 255, 8);
    int64_t coef[64] = {};
    coef[0] = int64_t(level[0]) * 65536;
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int p = kScan[k];
        // Zeros are only counted, then sent with the next nonzero level: 0, 0, 5 becomes the pair
        // (2, 5). Zeros after the last level are covered by the end-of-block code.
        if (level[p] == 0) {
            ++run;
            continue;
        }
        bw.PutCoefficient(run, level[p]);
        coef[p] = int64_t(level[p]) * factor[p];
        run = 0;
    }
    bw.PutEndOfBlock();
    ReconstructBlock(recon, stride, coef);
}

struct PlaneRef {
    const uint8_t* src;
    const uint8_t* ref;
    uint8_t* out;
    int stride;
};

int Sad16(const uint8_t* a, const uint8_t* b, int stride) {
    int s = 0;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) s += std::abs(int(a[r * stride + c]) - int(b[r * stride + c]));
    return s;
}

}  // namespace

Bytes MadEncoder::Key(const MadPicture& pic) {
    MadBitWriter bw;
    MadPicture out = MadPicture::Blank(mWidth, mHeight);
    const int cw = mWidth / 2;
    for (int y = 0; y < mHeight; y += 16)
        for (int x = 0; x < mWidth; x += 16) {
            for (int b = 0; b < 4; ++b) {
                // Bit 0 of b picks the column and bit 1 the row, so the order is top left, top
                // right, bottom left, bottom right.
                const size_t at = size_t(y + (b >> 1) * 8) * mWidth + x + (b & 1) * 8;
                CodeBlock(bw, &pic.y[at], &out.y[at], mWidth, mFactor);
            }
            const size_t c = size_t(y / 2) * cw + x / 2;
            CodeBlock(bw, &pic.u[c], &out.u[c], cw, mFactor);
            CodeBlock(bw, &pic.v[c], &out.v[c], cw, mFactor);
        }
    mReference = mLast = out;
    return Chunk(kTagKey, bw.Finish());
}

Bytes MadEncoder::Predicted(const MadPicture& pic, bool keep) {
    MadBitWriter bw;
    MadPicture out = MadPicture::Blank(mWidth, mHeight);
    const int w = mWidth, h = mHeight, cw = w / 2;
    for (int y = 0; y < h; y += 16)
        for (int x = 0; x < w; x += 16) {
            const int at = y * w + x;
            // The best whole-pixel vector inside the frame by luma SAD.
            int bx = 0, by = 0, best = Sad16(&pic.y[at], &mReference.y[at], w);
            for (int dy = -mRange; dy <= mRange; ++dy)
                for (int dx = -mRange; dx <= mRange; ++dx) {
                    // Candidates reaching outside the reference are skipped, which keeps the reads
                    // below in bounds.
                    if (x + dx < 0 || y + dy < 0 || x + dx + 16 > w || y + dy + 16 > h) continue;
                    const int s = Sad16(&pic.y[at], &mReference.y[at + dx + dy * w], w);
                    // The strict comparison lets the zero vector win ties.
                    if (s < best) best = s, bx = dx, by = dy;
                }
            // Chroma planes are half size, so the vector is halved, rounding down: -3 becomes -2.
            // The decoder has to round the same way.
            const int chromaAt = (w * y) / 4 + x / 2, chromaRef = chromaAt + cw * (by >> 1) + (bx >> 1);
            PlaneRef blocks[6];
            for (int b = 0; b < 4; ++b) {
                const int off = at + (b & 1) * 8 + (b >> 1) * 8 * w;
                blocks[b] = {&pic.y[off], &mReference.y[off + bx + by * w], &out.y[off], w};
            }
            blocks[4] = {&pic.u[chromaAt], &mReference.u[chromaRef], &out.u[chromaAt], cw};
            blocks[5] = {&pic.v[chromaAt], &mReference.v[chromaRef], &out.v[chromaAt], cw};
            // A block is predicted when the moved reference plus an offset is
            // close enough (mean error at most 3 per sample).
            unsigned predicted = 0;
            int offset[6] = {};
            for (int b = 0; b < 6; ++b) {
                const PlaneRef& p = blocks[b];
                int diff = 0;
                for (int r = 0; r < 8; ++r)
                    for (int c = 0; c < 8; ++c) diff += int(p.src[r * p.stride + c]) - int(p.ref[r * p.stride + c]);
                // The offset is applied doubled to 64 samples, hence the divisor 128. A block
                // brighter by 6 throughout gives diff 384 and d = 3, which adds 6 back.
                const int d = std::clamp(int(std::lround(diff / 128.0)), -16, 16);
                int err = 0;
                for (int r = 0; r < 8; ++r)
                    for (int c = 0; c < 8; ++c)
                        err += std::abs(int(p.src[r * p.stride + c]) -
                                        int(ClampSample(int(p.ref[r * p.stride + c]) - 128 + 2 * d)));
                if (err <= 3 * 64) predicted |= 1u << b, offset[b] = d;
            }
            // The prefix 1 means all six blocks are predicted, 01 is followed by a six-bit mask,
            // and 00 means none. With only block 0 predicted, the code is 01000001.
            if (predicted == 0x3F) bw.Put(1, 1);
            else if (predicted) bw.Put(0x40 | predicted, 8);
            else bw.Put(0, 2);
            // One vector serves all predicted blocks of the macroblock, so it is sent only when at
            // least one uses it.
            if (predicted) {
                bw.PutSmall(bx);
                bw.PutSmall(by);
            }
            for (int b = 0; b < 6; ++b) {
                const PlaneRef& p = blocks[b];
                if (predicted & (1u << b)) {
                    bw.PutSmall(offset[b]);
                    PredictBlock(p.out, p.ref, p.stride, offset[b]);
                } else {
                    CodeBlock(bw, p.src, p.out, p.stride, mFactor);
                }
            }
        }
    mLast = out;
    // Without keep, only mLast changes, and the next predicted frame still refers to the older
    // reference.
    if (keep) mReference = out;
    return Chunk(keep ? kTagPredicted : kTagUnreferenced, bw.Finish());
}

// ---- Movies ---------------------------------------------------------------------------

Bytes BuildMadMovie(const MadMovieSpec& spec, std::vector<MadPicture>* decoded) {
    const uint32_t timing = MadTimingWord(spec.fps);
    MadEncoder enc(spec.width, spec.height, timing, spec.quantiser, 4);
    // The sound item's chunks: the header, then one data block per frame.
    std::vector<Bytes> soundChunks;
    if (!spec.sound.empty()) {
        SoundStreamItem item;
        item.rate = spec.rate;
        item.codec = spec.soundCodec;
        item.channels = {spec.sound};
        // One sound block lasts one frame: 22050 / 15 = 1470 samples.
        item.blockSamples = int(std::lround(spec.rate / spec.fps));
        const Bytes all = BuildSoundStreamItem(item);
        for (size_t at = 0; at + 8 <= all.size();) {
            const uint32_t size = uint32_t(all[at + 4]) | uint32_t(all[at + 5]) << 8 | uint32_t(all[at + 6]) << 16 |
                                  uint32_t(all[at + 7]) << 24;
            // The size includes the 8-byte chunk header, so a smaller one is malformed and a zero
            // would loop forever; splitting stops there.
            if (size < 8 || at + size > all.size()) break;
            soundChunks.emplace_back(all.begin() + long(at), all.begin() + long(at + size));
            at += size;
        }
    }
    Bytes out;
    size_t nextSound = 0;
    if (!soundChunks.empty()) out.insert(out.end(), soundChunks[0].begin(), soundChunks[0].end()), nextSound = 1;
    for (size_t i = 0; i < spec.pictures.size(); ++i) {
        // An interval of 15 makes pictures 0, 15 and 30 keys. Testing for 1 or less first also
        // avoids a remainder by zero.
        const bool key = spec.keyInterval <= 1 || i % size_t(spec.keyInterval) == 0;
        // Odd predicted pictures become references and even ones do not, so picture 3 is predicted
        // from 1, not from 2.
        const Bytes chunk = key ? enc.Key(spec.pictures[i]) : enc.Predicted(spec.pictures[i], i % 2 == 1);
        out.insert(out.end(), chunk.begin(), chunk.end());
        if (decoded) decoded->push_back(enc.Decoded());
        if (nextSound < soundChunks.size()) {
            out.insert(out.end(), soundChunks[nextSound].begin(), soundChunks[nextSound].end());
            ++nextSound;
        }
    }
    // Sound that outlasts the pictures is appended at the end.
    for (; nextSound < soundChunks.size(); ++nextSound)
        out.insert(out.end(), soundChunks[nextSound].begin(), soundChunks[nextSound].end());
    return out;
}
