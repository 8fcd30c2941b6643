// Alpha-blended objects drawn after everything opaque, far to near: eleven
// buckets of 25 units each, sorted within, drawn with depth writes off.
#pragma once
#include <cstdint>

namespace ZOLT {
class Viewport;
}

class TranslucentObject {
public:
    virtual ~TranslucentObject() = default;
    virtual void Draw() = 0;
    // Distance in front of the view port's camera.
    virtual float ViewDistance(ZOLT::Viewport* viewport) = 0;
};

class TranslucentQueue {
public:
    static constexpr int kBuckets = 11;
    static constexpr int kBucketCapacity = 128;

    // Queues the object, or drops it behind the camera, at 2000 or beyond, or
    // when its bucket is full (reported once per queue).
    void Add(TranslucentObject* object);
    // Draws every bucket, farthest first, and empties them.
    void Flush();
    static int BucketOfDistance(float distance);

    void SetDistanceViewport(ZOLT::Viewport* viewport) { mViewport = viewport; }
    ZOLT::Viewport* GetDistanceViewport() const { return mViewport; }
    int Count(int bucket) const { return (bucket >= 0 && bucket < kBuckets) ? mCounts[bucket] : 0; }
    // Objects refused because their bucket was full.
    int RefusedCount() const { return mRefused; }

private:
    struct Entry {
        TranslucentObject* object;
        float distance;
    };
    Entry mEntries[kBuckets][kBucketCapacity] = {};
    int32_t mCounts[kBuckets] = {};
    ZOLT::Viewport* mViewport = nullptr;
    int32_t mRefused = 0;
};

TranslucentQueue& GetTranslucentQueue();
void AddTranslucent(TranslucentObject* object);
