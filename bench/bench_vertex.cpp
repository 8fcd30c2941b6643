// Vertex pipeline throughput: the matrix routines in their plain and SSE
// forms, with and without translation and projection, and the array
// transform the game calls.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "nixa/cpu.h"
#include "nixa/math.h"
#include "nixa/vertex.h"

namespace {

const MATRIX3 kMatrix = {{0.8f, -0.6f, 0.1f, 0.6f, 0.8f, -0.2f, 0.05f, 0.3f, 0.95f}};
const VECTOR3 kTranslation = {1.5f, -2.0f, 30.0f};

// Coordinates cycle with periods 17, 13 and 11, so the points differ from one another for 2431
// entries. Point 12 is (4, 6, 2), and z stays between 1 and 11, never 0.
std::vector<VECTOR3> Points(size_t n) {
    std::vector<VECTOR3> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = VECTOR3{float(i % 17) - 8.0f, float(i % 13) - 6.0f, float(i % 11) + 1.0f};
    return v;
}

// range(0): flags; range(1): 1 forces the plain form.
void BM_Process(benchmark::State& state) {
    CPU_detect();
    const uint32_t flags = uint32_t(state.range(0)) | (state.range(1) ? uint32_t(XFORM_FORCEPLAIN) : 0u);
    const size_t n = 4096;
    std::vector<VECTOR3> in = Points(n);
    std::vector<float> out(n * 4);
    // The matrix, translation and stride are state kept between calls, so it is reset here and
    // again at the end to keep one run from reaching the next.
    XFORM_reset();
    XFORM_setmatrix(&kMatrix);
    XFORM_settranslation(&kTranslation);
    // 16 bytes is four floats a point, which matches out: 4096 points fill its 16384 floats.
    XFORM_setoutstride(16);
    for (auto _ : state) {
        XFORM_process(flags, int32_t(n), in.data(), out.data());
        // Makes the compiler treat the output as read, so the writes are not dropped as dead.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    // Only the matrix routines have an SSE form.
    const bool sse = (flags & XFORM_MATRIX) && XFORM_variant(flags) == XFORMVARIANT_SSE;
    // Translation with projection and no matrix is therefore labelled plain whatever XFORM_variant
    // returns.
    state.SetLabel(sse ? "sse" : "plain");
    XFORM_reset();
}
BENCHMARK(BM_Process)
    ->ArgNames({"flags", "plain"})
    ->Args({XFORM_MATRIX, 0})
    ->Args({XFORM_MATRIX, 1})
    ->Args({XFORM_MATRIX | XFORM_TRANSLATE, 0})
    ->Args({XFORM_MATRIX | XFORM_TRANSLATE, 1})
    ->Args({XFORM_MATRIX | XFORM_TRANSLATE | XFORM_PROJECT, 0})
    ->Args({XFORM_MATRIX | XFORM_TRANSLATE | XFORM_PROJECT, 1})
    ->Args({XFORM_TRANSLATE | XFORM_PROJECT, 0});

void BM_TransformPoints(benchmark::State& state) {
    CPU_detect();
    const size_t n = size_t(state.range(0));
    std::vector<VECTOR3> in = Points(n);
    std::vector<VECTOR3> out(n);
    for (auto _ : state) {
        MATH_transformpoints(int32_t(n), in.data(), &kMatrix, out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_TransformPoints)->Arg(1)->Arg(8)->Arg(1024);

}  // namespace
