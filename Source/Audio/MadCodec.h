// The MAD movie codec: key frames, predicted frames and non-reference
// predicted frames of 16x16 macroblocks of 8x8 DCT blocks (YUV 4:2:0),
// decoded into a small pool of frames.
#pragma once
#include <cstdint>

// A chunk of a movie stream: its bytes, header included.
struct MadChunk {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    void* handle = nullptr;  // the source's own record
};

// Where the codec pulls its chunks from (the AV layer's decoder).
class MadChunkSource {
public:
    virtual ~MadChunkSource() = default;
    // The next MAD chunk; false when the stream is drained.
    virtual bool NextChunk(MadChunk* chunk) = 0;
    virtual void ReleaseChunk(const MadChunk& chunk) = 0;
    // Frames the caller may hold besides the reference (the pool has one more).
    virtual int FrameSetting() const { return 2; }
    // The movie's file, named when its data is refused.
    virtual const char* Name() const { return "movie"; }
};

// A decoded frame as callers see it.
class FRAME {
public:
    virtual ~FRAME() = default;
};

class CODEC {
public:
    virtual ~CODEC() = default;
    // Returns 2 on success (the value the AV layer requires).
    virtual int Init(MadChunkSource* source, const MadChunk& first) = 0;
    // The frame due at `index` (late chunks are skipped); null at the end.
    virtual FRAME* GetFrame(int index) = 0;
    virtual int ChunkCount() const = 0;
    virtual float FramesPerSecond() const = 0;
    virtual void ReleaseFrame(FRAME* frame) = 0;
};

// The shape header before the planes of a frame.
constexpr int kMadShapeHeader = 16;
constexpr uint8_t kMadShapeType = 108;

class MAD_FRAME : public FRAME {
public:
    uint32_t mMark = 1;
    uint8_t* m_Shape = nullptr;  // header, Y, U, V
    MAD_FRAME* mNext = nullptr;
    MAD_FRAME* mPrev = nullptr;
    int mCount = 0;
    bool mInUse = false;
    int mWidth = 0, mHeight = 0;
    uint8_t* Y() const { return m_Shape + kMadShapeHeader; }
    uint8_t* U() const { return Y() + mWidth * mHeight; }
    uint8_t* V() const { return U() + (mWidth / 2) * (mHeight / 2); }
};

class MAD_CODEC_INTERNAL : public CODEC {
public:
    // Frames come from the game heap with these allocation flags.
    explicit MAD_CODEC_INTERNAL(uint32_t memoryFlags = 0);
    ~MAD_CODEC_INTERNAL() override;
    int Init(MadChunkSource* source, const MadChunk& first) override;
    FRAME* GetFrame(int index) override;
    int ChunkCount() const override { return mChunkCount; }
    float FramesPerSecond() const override { return mFramesPerSecond; }
    void ReleaseFrame(FRAME* frame) override;

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    uint32_t TimingWord() const { return mTiming; }
    // Chunks refused as broken or without a reference (each reported).
    int RefusedChunks() const { return mRefused; }
    // Motion vectors clamped back into the frame (each reported).
    int ClampedVectors() const { return mClampedVectors; }

private:
    struct List {
        MAD_FRAME* head = nullptr;
        MAD_FRAME* tail = nullptr;
        void Append(MAD_FRAME* f);
        void Remove(MAD_FRAME* f);
        bool Holds(const MAD_FRAME* f) const;
    };
    bool TakeChunk(MadChunk* chunk);
    void Drop(const MadChunk& chunk);
    bool ReadHeader(const MadChunk& chunk);
    bool BuildPool();
    MAD_FRAME* CreateIorP();
    MAD_FRAME* CreateB();
    MAD_FRAME* TakeFree(int count);
    // Decodes a chunk into a new frame; null when refused (reported).
    MAD_FRAME* Decode(const MadChunk& chunk);
    const char* Name() const { return mSource ? mSource->Name() : "movie"; }
    void Release(MAD_FRAME* f);

    float mFramesPerSecond = 0.0f;
    uint32_t mTiming = 0;
    bool mFirstChunk = true;
    int mWidth = 0, mHeight = 0;
    MAD_FRAME* mReference = nullptr;
    int mChunkCount = 0;
    List mInUse, mFree;
    MadChunkSource* mSource = nullptr;
    MadChunk mPending;
    bool mHasPending = false;
    uint32_t mMemoryFlags;
    int mRefused = 0;
    int mClampedVectors = 0;
    bool mOutOfFrames = false;
};

