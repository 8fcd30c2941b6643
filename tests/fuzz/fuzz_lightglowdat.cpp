// Arbitrary bytes as "lightglow.dat": whatever the checks accept must build a
// set whose every light names a glow of the set and whose drawing reads
// nothing outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Source/World/Render/LightGlow.h"
#include "Source/World/Track/TrackLightGlow.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"
#include "tools/formats/shape.h"

namespace {

void quiet(const char*, ...) {}

// Two tiny images, like a track's "lightglows.fsh", below 4 GiB as the
// game's shapes are (textures keep 32-bit references to them).
const void* glowShapes() {
    static const void* shapes = [] {
        ShapeFileContents contents;
        for (const char* name : {"glw0", "glw1"}) {
            Bytes pixels;
            for (int i = 0; i < 4; ++i) PutU32LE(pixels, 0x80FFFFFFu);
            contents.shapes.push_back({name, {MakeShapeImage(0x7D, 2, 2, 0, pixels)}});
        }
        Bytes out;
        BuildShapeFile(contents, &out, nullptr);
        // Texture records are the library's own; they live low too.
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        return static_cast<const void*>(testsupport::LowCopy(out.data(), out.size()));
    }();
    return shapes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    EnsureGameHeap();
    if (size > (1u << 20)) return 0;
    // The bytes in a block of exactly their size, so any overrun shows.
    std::vector<uint8_t> image(data, data + size);
    TrackLightGlow* set = new ("fuzz lightglow", CLASS_LEVEL) TrackLightGlow();
    if (!set) return 0;
    if (set->Init(image.data(), image.size(), glowShapes())) {
        for (int j = 0; j < set->LightCount(); ++j)
            if (!set->Glow(set->Light(j)->glow)) std::abort();
        const MATRIX3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        set->Draw(&identity);
    }
    delete set;
    return 0;
}
