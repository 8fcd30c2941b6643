// Sample decoders: 16-bit and 8-bit PCM, XA ADPCM and the speech codec, each
// one-shot, looping (not the speech codec) and streamed. Every decoder reads
// only inside [data, limit): bank data was checked when the bank was
// registered, stream blocks when they were queued, and whatever a decoder
// cannot know in advance (the speech codec's bit stream) stops at the limit.
#include <algorithm>
#include <cstring>

#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/soundint.h"

namespace snd {

namespace {

// Filled by decInit, which has to run before any 8-bit sample is decoded; until then every entry
// is 0 and such samples come out silent.
float gByteTable[256];

// Prediction weights in 64ths: kXaF1 (0, 60, 115, 98) applies to the previous output and kXaF2 (0,
// 0, -52, -55) to the one before it.
const float kXaF1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
const float kXaF2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

// ---- Common decoder node ------------------------------------------------------

struct DecoderNode {
    // Must stay the first member, just as DecoderNode must stay first in the codec nodes: the
    // process functions and position cast the SNDNODE pointer straight to the larger type.
    SNDNODE h;
    int variant;  // 0 one-shot, 1 looping, 2 streamed
    int codec;
    const uint8_t* data;
    const uint8_t* limit;
    int32_t count;      // samples (one-shot and looping)
    int32_t loopstart, loopend;
    int32_t pos;        // next sample index
    // Counts real samples only, not the silence that pads a short pass. It keeps growing through
    // loops, so it is not an offset into the data.
    int32_t produced;   // samples handed out
    bool ended;
    // Streams.
    int stream;
    int channel;
    // Samples made by the previous streamed call; they are reported to the stream at the start of
    // the next one.
    int32_t lastProduced;
    // Null until the first fetch, which is how a fresh node knows to ask for a block.
    const uint8_t* block;
    const uint8_t* blockLimit;
    int32_t blockCount, blockPos;
};

int32_t position(SNDNODE* n) { return reinterpret_cast<DecoderNode*>(n)->produced; }

// Takes the next block of a streamed channel; false when none is queued.
bool nextBlock(DecoderNode* d) {
    BlockFetch f;
    if (!streamFetch(d->stream, d->channel, &f)) return false;
    d->block = f.data;
    d->blockLimit = f.limit;
    d->blockCount = f.count;
    d->blockPos = 0;
    return true;
}

// Runs first in each streamed process call, before any fetch. Zeroing the count afterwards keeps a
// pass that yields nothing from reporting the same samples twice.
void reportConsumed(DecoderNode* d) {
    if (d->lastProduced > 0) streamConsumed(d->stream, d->channel, d->lastProduced);
    d->lastProduced = 0;
}

// The end of a pass over streamed blocks: silence after the i samples made,
// which the stream learns were taken at the next report; 0 when none came.
int32_t endStreamedPass(DecoderNode* d, float* dst, int32_t i, int32_t n) {
    if (i == 0) return 0;
    for (int32_t k = i; k < n; ++k) dst[k] = 0.0f;
    d->lastProduced = i;
    d->produced += i;
    return i;
}

// ---- PCM ----------------------------------------------------------------------------

struct PcmNode {
    DecoderNode d;
    int bytes;  // per sample: 1 or 2
};

float pcmAt(const uint8_t* p, int bytes) {
    if (bytes == 1) return gByteTable[*p];
    // Copied bytewise because sample data need not be aligned for a 16-bit load.
    int16_t v;
    memcpy(&v, p, 2);
    return float(v);
}

int32_t pcmProcess(SNDNODE* node, int32_t n, float* dst, float*, int32_t) {
    PcmNode* pn = reinterpret_cast<PcmNode*>(node);
    DecoderNode* d = &pn->d;
    const int b = pn->bytes;
    if (d->variant == 2) {
        reportConsumed(d);
        int32_t i = 0;
        while (i < n) {
            if (!d->block || d->blockPos >= d->blockCount) {
                if (!nextBlock(d)) break;
                // A block shorter than its count stops where its bytes end.
                const int32_t held = int32_t((d->blockLimit - d->block) / b);
                d->blockCount = std::min(d->blockCount, held);
                // Going round again tests the new block too, so one that holds no whole sample is
                // skipped and the next is fetched.
                continue;
            }
            const int32_t take = std::min(n - i, d->blockCount - d->blockPos);
            const uint8_t* p = d->block + size_t(d->blockPos) * b;
            for (int32_t k = 0; k < take; ++k) dst[i + k] = pcmAt(p + size_t(k) * b, b);
            i += take;
            d->blockPos += take;
        }
        return endStreamedPass(d, dst, i, n);
    }
    // Whole samples that fit before the limit, capped so that the cast to 32 bits cannot overflow.
    const int32_t held = int32_t(std::min<int64_t>((d->limit - d->data) / b, 0x7FFFFFFF));
    if (d->variant == 1) {
        // loopend is inclusive, so the last index it may take is held - 1. If that leaves no loop,
        // the node gives silence and never reports an end.
        const int32_t loopend = std::min(d->loopend, held - 1);
        if (loopend < d->loopstart) {
            std::fill(dst, dst + n, 0.0f);
            return n;
        }
        for (int32_t k = 0; k < n; ++k) {
            // pos starts at 0, so the lead-in plays once before the loop. With loopstart 100 and
            // loopend 199, samples 0 to 199 are followed by 100 to 199 over and over.
            if (d->pos > loopend) d->pos = d->loopstart;
            dst[k] = pcmAt(d->data + size_t(d->pos) * b, b);
            ++d->pos;
        }
        d->produced += n;
        return n;
    }
    const int32_t count = std::min(d->count, held);
    // The end shows one call late: the pass that takes the last samples pads with zeros and
    // returns n, and only the next returns -1.
    if (d->pos >= count) return -1;
    const int32_t take = std::min(n, count - d->pos);
    for (int32_t k = 0; k < take; ++k) dst[k] = pcmAt(d->data + size_t(d->pos + k) * b, b);
    for (int32_t k = take; k < n; ++k) dst[k] = 0.0f;
    d->pos += take;
    d->produced += take;
    return n;
}

// ---- XA ADPCM -----------------------------------------------------------------------

struct XaNode {
    DecoderNode d;
    float x1, x2;
    float saved1, saved2;
    bool saved;
    int32_t block;  // index of the block in `buffer`, -1 none
    float buffer[28];
    // Streams: samples of the current queue block already served.
    int32_t streamBlockPos;
};

// Decodes one 15-byte block; bytes past `limit` count as 0.
void xaDecode(const uint8_t* p, const uint8_t* limit, float& x1, float& x2, float* out) {
    uint8_t b[15];
    for (int i = 0; i < 15; ++i) b[i] = p + i < limit ? p[i] : 0;
    // Filters beyond the four defined ones are taken as the last.
    const int f = std::min(b[0] >> 4, 3);
    const int s = b[0] & 0x0F;
    // Shifts 0 to 12 give scales 4096 down to 1; larger ones silence the codes while the
    // prediction goes on. Header 0x2A means filter 2 and scale 4: with x1 = 100, x2 = 50 and code
    // 0xF (-1), the sample is -4 + 179.6875 - 40.625 = 135.0625.
    const float scale = s <= 12 ? float(1 << (12 - s)) : 0.0f;
    for (int i = 0; i < 28; ++i) {
        const uint8_t byte = b[1 + i / 2];
        // The high half of each byte is the earlier sample.
        int nib = (i & 1) ? (byte & 0x0F) : (byte >> 4);
        if (nib >= 8) nib -= 16;
        const float x = float(nib) * scale + kXaF1[f] * x1 + kXaF2[f] * x2;
        x2 = x1;
        x1 = x;
        out[i] = x;
    }
}

int32_t xaProcess(SNDNODE* node, int32_t n, float* dst, float*, int32_t) {
    XaNode* x = reinterpret_cast<XaNode*>(node);
    DecoderNode* d = &x->d;
    if (d->variant == 2) {
        reportConsumed(d);
        int32_t i = 0;
        while (i < n) {
            if (!d->block || d->blockPos >= d->blockCount) {
                if (!nextBlock(d)) break;
                // A streamed block opens with two 16-bit history values, so it decodes without the
                // block before it. One too short for them gets count 0, which makes the loop fetch
                // the next.
                if (d->blockLimit - d->block < 4) {
                    d->blockCount = 0;
                    continue;
                }
                int16_t h1, h2;
                memcpy(&h1, d->block, 2);
                memcpy(&h2, d->block + 2, 2);
                x->x1 = h1;
                x->x2 = h2;
                // Forces a decode of the new block's first 15 bytes; otherwise an index left at 0
                // would match and replay the old buffer.
                x->block = -1;
                // Only complete 15-byte blocks count: 64 bytes less the 4 of history make 4
                // blocks, or 112 samples.
                const int32_t held = int32_t((d->blockLimit - d->block - 4) / 15 * 28);
                d->blockCount = std::min(d->blockCount, held);
                continue;
            }
            const int32_t k = d->blockPos / 28;
            if (k != x->block) {
                xaDecode(d->block + 4 + size_t(k) * 15, d->blockLimit, x->x1, x->x2, x->buffer);
                x->block = k;
            }
            // Limited by the space in dst, the samples left in the queue block and the end of the
            // decoded 28, so the copy never runs past buffer.
            const int32_t take = std::min({n - i, d->blockCount - d->blockPos, 28 - d->blockPos % 28});
            memcpy(dst + i, x->buffer + d->blockPos % 28, sizeof(float) * size_t(take));
            i += take;
            d->blockPos += take;
        }
        return endStreamedPass(d, dst, i, n);
    }
    const bool looping = d->variant == 1;
    if (!looping && d->pos >= d->count) return -1;
    // The loop may start inside a block: loopstart 70 lies in block 2, which covers samples 56 to
    // 83, so that whole block is decoded and playback enters it at offset 14.
    const int32_t loopBlock = looping ? d->loopstart / 28 : -1;
    for (int32_t i = 0; i < n; ++i) {
        if (looping && d->pos > d->loopend) {
            // Back to the loop: the history as it was at the loop block's start.
            d->pos = d->loopstart;
            x->x1 = x->saved1;
            x->x2 = x->saved2;
            // One below the loop block, so the decode loop below rebuilds that block from the
            // restored history instead of using the stale buffer.
            x->block = loopBlock - 1;
        }
        if (!looping && d->pos >= d->count) {
            std::fill(dst + i, dst + n, 0.0f);
            break;
        }
        // Blocks are decoded in order, each from the history the last one left.
        const int32_t k = d->pos / 28;
        while (x->block < k) {
            const int32_t next = x->block + 1;
            // Taken on the first pass only, before the loop block changes the history. Each later
            // pass then starts from the same values and sounds the same.
            if (looping && next == loopBlock && !x->saved) {
                x->saved1 = x->x1;
                x->saved2 = x->x2;
                x->saved = true;
            }
            xaDecode(d->data + size_t(next) * 15, d->limit, x->x1, x->x2, x->buffer);
            x->block = next;
        }
        dst[i] = x->buffer[d->pos % 28];
        ++d->pos;
        ++d->produced;
    }
    return n;
}

// ---- Speech codec -------------------------------------------------------------------

const float kReflectionHalf[32] = {0.0f,       -0.996776f, -0.990327f, -0.983879f, -0.977431f, -0.970982f, -0.964534f,
                                   -0.958085f, -0.951637f, -0.930754f, -0.90496f,  -0.879167f, -0.853373f, -0.827579f,
                                   -0.801786f, -0.775992f, -0.750198f, -0.724405f, -0.698611f, -0.670635f, -0.619048f,
                                   -0.56746f,  -0.515873f, -0.464286f, -0.412698f, -0.361111f, -0.309524f, -0.257937f,
                                   -0.206349f, -0.154762f, -0.103175f, -0.051587f};
float reflection(int i) {
    // The table holds the negative half; indexes 33 to 63 mirror it with the sign turned, so 47
    // gives -kReflectionHalf[17] = 0.724405. Index 32 is answered apart because its mirror would
    // lie outside the table.
    i &= 63;
    if (i < 32) return kReflectionHalf[i];
    if (i == 32) return 0.0f;
    return -kReflectionHalf[64 - i];
}

// Reads bits from the low end of each byte: 0xB5 read four bits at a time gives 5, then 0xB. The
// window holds at least 8 bits between calls, so one read may ask for at most 8.
struct BitReader {
    const uint8_t* p;
    const uint8_t* limit;
    uint32_t window;
    int bits;
    bool overrun;
    void start(const uint8_t* at, const uint8_t* end) {
        p = at;
        limit = end;
        window = 0;
        bits = 0;
        overrun = false;
        refill();
    }
    void refill() {
        uint32_t b = 0;
        if (p < limit)
            b = *p++;
        else
            overrun = true;
        window |= b << bits;
        bits += 8;
    }
    uint32_t read(int n) {
        const uint32_t v = window & ((1u << n) - 1);
        window >>= n;
        bits -= n;
        if (bits < 8) refill();
        return v;
    }
};

constexpr int kFrame = 432;
constexpr int kSub = 108;
constexpr int kHistory = 324;
// With kSub this sets the history size: the farthest reach back is 108 + 216 = 324 samples,
// exactly kHistory.
constexpr int kMaxLag = 216;  // lags above reach outside the history

struct SpeechNode {
    DecoderNode d;
    BitReader bits;
    // False until a header has been read; a stream drops blocks that arrive before that, as there
    // is no gain table to decode them with.
    bool header;
    int threshold;
    float gain[64];
    float k[12];        // reflection coefficients of the last frame
    float memory[12];   // last synthesis outputs, newest first
    float exc[kHistory + kFrame];
    float out[kFrame];
    int32_t outPos, outCount;
    int32_t blockFrames;  // streams: samples of the block not yet decoded
};

// Takes 15 bits and starts the decoder afresh: a clean history, the coding threshold (17 to 32)
// and a geometric gain table. With g = 3 and a = 20 the table starts at 32 and grows by 1.06 a
// step, so the second entry is 33.92.
void speechHeader(SpeechNode* s) {
    s->bits.read(1);
    const int v = int(s->bits.read(4));
    s->threshold = 32 - v;
    const int g = int(s->bits.read(4));
    const int a = int(s->bits.read(6));
    s->gain[0] = float((g + 1) * 8);
    for (int i = 0; i < 63; ++i) s->gain[i + 1] = s->gain[i] * (1.04f + float(a) * 0.001f);
    memset(s->k, 0, sizeof s->k);
    memset(s->memory, 0, sizeof s->memory);
    memset(s->exc, 0, sizeof s->exc);
    s->header = true;
}

// Reads one variable-length value. state picks between two code tables: larger values lead to
// state 1, while 0, 1, -1 and zero runs lead back to state 0. When zeroRun is set, the caller must
// read the 6-bit run length itself.
int huffman(BitReader& b, int& state, int& zeroRun) {
    zeroRun = 0;
    // The count of leading ones selects the case. From state 0 the bits 1, 1, 1, 0, 1 are three
    // ones, a stop and a positive sign, giving 3; the same bits from state 1 give 4.
    const int maxOnes = state == 0 ? 8 : 7;
    int ones = 0;
    while (ones < maxOnes && b.read(1)) ++ones;
    if (state == 0) {
        switch (ones) {
        case 0:
            state = 0;
            return b.read(1) ? -1 : 0;
        case 1: state = 0; return 1;
        case 7: break;  // escape
        case 8:
            state = 0;
            zeroRun = 1;
            return 0;
        default: {
            const int sign = int(b.read(1));
            state = 1;
            return sign ? ones : -ones;
        }
        }
    } else {
        switch (ones) {
        case 0: {
            if (!b.read(1)) {
                state = 0;
                return 0;
            }
            state = 0;
            return b.read(1) ? 1 : -1;
        }
        case 6: break;  // escape
        case 7:
            state = 0;
            zeroRun = 1;
            return 0;
        default: {
            const int sign = int(b.read(1));
            state = 1;
            return sign ? ones + 1 : -(ones + 1);
        }
        }
    }
    // Escape: 7 plus the ones that follow, then the sign.
    int h = 7;
    while (h < 64 && b.read(1)) ++h;
    // The magnitude stops at 64 even if the ones go on, so the loop is bounded for any input.
    state = 1;
    return b.read(1) ? h : -h;
}

}  // namespace

// a[] from reflection coefficients k[0..11] (the lattice's impulse response).
void speechCoefficients(const float* k, float* a) {
    // Runs an impulse through the lattice, keeps its first 12 outputs in r, and solves for the a[]
    // whose direct recursion gives the same outputs. With k[0] = 0.5 and the rest 0, r begins
    // -0.5, 0.25 and a[] is -0.5 followed by zeros.
    float s[12];
    float r[12];
    s[0] = 1.0f;
    for (int i = 0; i < 11; ++i) s[i + 1] = k[i];
    for (int j = 0; j < 12; ++j) {
        float x = -s[11] * k[11];
        // Goes downwards because each step overwrites s[i + 1] from s[i], which must still hold
        // its old value.
        for (int i = 10; i >= 0; --i) {
            x = x - s[i] * k[i];
            s[i + 1] = s[i] + k[i] * x;
        }
        s[0] = x;
        r[j] = x;
        // What the coefficients found so far already contribute to output j; the remainder is the
        // new one.
        float acc = 0.0f;
        for (int m = 0; m < j; ++m) acc += a[m] * r[j - 1 - m];
        a[j] = x - acc;
    }
}

namespace {

// Decodes one 432-sample frame into out in two stages: four subframes of excitation, then the
// synthesis filter over the whole frame. The order of reads is the bit layout, so moving one
// shifts everything after it.
void speechFrame(SpeechNode* s) {
    BitReader& b = s->bits;
    float knew[12];
    const int first = int(b.read(6));
    knew[0] = reflection(first);
    for (int i = 1; i < 4; ++i) knew[i] = reflection(int(b.read(6)));
    for (int i = 4; i < 12; ++i) knew[i] = reflection(16 + int(b.read(5)));
    // The first coefficient's raw index chooses the pulse coding for the whole frame: with
    // threshold 24, index 10 selects the variable-length codes and 30 the simple three-level ones.
    const bool huff = first < s->threshold;
    // Points past the history, so negative indexes reach the previous frame's excitation.
    float* e = s->exc + kHistory;
    for (int sub = 0; sub < 4; ++sub) {
        const int lag = std::min(int(b.read(8)), kMaxLag);
        const float pitchGain = float(b.read(4)) / 15.0f;
        float gain = s->gain[b.read(6)];
        const int offset = int(b.read(1));
        const bool full = b.read(1) != 0;
        float x[kSub];
        memset(x, 0, sizeof x);
        int state = 0;
        // Only every second position is coded, 54 per subframe; offset says whether the even or
        // the odd ones.
        for (int i = offset; i < kSub;) {
            if (huff) {
                int run = 0;
                const int v = huffman(b, state, run);
                if (run) {
                    const int n = int(b.read(6));
                    // A run covers n + 7 coded positions, cut to what the subframe has left: at i
                    // = 90 with n = 5, 114 is past 108, so 9 zeros bring i to 108.
                    const int zeros = (i + 2 * n + 14 > kSub) ? (kSub - i) / 2 : n + 7;
                    // At i = 107 the division gives 0 zeros; forcing one step keeps the loop
                    // moving forward.
                    i += 2 * std::max(zeros, 1);
                    continue;
                }
                x[i] = float(v);
            } else {
                x[i] = b.read(1) ? (b.read(1) ? 2.0f : -2.0f) : 0.0f;
            }
            i += 2;
        }
        if (!full) {
            // Fills the uncoded positions from coded neighbours 1, 3 and 5 away. Those distances
            // are odd, so no filled value feeds another and the work can be done in place.
            for (int i = 1 - offset; i < kSub; i += 2) {
                auto at = [&x](int j) { return j >= 0 && j < kSub ? x[j] : 0.0f; };
                x[i] = 0.59738594f * (at(i - 1) + at(i + 1)) - 0.11459156f * (at(i - 3) + at(i + 3)) +
                       0.01803268f * (at(i - 5) + at(i + 5));
            }
            gain *= 0.5f;
        }
        for (int k = 0; k < kSub; ++k) {
            const int at = sub * kSub + k;
            // The repeat is taken 108 to 324 samples back. Being at least a subframe away, it
            // reads only excitation that is already finished.
            e[at] = gain * x[k] + pitchGain * e[at - kSub - lag];
        }
    }
    // Synthesis with the coefficients stepped from the old set to the new.
    for (int q = 0; q < 4; ++q) {
        float kq[12], a[12];
        // An old 0.2 and a new 0.6 give 0.3, 0.4, 0.5 and 0.6. The first three sets last 12
        // samples each; the last serves the other 396.
        for (int i = 0; i < 12; ++i) kq[i] = s->k[i] + (knew[i] - s->k[i]) * float(q + 1) / 4.0f;
        speechCoefficients(kq, a);
        const int from = q * 12;
        const int to = q == 3 ? kFrame : from + 12;
        for (int n = from; n < to; ++n) {
            float y = e[n];
            for (int i = 0; i < 12; ++i) y += a[i] * s->memory[i];
            memmove(s->memory + 1, s->memory, sizeof(float) * 11);
            s->memory[0] = y;
            s->out[n] = y;
        }
    }
    memcpy(s->k, knew, sizeof knew);
    // Keeps the newest 324 excitation samples where the next frame's negative indexes will look.
    memmove(s->exc, s->exc + kFrame, sizeof(float) * kHistory);
    s->outPos = 0;
    s->outCount = kFrame;
}

int32_t speechProcess(SNDNODE* node, int32_t n, float* dst, float*, int32_t) {
    SpeechNode* s = reinterpret_cast<SpeechNode*>(node);
    DecoderNode* d = &s->d;
    if (d->variant == 2) {
        reportConsumed(d);
        int32_t i = 0;
        while (i < n) {
            if (s->outPos < s->outCount) {
                const int32_t take = std::min(n - i, s->outCount - s->outPos);
                memcpy(dst + i, s->out + s->outPos, sizeof(float) * size_t(take));
                s->outPos += take;
                i += take;
                continue;
            }
            if (!d->block || s->blockFrames <= 0) {
                if (!nextBlock(d)) break;
                if (d->blockLimit <= d->block) {
                    s->blockFrames = 0;
                    continue;
                }
                const bool newHeader = d->block[0] != 0;
                // The first byte is a flag, not part of the bit stream. Restarting the reader here
                // drops any bits left from the block before.
                s->bits.start(d->block + 1, d->blockLimit);
                if (newHeader) speechHeader(s);
                s->blockFrames = d->blockCount;
                continue;
            }
            if (!s->header) {
                s->blockFrames = 0;
                continue;
            }
            speechFrame(s);
            // The block's count may end inside a frame.
            s->outCount = std::min<int32_t>(kFrame, s->blockFrames);
            // A count of 1000 serves 432, 432 and 136 samples; the remainder then falls to -296,
            // and anything not above 0 makes the loop fetch a new block.
            s->blockFrames -= kFrame;
        }
        return endStreamedPass(d, dst, i, n);
    }
    if (d->pos >= d->count || d->ended) return -1;
    int32_t i = 0;
    while (i < n && d->pos < d->count) {
        if (s->outPos >= s->outCount) speechFrame(s);
        const int32_t take = std::min({n - i, s->outCount - s->outPos, d->count - d->pos});
        memcpy(dst + i, s->out + s->outPos, sizeof(float) * size_t(take));
        s->outPos += take;
        d->pos += take;
        i += take;
        // A bit stream that runs out ends the sample.
        if (s->bits.overrun && s->outPos >= s->outCount) {
            d->ended = true;
            break;
        }
    }
    d->produced += i;
    std::fill(dst + i, dst + n, 0.0f);
    return n;
}

void releaseNode(SNDNODE* n) { wsFree(n); }

}  // namespace

void decInit() {
    // The byte is taken as signed and scaled to the 16-bit range: 0x80 becomes -32768 and 0x7F
    // becomes 32512.
    for (int i = 0; i < 256; ++i) gByteTable[i] = float(int8_t(uint8_t(i)) * 256);
}

bool decHas(int codec, int variant) {
    switch (codec) {
    case 14: case 15: case 16: case 20: case 64: return false;
    // The speech codec has no looping variant. Codecs not named here count as available, and
    // newDecoder treats them as 16-bit PCM.
    case 4: return variant != 1;
    default: return true;
    }
}

// Builds a node in workspace memory and returns null if the codec lacks the variant or the
// workspace is full. The caller must give it back through its release function.
SNDNODE* newDecoder(const Region& r, int channel, int variant, int voice, int stream, uint16_t key,
                    int32_t (**positionFn)(SNDNODE*)) {
    (void)voice;
    const int codec = r.codec;
    if (!decHas(codec, variant)) return nullptr;
    size_t size = sizeof(PcmNode);
    if (codec == 10) size = sizeof(XaNode);
    if (codec == 4) size = sizeof(SpeechNode);
    void* mem = wsAlloc(uint32_t(size));
    if (!mem) return nullptr;
    // No constructors run, so every field has to be valid as zero; the ones that are not are set
    // below.
    memset(mem, 0, size);
    DecoderNode* d = static_cast<DecoderNode*>(mem);
    d->h.key = key;
    d->h.sourcekey = uint8_t(channel);
    d->h.release = releaseNode;
    d->variant = variant;
    d->codec = codec;
    d->data = r.data[channel];
    d->limit = r.datalimit;
    d->count = r.samplecount;
    d->loopstart = std::max(0, r.loopstart);
    d->loopend = r.loopend;
    d->stream = stream;
    d->channel = channel;
    if (codec == 10) {
        XaNode* x = static_cast<XaNode*>(mem);
        // Zero would mean that block 0 is already in the buffer, and the first 28 samples would
        // play as silence.
        x->block = -1;
        d->h.process = xaProcess;
    } else if (codec == 4) {
        SpeechNode* s = static_cast<SpeechNode*>(mem);
        d->h.process = speechProcess;
        // A one-shot sample starts directly with the header bits, with no flag byte. Streams read
        // theirs from the first block that announces one.
        if (variant == 0) {
            s->bits.start(d->data, d->limit);
            speechHeader(s);
        }
    } else {
        PcmNode* p = static_cast<PcmNode*>(mem);
        p->bytes = codec == 9 ? 1 : 2;
        d->h.process = pcmProcess;
    }
    if (positionFn) *positionFn = position;
    return &d->h;
}

// Decodes channel 0 as a one-shot into out, which must hold samples floats. Data that ends early
// still counts as success, with silence after it; false means only that no decoder could be made.
bool decDecodeAll(const Region& r, float* out, int32_t samples) {
    SNDNODE* n = newDecoder(r, 0, 0, -1, -1, 240, nullptr);
    if (!n) return false;
    int32_t done = 0;
    while (done < samples) {
        const int32_t step = std::min<int32_t>(samples - done, 1024);
        if (n->process(n, step, out + done, nullptr, 0) < 0) {
            std::fill(out + done, out + samples, 0.0f);
            break;
        }
        done += step;
    }
    n->release(n);
    return true;
}

}  // namespace snd

// ---- Test seam ------------------------------------------------------------------------

using namespace snd;

int32_t SNDTEST_decode(int codec, int variant, const uint8_t* data, size_t size, int32_t count, int32_t loopstart,
                       int32_t loopend, float* out, int32_t samples, int32_t pull) {
    decInit();
    // Nodes come from the workspace: the engine's when it is open, else a
    // scratch one for the length of the call.
    static uint8_t scratch[1 << 16];
    const bool own = !SND_isopen();
    LockGuard g;
    if (own) wsInit(scratch, sizeof scratch);
    // Declared after the lock guard, so it is destroyed first and the scratch workspace is
    // detached while the lock is still held, on the early return too.
    struct Detach {
        bool own;
        ~Detach() {
            if (own) SNDTEST_wsdetach();
        }
    } detach{own};
    Region r;
    memset(&r, 0, sizeof r);
    r.codec = uint8_t(codec);
    r.data[0] = data;
    r.datalimit = data + size;
    r.samplecount = count;
    r.loopstart = loopstart;
    r.loopend = loopend;
    r.channels = 1;
    SNDNODE* n = newDecoder(r, 0, variant, -1, -1, 240, nullptr);
    if (!n) return -2;
    int32_t last = 0;
    int32_t done = 0;
    while (done < samples) {
        // pull sets the size of each process call, so tests can check that results do not depend
        // on it. It must be positive or the loop makes no progress.
        const int32_t step = std::min(pull, samples - done);
        last = n->process(n, step, out + done, nullptr, 0);
        if (last < 0) break;
        done += step;
    }
    n->release(n);
    // A decoder that ended early gives a negative result that still carries the count: after two
    // full pulls of 1024 it is -2049. Silence padding in the last good pull is counted.
    return last < 0 ? -(done + 1) : done;
}

void SNDTEST_speechcoefficients(const float* k, float* a) { speechCoefficients(k, a); }
