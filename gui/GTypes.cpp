// Rectangle arithmetic and the shared zero instances.
#include "gui/GTypes.h"

#include <algorithm>

#include "nixa/math.h"

// Works out rectangles kept as an origin plus extents, and composes rotations by way of 3x3
// matrices. The static Union and Intersection copy their first argument and run the in-place
// member on the copy, so each rule is written once. MultiplyBy likewise turns its argument into a
// matrix and leaves the product to MultiplyByMatrix. The shared instances are function-local
// statics, made at the first call; the null ones are handed out const, the view-space rectangle is
// writable.
bool GRect::Contains(const GPoint& p) const {
    // Widened so that extents near INT_MAX cannot overflow.
    return p.x >= x && int64_t(p.x) < int64_t(x) + width && p.y >= y && int64_t(p.y) < int64_t(y) + height;
}

void GRect::UnionWith(const GRect& r) {
    const int left = std::min(x, r.x);
    const int top = std::min(y, r.y);
    const int right = std::max(x + width, r.x + r.width);
    const int bottom = std::max(y + height, r.y + r.height);
    x = left;
    y = top;
    width = right - left;
    height = bottom - top;
}

GRect GRect::Union(const GRect& a, const GRect& b) {
    GRect r = a;
    r.UnionWith(b);
    return r;
}

void GRect::IntersectWith(const GRect& r) {
    const int left = std::max(x, r.x);
    const int top = std::max(y, r.y);
    const int right = std::min(x + width, r.x + r.width);
    const int bottom = std::min(y + height, r.y + r.height);
    x = left;
    y = top;
    // Rectangles that do not meet give a negative difference: left 0 with width 10 against left 20
    // with width 5 gives left 20 and right 10, so the width becomes 0 instead of -10.
    width = std::max(right - left, 0);
    height = std::max(bottom - top, 0);
}

GRect GRect::Intersection(const GRect& a, const GRect& b) {
    GRect r = a;
    r.IntersectWith(b);
    return r;
}

void GRect::Inflate(int n) {
    // Never shrink either extent by more than half of it.
    n = std::max(n, -(width >> 1));
    // With width 5, height 20 and n -8, the width limits n to -2 and the height leaves it there,
    // so the result is 1 by 16.
    n = std::max(n, -(height >> 1));
    width += 2 * n;
    height += 2 * n;
    x -= n;
    y -= n;
}

void GRect::AddSize(const GPoint& p) {
    width = std::max(width + p.x, 0);
    height = std::max(height + p.y, 0);
}

void GRect::SubtractSize(const GPoint& p) {
    width = std::max(width - p.x, 0);
    height = std::max(height - p.y, 0);
}

int GRect::Normalize() {
    if (width < 0) {
        // The origin moves before the sign flips: x 30 with width -10 becomes x 20 with width 10.
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    return height;
}

namespace {
QUATERNION ToPlatform(const GQuat& q) { return QUATERNION{q.x, q.y, q.z, q.w}; }
}  // namespace

GQuat& GQuat::MultiplyByMatrix(const MATRIX3& m) {
    const QUATERNION self = ToPlatform(*this);
    MATRIX3 left;
    MATH_quattomatrix3(&self, &left);
    MATH_matmul3(&left, &m, &left);
    QUATERNION out;
    MATH_matrix3toquat(&left, &out);
    x = out.x;
    y = out.y;
    z = out.z;
    w = out.w;
    return *this;
}

GQuat& GQuat::MultiplyBy(const GQuat& q) {
    const QUATERNION other = ToPlatform(q);
    MATRIX3 right;
    MATH_quattomatrix3(&other, &right);
    return MultiplyByMatrix(right);
}

GVector GQuat::GetEulerAngles() const {
    const QUATERNION self = ToPlatform(*this);
    GVector angles;
    MATH_quattoeuler(&self, &angles.x, &angles.y, &angles.z);
    return angles;
}

const GSize& GUI_NullSize() {
    static const GSize instance;
    return instance;
}
const GRect& GUI_NullRect() {
    static const GRect instance;
    return instance;
}
const GVector& GUI_NullVector() {
    static const GVector instance;
    return instance;
}
const GQuat& GUI_NullQuat() {
    static const GQuat instance;
    return instance;
}
GRect& GUI_ViewSpaceRect() {
    static GRect instance(0, 0, 640, 480);
    return instance;
}
