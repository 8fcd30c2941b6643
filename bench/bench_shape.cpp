// Shapes: unpacking packed image data, converting a 1024 x 1024 32-bit image,
// and DXT1/DXT5 compression of a 1024 x 1024 image.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "nixa/shape.h"
#include "nixa/unpack.h"
#include "tools/formats/shape.h"

namespace {

void* Plain(const char*, int32_t size, uint32_t) { return std::malloc(size_t(size)); }
void* Aligned(const char*, int32_t size, uint32_t, uint32_t align, uint32_t) {
    return std::aligned_alloc(align < 16 ? 16 : align, (size_t(size) + 15) & ~size_t(15));
}
void Release(void* p) { std::free(p); }

struct CHeap {
    CHeap() { SHAPE_setallocator(Plain, Aligned, Release); }
    ~CHeap() { SHAPE_setallocator(nullptr, nullptr, nullptr); }
};

// A texture-like 32-bit image: smooth shading, hard edges and a little noise.
std::vector<uint32_t> Picture(int w, int h) {
    std::mt19937 rng(7);
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t n = rng() & 7;
            const uint32_t r = (uint32_t(x) * 255 / uint32_t(w) + n) & 255;
            const uint32_t g = (((x / 64 + y / 64) & 1) ? 200u : 40u) + n;
            const uint32_t b = (uint32_t(y) * 255 / uint32_t(h)) & 255;
            const uint32_t a = ((x / 32) & 1) ? 255u : uint32_t(x & 255);
            px[size_t(y) * size_t(w) + size_t(x)] = a << 24 | r << 16 | g << 8 | b;
        }
    return px;
}

Bytes Image(int type, int w, int h) {
    Bytes pixels;
    for (uint32_t v : Picture(w, h)) PutU32LE(pixels, v);
    Bytes chain;
    BuildShapeChain({MakeShapeImage(type, w, h, 0, pixels)}, &chain);
    return chain;
}

const SHAPEHEADER* Head(const Bytes& b) { return reinterpret_cast<const SHAPEHEADER*>(b.data()); }

// Unpack throughput in bytes of output: 4 MB of 16-bit image rows (the kind
// of data packed shapes hold), packed by the writer's packer.
void BM_Unpack(benchmark::State& state) {
    Bytes raw;
    for (uint32_t v : Picture(1024, 1024)) {
        const uint32_t p = ((v >> 19) & 31) << 11 | ((v >> 10) & 63) << 5 | ((v >> 3) & 31);
        PutU16LE(raw, p);
        PutU16LE(raw, p);
    }
    const Bytes packed = PackData(raw);
    std::vector<uint8_t> out(raw.size());
    for (auto _ : state) {
        const int32_t n = UNPACK_unpack(packed.data(), int32_t(packed.size()), out.data(), int32_t(out.size()));
        if (n != int32_t(raw.size())) state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
    state.counters["ratio"] = double(raw.size()) / double(packed.size());
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);

// 1024 x 1024 8:8:8:8 to the device formats the game asks for.
void BM_Convert1024(benchmark::State& state) {
    CHeap heap;
    const Bytes image = Image(0x7D, 1024, 1024);
    const int target = int(state.range(0));
    for (auto _ : state) {
        SHAPEHEADER* out = SHAPE_converttype(Head(image), target, 1, 0, 0);
        if (!out) state.SkipWithError("conversion failed");
        SHAPE_free(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 1024);
}
BENCHMARK(BM_Convert1024)->Arg(0x78)->Arg(0x7E)->Arg(0x6D)->Arg(0x7F)->Unit(benchmark::kMillisecond);

// DXT1 (mode 1) and DXT5 (mode 5) compression of 1024 x 1024, one core.
void BM_DxtCompress1024(benchmark::State& state) {
    CHeap heap;
    const Bytes image = Image(0x7D, 1024, 1024);
    const int mode = int(state.range(0));
    for (auto _ : state) {
        SHAPEHEADER* out = SHAPE_dxtpack(Head(image), mode, 100);
        if (!out) state.SkipWithError("compression failed");
        SHAPE_free(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 1024);
}
BENCHMARK(BM_DxtCompress1024)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
