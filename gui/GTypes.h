// The toolkit's small value types. Used well beyond the toolkit (AI, world,
// vehicles and the screens lay out and compute with them), so their field
// order and arithmetic are fixed.
#pragma once
#include <cstdint>

#include "gui/GObject.h"

struct MATRIX3;

// A coordinate worked out wide, held inside the int range.
inline int GUI_ClampToInt(int64_t value) {
    return value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : int(value));
}

class GPoint : public GObject {
public:
    int x = 0;
    int y = 0;

    GPoint() = default;
    GPoint(int px, int py) : x(px), y(py) {}

    // Positions come from layouts and scripts and may lie anywhere in the int
    // range: sums are held in it.
    GPoint operator+(const GPoint& o) const {
        return GPoint(GUI_ClampToInt(int64_t(x) + o.x), GUI_ClampToInt(int64_t(y) + o.y));
    }
    GPoint operator-(const GPoint& o) const {
        return GPoint(GUI_ClampToInt(int64_t(x) - o.x), GUI_ClampToInt(int64_t(y) - o.y));
    }
    bool operator==(const GPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const GPoint& o) const { return !(*this == o); }
};

class GSize : public GObject {
public:
    int cx = 0;
    int cy = 0;

    GSize() = default;
    GSize(int w, int h) : cx(w), cy(h) {}

    bool operator==(const GSize& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const GSize& o) const { return !(*this == o); }
};

// Stored top first; the constructor and the text forms take x first.
// Covers x <= px < x + width, y <= py < y + height.
class GRect : public GObject {
public:
    int y = 0;       // top
    int x = 0;       // left
    int width = 0;
    int height = 0;

    GRect() = default;
    GRect(int left, int top, int w, int h) : y(top), x(left), width(w), height(h) {}

    bool operator==(const GRect& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const GRect& o) const { return !(*this == o); }

    GPoint GetTopLeft() const { return GPoint(x, y); }
    GPoint GetTopRight() const { return GPoint(x, y) + GPoint(width, 0); }
    GPoint GetBottomLeft() const { return GPoint(x, y) + GPoint(0, height); }
    GPoint GetBottomRight() const { return GPoint(x, y) + GPoint(width, height); }
    GPoint GetCenter() const { return GPoint(x, y) + GPoint(width / 2, height / 2); }
    GSize GetSize() const { return GSize(width, height); }

    bool Contains(const GPoint& p) const;
    GRect Offset(const GPoint& p) const {
        const GPoint at = GetTopLeft() + p;
        return GRect(at.x, at.y, width, height);
    }
    GRect OffsetNeg(const GPoint& p) const {
        const GPoint at = GetTopLeft() - p;
        return GRect(at.x, at.y, width, height);
    }

    // Smallest rectangle enclosing both.
    void UnionWith(const GRect& r);
    static GRect Union(const GRect& a, const GRect& b);
    // Overlap; an empty result keeps its origin (the larger left and top)
    // with the empty extent stored as 0.
    void IntersectWith(const GRect& r);
    static GRect Intersection(const GRect& a, const GRect& b);
    // Grows by n on every side; shrinking stops once the smaller extent is used up.
    void Inflate(int n);
    void AddSize(const GPoint& p);       // extents clamped at 0
    void SubtractSize(const GPoint& p);  // extents clamped at 0
    // Makes negative extents positive by moving the origin; returns the height.
    int Normalize();
};

class GVector : public GObject {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    GVector() = default;
    GVector(float px, float py, float pz) : x(px), y(py), z(pz) {}
    explicit GVector(const float v[3]) : x(v[0]), y(v[1]), z(v[2]) {}

    GVector& Set(const float v[3]) {
        x = v[0];
        y = v[1];
        z = v[2];
        return *this;
    }
    GVector operator+(const GVector& o) const { return GVector(x + o.x, y + o.y, z + o.z); }
};

// Default is all four zero, not the identity.
class GQuat : public GObject {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    GQuat() = default;
    GQuat(float px, float py, float pz, float pw) : x(px), y(py), z(pz), w(pw) {}

    // Composes through rotation matrices: this becomes the quaternion of
    // matrix(this) x matrix(q), this matrix on the left.
    GQuat& MultiplyBy(const GQuat& q);
    // The same with m as the right factor.
    GQuat& MultiplyByMatrix(const MATRIX3& m);
    // The rotation's three angles in turns.
    GVector GetEulerAngles() const;
};

class GTexCoord : public GObject {
public:
    float u = 0.0f;
    float v = 0.0f;

    GTexCoord() = default;
    GTexCoord(float pu, float pv) : u(pu), v(pv) {}
};

// The shared zero instances returned where there is no value. Built before
// the toolkit starts, gone at program exit.
const GSize& GUI_NullSize();
const GRect& GUI_NullRect();
const GVector& GUI_NullVector();
const GQuat& GUI_NullQuat();

// The view-space rectangle: (0, 0, 640, 480) until the view space is set;
// the display driver returns it when its rectangle stacks are empty.
GRect& GUI_ViewSpaceRect();
