// The AV layer: plays a movie file through a stream buffer, video chunks to
// the MAD codec, sound chunks to the sound engine as an external stream, with
// a playback clock that follows the sound, and shows frames as a textured quad.
#pragma once
#include <cstdint>

#include "Source/Audio/MadCodec.h"

struct STRMREADER;
struct STRMCHUNK;
class RenderContext;
namespace ZOLT {
class DrawGouraudTextured;
class TAR;
}  // namespace ZOLT

namespace AV {

// Where every AV object comes from.
struct Allocator {
    void* (*allocate)(const char* tag, int32_t size, int32_t offset, int32_t alignment, uint32_t memoryClass);
    int (*free)(void* p);
    uint32_t memoryClass;
};
// Fills the record with the platform's aligned allocation and MEM_free,
// memory class 0, and makes it the AV layer's allocator (the host may then
// set its class).
void SetAllocator(Allocator* record);
// Clears the hooks (at shut-down and in tests).
void ClearAllocator();
// Allocation through the AV allocator; null (with a report) without hooks.
void* Allocate(const char* tag, int32_t size, int32_t alignment = 16);
void Free(void* p);

// The millisecond clock (tests put their own in).
using TimeSource = uint32_t (*)();
void SetTimeSource(TimeSource source);  // null: the platform's millisecond clock

// Elapsed milliseconds at a speed in 1/4096 units.
struct Clock {
    uint32_t last = 0;
    int64_t elapsed = 0;
    int32_t speed = 4096;
    void Advance();
};

// The movie's sound: an external sound stream on the stream buffer's sound reader.
struct AudioOutput {
    // 0..1 of the stream's full level.
    void SetVolume(float level);

    float volume = 1.0f;
    void* memory = nullptr;  // "AV::audiobuff"
    int32_t stream = -1;
    int32_t item = -1;
};

// Pulls MAD chunks from the video reader for the codec.
class Decoder : public MadChunkSource {
public:
    Decoder(STRMREADER* video, int frameSetting, const char* name = nullptr)
        : mVideo(video), mFrameSetting(frameSetting), mName(name && *name ? name : "movie") {}
    ~Decoder() override;
    bool NextChunk(MadChunk* chunk) override;
    void ReleaseChunk(const MadChunk& chunk) override;
    int FrameSetting() const override { return mFrameSetting; }
    const char* Name() const override { return mName; }
    // The first frame: finds the first MAD chunk and makes the codec.
    FRAME* Start(uint32_t memoryClass);
    CODEC* Codec() const { return mCodec; }

private:
    STRMREADER* mVideo;
    int mFrameSetting;
    const char* mName;  // the movie's, which outlives it
    CODEC* mCodec = nullptr;
};

enum : int { MOVIE_STREAM = 0, MOVIE_LOADFIRST = 1, MOVIE_MEMORY = 2 };

class Movie {
public:
    // Streams one file (mode 0 or 1), or one block of memory (mode 2, with
    // `memorySize` bytes at `file`).
    Movie(const char* file, int32_t videoBufferBytes, int mode, int silent, int32_t memorySize = 0);
    // Pictures from one file and sound from another, each through its own
    // stream buffer; in mode 2 both are blocks of memory of the sizes given.
    Movie(const char* file, int32_t videoBufferBytes, const char* soundFile, int32_t soundBufferBytes, int mode,
          int silent, int32_t memorySize = 0, int32_t soundMemorySize = 0);
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // The first frame, or null (no movie could be decoded).
    FRAME* Begin(int frameSetting, int32_t lead);
    bool IsNextFrameDue();
    // The frame at the position (the codec skips late chunks); null at the end.
    FRAME* GetFrame(float position);
    void SetSpeed(int32_t speed);
    void Pause() { SetSpeed(0); }
    void Play() { SetSpeed(4096); }
    // The sound's level, 0..1 (nothing without sound).
    void SetVolume(float level);
    // True once the sound item has nothing more to play (always without sound).
    bool IsSoundFinished();
    // Releases everything but the record itself.
    void Close();

    // The clock as playback sees it (milliseconds since Begin).
    int64_t CurrentTime();
    float NextFramePosition() const { return mNextPosition; }
    int CurrentFrameNumber() const { return mCurrentFrame; }
    Decoder* GetDecoder() const { return mDecoder; }
    bool Silent() const { return mSilent != 0; }
    bool SeparateSound() const { return mSeparateSound; }
    bool SoundSync() const { return mSoundSync != 0; }
    int64_t Drift() const { return mDrift; }
    const Clock& GetClock() const { return mClock; }
    AudioOutput* GetAudioOutput() const { return mAudio; }
    // For the clock's tests: the sound position the clock reads (milliseconds,
    // latency already taken off); by default read from the sound engine.
    using SoundPositionSource = bool (*)(void* user, int64_t* milliseconds);
    void SetSoundPositionSource(SoundPositionSource source, void* user);

private:
    bool ReadSoundPosition(int64_t* ms);
    STRMREADER* OpenStream(const char* tag, void** buffer, int32_t bytes, int channels, int readers);
    uint32_t Queue(STRMREADER* stream, const char* name, const void* memory, int32_t memorySize);

    AudioOutput* mAudio = nullptr;
    void* mVideoBuffer = nullptr;
    void* mAudioBuffer = nullptr;
    char mFileName[260] = {};
    char mSoundFileName[260] = {};
    bool mSeparateSound = false;
    int mMode = 0;
    int mSilent = 0;
    void* mLoadedVideo = nullptr;
    void* mLoadedSound = nullptr;
    STRMREADER* mVideoStream = nullptr;
    STRMREADER* mSoundStream = nullptr;  // with a separate sound file
    STRMREADER* mSoundReader = nullptr;
    uint32_t mVideoRequest = 0, mSoundRequest = 0;
    int32_t mLead = 0;
    int mCurrentFrame = 0;
    float mNextPosition = 0.0f;
    int64_t mClockBase = 0;
    int64_t mHighestSound = 0;
    int mSoundSync = 0;
    int64_t mDrift = 0;
    Clock mClock;
    Decoder* mDecoder = nullptr;
    SoundPositionSource mSoundSource = nullptr;
    void* mSoundUser = nullptr;
};

// Output modes of the frame renderer: 1 32-bit, 2 16-bit A1 R5 G5 B5, 3 16-bit R5 G6 B5.
class FrameRenderer {
public:
    virtual ~FrameRenderer();
    virtual void SetPosition(float x, float y, float z);
    virtual void SetScale(float sx, float sy);
    // Converts the frame into the texture, gives it back to the codec, draws.
    virtual void DrawFrame(FRAME* frame);
    virtual void Redraw();
    // Called before each new frame is fetched.
    virtual void BeforeFetch() {}

    int TextureCount() const { return 1; }  // one texture, made once
    int TextureWidth() const { return mShapeWidth; }
    int TextureHeight() const { return mShapeHeight; }
    const uint8_t* Pixels() const { return mPixels; }
    float X() const { return mX; }
    float Y() const { return mY; }

private:
    friend FrameRenderer* CreateFrameRenderer(Decoder*, FRAME*, RenderContext*, ZOLT::DrawGouraudTextured*, int);
    FrameRenderer() = default;
    void Draw();

    Decoder* mDecoder = nullptr;
    int mTextureIndex = 0;
    ZOLT::DrawGouraudTextured* mDrawer = nullptr;
    int mMode = 2, mBytesPerPixel = 2, mKind = 2;
    uint8_t* mShape = nullptr;  // header, then pixels
    uint8_t* mPixels = nullptr;
    int mShapeWidth = 0, mShapeHeight = 0;
    float mX = 0, mY = 0, mZ = 0, mSx = 1.0f, mSy = 1.0f;
    int mFrameWidth = 0, mFrameHeight = 0;
    ZOLT::TAR* mTar = nullptr;
};

// A renderer for the decoder's frames (first frame gives the size), or null
// for an unknown mode or without memory.
FrameRenderer* CreateFrameRenderer(Decoder* decoder, FRAME* first, RenderContext* context,
                                   ZOLT::DrawGouraudTextured* drawer, int mode);

}  // namespace AV
