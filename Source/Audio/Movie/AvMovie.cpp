// The AV layer over the stream buffer, the sound engine and the MAD codec.
#include "Source/Audio/Movie/AvMovie.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "Source/Audio/Movie/AvConvert.h"
#include "Source/Audio/MadTables.h"
#include "Source/Core/PathSystem.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TAR.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/sound.h"
#include "nixa/strm.h"
#include "platform/mmsystem.h"

namespace AV {
namespace {

// The record belongs to the host and is not copied, so it must outlive its use here, and a change
// to its memoryClass takes effect from the next allocation.
Allocator* gAllocator = nullptr;
TimeSource gTime = nullptr;

// The record's hook takes offset before alignment and MEM_allocaligned the other way round, so the
// two are swapped here.
void* platformAllocate(const char* tag, int32_t size, int32_t offset, int32_t alignment, uint32_t memoryClass) {
    return MEM_allocaligned(tag, size, uint32_t(alignment), uint32_t(offset), memoryClass);
}

uint32_t now() { return gTime ? gTime() : timeGetTime(); }

// Create and Destroy pair up for objects in AV memory: construct in place after Allocate, destroy
// by hand before Free. Create passes a null on without running the constructor, so its callers
// test the result.
template <typename T, typename... Args>
T* Create(const char* tag, Args&&... args) {
    void* memory = Allocate(tag, int32_t(sizeof(T)), 16);
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}
template <typename T>
void Destroy(T* p) {
    if (!p) return;
    p->~T();
    Free(p);
}

constexpr uint32_t kSoundEnd = mad::Tag('S', 'C', 'E', 'l');
// Begin sizes the sound memory with these two and passes the same two to the stream made in that
// memory, so they must agree.
constexpr int32_t kAudioItems = 1, kAudioBlocks = 30;

bool isMad(uint32_t tag) { return tag == mad::kTagKey || tag == mad::kTagPredicted || tag == mad::kTagUnreferenced; }

}  // namespace

// The class goes back to 0 on each call, so a host that wants another sets it afterwards.
void SetAllocator(Allocator* record) {
    if (!record) return;
    record->allocate = platformAllocate;
    record->free = MEM_free;
    record->memoryClass = 0;
    gAllocator = record;
}

void ClearAllocator() { gAllocator = nullptr; }

void* Allocate(const char* tag, int32_t size, int32_t alignment) {
    if (!gAllocator || !gAllocator->allocate || !gAllocator->free) {
        PRINT_warning("AV: no allocator set, %s not made\n", tag && *tag ? tag : "an object");
        return nullptr;
    }
    return gAllocator->allocate(tag, size, 0, alignment, gAllocator->memoryClass);
}

// Without a record this does nothing, even for a valid pointer, so everything from Allocate has to
// be freed before ClearAllocator.
void Free(void* p) {
    if (p && gAllocator && gAllocator->free) gAllocator->free(p);
}

void SetTimeSource(TimeSource source) { gTime = source; }

void Clock::Advance() {
    const uint32_t t = now();
    // The unsigned 32-bit difference survives the counter's wrap: from 0xFFFFFFF0 to 0x10 it gives
    // 0x20, 32 ms.
    const int64_t delta = int64_t(uint32_t(t - last));
    // At speed 2048 a step of 100 ms adds 50; at 0 it adds nothing while last still moves on, so a
    // pause leaves no backlog.
    elapsed += speed == 4096 ? delta : delta * speed / 4096;
    last = t;
}

void AudioOutput::SetVolume(float level) {
    // The level is kept even without a stream. With one it is scaled to 0..127: 0.5 gives 63.5,
    // rounded to 64.
    volume = level;
    if (stream < 0) return;
    // NaN and below 0 are silence.
    const int32_t v = level > 0 ? int32_t(std::lround(std::min(level, 1.0f) * 127)) : 0;
    SND_lock();
    SND_streamvolume(stream, v);
    SND_unlock();
}

// ---- Decoder ------------------------------------------------------------------------

Decoder::~Decoder() { Destroy(mCodec); }

// Blocks until a MAD chunk arrives and returns false only once the stream is drained. The data
// handed out starts at the stream's own chunk, header included, and is not copied here; the handle
// is what ReleaseChunk gives back.
bool Decoder::NextChunk(MadChunk* chunk) {
    for (;;) {
        if (STRMCHUNK* c = STRM_getchunk(mVideo)) {
            // The size is in the low 24 bits: 0x01002000 counts as 0x2000, 8192 bytes.
            const uint32_t size = c->size & 0xFFFFFFu;
            if (isMad(c->tag) && size >= 8) {
                *chunk = {reinterpret_cast<const uint8_t*>(c), size, c};
                return true;
            }
            // The movie's video channel compares only the tag's low byte, M, so chunks with other
            // tags can get here. They are given back at once, as the codec never sees them.
            STRM_releasechunk(mVideo, c);
            continue;
        }
        // Tested only after STRM_getchunk came back empty, so waiting chunks are handed out before
        // the end is reported.
        if (STRM_isdrained(mVideo)) return false;
        // The wait also ends when the reader goes idle, or a stream that stopped without more data
        // would hold it here. The loop then looks again for a chunk or the end.
        FILESYS_waituntil(0, [](void* r) {
            STRMREADER* reader = static_cast<STRMREADER*>(r);
            return STRM_readerbytes(reader) > 0 || STRM_state(reader) == STRM_IDLE;
        }, mVideo);
    }
}

void Decoder::ReleaseChunk(const MadChunk& chunk) { STRM_releasechunk(mVideo, static_cast<STRMCHUNK*>(chunk.handle)); }

// The first chunk is pulled before the codec exists because Init needs it. It is released here
// only if the codec could not be allocated; from Init on it is the codec's concern. mCodec is set
// only after Init returns 2, so Codec() stays null after a failed Init.
FRAME* Decoder::Start(uint32_t memoryClass) {
    MadChunk first;
    if (!NextChunk(&first)) return nullptr;
    MAD_CODEC_INTERNAL* codec = Create<MAD_CODEC_INTERNAL>("", memoryClass);
    if (!codec) {
        ReleaseChunk(first);
        return nullptr;
    }
    if (codec->Init(this, first) != 2) {
        Destroy(codec);
        return nullptr;
    }
    mCodec = codec;
    return mCodec->GetFrame(0);
}

// ---- Movie --------------------------------------------------------------------------

STRMREADER* Movie::OpenStream(const char* tag, void** buffer, int32_t bytes, int channels, int readers) {
    // The memory holds the stream's own records as well as the bytes asked for. If STRM_create
    // fails it stays in *buffer, where Close finds and frees it.
    const int32_t size = STRM_memsize(2, channels, readers) + bytes;
    *buffer = Allocate(tag, size, 64);
    if (!*buffer) return nullptr;
    STRMREADER* stream = STRM_create(2, channels, readers, *buffer, size);
    if (!stream) {
        PRINT_warning("AV: a stream buffer of %d bytes is too small\n", bytes);
        return nullptr;
    }
    STRM_setpriorities(stream, 151, 51);
    return stream;
}

// MOVIE_LOADFIRST queues nothing here and gets 0: Begin reads its files whole and queues them as
// memory.
uint32_t Movie::Queue(STRMREADER* stream, const char* name, const void* memory, int32_t memorySize) {
    if (mMode == MOVIE_STREAM && *name) return STRM_queuefile(stream, name, 0, kSoundEnd);
    if (mMode == MOVIE_MEMORY && memory) return STRM_queuememory(stream, memory, memorySize, kSoundEnd);
    return 0;
}

Movie::Movie(const char* file, int32_t videoBufferBytes, int mode, int silent, int32_t memorySize)
    : mMode(mode), mSilent(silent || !SND_isopen() ? 1 : 0) {
    // In MOVIE_MEMORY file points at movie data, not text, so it must not be read as a string.
    // Otherwise the name is copied, since Begin and the decoder use it later.
    if (mode != MOVIE_MEMORY && file) snprintf(mFileName, sizeof mFileName, "%s", file);
    mVideoStream = OpenStream("AV::VideoStreamBuffer", &mVideoBuffer, videoBufferBytes, 3, 2);
    if (!mVideoStream) return;
    mSoundReader = STRM_getreader(mVideoStream, 2);
    // Channels sort chunks by the low bits of the tag: mask 0xFF compares one letter, 0xFFFF two,
    // with S in the lowest byte (0x4353). Sound goes to reader 2, or to -1 when silent. The
    // channels are set before Queue brings in data.
    STRM_setchannel(mVideoStream, 1, 0xFF, 'M', 1);
    STRM_setchannel(mVideoStream, 2, 0xFFFF, 'S' | 'C' << 8, mSilent ? -1 : 2);
    STRM_setchannel(mVideoStream, 3, 0, 0, -2);
    mVideoRequest = Queue(mVideoStream, mFileName, file, memorySize);
}

Movie::Movie(const char* file, int32_t videoBufferBytes, const char* soundFile, int32_t soundBufferBytes, int mode,
             int silent, int32_t memorySize, int32_t soundMemorySize)
    : mSeparateSound(true), mMode(mode), mSilent(silent || !SND_isopen() ? 1 : 0) {
    if (mode != MOVIE_MEMORY) {
        if (file) snprintf(mFileName, sizeof mFileName, "%s", file);
        if (soundFile) snprintf(mSoundFileName, sizeof mSoundFileName, "%s", soundFile);
    }
    mVideoStream = OpenStream("AV::VideoStreamBuffer", &mVideoBuffer, videoBufferBytes, 2, 1);
    mSoundStream = OpenStream("AV::AudioStreamBuffer", &mAudioBuffer, soundBufferBytes, 2, 1);
    // The constructor cannot report a failure; Begin sees the missing stream and returns null.
    if (!mVideoStream || !mSoundStream) return;
    mSoundReader = mSoundStream;
    STRM_setchannel(mVideoStream, 1, 0xFF, 'M', 1);
    STRM_setchannel(mVideoStream, 2, 0, 0, -2);
    STRM_setchannel(mSoundStream, 1, 0xFFFF, 'S' | 'C' << 8, mSilent ? -1 : 1);
    STRM_setchannel(mSoundStream, 2, 0, 0, -2);
    mVideoRequest = Queue(mVideoStream, mFileName, file, memorySize);
    mSoundRequest = Queue(mSoundStream, mSoundFileName, soundFile, soundMemorySize);
}

Movie::~Movie() { Close(); }

// Makes the sound stream but holds its item, decodes the first picture, then starts the clock and
// lets the sound go. When it returns null, whatever was made so far stays in the members for
// Close.
FRAME* Movie::Begin(int frameSetting, int32_t lead) {
    if (!mVideoStream || (mSeparateSound && !mSoundStream)) return nullptr;
    STRM_setpriorities(mVideoStream, 150, 50);
    if (mSoundStream) STRM_setpriorities(mSoundStream, 150, 50);
    if (mMode == MOVIE_LOADFIRST) {
        const int32_t memoryClass = int32_t(gAllocator ? gAllocator->memoryClass : 0);
        int32_t size = 0;
        mLoadedVideo = FileLoadSized(mFileName, &size, memoryClass);
        if (mLoadedVideo) mVideoRequest = STRM_queuememory(mVideoStream, mLoadedVideo, size, kSoundEnd);
        // A sound file that fails to load does not end Begin: mSoundRequest stays 0 and no item is
        // queued. Only a missing video request is fatal here.
        if (mSeparateSound && (mLoadedSound = FileLoadSized(mSoundFileName, &size, memoryClass)))
            mSoundRequest = STRM_queuememory(mSoundStream, mLoadedSound, size, kSoundEnd);
    }
    if (!mVideoRequest) return nullptr;
    if (!mSeparateSound) mSoundRequest = mVideoRequest;
    if (!mSilent) {
        mAudio = Create<AudioOutput>("");
        const int32_t bytes = SND_streamitemsize(kAudioItems, kAudioBlocks);
        if (mAudio) mAudio->memory = Allocate("AV::audiobuff", bytes);
        if (mAudio && mAudio->memory) {
            SNDPARAMS params;
            SND_initparams(&params);
            SND_lock();
            mAudio->stream = SND_streamcreateexternal(mSoundReader, &params, kAudioItems, kAudioBlocks, mAudio->memory, bytes);
            // Held until the first picture is ready, so sound and clock start together.
            if (mAudio->stream >= 0 && mSoundRequest) mAudio->item = SND_streamqueueexternal(mAudio->stream, -1, mSoundRequest);
            SND_unlock();
        }
        mSoundSync = mAudio && mAudio->stream >= 0 ? 1 : 0;
    }
    mDecoder = Create<Decoder>("", mVideoStream, frameSetting, mFileName);
    if (!mDecoder) return nullptr;
    FRAME* first = mDecoder->Start(gAllocator ? gAllocator->memoryClass : 0);
    if (!first) return nullptr;
    // Time zero is taken after the first picture is decoded, so the decoding does not count as
    // playback.
    mClock = Clock{};
    mClock.last = now();
    mClock.Advance();
    mLead = lead;
    mClockBase = mClock.elapsed;
    mHighestSound = 0;
    mDrift = 0;
    mCurrentFrame = mDecoder->Codec()->ChunkCount();
    if (mAudio && mAudio->item >= 0) {
        SND_lock();
        SND_setitemhold(mAudio->item, 0);
        SND_unlock();
    }
    SetSpeed(4096);
    return first;
}

void Movie::SetSoundPositionSource(SoundPositionSource source, void* user) {
    mSoundSource = source;
    mSoundUser = user;
}

// The position is that of the stream's oldest item, and only while it is in state 2. Latency is
// taken off to get what is heard: 500 ms played with 40 ms latency gives 460. The lock covers both
// queries so that they belong together.
bool Movie::ReadSoundPosition(int64_t* ms) {
    if (mSoundSource) return mSoundSource(mSoundUser, ms);
    if (!mAudio || mAudio->stream < 0) return false;
    SND_lock();
    SNDSTREAMPOS pos{};
    SNDITEMINFO info{};
    bool ok = SND_streamposition(mAudio->stream, &pos) >= 0 && pos.items > 0 &&
              SND_streamiteminfo(pos.oldest, &info) >= 0 && info.state == 2;
    if (ok) *ms = int64_t(info.played) - SND_outputlatency();
    SND_unlock();
    return ok;
}

// Between sound readings the clock runs by itself. A reading counts only above the highest so far,
// so a repeated one is not added to the drift twice and one at or below 0 is ignored.
int64_t Movie::CurrentTime() {
    mClock.Advance();
    const int64_t t = mClock.elapsed - mClockBase;
    if (!mSoundSync) return t;
    int64_t p = 0;
    if (!ReadSoundPosition(&p) || p <= mHighestSound) return t;
    mHighestSound = p;
    // The sum sheds an eighth of itself before each new error is added, so a steady error of 33 ms
    // settles at 264 and is tolerated, while 34 ms grows past it.
    mDrift = mDrift - mDrift / 8 + (p - t);
    if (std::llabs(mDrift) <= 264) return t;
    // Far off: the clock moves an eighth of the way to the sound.
    const int64_t step = mDrift / 8;
    // Lowering the base makes the clock read later: a first reading 300 ms ahead gives a step of
    // 37. Sound that lags gives a negative step and moves the time back.
    mClockBase -= step;
    mDrift = 0;
    return t + step;
}

// Also stores the position that the caller passes on to GetFrame, so it has to run first. At 15
// frames a second with a lead of 33, frame 2 is not due at 100 ms (1.995) but is at 101 (2.01).
bool Movie::IsNextFrameDue() {
    if (!mDecoder || !mDecoder->Codec()) return false;
    mNextPosition = float(double(mDecoder->Codec()->FramesPerSecond()) * 0.001 * double(CurrentTime() + mLead));
    return mNextPosition >= float(mCurrentFrame + 1);
}

FRAME* Movie::GetFrame(float position) {
    if (!mDecoder || !mDecoder->Codec()) return nullptr;
    FRAME* f = mDecoder->Codec()->GetFrame(int(position));
    // Read back from the codec rather than counted up, because it may have skipped late chunks.
    mCurrentFrame = mDecoder->Codec()->ChunkCount();
    return f;
}

void Movie::SetSpeed(int32_t speed) {
    if (speed > 0x4000) speed = 0x4000;
    if (speed < 0) speed = 0;
    if (mAudio && mAudio->stream >= 0) {
        SND_lock();
        SND_streamratescale(mAudio->stream, speed);
        SND_unlock();
    }
    // The time up to now is counted at the old speed before the new one applies; otherwise a pause
    // would drop the time since the last Advance.
    mClock.Advance();
    mClock.speed = speed;
}

void Movie::SetVolume(float level) {
    if (mAudio) mAudio->SetVolume(level);
}

bool Movie::IsSoundFinished() {
    if (!mAudio || mAudio->stream < 0 || mAudio->item < 0) return true;
    SNDITEMINFO info{};
    SND_lock();
    const bool gone = SND_streamiteminfo(mAudio->item, &info) < 0 || info.state == 3;
    SND_unlock();
    return gone;
}

// Users go before what they use: the decoder gives chunks back to the video stream, the sound
// stream reads from the stream buffers, and these read the loaded files and live in the AV
// buffers. Pointers are cleared, so a second call, as from the destructor, does nothing.
void Movie::Close() {
    Destroy(mDecoder);
    mDecoder = nullptr;
    if (mAudio) {
        if (mAudio->stream >= 0) {
            SND_lock();
            SND_streamclose(mAudio->stream);
            SND_unlock();
        }
        Free(mAudio->memory);
        Destroy(mAudio);
        mAudio = nullptr;
    }
    if (mVideoStream) STRM_destroy(mVideoStream);
    if (mSoundStream) STRM_destroy(mSoundStream);
    mVideoStream = mSoundStream = mSoundReader = nullptr;
    // Loaded files come from the file system's allocator.
    if (mLoadedVideo) FILESYS_free(mLoadedVideo);
    if (mLoadedSound) FILESYS_free(mLoadedSound);
    mLoadedVideo = mLoadedSound = nullptr;
    Free(mVideoBuffer);
    Free(mAudioBuffer);
    mVideoBuffer = mAudioBuffer = nullptr;
}

// ---- Frame renderer -----------------------------------------------------------------

namespace {
// 640 gives 1024, 480 gives 512, and anything up to 1 gives 1.
int nextPowerOfTwo(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}
}  // namespace

// The first frame only supplies the size and is not released, so the caller still holds it whether
// or not a renderer comes back.
FrameRenderer* CreateFrameRenderer(Decoder* decoder, FRAME* first, RenderContext* context,
                                   ZOLT::DrawGouraudTextured* drawer, int mode) {
    static const struct {
        int bytes, kind, shapeType;
    } kModes[] = {{4, 1, 0x7D}, {2, 2, 0x7E}, {2, 3, 0x78}};
    const MAD_FRAME* frame = static_cast<const MAD_FRAME*>(first);
    if (mode < 1 || mode > 3 || !frame || !decoder || !drawer) {
        PRINT_warning("AV: no frame renderer for output mode %d\n", mode);
        return nullptr;
    }
    void* memory = Allocate("AV::FrameRenderer", int32_t(sizeof(FrameRenderer)), 16);
    if (!memory) return nullptr;
    FrameRenderer* r = new (memory) FrameRenderer();
    r->mDecoder = decoder;
    r->mDrawer = drawer;
    r->mMode = mode;
    r->mBytesPerPixel = kModes[mode - 1].bytes;
    r->mKind = kModes[mode - 1].kind;
    r->mFrameWidth = frame->mWidth;
    r->mFrameHeight = frame->mHeight;
    r->mShapeWidth = nextPowerOfTwo(frame->mWidth);
    r->mShapeHeight = nextPowerOfTwo(frame->mHeight);
    const int32_t pixelBytes = r->mShapeWidth * r->mShapeHeight * r->mBytesPerPixel;
    // A 640 by 480 frame in mode 2 takes 16 + 1024 * 512 * 2 = 1048592 bytes. The 16-byte header
    // keeps the pixels aligned to 16, so ConvertYUV does not have to shift its output by a pixel.
    r->mShape = static_cast<uint8_t*>(Allocate("AV::VideoTexture", 16 + pixelBytes, 16));
    if (!r->mShape) {
        r->~FrameRenderer();
        Free(r);
        return nullptr;
    }
    std::memset(r->mShape, 0, size_t(16 + pixelBytes));
    r->mShape[0] = uint8_t(kModes[mode - 1].shapeType);
    // Sizes are stored low byte first: 1024 (0x400) becomes 0x00, 0x04.
    r->mShape[4] = uint8_t(r->mShapeWidth);
    r->mShape[5] = uint8_t(r->mShapeWidth >> 8);
    r->mShape[6] = uint8_t(r->mShapeHeight);
    r->mShape[7] = uint8_t(r->mShapeHeight >> 8);
    r->mPixels = r->mShape + 16;
    r->mTar = ZOLT::CreateTARFromShape(r->mShape);
    if (r->mTar) r->mTar->SetClampMode(ZOLT::CM_CLAMP);
    float w = 640.0f, h = 480.0f;
    if (context) context->GetResolution(&w, &h);
    r->mX = (w - float(r->mFrameWidth)) / 2;
    r->mY = (h - float(r->mFrameHeight)) / 2;
    return r;
}

FrameRenderer::~FrameRenderer() {
    // The TAR was made from mShape, so it goes before that memory.
    ZOLT::DestroyTAR(mTar);
    Free(mShape);
}

void FrameRenderer::SetPosition(float x, float y, float z) {
    mX = x;
    mY = y;
    mZ = z;
}

void FrameRenderer::SetScale(float sx, float sy) {
    mSx = sx;
    mSy = sy;
}

// Takes the frame over: it is released even if its size does not match, in which case the texture
// keeps the picture before it. The caller must not use the frame afterwards.
void FrameRenderer::DrawFrame(FRAME* frame) {
    mTextureIndex = 0;
    const MAD_FRAME* f = static_cast<const MAD_FRAME*>(frame);
    if (f && f->mWidth == mFrameWidth && f->mHeight == mFrameHeight) {
        ConvertYUV(f->Y(), f->U(), f->V(), mFrameWidth, mFrameWidth, mFrameHeight, mPixels,
                   mShapeWidth * mBytesPerPixel, mKind);
        if (mTar) mTar->SetPixels(mPixels);
    }
    if (frame && mDecoder && mDecoder->Codec()) mDecoder->Codec()->ReleaseFrame(frame);
    Draw();
}

void FrameRenderer::Redraw() { Draw(); }

void FrameRenderer::Draw() {
    if (!mDrawer || !mTar) return;
    const float w = float(mFrameWidth), h = float(mFrameHeight);
    // Only the part of the texture that holds the picture is shown: 640 of 1024 gives 0.625, 480
    // of 512 gives 0.9375.
    const float tu = w / float(mShapeWidth), tv = h / float(mShapeHeight);
    const float x1 = mX + mSx * w, y1 = mY + mSy * h;
    mDrawer->SetTexture(mTar);
    mDrawer->SetPrimitiveType(ZOLT::PT_TRIANGLESTRIP);
    const uint32_t white = 0xFFFFFFFFu;
    // The strip needs its corners in zigzag order, both of one row and then both of the other, to
    // fill the rectangle with two triangles.
    mDrawer->AddVertex(VECTOR4{mX, mY, mZ, 1.0f}, white, VECTOR3{0.0f, 0.0f, 1.0f});
    mDrawer->AddVertex(VECTOR4{x1, mY, mZ, 1.0f}, white, VECTOR3{tu, 0.0f, 1.0f});
    mDrawer->AddVertex(VECTOR4{mX, y1, mZ, 1.0f}, white, VECTOR3{0.0f, tv, 1.0f});
    mDrawer->AddVertex(VECTOR4{x1, y1, mZ, 1.0f}, white, VECTOR3{tu, tv, 1.0f});
    mDrawer->EndPrimitive();
    mDrawer->Flush();
}

}  // namespace AV
