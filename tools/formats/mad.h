// A small MAD movie encoder: key frames, predicted frames ("MADm", kept as
// the reference) and non-reference predicted frames ("MADe"), for tests and
// generated movies. It tracks exactly what the decoder will see.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"
#include "tools/formats/sound.h"

struct MadPicture {
    int width = 0, height = 0;  // multiples of 16
    std::vector<uint8_t> y, u, v;  // width x height, and half size each way
    static MadPicture Blank(int width, int height, uint8_t y = 16, uint8_t u = 128, uint8_t v = 128);
    void SetRgb(int x, int yy, int r, int g, int b);  // BT.601 studio range
};

// The timing word of a frame rate (65,535,000 / frames per second).
uint32_t MadTimingWord(double framesPerSecond);

class MadEncoder {
public:
    MadEncoder(int width, int height, uint32_t timing, int quantiser = 4, int searchRange = 8);
    Bytes Key(const MadPicture& picture);
    // A predicted frame against the last key or "MADm" frame.
    Bytes Predicted(const MadPicture& picture, bool keepAsReference);
    // What the decoder shows for the last frame coded.
    const MadPicture& Decoded() const { return mLast; }

private:
    Bytes Chunk(uint32_t tag, const Bytes& bits) const;
    int mWidth, mHeight;
    uint32_t mTiming;
    int mQuant, mRange;
    int64_t mFactor[64];
    MadPicture mReference, mLast;
};

// Bit strings as the decoder reads them: 16-bit little-endian words, most
// significant bit first (for tests that build blocks by hand).
class MadBitWriter {
public:
    void Put(uint32_t value, int bits);
    void PutSmall(int value);  // the small value code, -16..16
    // The coefficient code of (run, level), escaped when the table has none.
    void PutCoefficient(int run, int level);
    void PutEndOfBlock();
    Bytes Finish();  // padded with zero bits to a whole word, then to 4 bytes

private:
    Bytes mBytes;
    uint32_t mAcc = 0;
    int mBits = 0;
};

// A whole chunk of the given tag around a bit stream.
Bytes MadChunkBytes(uint32_t tag, uint32_t timing, int width, int height, int quantiser, const Bytes& bits);

// ---- Movies ---------------------------------------------------------------------------
// A movie file: a sound header chunk, then each frame's MAD chunk followed by
// its share of the sound in a "SCDl" chunk (16-bit PCM, one channel).
struct MadMovieSpec {
    int width = 160, height = 128;
    double fps = 15.0;
    int keyInterval = 15;       // a key frame every so many frames
    int quantiser = 4;
    std::vector<MadPicture> pictures;
    std::vector<int16_t> sound;  // empty: no sound chunks
    int rate = 22050;
    int soundCodec = SNDCODEC_PCM16;
};
// `decoded` (when given) receives what the decoder shows for each frame.
Bytes BuildMadMovie(const MadMovieSpec& spec, std::vector<MadPicture>* decoded = nullptr);
