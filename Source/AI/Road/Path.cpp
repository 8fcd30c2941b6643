#include "Source/AI/Road/Path.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/AI/Road/RoadMath.h"
#include "platform/littleendian.h"

namespace AI {

namespace {



VECTOR3 pointPosition(const RoadPoint& p) { return {p.x, p.y, p.z}; }

}  // namespace

Path::Path() = default;

Path::~Path() { freePoints(); }

void Path::freePoints() {
    if (mPoints) operator delete[](mPoints, "AI::Segments", CLASS_LEVEL);
    mPoints = nullptr;
    mPointCount = 0;
    mLength = 0.0f;
}

bool Path::SetPoints(const RoadPoint* points, int count) {
    freePoints();
    if (count <= 0) return true;
    void* block = operator new[](sizeof(RoadPoint) * size_t(count), "AI::Segments", CLASS_LEVEL);
    if (!block) return false;
    mPoints = static_cast<RoadPoint*>(block);
    std::memcpy(mPoints, points, sizeof(RoadPoint) * size_t(count));
    mPointCount = count;
    return true;
}

bool Path::Load(const uint8_t** at, const uint8_t* end, char* why, int whyLength) {
    freePoints();
    const uint8_t* p = *at;
    if (end < p || end - p < kPathHeaderBytes) {
        snprintf(why, size_t(whyLength), "a path record's header runs past the end of the file");
        return false;
    }
    std::memcpy(mName, p, sizeof mName);
    mName[sizeof mName - 1] = 0;  // shown in debug text: always terminated
    mExtra = le::U32(p + 24);
    mDifficulty = int32_t(le::U32(p + 28));
    const int32_t k = int32_t(le::U32(p + 32));
    p += kPathHeaderBytes;
    if (k < 0) {
        snprintf(why, size_t(whyLength), "path \"%.15s\" has %d points", mName, k);
        return false;
    }
    if (size_t(end - p) / kPathPointBytes < size_t(k)) {
        snprintf(why, size_t(whyLength), "path \"%.15s\": %d points run past the end of the file", mName, k);
        return false;
    }
    if (k > 0) {
        void* block = operator new[](sizeof(RoadPoint) * size_t(k), "AI::Segments", CLASS_LEVEL);
        if (!block) {
            snprintf(why, size_t(whyLength), "no memory for the %d points of path \"%.15s\"", k, mName);
            return false;
        }
        mPoints = static_cast<RoadPoint*>(block);
        mPointCount = k;
    }
    for (int32_t i = 0; i < k; ++i, p += kPathPointBytes) {
        float v[7];
        for (int j = 0; j < 7; ++j) {
            v[j] = le::F32(p + 4 * j);
            if (!std::isfinite(v[j])) {
                snprintf(why, size_t(whyLength), "path \"%.15s\" point %d holds a value that is not a number", mName,
                         i);
                freePoints();
                return false;
            }
        }
        RoadPoint& r = mPoints[i];
        r.x = v[0];
        r.y = v[1];
        r.z = v[2];
        r.edgeA = v[3] < 0.0f ? 0.0f : v[3];
        r.edgeB = v[4] > 0.0f ? 0.0f : v[4];
        r.offsetC = v[5];
        r.speed = v[6];
        r.distance = 0.0f;
    }
    *at = p;
    return true;
}

void Path::ComputeDistances() {
    if (mPointCount <= 0) {
        mLength = 0.0f;
        return;
    }
    mPoints[0].distance = 0.0f;
    for (int i = 1; i < mPointCount; ++i)
        mPoints[i].distance = mPoints[i - 1].distance + Distance(&mPoints[i - 1], &mPoints[i]);
    mLength = mPoints[mPointCount - 1].distance;
}

VECTOR3 Path::GetDirection(int i) const {
    if (mPointCount < 2) return {0, 0, 0};
    if (i < 0) i = 0;
    if (i >= mPointCount - 1) i = mPointCount - 2;  // the last point looks back
    const RoadPoint& a = mPoints[i];
    const RoadPoint& b = mPoints[i + 1];
    return {b.x - a.x, b.y - a.y, b.z - a.z};
}

VECTOR3 Path::GetUnitDirection(int i) const {
    VECTOR3 d = GetDirection(i);
    road::Normalize(&d);
    return d;
}

VECTOR3 Path::GetFlatDirection(int i) const {
    VECTOR3 d = GetDirection(i);
    d.y = 0.0f;
    road::Normalize(&d);
    return d;
}

RoadFrame Path::GetFrame(int i) const {
    RoadFrame f{};
    if (mPointCount <= 0) return f;
    if (i < 0) i = 0;
    if (i >= mPointCount) i = mPointCount - 1;
    const RoadPoint& p = mPoints[i];
    f.position = pointPosition(p);
    f.forward = GetUnitDirection(i);
    f.flatForward = {f.forward.x, 0.0f, f.forward.z};
    road::Normalize(&f.flatForward);
    f.lateral = {f.flatForward.z, 0.0f, -f.flatForward.x};
    f.edgeA = road::Scale(f.lateral, p.edgeA);
    f.edgeB = road::Scale(f.lateral, p.edgeB);
    f.offsetC = road::Scale(f.lateral, p.offsetC);
    return f;
}

void Path::ReverseFrame(RoadFrame* f) {
    f->forward = road::Scale(f->forward, -1.0f);
    f->flatForward = road::Scale(f->flatForward, -1.0f);
    f->lateral = road::Scale(f->lateral, -1.0f);
    const VECTOR3 a = f->edgeA;
    f->edgeA = f->edgeB;
    f->edgeB = a;
}

void Path::GetPlacement(int i, bool reversed, VECTOR3* position, MATRIX3* orientation) const {
    RoadFrame f = GetFrame(i);
    if (reversed) ReverseFrame(&f);
    *position = {f.position.x, f.position.y, -f.position.z};
    VECTOR3 h{f.forward.x, 0.0f, -f.forward.z};
    if (h.x == 0.0f && h.z == 0.0f) h = {1.0f, 0.0f, 0.0f};
    road::Normalize(&h);
    const float rows[9] = {h.z, 0.0f, -h.x, 0.0f, 1.0f, 0.0f, h.x, 0.0f, h.z};
    std::memcpy(orientation->m, rows, sizeof rows);
}

int Path::FindNearestPointIndex(const VECTOR3* position) const {
    int best = -1;
    float bestDistance = FLT_MAX;
    for (int i = 0; i < mPointCount; ++i) {
        const float d = road::DistanceSquared(*position, pointPosition(mPoints[i]));
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

int Path::FindNearestPoint(const VECTOR3* position, float* distance) const {
    float best = FLT_MAX;
    int index = -1;
    for (int i = 0; i < mPointCount; ++i) {
        const float d = road::DistanceSquared(*position, pointPosition(mPoints[i]));
        if (d < best) {
            best = d;
            index = i;
        }
    }
    for (int i = 1; i < mPointCount; ++i) {
        const RoadPoint& a = mPoints[i - 1];
        const RoadPoint& b = mPoints[i];
        const VECTOR3 ab = road::Sub(pointPosition(b), pointPosition(a));
        const VECTOR3 ap = road::Sub(*position, pointPosition(a));
        const float t = road::Dot(ap, ab);
        if (!(t > 0.0f)) continue;
        const float L = b.distance - a.distance;
        const float L2 = L * L;
        if (!(t < L2)) continue;
        const float f = t / L2;
        const VECTOR3 q = road::Scale(ab, f);
        const float d = road::DistanceSquared(ap, q);
        if (d < best) {
            best = d;
            index = f < 0.5f ? i - 1 : i;
        }
    }
    if (distance) *distance = index < 0 ? -1.0f : std::sqrt(best);
    return index;
}

int Path::AdvanceByDistance(int start, float distance) const {
    if (start < 0) return start;
    int i = start;
    while (i < mPointCount - 1) {
        const float step = Distance(&mPoints[i], &mPoints[i + 1]);
        if (distance < step) break;
        distance -= step;
        ++i;
    }
    return i;
}

float Path::SquaredDistance(const RoadPoint* a, const RoadPoint* b) {
    return road::DistanceSquared(pointPosition(*a), pointPosition(*b));
}

float Path::Distance(const RoadPoint* a, const RoadPoint* b) { return std::sqrt(SquaredDistance(a, b)); }

float Path::FlatSquaredDistance(const RoadPoint* a, const RoadPoint* b) {
    const float dx = b->x - a->x, dz = b->z - a->z;
    return dx * dx + dz * dz;
}

}  // namespace AI
