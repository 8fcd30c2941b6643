/*
 * Orders translucent objects by distance as they are queued, so that drawing needs no sort. Add
 * measures an object against the queue's view port, picks a bucket and inserts it behind farther
 * or equally distant ones; Flush walks the buckets from the last down and resets their counts. The
 * queue holds bare pointers, so an object must live until Flush.
 */
#include "Source/World/Render/Translucent.h"

#include "Source/World/Render/Graphics.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/print.h"

int TranslucentQueue::BucketOfDistance(float distance) {
    // 0.04 is 1/25: distance 60 gives bucket 2, and everything from 275 up shares bucket 10.
    const int bucket = int(distance * 0.04f);
    return (bucket > 10 || bucket < 0) ? 10 : bucket;
}

void TranslucentQueue::Add(TranslucentObject* object) {
    if (!object) return;
    const float d = object->ViewDistance(mViewport);
    // Written as a negated test so that a NaN distance is dropped too.
    if (!(d >= 0.0f) || d >= 2000.0f) return;
    const int bucket = BucketOfDistance(d);
    int32_t& count = mCounts[bucket];
    // A full bucket refuses: storing a 129th entry would run past its end.
    if (count >= kBucketCapacity) {
        if (mRefused++ == 0)
            PRINT_printf(PRINTCH_GENERAL, "Translucent queue: bucket %d is full (%d objects); further objects dropped\n",
                         bucket, kBucketCapacity);
        return;
    }
    Entry* entries = mEntries[bucket];
    int at = 0;
    while (at < count && entries[at].distance >= d) ++at;
    for (int i = count; i > at; --i) entries[i] = entries[i - 1];
    entries[at] = Entry{object, d};
    ++count;
}

void TranslucentQueue::Flush() {
    RenderContext* context = GetGraphicsContext();
    if (context) context->SetZWriteEnable(false);
    for (int bucket = kBuckets - 1; bucket >= 0; --bucket) {
        // Entries queued while drawing are not drawn; the bucket ends empty.
        const int32_t count = mCounts[bucket];
        for (int i = 0; i < count; ++i) mEntries[bucket][i].object->Draw();
        mCounts[bucket] = 0;
    }
    if (context) context->SetZWriteEnable(true);
}

TranslucentQueue& GetTranslucentQueue() {
    static TranslucentQueue queue;
    return queue;
}

void AddTranslucent(TranslucentObject* object) { GetTranslucentQueue().Add(object); }
