// The software vertex pipeline: routines against a plain reference, the SSE
// and plain forms against each other, projection, clip codes, duplication and
// the dropping of bits whose data are missing.
#include "nixa/vertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "nixa/cpu.h"

namespace {

// The pipeline keeps its matrix, strides, lists and viewport between calls, so it is reset on both
// sides of each test. The reset afterwards also drops pointers to a test's local arrays before
// anything else can run with them.
class Vertex : public ::testing::Test {
protected:
    // Detection runs once, ahead of the tests, because the choice between the SSE and plain forms
    // depends on what it finds.
    static void SetUpTestSuite() { CPU_detect(); }
    void SetUp() override { XFORM_reset(); }
    void TearDown() override { XFORM_reset(); }
};

// Deterministic values in [-range, range).
std::vector<float> Values(size_t n, float range, uint32_t seed) {
    std::vector<float> v(n);
    for (float& f : v) {
        // Unsigned overflow wraps by definition, so a seed gives the same values on every
        // platform.
        seed = seed * 1664525u + 1013904223u;
        // Takes 16 middle bits and maps them to [-1, 1): 0 gives -1, 0x8000 gives 0 and 0xFFFF
        // gives just under 1.
        f = (float((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f) * range;
    }
    return v;
}

// Not symmetric, so a routine that mixed up rows and columns would give different numbers.
const MATRIX3 kMatrix = {{0.8f, -0.6f, 0.1f, 0.6f, 0.8f, -0.2f, 0.05f, 0.3f, 0.95f}};
const VECTOR3 kTranslation = {1.5f, -2.0f, 30.0f};

// What one vertex becomes under the flags, written the obvious way.
struct Expected {
    float v[4];
    // The position after matrix and translation but before projection, which is what the keep list
    // must hold.
    float view[3];
};

// The steps run in a fixed order: matrix, translation, projection. Many results are compared for
// exact equality, so the order of the sums and the multiplications by a reciprocal must stay as
// written here; an algebraically equal form could round differently.
Expected VertexReference(uint32_t flags, const float* p) {
    float x = p[0], y = p[1], z = p[2];
    if (flags & XFORM_MATRIX) {
        const float* m = kMatrix.m;
        // The point is a row vector, so each result uses every third entry. The new values go to
        // temporaries because all three sums need the old x, y and z.
        float nx = x * m[0] + y * m[3] + z * m[6];
        float ny = x * m[1] + y * m[4] + z * m[7];
        float nz = x * m[2] + y * m[5] + z * m[8];
        x = nx, y = ny, z = nz;
    }
    if (flags & XFORM_TRANSLATE) x += kTranslation.x, y += kTranslation.y, z += kTranslation.z;
    Expected e = {{x, y, z, 0}, {x, y, z}};
    if (flags & XFORM_PROJECT) {
        // The initial viewport: 640 x 480, near 1, far 500.
        float w = 1.0f / z;
        // Both axes use the scale 319.5, and y is subtracted because screen y grows downwards. The
        // point (1, 1, 2) has w = 0.5 and lands at x = 479.25, y = 79.75. Depth runs from 0 at z =
        // 1 to 1 at z = 500.
        e.v[0] = x * 319.5f * w + 319.5f;
        e.v[1] = 239.5f - y * 319.5f * w;
        e.v[2] = (z - 1.0f) * (1.0f / 499.0f);
        e.v[3] = w;
    }
    return e;
}

struct Outcome {
    std::vector<float> out;
    std::vector<float> keep;
    uint32_t result;
};

// Runs n vertices with the given strides (in floats) through the pipeline.
Outcome Process(uint32_t flags, const std::vector<float>& in, int n, int inFloats, int outFloats,
            const std::vector<uint32_t>* indexes = nullptr) {
    Outcome r;
    // The fill values let callers tell floats the pipeline wrote from those it left alone.
    r.out.assign(size_t(n) * outFloats + 4, -123.0f);
    r.keep.assign(size_t(n) * 3, -456.0f);
    XFORM_setmatrix(&kMatrix);
    XFORM_settranslation(&kTranslation);
    // The setters take bytes while the callers count floats.
    XFORM_setinstride(inFloats * 4);
    XFORM_setoutstride(outFloats * 4);
    // This pointer stays registered after the return. The next call here puts its own list in
    // place before processing.
    XFORM_setkeeplist(r.keep.data());
    // Passing null clears a list left by an earlier call, so a run without indexes cannot pick up
    // an old one.
    XFORM_setindexlist(indexes ? indexes->data() : nullptr);
    r.result = XFORM_process(flags, n, in.data(), r.out.data());
    return r;
}

// ---------------------------------------------------------------- routines

TEST_F(Vertex, RoutinesMatchTheReference) {
    const int n = 37;
    const int inFloats = 4;  // 16-byte input records
    // The random z is replaced below by 5 to 41. With x and y within 10, the matrix then leaves z
    // at 0.95 * 5 - 3 = 1.75 or more, so no divisor comes near zero.
    std::vector<float> in = Values(size_t(n) * inFloats, 10.0f, 1);
    // Keep z away from 0 so every routine divides the same way.
    for (int i = 0; i < n; ++i) in[i * inFloats + 2] = 5.0f + float(i);

    const uint32_t flagList[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 22, 24, 26, 28, 30, 31};
    std::vector<uint32_t> indexes(n);
    // 7 and 37 share no factor, so each vertex is visited exactly once. As an index addresses
    // input and output alike, the results can be compared vertex by vertex as in a sequential run.
    for (int i = 0; i < n; ++i) indexes[i] = uint32_t((i * 7) % n);  // a permutation

    for (uint32_t variant : {0u, uint32_t(XFORM_FORCEPLAIN)}) {
        for (uint32_t flags : flagList) {
            SCOPED_TRACE(::testing::Message() << "flags " << flags << " variant " << variant);
            const bool indexed = flags & XFORM_INDEXED;
            const int outFloats = 8;
            Outcome r = Process(flags | variant, in, n, inFloats, outFloats, indexed ? &indexes : nullptr);
            EXPECT_EQ(r.result, flags | variant);
            // Bit 0x10 has no effect on the vertices unless 0x08 is set too: 18 computes the same
            // as 2 and 22 the same as 6. The returned flags still contain it, as the check above
            // expects.
            const uint32_t effective = (flags & 0x18) == 0x10 ? flags & 0x0F : flags;
            const bool projected = effective & XFORM_PROJECT;
            // Only these runs get a tolerance. Runs with a keep list, or without a matrix, must
            // match the reference exactly even when SSE is available.
            const bool sse = variant == 0 && XFORM_variant(flags) == XFORMVARIANT_SSE &&
                             (effective & XFORM_MATRIX) && !(effective & XFORM_KEEP);
            for (int i = 0; i < n; ++i) {
                const Expected e = VertexReference(effective, &in[size_t(i) * inFloats]);
                const float* got = &r.out[size_t(i) * outFloats];
                const int count = projected ? 4 : 3;
                for (int c = 0; c < count; ++c) {
                    // Component 2, the depth, does not use the reciprocal of z and so must match
                    // exactly even here.
                    if (sse && projected && c != 2)
                        EXPECT_NEAR(got[c], e.v[c], std::fabs(e.v[c]) * 2e-6f + 1e-4f) << "vertex " << i;
                    else
                        EXPECT_EQ(got[c], e.v[c]) << "vertex " << i << " component " << c;
                }
                // Nothing written past the vertex.
                for (int c = count; c < outFloats; ++c) EXPECT_EQ(got[c], -123.0f) << "vertex " << i;
                if (effective & XFORM_KEEP) {
                    for (int c = 0; c < 3; ++c) EXPECT_EQ(r.keep[size_t(i) * 3 + c], e.view[c]);
                }
            }
        }
    }
}

TEST_F(Vertex, SseAndPlainAgree) {
    // Without SSE both runs would take the plain form and the comparison would prove nothing.
    if (XFORM_variant(XFORM_MATRIX) != XFORMVARIANT_SSE) GTEST_SKIP() << "no SSE form on this processor";
    const int n = 1000;
    std::vector<float> in = Values(size_t(n) * 3, 100.0f, 7);
    for (uint32_t flags : {2u, 6u, 10u, 14u}) {
        SCOPED_TRACE(flags);
        Outcome sse = Process(flags, in, n, 3, 4);
        Outcome plain = Process(flags | XFORM_FORCEPLAIN, in, n, 3, 4);
        for (int i = 0; i < n * 4; ++i) {
            // Index i % 4 == 2 is the depth. Without projection a vertex has three floats, and the
            // fourth keeps the fill value in both runs.
            if (!(flags & XFORM_PROJECT) || i % 4 == 2) {
                // Same sums in the same order: identical bits.
                EXPECT_EQ(sse.out[i], plain.out[i]) << i;
            } else {
                // Only the reciprocal differs: an estimate refined once.
                EXPECT_NEAR(sse.out[i], plain.out[i], std::fabs(plain.out[i]) * 2e-6f + 1e-3f) << i;
            }
        }
    }
}

TEST_F(Vertex, ChoosesTheFormFromTheFlags) {
    EXPECT_EQ(XFORM_variant(XFORM_MATRIX | XFORM_FORCEPLAIN), XFORMVARIANT_PLAIN);
    const CPUINFO* cpu = CPU_getinfo();
    // A processor with both SSE and 3DNow! gets the plain form.
    const int expected = (cpu->hassse && !cpu->has3dnow) ? XFORMVARIANT_SSE : XFORMVARIANT_PLAIN;
    EXPECT_EQ(XFORM_variant(XFORM_MATRIX), expected);
}

TEST_F(Vertex, PackedOutputGetsTwelveBytesPerPoint) {
    const int n = 5;
    std::vector<float> in = Values(n * 3, 4.0f, 3);
    for (uint32_t variant : {0u, uint32_t(XFORM_FORCEPLAIN)}) {
        // An exact-size buffer: a 16-byte store would overrun it.
        std::vector<float> out(n * 3);
        XFORM_setmatrix(&kMatrix);
        XFORM_setoutstride(12);
        XFORM_process(XFORM_MATRIX | variant, n, in.data(), out.data());
        // Floats 12 to 14 are the fifth and last vertex, the one whose store would cross the end
        // of the buffer. No input stride is set, and the input is read as packed 12-byte points.
        const Expected e = VertexReference(XFORM_MATRIX, &in[12]);
        EXPECT_EQ(out[12], e.v[0]);
        EXPECT_EQ(out[14], e.v[2]);
    }
}

// ---------------------------------------------------------------- dropped bits

TEST_F(Vertex, BitsWithoutTheirDataAreDropped) {
    float in[3] = {1, 2, 3};
    float out[8];
    for (float& f : out) f = -1.0f;
    // No matrix: entry 0 runs and writes nothing.
    EXPECT_EQ(XFORM_process(XFORM_MATRIX, 1, in, out), 0u);
    EXPECT_EQ(out[0], -1.0f);

    // Indexed without an index list runs as plain.
    XFORM_setmatrix(&kMatrix);
    // The return value is the set of flags that really ran, so a caller can see which bits were
    // dropped.
    EXPECT_EQ(XFORM_process(XFORM_MATRIX | XFORM_INDEXED, 1, in, out), uint32_t(XFORM_MATRIX));
    EXPECT_EQ(out[0], VertexReference(XFORM_MATRIX, in).v[0]);

    struct Case {
        uint32_t flags, expected;
    };
    // Each bit is paired with projection, which needs no data of its own, so exactly one bit
    // should vanish.
    const Case cases[] = {
        {XFORM_TRANSLATE | XFORM_PROJECT, XFORM_PROJECT},  // no translation
        {XFORM_CLIPCODES | XFORM_PROJECT, XFORM_PROJECT},  // no clip-code array
        {XFORM_DUPLICATE | XFORM_PROJECT, XFORM_PROJECT},  // no counts
        {XFORM_KEEP | XFORM_PROJECT, XFORM_PROJECT},       // no keep list
    };
    XFORM_setmatrix(nullptr);
    for (const Case& c : cases) EXPECT_EQ(XFORM_process(c.flags, 1, in, out), c.expected) << c.flags;

    // Duplication needs the copies' code list when clip codes come too, and
    // never runs indexed.
    uint8_t codes[4];
    uint32_t counts[1] = {1};
    float copies[8];
    uint32_t index[1] = {0};
    XFORM_setclipcodes(codes);
    XFORM_setduplicatecounts(counts);
    XFORM_setduplicateoutput(copies);
    // Counts and output are set, so the missing code list for the copies is the only reason to
    // drop duplication; the clip codes themselves still run.
    EXPECT_EQ(XFORM_process(XFORM_CLIPCODES | XFORM_DUPLICATE | XFORM_PROJECT, 1, in, out),
              uint32_t(XFORM_CLIPCODES | XFORM_PROJECT));
    XFORM_setindexlist(index);
    // No clip codes are asked for here, so the index bit alone causes the drop.
    EXPECT_EQ(XFORM_process(XFORM_DUPLICATE | XFORM_INDEXED | XFORM_PROJECT, 1, in, out),
              uint32_t(XFORM_INDEXED | XFORM_PROJECT));
}

TEST_F(Vertex, NothingRunsWithoutVerticesOrArrays) {
    float in[3] = {0, 0, 1};
    float out[4] = {-1, -1, -1, -1};
    EXPECT_EQ(XFORM_process(XFORM_PROJECT, 0, in, out), 0u);
    EXPECT_EQ(XFORM_process(XFORM_PROJECT, -3, in, out), 0u);
    EXPECT_EQ(XFORM_process(XFORM_PROJECT, 1, nullptr, out), 0u);
    EXPECT_EQ(XFORM_process(XFORM_PROJECT, 1, in, nullptr), 0u);
    EXPECT_EQ(out[0], -1.0f);
}

TEST_F(Vertex, DataSetAfterACallIsUsedByTheNext) {
    // The flags of the last call are remembered; a translation set afterwards
    // must still be added by the same flags.
    float in[3] = {0, 0, 0};
    float out[3];
    EXPECT_EQ(XFORM_process(XFORM_TRANSLATE, 1, in, out), 0u);
    XFORM_settranslation(&kTranslation);
    XFORM_setoutstride(12);
    EXPECT_EQ(XFORM_process(XFORM_TRANSLATE, 1, in, out), uint32_t(XFORM_TRANSLATE));
    EXPECT_EQ(out[2], kTranslation.z);
}

TEST_F(Vertex, SettersReturnThePreviousValue) {
    // An equal matrix at another address: the checks compare pointers, so they show that the
    // setter hands back the caller's own pointer.
    const MATRIX3 m2 = kMatrix;
    EXPECT_EQ(XFORM_setmatrix(&kMatrix), nullptr);
    EXPECT_EQ(XFORM_setmatrix(&m2), &kMatrix);
    EXPECT_EQ(XFORM_setinstride(16), 0);
    EXPECT_EQ(XFORM_setinstride(0), 16);
    float keep[3];
    EXPECT_EQ(XFORM_setkeeplist(keep), nullptr);
    // Also unregisters the local array before it goes out of scope.
    EXPECT_EQ(XFORM_setkeeplist(nullptr), keep);
}

// ---------------------------------------------------------------- projection

TEST_F(Vertex, InitialViewportAndZeroDepth) {
    float x, y, z, w;
    const VECTOR3 ahead = {0, 0, 1};
    XFORM_projectpoint(&ahead, &x, &y, &z, &w, nullptr);
    EXPECT_EQ(x, 319.5f);
    EXPECT_EQ(y, 239.5f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(w, 1.0f);

    // z = 0 in the plain routines: a fixed w instead of a division by zero.
    float in[3] = {0, 0, 0};
    float out[4];
    XFORM_process(XFORM_PROJECT, 1, in, out);
    EXPECT_EQ(out[3], 100000.0f);
    // A translation of zero still counts as set, so the bit is kept and z stays 0. This routine
    // uses a different fixed w from projection alone.
    const VECTOR3 none = {0, 0, 0};
    XFORM_settranslation(&none);
    XFORM_process(XFORM_TRANSLATE | XFORM_PROJECT, 1, in, out);
    EXPECT_EQ(out[3], 10000.0f);
}

TEST_F(Vertex, ViewportSetUpAndUnproject) {
    // Half-angles of an eighth of a turn: tan = 1.
    XFORM_setviewport(10, 20, 641, 481, 1.0f, 101.0f, 0.125f, 0.125f);
    float x, y, z, w;
    uint8_t code = 0xFF;
    const VECTOR3 ahead = {0, 0, 1};
    XFORM_projectpoint(&ahead, &x, &y, &z, &w, &code);
    // The half width is an integer division: 641 / 2 = 320, so the centre is 329.5 and not 330.
    // Likewise 481 / 2 = 240 gives 259.5.
    EXPECT_NEAR(x, 329.5f, 1e-3f);  // 641 / 2 + 10 - 0.5
    EXPECT_NEAR(y, 259.5f, 1e-3f);
    EXPECT_EQ(code, 0);
    const VECTOR3 upRight = {1, 1, 1};  // scales (641 - 1) / 2 and (481 - 1) / 2
    XFORM_projectpoint(&upRight, &x, &y, nullptr, nullptr, &code);
    // x lands at 649.5, still inside the right edge at 650, which is why only the top code is
    // expected below.
    EXPECT_NEAR(x, 329.5f + 320.0f, 1e-2f);
    EXPECT_NEAR(y, 259.5f - 240.0f, 1e-2f);
    EXPECT_EQ(code, XFORM_CLIP_TOP);  // 19.5 is above the top at 20
    const VECTOR3 far = {0, 0, 200};
    XFORM_projectpoint(&far, nullptr, nullptr, &z, nullptr, &code);
    // (200 - 1) / (101 - 1) = 1.99: depth past the far plane is not clamped to 1.
    EXPECT_NEAR(z, 1.99f, 1e-4f);
    EXPECT_EQ(code, XFORM_CLIP_FAR);

    // Unproject inverts the projection of a point back to its direction at z = 1.
    const VECTOR3 p = {3, -2, 4};
    // Dividing by z = 4 gives the expected direction (0.75, -0.5, 1). The depth itself is not
    // recovered, as only x and y go back in.
    XFORM_projectpoint(&p, &x, &y, nullptr, nullptr, nullptr);
    VECTOR3 d;
    XFORM_unproject(x, y, &d);
    EXPECT_NEAR(d.x, 0.75f, 1e-4f);
    EXPECT_NEAR(d.y, -0.5f, 1e-4f);
    EXPECT_EQ(d.z, 1.0f);

    // Square pixels: the vertical half-angle follows from the horizontal one.
    XFORM_setviewportfov(0, 0, 801, 601, 1.0f, 100.0f, 0.125f);
    const VECTOR3 diag = {1, 1, 1};
    XFORM_projectpoint(&diag, &x, &y, nullptr, nullptr, nullptr);
    EXPECT_NEAR(x - 399.5f, 400.0f, 1e-2f);
    // The vertical scale is 600 * 801 / 1202, about 399.83, close to the 400 across.
    EXPECT_NEAR(299.5f - y, 600.0f * 801.0f / (2.0f * 601.0f), 1e-2f);
}

TEST_F(Vertex, ClipCodes) {
    // Dividing by a negative z mirrors a point through the centre: (-3, 3, -1) projects to x =
    // 1278, y = 1198, right of and below the screen. Its expected code is those two sides XORed
    // with 0x3D; a point behind the eye at mid-screen has no sides to flip and gets 0x3D itself.
    struct Case {
        VECTOR3 point;
        uint8_t code;
    };
    // Initial viewport: 0..640 x 0..480, near 1, far 500.
    const Case cases[] = {
        {{0, 0, 2}, 0},
        {{0, 0, 0.5f}, XFORM_CLIP_NEAR},
        {{0, 0, 600}, XFORM_CLIP_FAR},
        {{-3, 0, 1}, XFORM_CLIP_LEFT},
        {{3, 0, 1}, XFORM_CLIP_RIGHT},
        {{0, 3, 1}, XFORM_CLIP_TOP},
        {{0, -3, 1}, XFORM_CLIP_BOTTOM},
        {{0, 0, -1}, 0x3D},  // behind the eye, mid-screen
        {{-3, 3, -1}, 0x3D ^ (XFORM_CLIP_RIGHT | XFORM_CLIP_BOTTOM)},
    };
    for (const Case& c : cases) {
        uint8_t code = 0xFF;
        XFORM_projectpoint(&c.point, nullptr, nullptr, nullptr, nullptr, &code);
        EXPECT_EQ(code, c.code) << c.point.x << ", " << c.point.y << ", " << c.point.z;
    }
    // View-space and 2-D records.
    const VECTOR3 behind = {-1000, 1000, -1};
    // A negative z gives the near code alone, though x and y are far outside as well. The next
    // record shows the far code combined with a side.
    EXPECT_EQ(XFORM_clipcodeview(&behind), XFORM_CLIP_NEAR);
    const VECTOR3 beyond = {700, 10, 1};
    EXPECT_EQ(XFORM_clipcodeview(&beyond), XFORM_CLIP_FAR | XFORM_CLIP_RIGHT);
    EXPECT_EQ(XFORM_clipcode2d(-1, 500), XFORM_CLIP_LEFT | XFORM_CLIP_BOTTOM);
    EXPECT_EQ(XFORM_clipcode2d(320, 240), 0);
}

// ---------------------------------------------------------------- passes

TEST_F(Vertex, ClipCodePassSequentialAndIndexed) {
    const std::vector<float> in = {0, 0, 2, -3, 0, 1, 0, 0, -1};
    // 0xEE marks codes that were never written, which the indexed run below relies on.
    uint8_t codes[3] = {0xEE, 0xEE, 0xEE};
    XFORM_setclipcodes(codes);
    std::vector<float> out(12);
    XFORM_setoutstride(16);
    XFORM_process(XFORM_PROJECT | XFORM_CLIPCODES, 3, in.data(), out.data());
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], XFORM_CLIP_LEFT);
    EXPECT_EQ(codes[2], 0x3D);

    // Indexed: the index addresses the input, the output and the code.
    const uint32_t index[2] = {2, 0};
    codes[0] = codes[1] = codes[2] = 0xEE;
    XFORM_setindexlist(index);
    // The count is the number of indexes, 2, not the number of vertices. Vertex 1 is not in the
    // list, so its code must keep the mark.
    XFORM_process(XFORM_PROJECT | XFORM_CLIPCODES | XFORM_INDEXED, 2, in.data(), out.data());
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0xEE);
    EXPECT_EQ(codes[2], 0x3D);
}

TEST_F(Vertex, DuplicationPass) {
    const std::vector<float> in = {0, 0, 2, -3, 0, 1};
    std::vector<float> out(8);
    // Vertex 0 is copied twice and vertex 1 once, so the copies lie in a row as 0, 0, 1, and their
    // clip codes follow the same order.
    const uint32_t counts[2] = {2, 1};
    std::vector<float> copies(3 * 4);  // exactly three projected copies
    uint8_t codes[2], copyCodes[3] = {0xEE, 0xEE, 0xEE};
    XFORM_setoutstride(16);
    XFORM_setduplicatecounts(counts);
    XFORM_setduplicateoutput(copies.data());
    XFORM_setclipcodes(codes);
    XFORM_setduplicatecodes(copyCodes);
    EXPECT_EQ(XFORM_process(XFORM_PROJECT | XFORM_CLIPCODES | XFORM_DUPLICATE, 2, in.data(), out.data()),
              uint32_t(XFORM_PROJECT | XFORM_CLIPCODES | XFORM_DUPLICATE));
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(copies[c], out[c]);
        EXPECT_EQ(copies[4 + c], out[c]);
        EXPECT_EQ(copies[8 + c], out[4 + c]);
    }
    EXPECT_EQ(copyCodes[0], 0);
    EXPECT_EQ(copyCodes[1], 0);
    EXPECT_EQ(copyCodes[2], XFORM_CLIP_LEFT);

    // Unprojected 12-byte vertices, packed: each copy is the 12 bytes written.
    const VECTOR3 t = {1, 1, 1};
    XFORM_settranslation(&t);
    XFORM_setoutstride(12);
    // Without clip codes the copies need no code list. The duplicate counts set above still apply.
    XFORM_setclipcodes(nullptr);
    // Exact sizes again: two vertices of three floats, and (2 + 1) * 3 = 9 floats of copies.
    std::vector<float> packed(6), packedCopies(9);
    XFORM_setduplicateoutput(packedCopies.data());
    XFORM_process(XFORM_TRANSLATE | XFORM_DUPLICATE, 2, in.data(), packed.data());
    // (0, 0, 2) moves to (1, 1, 3), twice, and (-3, 0, 1) moves to (-2, 1, 2).
    const float expected[9] = {1, 1, 3, 1, 1, 3, -2, 1, 2};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(packedCopies[i], expected[i]) << i;
}

}  // namespace
