// Arbitrary bytes as "level.dat": what the set-up accepts must be usable
// through its tables without reading outside the image.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Source/World/Level/LevelData.h"
#include "nixa/print.h"
#include "tests/support/LowHeap.h"

namespace {
void quiet(const char*, ...) {}
// Volatile, so the compiler can't drop the reads whose only purpose is to touch the image.
volatile float gSink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    void* image = testsupport::LowCopy(data, size);
    GOBDefs defs;
    LevelTables tables;
    // Maps the first byte to -1 through 2: a byte of 6 gives 6 % 4 - 1 = 1. Empty input gives -1
    // without reading data.
    const int tree = size > 0 ? int(data[0] % 4) - 1 : -1;
    if (LevelDat_SetUp(image, size, tree, 3, &defs, &tables)) {
        for (int i = 0; i < defs.ObjectCount(); ++i) {
            const GOBObjectRecord* o = defs.Object(i);
            // For kind 2 the def reference is never followed; for the others a null def is
            // skipped.
            if (o->kind != 2 && o->def.get())
                for (const auto& ref : o->def->ref)
                    if (ref.get()) gSink = float(*ref.get());
        }
        for (int i = 0; i < defs.PathCount(); ++i) {
            const GOBPathRecord* p = defs.Path(i);
            // Three values per point, so a pointCount of 2 reads indices 0 to 5.
            for (int k = 0; k < p->pointCount * 3; ++k) gSink = p->points.get()[k];
        }
        for (int t = 0; t < LT_COUNT; ++t) {
            // Widened to size_t before multiplying, so a large count can't overflow int.
            const size_t bytes = size_t(tables.count[t]) * kLevelTableRecordSize[t];
            for (size_t k = 0; k < bytes; k += 4) gSink = float(tables.start[t][k]);
        }
    }
    testsupport::LowFree(image);
    return 0;
}
