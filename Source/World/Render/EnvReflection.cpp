// The environment reflection's geometry (see EnvReflection.h).
#include "Source/World/Render/EnvReflection.h"

#include <cmath>

namespace EnvReflection {
namespace {

// Seven quads cross the cube's side of 2, so a step is about 0.286 and column or row 7 lands on
// the far edge.
constexpr float kStep = 2.0f / float(kGrid);

VECTOR3 add(const VECTOR3& a, const VECTOR3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VECTOR3 sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VECTOR3 neg(const VECTOR3& a) { return {-a.x, -a.y, -a.z}; }
VECTOR3 cross(const VECTOR3& a, const VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged instead of being divided by its length.
VECTOR3 normalised(const VECTOR3& a) {
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0.0f ? VECTOR3{a.x / l, a.y / l, a.z / l} : a;
}
float tex(float t) { return t * 0.5f + 0.5f; }

}  // namespace

int FacesDue(int32_t frameCounter, int32_t envMapMode, int faces[4]) {
    // Comparing with 0 and not with 1 keeps odd counters odd when they are negative, where the
    // remainder is -1.
    if (frameCounter % 2 != 0) {
        if (envMapMode != 2) return 0;
        faces[0] = 0, faces[1] = 5, faces[2] = 1, faces[3] = 3;
        return 4;
    }
    faces[0] = kRearFace;
    return 1;
}

VECTOR3 FaceCorner(int face) {
    switch (face) {
        case 0: return {-1.0f, -1.0f, -1.0f};
        case 2: return {-1.0f, 1.0f, 1.0f};
        case 3: return {1.0f, 1.0f, -1.0f};
        default: return {-1.0f, 1.0f, -1.0f};  // faces 1, 4 and 5
    }
}

// Walks from the face's corner to a point on the cube, takes its texture coordinates from the two
// axes that vary, then projects its direction into the map. Distance from the map's centre grows
// from 0 for n.z = 1 to 99.6 for n.z = 0 and approaches 140.8 towards n.z = -1. The corner (-1,
// -1, -1) of face 0 normalises to -0.577 on each axis, m is about 1.088, and x and y both come to
// about 39.6.
Vertex FaceVertex(int face, int column, int row, int red, int green, int blue) {
    VECTOR3 p = FaceCorner(face);
    const float c = float(column) * kStep, r = float(row) * kStep;
    Vertex v{};
    switch (face) {
        case 0:
            p.z += c, p.x += r;
            v.u = tex(p.x), v.v = tex(p.z);
            break;
        case 1:
            p.z += c, p.y -= r;
            v.u = tex(p.z), v.v = tex(p.y);
            break;
        case 3:
            p.z += c, p.y -= r;
            // Face 3 lies opposite face 1 on the cube, so the same z runs the other way across its
            // picture.
            v.u = 1.0f - tex(p.z), v.v = tex(p.y);
            break;
        case 5:
            p.x += c, p.z += r;
            v.u = tex(p.x), v.v = 1.0f - tex(p.z);
            break;
        default:  // faces 2 and 4
            p.x += c, p.y -= r;
            v.u = tex(p.x), v.v = tex(p.y);
            break;
    }
    // The direction's place in the sphere map. Straight back (n.z = -1) has
    // none: only the back face comes near it, and it is never composed.
    const VECTOR3 n = normalised(p);
    const float d = n.x * n.x + n.y * n.y + (n.z + 1.0f) * (n.z + 1.0f);
    const float m = d > 0.0f ? 1.0f / std::sqrt(d) : 0.0f;
    v.x = n.x * m * kMapScale + kMapCentre;
    v.y = n.y * m * kMapScale + kMapCentre;
    v.z = -1.0f;
    // Only the low byte of each tint is kept: 256 would become 0, so callers must hold the values
    // to 0..255.
    v.colour = 0xFF000000u | (uint32_t(red & 0xFF) << 16) | (uint32_t(green & 0xFF) << 8) | uint32_t(blue & 0xFF);
    return v;
}

// Writes four separate vertices per quad, sharing none between neighbours, which is the layout
// BuildIndices counts on. A full face gives 49 * 4 = 196 vertices and the back face 28 * 4 = 112.
int BuildFaceMesh(int face, int red, int green, int blue, Vertex* out) {
    int n = 0;
    auto quad = [&](int i, int j) {
        const int corners[4][2] = {{j, i}, {j + 1, i}, {j + 1, i + 1}, {j, i + 1}};
        for (const auto& k : corners) {
            Vertex v = FaceVertex(face, k[0], k[1], red, green, blue);
            const bool outer = k[0] == 0 || k[0] == kGrid || k[1] == 0 || k[1] == kGrid;
            if (face == 4 && outer) {
                // The back face's edge lies round the map's rim and shows
                // the face's centre.
                const float dx = v.x - kMapCentre, dy = v.y - kMapCentre;
                const float l = std::sqrt(dx * dx + dy * dy);
                if (l > 0.0f) {
                    // The direction from the centre is kept and only the distance is set to
                    // kMapScale, which puts the vertex on the circle of radius 140.8.
                    v.x = dx / l * kMapScale + kMapCentre;
                    v.y = dy / l * kMapScale + kMapCentre;
                }
                v.u = v.v = 0.5f;
            }
            out[n++] = v;
        }
    };
    if (face != 4) {
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j) quad(i, j);
        return n;
    }
    // The back face: its two outer rows and two outer columns only.
    for (int k = 0; k < kGrid; ++k) quad(0, k);
    for (int k = 0; k < kGrid; ++k) quad(kGrid - 1, k);
    // The columns run the full height, so the four corner quads are written a second time; the
    // count of 28 includes them.
    for (int k = 0; k < kGrid; ++k) quad(k, 0);
    for (int k = 0; k < kGrid; ++k) quad(k, kGrid - 1);
    return n;
}

void BuildIndices(uint16_t* out, int count) {
    static const int kPattern[6] = {0, 1, 2, 2, 3, 0};
    // Index 7 belongs to quad 1 and takes pattern entry 1, giving 1 * 4 + 1 = 5. The default 294
    // indices cover 49 quads and reach vertex 195.
    for (int i = 0; i < count; ++i) out[i] = uint16_t((i / 6) * 4 + kPattern[i % 6]);
}

void ComputeFaceViews(const VECTOR3& p, const VECTOR3& f, const VECTOR3& s, const VECTOR3& t, bool mirrored,
                      FaceViews* out) {
    // Faces 1 to 4 look along f or s and can share t as their up vector. Faces 0 and 5 look along
    // t itself, so theirs is a cross product with s, which comes out along -f and +f.
    const VECTOR3 up = normalised(t);
    out->target[0] = add(p, t);
    out->up[0] = cross(t, s);
    out->target[1] = mirrored ? add(p, s) : sub(p, s);
    out->target[2] = add(p, f);
    out->target[3] = mirrored ? sub(p, s) : add(p, s);
    out->target[4] = sub(p, f);
    for (int i = 1; i <= 4; ++i) out->up[i] = up;
    out->target[5] = sub(p, t);
    out->up[5] = cross(neg(t), s);
}

void AxesFromEye(const VECTOR3& eye, const VECTOR3& p, VECTOR3* f, VECTOR3* s, VECTOR3* t) {
    *f = sub(eye, p);
    *s = cross(*f, VECTOR3{0.0f, -1.0f, 0.0f});
    // An eye straight above or below the car (or at it) leaves no side: every
    // face view would be degenerate and draw nothing. Any level side will do.
    if (s->x == 0.0f && s->z == 0.0f) {
        // Since s is (f.z, 0, -f.x), only x and z need testing. An eye 5 above the car has f = (0,
        // 5, 0) and gets s = (5, 0, 0) and t = (0, 0, -25); the lengths do not matter, as the view
        // matrix normalises its axes.
        if (f->y == 0.0f) *f = VECTOR3{0.0f, 0.0f, 1.0f};
        *s = VECTOR3{std::fabs(f->y) + std::fabs(f->z), 0.0f, 0.0f};
    }
    *t = cross(*f, *s);
}

void AxesFromCar(const MATRIX3& o, VECTOR3* f, VECTOR3* s, VECTOR3* t) {
    *f = VECTOR3{-o.m[6], -o.m[7], -o.m[8]};
    *s = VECTOR3{-o.m[0], -o.m[1], -o.m[2]};
    *t = VECTOR3{o.m[3], o.m[4], o.m[5]};
}

}  // namespace EnvReflection
