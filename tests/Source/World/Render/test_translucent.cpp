// The translucent queue: buckets by distance, far-to-near order within and
// across buckets, the distance limits and a full bucket.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Source/World/Render/Translucent.h"

namespace {

// Draw order across one Flush, by name. It outlives a test, so tests that draw clear it first.
std::vector<std::string> gDrawn;

class Fake : public TranslucentObject {
public:
    Fake(std::string name, float distance) : mName(std::move(name)), mDistance(distance) {}
    void Draw() override { gDrawn.push_back(mName); }
    float ViewDistance(ZOLT::Viewport* viewport) override {
        mAskedWith = viewport;
        return mDistance;
    }
    std::string mName;
    float mDistance;
    ZOLT::Viewport* mAskedWith = nullptr;
};

// Distances up to 250 fall into steps of 25, so 24.9 is bucket 0, 25 is bucket 1 and 249.9 is
// bucket 9. Bucket 10 takes the rest, and a negative distance lands in 0 instead of giving a
// negative index.
TEST(TranslucentQueue, BucketsOfDistances) {
    struct Case {
        float distance;
        int bucket;
    } cases[] = {{0.0f, 0}, {24.9f, 0}, {25.0f, 1}, {249.9f, 9}, {250.0f, 10}, {275.0f, 10}, {1999.9f, 10},
                 {-1.0f, 0}};
    for (const Case& c : cases) EXPECT_EQ(TranslucentQueue::BucketOfDistance(c.distance), c.bucket) << c.distance;
}

// The distance limits act in Add, not in the bucket function: 2000, -0.5 and NaN are dropped,
// while 1999.9 stays. Equal distances keep the order they were added in, hence a, b, c from bucket
// 4 (100 / 25).
TEST(TranslucentQueue, DrawsFarToNearAndDropsWhatItCannotSee) {
    gDrawn.clear();
    TranslucentQueue queue;
    // A made-up address is enough because Fake just stores the pointer for comparison and never
    // reads through it.
    ZOLT::Viewport* viewport = reinterpret_cast<ZOLT::Viewport*>(uintptr_t(0x1000));
    queue.SetDistanceViewport(viewport);
    Fake objects[] = {{"near", 0.0f},   {"a", 100.0f},  {"b", 100.0f},    {"c", 100.0f},  {"x250", 250.0f},
                      {"x275", 275.0f}, {"mid", 60.0f}, {"far", 1999.9f}, {"gone", 2000.0f}, {"behind", -0.5f},
                      {"nan", __builtin_nanf("")}};
    for (Fake& f : objects) queue.Add(&f);
    EXPECT_EQ(objects[0].mAskedWith, viewport);
    EXPECT_EQ(queue.Count(10), 3);
    EXPECT_EQ(queue.Count(4), 3);
    queue.Flush();
    const std::vector<std::string> expected = {"far", "x275", "x250", "a", "b", "c", "mid", "near"};
    EXPECT_EQ(gDrawn, expected);
    for (int b = 0; b < TranslucentQueue::kBuckets; ++b) EXPECT_EQ(queue.Count(b), 0) << b;
    gDrawn.clear();
    queue.Flush();
    EXPECT_TRUE(gDrawn.empty()) << "nothing stays queued";
}

// The distances run from 30 to 33, so all 140 objects want bucket 1; 128 fit and 12 are refused.
TEST(TranslucentQueue, AFullBucketRefusesAndReportsOnce) {
    gDrawn.clear();
    TranslucentQueue queue;
    std::vector<Fake> objects;
    objects.reserve(140);
    for (int i = 0; i < 140; ++i) objects.emplace_back("o" + std::to_string(i), 30.0f + float(i % 7) * 0.5f);
    for (Fake& f : objects) queue.Add(&f);
    EXPECT_EQ(queue.Count(1), TranslucentQueue::kBucketCapacity);
    EXPECT_EQ(queue.RefusedCount(), 12);
    Fake other("other bucket", 500.0f);
    queue.Add(&other);
    EXPECT_EQ(queue.Count(10), 1) << "other buckets still take objects";
    queue.Flush();
    EXPECT_EQ(gDrawn.size(), size_t(TranslucentQueue::kBucketCapacity + 1));
    EXPECT_EQ(gDrawn.front(), "other bucket");
    // Within the full bucket the order is still far to near.
    float last = 1e9f;
    // Starts at 1 because the first name has no number for stoi to parse. Equal neighbours are
    // allowed, as the distances repeat every seven objects.
    for (size_t i = 1; i < gDrawn.size(); ++i) {
        const int index = std::stoi(gDrawn[i].substr(1));
        const float d = objects[size_t(index)].mDistance;
        EXPECT_LE(d, last);
        last = d;
    }
}

}  // namespace
