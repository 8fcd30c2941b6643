/*
 * Turns 16-bit samples into PCM, XA ADPCM or speech-codec bytes and lays them out as sound banks
 * or chunked streams; separate builders serialise reverb descriptions. A bank is made in two
 * passes: tag lists go out first with zero offsets, then the audio and tables are appended and the
 * offsets patched. A stream is cut into blocks that are encoded one after another, with the XA
 * predictor history handed from block to block through the caller's variables. Nothing is kept
 * between calls in globals, so that history is the encoders' sole carried state.
 */
#include "tools/formats/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Weights of the previous sample and the one before it, indexed by the filter number stored in a
// block's high nibble. Both arrays must match the decoder's, since the prediction itself is not
// stored.
const float kXaF1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
const float kXaF2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

// Codes one 28-sample block with the filter and shift of least error,
// following the decoder's arithmetic exactly so the history stays in step.
void xaBlock(const int16_t* in, Bytes& out, float& x1, float& x2) {
    // A negative error marks that no candidate has been tried yet; real errors are sums of squares
    // and cannot be below zero.
    double bestErr = -1;
    int bestF = 0, bestS = 12;
    uint8_t bestN[28] = {};
    float bestX1 = 0, bestX2 = 0;
    for (int f = 0; f < 4; ++f)
        for (int s = 0; s <= 12; ++s) {
            // Shift 0 gives steps of 4096 and shift 12 steps of 1, so the nibble range -8 to 7
            // spans -32768 to 28672 at the coarsest setting.
            const float scale = float(1 << (12 - s));
            float h1 = x1, h2 = x2;
            double err = 0;
            uint8_t nib[28];
            for (int i = 0; i < 28; ++i) {
                const float pred = kXaF1[f] * h1 + kXaF2[f] * h2;
                // The residual is taken against the decoded history h1 and h2, not the input, so
                // rounding errors are corrected by later samples instead of piling up.
                int n = int(std::lround((float(in[i]) - pred) / scale));
                n = std::clamp(n, -8, 7);
                const float x = float(n) * scale + pred;
                err += double(x - in[i]) * double(x - in[i]);
                // Keeps the low four bits of the two's complement value: -3 becomes 0xD.
                nib[i] = uint8_t(n & 0x0F);
                h2 = h1;
                h1 = x;
            }
            // The strict comparison keeps the earliest candidate on a tie. Silence after a zero
            // history therefore picks filter 0 and shift 0, and the block is 15 zero bytes.
            if (bestErr < 0 || err < bestErr) {
                bestErr = err;
                bestF = f;
                bestS = s;
                memcpy(bestN, nib, sizeof nib);
                bestX1 = h1;
                bestX2 = h2;
            }
        }
    out.push_back(uint8_t(bestF << 4 | bestS));
    // The earlier sample of each pair takes the high nibble, so 28 samples fill 14 bytes after the
    // header byte.
    for (int i = 0; i < 28; i += 2) out.push_back(uint8_t(bestN[i] << 4 | bestN[i + 1]));
    x1 = bestX1;
    x2 = bestX2;
}

// Bits least significant first, as the speech decoder reads them.
struct BitWriter {
    Bytes& out;
    // Holds the bits not yet written out, with count between 0 and 7 whenever put returns.
    uint32_t acc = 0;
    int count = 0;
    explicit BitWriter(Bytes& b) : out(b) {}
    void put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            acc |= ((v >> i) & 1u) << count;
            if (++count == 8) {
                out.push_back(uint8_t(acc));
                acc = 0;
                count = 0;
            }
        }
    }
    // Writes a last partial byte with its unused high bits zero, and adds nothing when the stream
    // already ends on a byte boundary.
    void flush() {
        if (count) out.push_back(uint8_t(acc));
        acc = 0;
        count = 0;
    }
};

}  // namespace

Bytes EncodePcm16(const std::vector<int16_t>& samples) {
    Bytes b;
    b.reserve(samples.size() * 2);
    for (int16_t s : samples) PutU16LE(b, uint16_t(s));
    return b;
}

Bytes EncodePcm8(const std::vector<int16_t>& samples) {
    Bytes b;
    b.reserve(samples.size());
    // Bytes are signed, so silence is 0 and not 128; the shift rounds down, which makes -1 come
    // out as 0xFF.
    for (int16_t s : samples) b.push_back(uint8_t(int8_t(s >> 8)));
    return b;
}

Bytes EncodeXa(const std::vector<int16_t>& samples, float* x1, float* x2) {
    Bytes b;
    float h1 = x1 ? *x1 : 0.0f, h2 = x2 ? *x2 : 0.0f;
    // 30 samples take two blocks, the second holding 2 samples and 26 zeros. Empty input yields no
    // bytes and leaves the history as it was.
    for (size_t at = 0; at < samples.size(); at += 28) {
        int16_t block[28] = {};
        for (size_t i = 0; i < 28 && at + i < samples.size(); ++i) block[i] = samples[at + i];
        xaBlock(block, b, h1, h2);
    }
    if (x1) *x1 = h1;
    if (x2) *x2 = h2;
    return b;
}

namespace {

// The excitation's two-state code, bits in reading order.
const char* const kHuffman[2][13] = {
    {"11111100", "1111100", "111100", "11100", "1100", "01", "00", "10", "1101", "11101", "111101", "1111101",
     "11111101"},
    {"1111100", "111100", "11100", "1100", "100", "010", "00", "011", "101", "1101", "11101", "111101", "1111101"}};

}  // namespace

// Without the header the gain fields are not sent, yet the gain table below is still built from
// the same g and a. Headerless frames thus depend on an earlier header having given the decoder
// those values.
Bytes EncodeSpeech(const std::vector<int16_t>& samples, bool header) {
    constexpr int kFrame = 432, kSub = 108;
    Bytes b;
    BitWriter w(b);
    // Header: threshold 32 - 15 = 17, so a first index of 0 picks the coded
    // excitation; gain[0] = 8, growing by 1.04 + 0.06 per step.
    const int g = 0, a = 60;
    if (header) {
        w.put(0, 1);
        w.put(15, 4);
        w.put(uint32_t(g), 4);
        w.put(uint32_t(a), 6);
    }
    float gains[64];
    gains[0] = float((g + 1) * 8);
    for (int i = 0; i < 63; ++i) gains[i + 1] = gains[i] * (1.04f + float(a) * 0.001f);
    const size_t frames = (samples.size() + kFrame - 1) / kFrame;
    for (size_t f = 0; f < frames; ++f) {
        // A flat synthesis filter: every reflection coefficient 0.
        for (int i = 0; i < 4; ++i) w.put(0, 6);
        for (int i = 4; i < 12; ++i) w.put(16, 5);
        for (int sub = 0; sub < 4; ++sub) {
            const size_t base = f * kFrame + size_t(sub) * kSub;
            // Reads past the end as silence, which pads the last frame.
            auto at = [&](size_t i) { return base + i < samples.size() ? float(samples[base + i]) : 0.0f; };
            // The gain is the smallest whose sixfold half step reaches the peak. A peak of 100
            // stops at index 15, where the gain is about 33.4 and three times it is about 100.3.
            float peak = 0;
            for (int i = 0; i < kSub; ++i) peak = std::max(peak, std::fabs(at(size_t(i))));
            // The even positions carry values up to 6 steps of half the
            // gain; the decoder fills the odd ones by interpolation.
            int gi = 0;
            while (gi < 63 && 3.0f * gains[gi] < peak) ++gi;
            w.put(0, 8);   // pitch lag
            w.put(0, 4);   // no pitch prediction
            w.put(uint32_t(gi), 6);
            w.put(0, 1);   // grid offset 0
            w.put(0, 1);   // interpolated grid
            int state = 0;
            for (int i = 0; i < kSub; i += 2) {
                // Quantises in steps of half the gain: with a gain of 33.4, a sample of 100 gives
                // 5.99 and is coded as 6. The clamp keeps the table index v + 6 within 0 to 12
                // when even the largest gain is too small.
                const int v = std::clamp(int(std::lround(2.0f * at(size_t(i)) / gains[gi])), -6, 6);
                for (const char* c = kHuffman[state][v + 6]; *c; ++c) w.put(*c == '1' ? 1 : 0, 1);
                // The value just coded selects the code row for the next one: -1 to 1 lead to row
                // 0, larger ones to row 1. The decoder has to follow the same switches, and both
                // start at row 0 in each subframe.
                state = (v >= -1 && v <= 1) ? 0 : 1;
            }
        }
    }
    w.flush();
    // Room for the decoder's byte look-ahead.
    b.push_back(0);
    b.push_back(0);
    return b;
}

// The sign bit has to survive the shortening. 200 takes two bytes, 00 C8, because C8 alone would
// read back as -56; 22050 is 56 22.
SoundTag SoundNumber(int tag, int32_t value) {
    SoundTag t;
    t.tag = tag;
    int n = 1;
    if (value < -128 || value > 127) n = 2;
    if (value < -32768 || value > 32767) n = 3;
    if (value < -8388608 || value > 8388607) n = 4;
    for (int i = n - 1; i >= 0; --i) t.payload.push_back(uint8_t(uint32_t(value) >> (8 * i)));
    return t;
}

void PutSoundTags(Bytes& out, const std::vector<SoundTag>& tags) {
    for (const SoundTag& t : tags) {
        out.push_back(uint8_t(t.tag));
        // A payload of exactly 255 bytes also takes the long form, since a length byte of 0xFF is
        // the escape.
        if (t.payload.size() >= 0xFF) {
            out.push_back(0xFF);
            PutU32BE(out, uint32_t(t.payload.size()));
        } else {
            out.push_back(uint8_t(t.payload.size()));
        }
        PutBytes(out, t.payload.data(), t.payload.size());
    }
}

namespace {

// Uses a fixed four-byte payload, unlike SoundNumber, so that the offset can be filled in later
// without moving what follows. The payload's position is returned in *at.
void putTag4(Bytes& out, int tag, uint32_t value, size_t* at) {
    out.push_back(uint8_t(tag));
    out.push_back(4);
    *at = out.size();
    PutU32BE(out, value);
}

}  // namespace

Bytes BuildSoundBank(const std::vector<SoundSample>& samples) {
    Bytes b;
    PutString(b, "BNKl", false);
    PutU16LE(b, 1);  // bank tools' version
    PutU16LE(b, uint32_t(samples.size()));
    PutU32LE(b, 0);  // size, patched below
    PutU32LE(b, 0);
    PutU32LE(b, 0);
    const size_t table = b.size();
    for (size_t i = 0; i < samples.size(); ++i) PutU32LE(b, 0);
    // Positions are kept as indices because the buffer may reallocate as it grows. The data
    // pointers refer to the caller's samples, which stay unchanged during the build.
    struct Patch {
        size_t at;  // the 4-byte payload to patch
        bool selfRelative;
        const Bytes* data;
    };
    std::vector<Patch> patches;
    for (size_t s = 0; s < samples.size(); ++s) {
        const SoundSample& sample = samples[s];
        if (sample.regions.empty()) continue;
        // The offset counts from the table entry itself, not from the start of the bank: with two
        // samples, the first one's data begins 8 bytes after its entry.
        SetU32LE(b, table + 4 * s, uint32_t(b.size() - (table + 4 * s)));
        PutU32LE(b, 0);  // not read by the engine
        for (size_t r = 0; r < sample.regions.size(); ++r) {
            const SoundRegion& region = sample.regions[r];
            PutSoundTags(b, region.tags);
            static const int kChannelTags[4] = {136, 137, 148, 149};
            // There are tags for four channels, so further ones are left out.
            for (size_t c = 0; c < region.channels.size() && c < 4; ++c) {
                size_t at;
                putTag4(b, kChannelTags[c], 0, &at);
                patches.push_back({at, false, &region.channels[c]});
            }
            for (const auto& t : region.tables) {
                size_t at;
                putTag4(b, t.first, 0, &at);
                patches.push_back({at, true, &t.second});
            }
            // 0xFE says another region of this sample follows, 0xFF ends the sample.
            b.push_back(r + 1 < sample.regions.size() ? 0xFE : 0xFF);
        }
    }
    for (const Patch& p : patches) {
        while (b.size() % 4) b.push_back(0);
        const size_t where = b.size();
        PutBytes(b, p.data->data(), p.data->size());
        // A self-relative offset counts from the payload field, not from its tag byte: a field at
        // 100 pointing to data at 160 holds 60. Channel data uses the position in the bank.
        SetU32BE(b, p.at, uint32_t(p.selfRelative ? where - p.at : where));
    }
    while (b.size() % 4) b.push_back(0);
    // Patched after the final padding so that the size includes it.
    SetU32LE(b, 8, uint32_t(b.size()));
    return b;
}

SoundRegion SoundSimpleRegion(const std::vector<int16_t>& samples, int codec, int rate, int loopstart, int loopend) {
    SoundRegion r;
    r.tags.push_back(SoundNumber(160, codec));
    r.tags.push_back(SoundNumber(132, rate));
    // Stores the true sample count, since the XA and speech encoders pad their last block or
    // frame.
    r.tags.push_back(SoundNumber(133, int32_t(samples.size())));
    if (loopstart >= 0) {
        r.tags.push_back(SoundNumber(134, loopstart));
        r.tags.push_back(SoundNumber(135, loopend));
    }
    switch (codec) {
    case SNDCODEC_PCM8: r.channels.push_back(EncodePcm8(samples)); break;
    case SNDCODEC_XA: r.channels.push_back(EncodeXa(samples)); break;
    case SNDCODEC_SPEECH: r.channels.push_back(EncodeSpeech(samples)); break;
    default: r.channels.push_back(EncodePcm16(samples)); break;
    }
    return r;
}

// Line counts are single bytes, so a stage can hold at most 255 lines.
Bytes BuildReverbNetwork(const std::vector<ReverbLine> stages[3], uint8_t decay) {
    Bytes d = {'F', 'X', 0, 0};
    for (int s = 0; s < 3; ++s) d.push_back(uint8_t(stages[s].size()));
    d.push_back(decay);
    for (int s = 0; s < 3; ++s)
        for (const ReverbLine& l : stages[s]) {
            PutU16BE(d, l.ms);
            d.push_back(uint8_t(l.coefficient));
            d.push_back(uint8_t(l.damping));
        }
    return d;
}

void ReverbWiring::node(uint8_t type, uint8_t tap, uint16_t p1) {
    nodes.push_back(type);
    nodes.push_back(tap);
    PutU16BE(nodes, p1);
    ++nodeCount;
}

void ReverbWiring::node(uint8_t type, uint8_t tap, uint16_t p1, uint16_t p2, uint16_t p3) {
    // The short form writes the first four bytes and counts the node, so the count must not be
    // raised again here.
    node(type, tap, p1);
    PutU16BE(nodes, p2);
    PutU16BE(nodes, p3);
}

// The header has count slots for six wirings, with 0 for those not given; callers must pass no
// more than six. Each wiring's node records are followed directly by its 12-byte links.
Bytes BuildReverbGraph(const std::vector<ReverbWiring>& wirings) {
    Bytes d = {'F', 'X', 10, 0};
    PutU32BE(d, 0);
    for (size_t c = 0; c < 6; ++c) PutU32BE(d, c < wirings.size() ? wirings[c].nodeCount : 0);
    for (size_t c = 0; c < 6; ++c) PutU32BE(d, c < wirings.size() ? uint32_t(wirings[c].links.size()) : 0);
    for (const ReverbWiring& w : wirings) {
        PutBytes(d, w.nodes.data(), w.nodes.size());
        for (const auto& l : w.links) {
            PutU32BE(d, l[0]);
            PutU32BE(d, l[1]);
            d.push_back(uint8_t(l[2]));
            d.push_back(uint8_t(l[3]));
            d.push_back(0);
            d.push_back(0);
        }
    }
    return d;
}

void PutStreamChunk(Bytes& out, const char tag[4], const Bytes& payload) {
    // The size counts the padding to a 4-byte multiple: the next chunk
    // starts where the size says.
    const size_t padded = (payload.size() + 3) & ~size_t(3);
    PutBytes(out, tag, 4);
    // The size also covers the 8-byte chunk header: a 5-byte payload is padded to 8 and stored
    // with size 16.
    PutU32LE(out, uint32_t(8 + padded));
    PutBytes(out, payload.data(), payload.size());
    out.resize(out.size() + (padded - payload.size()), 0);
}

Bytes BuildSoundStreamItem(const SoundStreamItem& item) {
    Bytes out;
    const size_t channels = item.channels.size();
    // The first channel sets the length for all. The others must be at least as long, because the
    // block loop takes the same ranges from them unchecked.
    const size_t length = channels ? item.channels[0].size() : 0;
    const int repeats = std::max(1, item.repeats);
    Bytes head;
    PutU32LE(head, 0);  // not read by the engine
    std::vector<SoundTag> tags = {SoundNumber(130, int32_t(channels)), SoundNumber(132, item.rate),
                                  SoundNumber(133, int32_t(length * size_t(repeats))), SoundNumber(160, item.codec)};
    tags.insert(tags.end(), item.extraTags.begin(), item.extraTags.end());
    PutSoundTags(head, tags);
    head.push_back(0xFF);
    PutStreamChunk(out, "SCHl", head);
    // Marks where the data blocks begin, so that repeats copy them without the header chunk.
    const size_t headSize = out.size();
    std::vector<float> h1(channels, 0.0f), h2(channels, 0.0f);
    const size_t step = size_t(std::max(1, item.blockSamples));
    for (size_t at = 0; at < length; at += step) {
        const size_t n = std::min(step, length - at);
        std::vector<Bytes> data(channels);
        for (size_t c = 0; c < channels; ++c) {
            std::vector<int16_t> part(item.channels[c].begin() + long(at), item.channels[c].begin() + long(at + n));
            switch (item.codec) {
            case SNDCODEC_PCM8: data[c] = EncodePcm8(part); break;
            case SNDCODEC_XA: {
                // Each block carries the history it starts from.
                PutU16LE(data[c], uint16_t(int16_t(std::lrint(std::clamp(h1[c], -32768.0f, 32767.0f)))));
                PutU16LE(data[c], uint16_t(int16_t(std::lrint(std::clamp(h2[c], -32768.0f, 32767.0f)))));
                // Continues from the rounded values just stored, not the exact floats, so that
                // encoder and decoder predict from the same numbers.
                h1[c] = float(int16_t(std::lrint(std::clamp(h1[c], -32768.0f, 32767.0f))));
                h2[c] = float(int16_t(std::lrint(std::clamp(h2[c], -32768.0f, 32767.0f))));
                Bytes coded = EncodeXa(part, &h1[c], &h2[c]);
                PutBytes(data[c], coded.data(), coded.size());
                break;
            }
            case SNDCODEC_SPEECH: {
                // This flag byte tells whether a codec header follows, and must agree with the
                // argument passed to EncodeSpeech.
                data[c].push_back(at == 0 ? 1 : 0);  // a header in the first block only
                Bytes coded = EncodeSpeech(part, at == 0);
                PutBytes(data[c], coded.data(), coded.size());
                break;
            }
            default: data[c] = EncodePcm16(part); break;
            }
        }
        Bytes block;
        PutU32LE(block, uint32_t(n));
        uint32_t offset = 0;
        for (size_t c = 0; c < channels; ++c) {
            PutU32LE(block, offset);
            // Offsets count from the end of the offset table and use the padded sizes: 1,114 bytes
            // of data move the next channel on by 1,116. The padding in the loop below must round
            // the same way.
            offset += uint32_t((data[c].size() + 3) & ~size_t(3));
        }
        for (size_t c = 0; c < channels; ++c) {
            PutBytes(block, data[c].data(), data[c].size());
            while (block.size() % 4) block.push_back(0);
        }
        PutStreamChunk(out, "SCDl", block);
    }
    // A separate copy is needed because appending to out may reallocate it while its own bytes are
    // being read.
    const Bytes blocks(out.begin() + long(headSize), out.end());
    for (int r = 1; r < repeats; ++r) PutBytes(out, blocks.data(), blocks.size());
    return out;
}

bool WriteSoundBankFile(const std::string& path, const std::vector<SoundSample>& samples) {
    return WriteBytesToFile(path, BuildSoundBank(samples));
}

// Joins the items in memory in the given order and writes once; the result is that of the file
// write alone.
bool WriteSoundStreamFile(const std::string& path, const std::vector<SoundStreamItem>& items) {
    Bytes all;
    for (const SoundStreamItem& i : items) {
        Bytes one = BuildSoundStreamItem(i);
        PutBytes(all, one.data(), one.size());
    }
    return WriteBytesToFile(path, all);
}
