// Arbitrary bytes as a "mesh.sim" image: what the set-up accepts must answer
// every query without reading outside the image.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Source/World/Level/RoadMesh.h"
#include "nixa/print.h"
#include "tests/support/LowHeap.h"

namespace {
void quiet(const char*, ...) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRINT_messagehook = quiet;
    // Its own pages: the sanitizer catches any read past the end.
    void* image = testsupport::LowCopy(data, size);
    RoadMesh mesh;
    if (RoadMesh::SetUpFromImage(&mesh, image, size)) {
        VECTOR3 safe;
        RoadMesh::FindSafePoint(&mesh, &safe);
        const float x0 = mesh.origin[0], z0 = mesh.origin[1];
        const float dx = mesh.cellSize[0], dz = mesh.cellSize[1];
        for (int i = -1; i <= 3; ++i) {
            for (int j = -1; j <= 3; ++j) {
                const VECTOR3 p = {x0 + float(i) * dx, 0.0f, z0 + float(j) * dz};
                RoadContact c;
                RoadContact::Clear(&c);
                RoadMesh::FindFaceInCell(RoadMesh::GetCell(&mesh, &p), &mesh, &p, &c, i & 3);
                RoadMesh::ContainsPoint(&mesh, &p);
            }
        }
    }
    testsupport::LowFree(image);
    return 0;
}
