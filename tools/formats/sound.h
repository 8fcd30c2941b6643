// Writers for sound banks (".bnk") and sound streams (chunked "SCHl" /
// "SCDl" files), with encoders for the sample formats the engine decodes:
// 16-bit and 8-bit PCM, XA ADPCM and the speech codec.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"

// Codec numbers as the engine reads them.
enum : int { SNDCODEC_SPEECH = 4, SNDCODEC_PCM16 = 8, SNDCODEC_PCM8 = 9, SNDCODEC_XA = 10 };

// ---- Encoders (one channel) ----------------------------------------------------------
Bytes EncodePcm16(const std::vector<int16_t>& samples);
Bytes EncodePcm8(const std::vector<int16_t>& samples);  // keeps the top 8 bits
// XA ADPCM: 15-byte blocks of 28 samples, the last one padded with silence.
// The predictor history runs on from *x1, *x2 (both 0 for a bank sample) and
// is left where the decoder will be after the last block.
Bytes EncodeXa(const std::vector<int16_t>& samples, float* x1 = nullptr, float* x2 = nullptr);
// The speech codec: a header, then 432-sample frames (the last padded with
// silence) on a flat synthesis filter without pitch prediction, every other
// sample coded in the entropy-coded excitation and the rest interpolated.
// A coarse coder for tests and generated data, not for voices.
Bytes EncodeSpeech(const std::vector<int16_t>& samples, bool header = true);

// ---- Tag lists ------------------------------------------------------------------------
struct SoundTag {
    int tag = 0;
    Bytes payload;  // numbers are big-endian
};
// A number tag with the shortest payload that holds the value (sign-extended).
SoundTag SoundNumber(int tag, int32_t value);
// Appends the tags (each with its length byte, or 0xFF + 4 bytes when long).
void PutSoundTags(Bytes& out, const std::vector<SoundTag>& tags);

// ---- Banks ---------------------------------------------------------------------------
struct SoundRegion {
    // Plain tags (anything but the data offsets and the table offsets).
    std::vector<SoundTag> tags;
    // Coded audio per channel (1 to 4), placed after the tables; tags 136,
    // 137, 148, 149 point at it from the start of the bank.
    std::vector<Bytes> channels;
    // Tables placed in the bank and pointed at by self-relative offset tags:
    // {tag (18, 23, 25, 29, 32), bytes}.
    std::vector<std::pair<int, Bytes>> tables;
};
struct SoundSample {
    std::vector<SoundRegion> regions;  // empty: an empty sample (offset 0)
};
Bytes BuildSoundBank(const std::vector<SoundSample>& samples);
// A region of one channel of 16-bit PCM (or the given codec) at `rate`.
SoundRegion SoundSimpleRegion(const std::vector<int16_t>& samples, int codec = SNDCODEC_PCM16, int rate = 22050,
                              int loopstart = -1, int loopend = -1);

// ---- Streams -------------------------------------------------------------------------
struct SoundStreamItem {
    int rate = 22050;
    int codec = SNDCODEC_PCM16;
    std::vector<std::vector<int16_t>> channels;  // equal lengths
    int blockSamples = 2048;                     // per "SCDl" chunk
    std::vector<SoundTag> extraTags;
    // Times the channels play over: the coded blocks are written again, each
    // carrying the history it starts from, so a long tune costs one phrase's
    // coding.
    int repeats = 1;
};
// One item's chunks: "SCHl" then "SCDl" blocks (no end chunk: the stream
// buffer adds it when the file is queued).
Bytes BuildSoundStreamItem(const SoundStreamItem& item);
// Chunk helpers for hand-made streams.
void PutStreamChunk(Bytes& out, const char tag[4], const Bytes& payload);

// ---- Reverb descriptions ("softvrb%d.fx") ------------------------------------------
// A delay network: lines {milliseconds, all-pass coefficient, damping} per
// stage (stage 0 first), and the decay byte.
struct ReverbLine {
    uint16_t ms;
    int8_t coefficient, damping;
};
Bytes BuildReverbNetwork(const std::vector<ReverbLine> stages[3], uint8_t decay);
// A node graph: each wiring (for 1 to 6 output channels) holds its node
// records and links {source, destination, source slot, destination slot}.
struct ReverbWiring {
    Bytes nodes;
    std::vector<std::array<uint32_t, 4>> links;
    uint32_t nodeCount = 0;
    // A 4-byte record (types 0, 2, 3, 6, 8, 9) or an 8-byte one (1, 4, 5, 7).
    void node(uint8_t type, uint8_t tap, uint16_t p1 = 0);
    void node(uint8_t type, uint8_t tap, uint16_t p1, uint16_t p2, uint16_t p3);
};
Bytes BuildReverbGraph(const std::vector<ReverbWiring>& wirings);

bool WriteSoundBankFile(const std::string& path, const std::vector<SoundSample>& samples);
bool WriteSoundStreamFile(const std::string& path, const std::vector<SoundStreamItem>& items);
