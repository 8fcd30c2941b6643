// Software vertex pipeline. The routine is entry (flags & 0x1F) of a table of
// 32; the entries that multiply by the matrix without a keep list have a plain
// and an SSE form. The plain form also serves processors with 3DNow! and the
// forced x87 bit: both ask for a full-precision reciprocal, which plain
// division gives, and scalar SSE arithmetic is already single precision with
// exceptions masked, so no control word needs changing. The SSE form gives
// bit-identical sums (same order of operations, no fused multiply-add) and
// differs only in its refined reciprocal estimate.
#include "nixa/vertex.h"

#include <xmmintrin.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "nixa/cpu.h"

namespace {

constexpr int32_t kDefaultInStride = 12;
constexpr int32_t kDefaultOutStride = 32;

// What one call of a routine needs, gathered at the start of the call so that
// the routine keeps it in registers.
struct Ctx {
    float m[9];
    float t[3];  // zero when the translation is not in effect
    ptrdiff_t inStride, outStride;
    const uint32_t* indexes;
    float* keep;
    float xScale, yScale, xCentre, yCentre, zNear, depthScale;
};

using Routine = void (*)(const Ctx&, int32_t n, const uint8_t* in, uint8_t* out);

struct State {
    const MATRIX3* matrix;
    const VECTOR3* translation;
    int32_t inStride, outStride;
    const uint32_t* indexes;
    uint8_t* clipCodes;
    const uint32_t* dupCounts;
    void* dupOutput;
    uint8_t* dupCodes;
    float* keep;

    bool haveLast;  // lastFlags/effFlags are valid
    uint32_t lastFlags, effFlags;

    float xScale, yScale, xCentre, yCentre, zNear, depthScale;
    bool viewportChanged;
    float clipLeft, clipRight, clipTop, clipBottom, clipInvNear;
    // SIMD copy of the viewport: (x scale, -y scale) and (x centre, y centre).
    alignas(16) float simdScale[4];
    alignas(16) float simdCentre[4];
};

constexpr State kInitialState = {
    nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    false, 0, 0,
    // 640 x 480 at (0, 0), near 1, far 500.
    319.5f, 319.5f, 319.5f, 239.5f, 1.0f, 1.0f / 499.0f, true,
    0.0f, 640.0f, 0.0f, 480.0f, 1.0f,
    {0, 0, 0, 0}, {0, 0, 0, 0},
};

State g = kInitialState;

inline const uint8_t* inputAt(const Ctx& c, const uint8_t* in, size_t k) {
    return in + static_cast<ptrdiff_t>(k) * c.inStride;
}
inline uint8_t* outputAt(const Ctx& c, uint8_t* out, size_t k) {
    return out + static_cast<ptrdiff_t>(k) * c.outStride;
}

inline void project(const Ctx& c, float x, float y, float z, float w, uint8_t* dst) {
    float o[4] = {x * c.xScale * w + c.xCentre, c.yCentre - y * c.yScale * w, (z - c.zNear) * c.depthScale, w};
    memcpy(dst, o, sizeof o);
}

// E is the table entry. Hand is set for the entries that have an SSE twin:
// they always add the (possibly zero) translation so that both forms agree to
// the bit, and they divide by z without a test as the SIMD code does.
template <unsigned E, bool Hand>
void plainRoutine(const Ctx& c, int32_t n, const uint8_t* in, uint8_t* out) {
    constexpr bool kIdx = E & XFORM_INDEXED;
    constexpr bool kMat = E & XFORM_MATRIX;
    constexpr bool kTrn = E & XFORM_TRANSLATE;
    constexpr bool kPrj = E & XFORM_PROJECT;
    constexpr bool kKeep = kPrj && (E & XFORM_KEEP);
    // A vertex at z = 0 projects with this w.
    constexpr float kZeroW = (kMat || kTrn) ? 10000.0f : 100000.0f;
    for (int32_t i = 0; i < n; ++i) {
        size_t k = kIdx ? c.indexes[i] : static_cast<size_t>(i);
        float p[3];
        memcpy(p, inputAt(c, in, k), sizeof p);
        float x = p[0], y = p[1], z = p[2];
        if (kMat) {
            float nx = x * c.m[0] + y * c.m[3] + z * c.m[6];
            float ny = x * c.m[1] + y * c.m[4] + z * c.m[7];
            float nz = x * c.m[2] + y * c.m[5] + z * c.m[8];
            if (Hand || kTrn) {
                nx = nx + c.t[0];
                ny = ny + c.t[1];
                nz = nz + c.t[2];
            }
            x = nx;
            y = ny;
            z = nz;
        } else if (kTrn) {
            x = x + c.t[0];
            y = y + c.t[1];
            z = z + c.t[2];
        }
        uint8_t* dst = outputAt(c, out, k);
        if (kPrj) {
            if (kKeep) {
                float* keep = c.keep + k * 3;
                keep[0] = x;
                keep[1] = y;
                keep[2] = z;
            }
            float w = Hand ? 1.0f / z : (z == 0.0f ? kZeroW : 1.0f / z);
            project(c, x, y, z, w, dst);
        } else {
            float o[3] = {x, y, z};
            memcpy(dst, o, sizeof o);
        }
    }
}

template <bool Idx, bool Prj>
void sseRoutine(const Ctx& c, int32_t n, const uint8_t* in, uint8_t* out) {
    const __m128 r0 = _mm_setr_ps(c.m[0], c.m[1], c.m[2], 0.0f);
    const __m128 r1 = _mm_setr_ps(c.m[3], c.m[4], c.m[5], 0.0f);
    const __m128 r2 = _mm_setr_ps(c.m[6], c.m[7], c.m[8], 0.0f);
    const __m128 t = _mm_setr_ps(c.t[0], c.t[1], c.t[2], c.t[2]);
    const __m128 scale = _mm_load_ps(g.simdScale);
    const __m128 centre = _mm_load_ps(g.simdCentre);
    for (int32_t i = 0; i < n; ++i) {
        size_t k = Idx ? c.indexes[i] : static_cast<size_t>(i);
        if (i + 1 < n) {
            size_t next = Idx ? c.indexes[i + 1] : k + 1;
            _mm_prefetch(reinterpret_cast<const char*>(inputAt(c, in, next)), _MM_HINT_T0);
        }
        float p[3];
        memcpy(p, inputAt(c, in, k), sizeof p);
        __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), r0), _mm_mul_ps(_mm_set1_ps(p[1]), r1));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(p[2]), r2));
        v = _mm_add_ps(v, t);
        float o[4];
        uint8_t* dst = outputAt(c, out, k);
        if (!Prj) {
            _mm_storeu_ps(o, v);
            memcpy(dst, o, 12);  // exactly 12 bytes, so points can be packed
            continue;
        }
        __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
        // Reciprocal estimate refined by one Newton step: 2r - z r r.
        __m128 r = _mm_rcp_ss(z);
        r = _mm_sub_ss(_mm_add_ss(r, r), _mm_mul_ss(_mm_mul_ss(z, r), r));
        __m128 w = _mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 0, 0, 0));
        __m128 xy = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(v, scale), w), centre);
        _mm_storeu_ps(o, xy);
        float vz = _mm_cvtss_f32(z);
        o[2] = (vz - c.zNear) * c.depthScale;
        o[3] = _mm_cvtss_f32(r);
        memcpy(dst, o, 16);
    }
}

// Entries 16-23 repeat 0-7; 0 and 1 do nothing.
constexpr unsigned canonical(unsigned e) { return (e & 0x18) == 0x10 ? e & 0x0F : e; }
constexpr bool isHand(unsigned e) { return (e & XFORM_MATRIX) && !(e & XFORM_KEEP); }

template <unsigned E>
constexpr Routine plainEntry() {
    constexpr unsigned c = canonical(E);
    if constexpr (c < 2)
        return nullptr;
    else
        return &plainRoutine<c, isHand(c)>;
}

template <unsigned E>
constexpr Routine sseEntry() {
    constexpr unsigned c = canonical(E);
    if constexpr (!isHand(c))
        return nullptr;
    else
        return &sseRoutine<(c & XFORM_INDEXED) != 0, (c & XFORM_PROJECT) != 0>;
}

template <size_t... I>
constexpr auto makePlainTable(std::index_sequence<I...>) {
    return std::array<Routine, sizeof...(I)>{plainEntry<I>()...};
}
template <size_t... I>
constexpr auto makeSseTable(std::index_sequence<I...>) {
    return std::array<Routine, sizeof...(I)>{sseEntry<I>()...};
}

constexpr std::array<Routine, 32> kPlain = makePlainTable(std::make_index_sequence<32>());
constexpr std::array<Routine, 32> kSse = makeSseTable(std::make_index_sequence<32>());

// Passes after the routine, by ((flags >> 15) & 6) | (flags & 1).
enum Pass { PASS_NONE = 0, PASS_CLIP = 2, PASS_CLIPINDEXED = 3, PASS_DUPLICATE = 4, PASS_CLIPDUPLICATE = 6 };

uint8_t sideBits(float x, float y) {
    uint8_t code = 0;
    if (y < g.clipTop) code |= XFORM_CLIP_TOP;
    if (y > g.clipBottom) code |= XFORM_CLIP_BOTTOM;
    if (x < g.clipLeft) code |= XFORM_CLIP_LEFT;
    if (x > g.clipRight) code |= XFORM_CLIP_RIGHT;
    return code;
}

uint8_t codeOf(const uint8_t* vertex, bool projected) {
    float v[4];
    if (projected) {
        memcpy(v, vertex, 16);
        return XFORM_clipcodeprojected(v);
    }
    VECTOR3 p;
    memcpy(&p, vertex, sizeof p);
    return XFORM_clipcodeview(&p);
}

void clipPass(const Ctx& c, int32_t n, uint8_t* out, bool indexed, bool projected) {
    for (int32_t i = 0; i < n; ++i) {
        size_t k = indexed ? c.indexes[i] : static_cast<size_t>(i);
        g.clipCodes[k] = codeOf(outputAt(c, out, k), projected);
    }
}

// Copies only the bytes the routine wrote, so a packed 12-byte output is never
// read past its end.
void duplicatePass(const Ctx& c, int32_t n, const uint8_t* out, bool withCodes, bool projected) {
    const size_t size = projected ? 16 : 12;
    uint8_t* copies = static_cast<uint8_t*>(g.dupOutput);
    size_t made = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* src = out + static_cast<ptrdiff_t>(i) * c.outStride;
        for (uint32_t copy = 0; copy < g.dupCounts[i]; ++copy, ++made) {
            memmove(copies + static_cast<ptrdiff_t>(made) * c.outStride, src, size);
            if (withCodes) g.dupCodes[made] = g.clipCodes[i];
        }
    }
}

// Drops the bits whose data are missing.
uint32_t effectiveFlags(uint32_t flags) {
    if ((flags & XFORM_TRANSLATE) && !g.translation) flags &= ~uint32_t(XFORM_TRANSLATE);
    if ((flags & XFORM_MATRIX) && !g.matrix) flags &= ~uint32_t(XFORM_MATRIX);
    if ((flags & XFORM_KEEP) && !g.keep) flags &= ~uint32_t(XFORM_KEEP);
    if ((flags & XFORM_CLIPCODES) && !g.clipCodes) flags &= ~uint32_t(XFORM_CLIPCODES);
    if ((flags & XFORM_DUPLICATE) && (!g.dupCounts || !g.dupOutput)) flags &= ~uint32_t(XFORM_DUPLICATE);
    if ((flags & (XFORM_CLIPCODES | XFORM_DUPLICATE)) == (XFORM_CLIPCODES | XFORM_DUPLICATE) && !g.dupCodes)
        flags &= ~uint32_t(XFORM_DUPLICATE);
    if ((flags & XFORM_DUPLICATE) && (flags & XFORM_INDEXED)) flags &= ~uint32_t(XFORM_DUPLICATE);
    if ((flags & XFORM_INDEXED) && !g.indexes) flags &= ~uint32_t(XFORM_INDEXED);
    return flags;
}

void refreshViewportCopy() {
    if (!g.viewportChanged) return;
    g.simdScale[0] = g.xScale;
    g.simdScale[1] = -g.yScale;
    g.simdScale[2] = g.simdScale[3] = 0.0f;
    g.simdCentre[0] = g.xCentre;
    g.simdCentre[1] = g.yCentre;
    g.simdCentre[2] = g.simdCentre[3] = 0.0f;
    g.viewportChanged = false;
}

// Any change of the inputs drops the remembered flags: a bit dropped for want
// of its data must come back once the data are set.
template <typename T>
T swapItem(T& item, T value) {
    T old = item;
    item = value;
    g.haveLast = false;
    return old;
}

}  // namespace

const MATRIX3* XFORM_setmatrix(const MATRIX3* m) { return swapItem(g.matrix, m); }
const VECTOR3* XFORM_settranslation(const VECTOR3* t) { return swapItem(g.translation, t); }
int32_t XFORM_setinstride(int32_t stride) { return swapItem(g.inStride, stride); }
int32_t XFORM_setoutstride(int32_t stride) { return swapItem(g.outStride, stride); }
const uint32_t* XFORM_setindexlist(const uint32_t* indexes) { return swapItem(g.indexes, indexes); }
uint8_t* XFORM_setclipcodes(uint8_t* codes) { return swapItem(g.clipCodes, codes); }
const uint32_t* XFORM_setduplicatecounts(const uint32_t* counts) { return swapItem(g.dupCounts, counts); }
void* XFORM_setduplicateoutput(void* output) { return swapItem(g.dupOutput, output); }
uint8_t* XFORM_setduplicatecodes(uint8_t* codes) { return swapItem(g.dupCodes, codes); }
float* XFORM_setkeeplist(float* keep) { return swapItem(g.keep, keep); }

int XFORM_variant(uint32_t flags) {
    if (flags & XFORM_FORCEPLAIN) return XFORMVARIANT_PLAIN;
    const CPUINFO* cpu = CPU_getinfo();
    if (cpu->has3dnow) return XFORMVARIANT_PLAIN;  // the full-precision reciprocal it had
    if (cpu->hassse) return XFORMVARIANT_SSE;
    return XFORMVARIANT_PLAIN;
}

uint32_t XFORM_process(uint32_t flags, int32_t n, const void* input, void* output) {
    if (!g.haveLast || flags != g.lastFlags) {
        g.lastFlags = flags;
        g.effFlags = effectiveFlags(flags);
        g.haveLast = true;
    }
    const uint32_t eff = g.effFlags;
    if (n <= 0 || !input || !output) return 0;

    Ctx c;
    if (eff & XFORM_MATRIX)
        memcpy(c.m, g.matrix->m, sizeof c.m);
    else
        memset(c.m, 0, sizeof c.m);
    if (eff & XFORM_TRANSLATE) {
        c.t[0] = g.translation->x;
        c.t[1] = g.translation->y;
        c.t[2] = g.translation->z;
    } else {
        c.t[0] = c.t[1] = c.t[2] = 0.0f;
    }
    c.inStride = g.inStride ? g.inStride : kDefaultInStride;
    c.outStride = g.outStride ? g.outStride : kDefaultOutStride;
    c.indexes = g.indexes;
    c.keep = g.keep;
    c.xScale = g.xScale;
    c.yScale = g.yScale;
    c.xCentre = g.xCentre;
    c.yCentre = g.yCentre;
    c.zNear = g.zNear;
    c.depthScale = g.depthScale;

    const unsigned entry = eff & 0x1F;
    Routine routine = kPlain[entry];
    if (kSse[entry] && XFORM_variant(eff) == XFORMVARIANT_SSE) {
        refreshViewportCopy();
        routine = kSse[entry];
    }
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    if (routine) routine(c, n, in, out);

    const bool projected = (eff & XFORM_PROJECT) != 0;
    switch (((eff >> 15) & 6) | (eff & XFORM_INDEXED)) {
    case PASS_CLIP: clipPass(c, n, out, false, projected); break;
    case PASS_CLIPINDEXED: clipPass(c, n, out, true, projected); break;
    case PASS_DUPLICATE: duplicatePass(c, n, out, false, projected); break;
    case PASS_CLIPDUPLICATE:
        clipPass(c, n, out, false, projected);
        duplicatePass(c, n, out, true, projected);
        break;
    default: break;
    }
    return eff;
}

void XFORM_setviewport(int32_t x, int32_t y, int32_t width, int32_t height, float zNear, float zFar, float fovX,
                       float fovY) {
    g.xScale = float(width - 1) / (2.0f * MATH_tan(fovX));
    g.yScale = float(height - 1) / (2.0f * MATH_tan(fovY));
    g.xCentre = float(width / 2 + x) - 0.5f;
    g.yCentre = float(height / 2 + y) - 0.5f;
    g.zNear = zNear;
    g.depthScale = 1.0f / (zFar - zNear);
    g.viewportChanged = true;
    g.clipLeft = float(x);
    g.clipRight = float(x + width);
    g.clipTop = float(y);
    g.clipBottom = float(y + height);
    g.clipInvNear = 1.0f / zNear;
}

void XFORM_setviewportfov(int32_t x, int32_t y, int32_t width, int32_t height, float zNear, float zFar, float fovX) {
    float fovY = MATH_atan2(float(height) * MATH_sin(fovX), float(width) * MATH_cos(fovX));
    XFORM_setviewport(x, y, width, height, zNear, zFar, fovX, fovY);
}

void XFORM_projectpoint(const VECTOR3* point, float* x, float* y, float* z, float* w, uint8_t* clipCode) {
    float o[4] = {0, 0, 0, 0};
    if (clipCode) {
        uint8_t* previous = XFORM_setclipcodes(clipCode);
        XFORM_process(XFORM_PROJECT | XFORM_CLIPCODES, 1, point, o);
        XFORM_setclipcodes(previous);
    } else {
        XFORM_process(XFORM_PROJECT, 1, point, o);
    }
    if (x) *x = o[0];
    if (y) *y = o[1];
    if (z) *z = o[2];
    if (w) *w = o[3];
}

void XFORM_unproject(float sx, float sy, VECTOR3* out) {
    out->x = (sx - g.xCentre) / g.xScale;
    out->y = (g.yCentre - sy) / g.yScale;
    out->z = 1.0f;
}

uint8_t XFORM_clipcodeprojected(const float* v) {
    uint8_t code = sideBits(v[0], v[1]);
    if (v[3] > g.clipInvNear) code |= XFORM_CLIP_NEAR;
    if (v[2] >= 1.0f) code |= XFORM_CLIP_FAR;
    // Behind the eye the projection mirrors the sides.
    if (v[3] < 0.0f) code = uint8_t((code ^ 0x3C) | XFORM_CLIP_NEAR);
    return code;
}

uint8_t XFORM_clipcodeview(const VECTOR3* p) {
    if (p->z < 0.0f) return XFORM_CLIP_NEAR;
    uint8_t code = sideBits(p->x, p->y);
    if (p->z >= 1.0f) code |= XFORM_CLIP_FAR;
    return code;
}

uint8_t XFORM_clipcode2d(float x, float y) { return sideBits(x, y); }

void XFORM_reset() { g = kInitialState; }
