/*
 * Resamples a path's keys into a smoothed line of points with tangents and segment lengths, and
 * moves a follower along it by a given distance per call. Build fills the curve; a follower takes
 * Init, then StartNearest, then Advance for each step. It first heads straight for its chosen
 * sample, then walks from segment to segment, keeping its place in mSegment and mFraction. It only
 * points to the curve, which has to outlive its use.
 */
#include "Source/World/Level/KeyedCurve.h"

#include <cmath>
#include <cstring>

#include "Source/Core/Memory.h"
#include "nixa/memory.h"

namespace {

VECTOR3 sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

VECTOR3 normalized(const VECTOR3& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len == 0.0f) return {0, 0, 0};
    return {v.x / len, v.y / len, v.z / len};
}

float length(const VECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Weights (t^3, t^2, t, 1) x the uniform cubic B-spline basis.
void weights(float t, float out[4]) {
    // At t = 0 the weights are 1/6, 2/3, 1/6 and 0, so the curve is drawn towards its keys and
    // need not pass through them.
    static const float kBasis[4][4] = {
        {-1.0f / 6, 0.5f, -0.5f, 1.0f / 6},
        {0.5f, -1.0f, 0.5f, 0.0f},
        {-0.5f, 0.0f, 0.5f, 0.0f},
        {1.0f / 6, 2.0f / 3, 1.0f / 6, 0.0f},
    };
    const float powers[4] = {t * t * t, t * t, t, 1.0f};
    for (int c = 0; c < 4; ++c) {
        out[c] = 0;
        for (int r = 0; r < 4; ++r) out[c] += powers[r] * kBasis[r][c];
    }
}

// Only the reported direction is flipped; the walk still goes from lower to higher samples.
void reverseIf(const KeyedCurve* curve, VECTOR3* d) {
    if (curve->mReverse) *d = {-d->x, -d->y, -d->z};
}

}  // namespace

KeyedCurve::~KeyedCurve() { Free(); }

void KeyedCurve::Free() {
    MEM_free(mPoints);
    MEM_free(mTangents);
    MEM_free(mLengths);
    mPoints = mTangents = nullptr;
    mLengths = nullptr;
    mCount = 0;
}

bool KeyedCurve::Build(const KeyedCurveSource& source, int32_t memoryClass) {
    // Freeing first means a failed build leaves an empty curve, not the earlier one.
    Free();
    const int n = source.keyCount;
    // 3n - 2 samples must fit the allocator's 32-bit sizes.
    if (!source.keys || n <= 0 || n > (1 << 22)) return false;
    const int m = 3 * n - 2;
    mPoints = static_cast<VECTOR3*>(MEM_alloc("coord3 array", int32_t(sizeof(VECTOR3)) * m, uint32_t(memoryClass)));
    mTangents = static_cast<VECTOR3*>(MEM_alloc("coord3 array", int32_t(sizeof(VECTOR3)) * m, uint32_t(memoryClass)));
    mLengths = static_cast<float*>(MEM_alloc("float array", int32_t(sizeof(float)) * m, uint32_t(memoryClass)));
    if (!mPoints || !mTangents || !mLengths) {
        Free();
        return false;
    }
    float w[3][4];
    for (int s = 0; s < 3; ++s) weights(float(s) / 3.0f, w[s]);
    int out = 0;
    for (int i = 0; i + 1 < n; ++i) {
        const VECTOR3* k[4];
        // Past the end the last key is repeated. Keys at x = 0, 6 and 12 give 7 samples: the first
        // is (0 + 24 + 12) / 6 = 6, the fourth (6 + 48 + 12) / 6 = 11, and the last is set to the
        // key itself, 12.
        for (int j = 0; j < 4; ++j) k[j] = &source.keys[(i + j < n) ? i + j : n - 1];
        for (int s = 0; s < 3; ++s) {
            VECTOR3 p = {0, 0, 0};
            for (int j = 0; j < 4; ++j) {
                p.x += w[s][j] * k[j]->x;
                p.y += w[s][j] * k[j]->y;
                p.z += w[s][j] * k[j]->z;
            }
            // Negating z puts the samples in the simulation frame, while the keys stay as stored.
            mPoints[out++] = {p.x, p.y, -p.z};
        }
    }
    const VECTOR3& last = source.keys[n - 1];
    mPoints[out++] = {last.x, last.y, -last.z};
    mCount = m;
    if (m == 1) {
        mTangents[0] = {0, 0, 0};
    } else {
        mTangents[0] = normalized(sub(mPoints[1], mPoints[0]));
        mTangents[m - 1] = normalized(sub(mPoints[m - 1], mPoints[m - 2]));
        for (int i = 1; i + 1 < m; ++i) {
            const VECTOR3 a = normalized(sub(mPoints[i], mPoints[i - 1]));
            const VECTOR3 b = normalized(sub(mPoints[i + 1], mPoints[i]));
            // The sum of two unit directions halves the corner; a repeated sample adds a zero
            // vector, so the other side decides.
            mTangents[i] = normalized({a.x + b.x, a.y + b.y, a.z + b.z});
        }
    }
    for (int i = 0; i + 1 < m; ++i) mLengths[i] = length(sub(mPoints[i + 1], mPoints[i]));
    mLengths[m - 1] = 0;
    mSourceValue = source.sourceValue;
    mEndMode = source.endMode;
    mReverse = source.reverse ? 1 : 0;
    return true;
}

void PathFollower::Init(const KeyedCurve* curve) {
    mCurve = curve;
    mOnPath = 0;
}

void PathFollower::StartNearest(const VECTOR3* point) {
    mFollowing = 1;
    mOnPath = 0;
    // The limit is squared, so samples 1000 or more units away are passed over and segment 0 is
    // kept. The last sample is left out because no segment starts there.
    float best = 1000000.0f;
    int bestIndex = 0;
    for (int i = 0; mCurve && i + 1 < mCurve->mCount; ++i) {
        const VECTOR3 d = sub(mCurve->mPoints[i], *point);
        const float e = d.x * d.x + d.y * d.y + d.z * d.z;
        if (e < best) {
            best = e;
            bestIndex = i;
        }
    }
    mSegment = bestIndex;
    if (best <= 0.01f) {
        mOnPath = 1;
        mFraction = 0;
    }
}

// Returns 1 on the call that reaches the end of the curve, even when it wraps, else 0. The height
// is taken from position unchanged. When the follower is not walking, or is on the path with
// distance 0, the outputs are not written.
int PathFollower::Advance(const VECTOR3* position, float distance, VECTOR3* outPosition, VECTOR3* outDirection) {
    const KeyedCurve* c = mCurve;
    // A follower without a curve (or with an empty one) does not walk.
    if (!mFollowing || !c || c->mCount <= 0) return 0;
    if (mSegment < 0 || mSegment >= c->mCount) mSegment = 0;
    if (!mOnPath) {
        const VECTOR3& target = c->mPoints[mSegment];
        VECTOR3 d = normalized({target.x - position->x, 0, target.z - position->z});
        VECTOR3 p = {position->x + d.x * distance, position->y, position->z + d.z * distance};
        *outPosition = p;
        const float hx = target.x - p.x, hz = target.z - p.z;
        // The sample counts as reached when the gap left after the move is shorter than one step:
        // 3 units away, a step of 2 leaves 1, so the next call walks the curve from the sample.
        if (distance * distance > hx * hx + hz * hz) {
            *outDirection = c->mTangents[mSegment];
            mFraction = 0;
            mOnPath = 1;
        } else {
            *outDirection = normalized({hx, 0, hz});
        }
        reverseIf(c, outDirection);
        return 0;
    }
    if (distance == 0.0f) return 0;
    const int m = c->mCount;
    float left = distance;
    for (;;) {
        const float len = c->mLengths[mSegment];
        mFraction += len > 0 ? left / len : 2.0f;  // a zero-length segment is passed at once
        if (!(mFraction > 1.0f)) break;
        // The overshoot is carried on as a length. Half way along a segment of length 4, a step of
        // 3 gives 0.5 + 0.75 = 1.25, so 0.25 * 4 = 1 unit goes into the next segment.
        left = len > 0 ? (mFraction - 1.0f) * len : left;
        mFraction = 0;
        ++mSegment;
        if (mSegment >= m - 1) {
            // The rest of the step is dropped at the end. A wrapping curve goes on from sample 0;
            // otherwise the follower stands still until StartNearest is called again.
            if (c->mEndMode) {
                *outPosition = {c->mPoints[0].x, position->y, c->mPoints[0].z};
                *outDirection = c->mTangents[0];
                mSegment = 0;
            } else {
                *outPosition = {c->mPoints[m - 1].x, position->y, c->mPoints[m - 1].z};
                *outDirection = c->mTangents[m - 1];
                mSegment = m - 1;
                mFollowing = 0;
                mOnPath = 0;
            }
            reverseIf(c, outDirection);
            return 1;
        }
        if (left == 0.0f) {
            *outPosition = {c->mPoints[mSegment].x, position->y, c->mPoints[mSegment].z};
            *outDirection = c->mTangents[mSegment];
            reverseIf(c, outDirection);
            return 0;
        }
    }
    const VECTOR3& a = c->mPoints[mSegment];
    const VECTOR3& b = c->mPoints[mSegment + 1];
    const VECTOR3 h = normalized({b.x - a.x, 0, b.z - a.z});
    const float along = mFraction * c->mLengths[mSegment];
    *outPosition = {a.x + h.x * along, position->y, a.z + h.z * along};
    // Blending the tangents of both ends turns the heading gradually along the segment.
    const VECTOR3& t0 = c->mTangents[mSegment];
    const VECTOR3& t1 = c->mTangents[mSegment + 1];
    *outDirection = normalized({(1 - mFraction) * t0.x + mFraction * t1.x, 0,
                                (1 - mFraction) * t0.z + mFraction * t1.z});
    reverseIf(c, outDirection);
    return 0;
}
