// mkchecksums OUT.cpp: writes the table of checksums that the game compares
// the demo track's compartment objects with, from the same bytes mkdemo
// writes, so the table always matches the data the build makes.
// mkchecksums --cars OUT.cpp: the same for the demo cars' skeleton modules.
#include <cstdio>
#include <string>

#include "Source/World/Track/TrackLimits.h"
#include "tools/demo/democar.h"
#include "tools/demo/democarini.h"
#include "tools/demo/demotrack.h"

namespace {

// Rewritten only when it changes, so the game is not rebuilt for nothing.
int writeIfChanged(const char* path, const std::string& text) {
    std::string old;
    if (FILE* in = fopen(path, "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) old.append(buffer, n);
        fclose(in);
    }
    if (old == text) return 0;
    FILE* out = fopen(path, "wb");
    if (!out || fwrite(text.data(), 1, text.size(), out) != text.size() || fclose(out) != 0) {
        fprintf(stderr, "mkchecksums: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

int carTable(const char* path) {
    std::string text =
        "// Made by tools/mkchecksums from the demo cars' skeleton modules.\n"
        "#include \"Source/Game_Objects/car/VehicleResources.h\"\n\nconst CarSkeletonChecksum kCarSkeletonChecksums[] = {\n";
    const auto cars = DemoCarNames();
    for (const std::string& car : cars) {
        char line[96];
        snprintf(line, sizeof line, "    {\"%s\", 0x%08Xu},\n", car.c_str(), DemoChecksum(democar::BuildSkeleton(car)));
        text += line;
    }
    text += "};\nconst int kCarSkeletonChecksumCount = " + std::to_string(cars.size()) + ";\n";
    return writeIfChanged(path, text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--cars") return carTable(argv[2]);
    if (argc != 2) {
        fprintf(stderr, "usage: mkchecksums [--cars] OUT.cpp\n");
        return 2;
    }
    const auto objects = DemoCompartmentObjects();
    if (objects.size() > size_t(kCheckedCompartments)) {
        fprintf(stderr, "mkchecksums: the demo track has more compartments than the check covers\n");
        return 1;
    }
    std::string text =
        "// Made by tools/mkchecksums from the demo track's compartment objects.\n"
        "#include \"Source/World/Track/Track.h\"\n\nconst uint32_t kCompartmentChecksums[kCheckedCompartments] = {\n";
    for (int k = 0; k < kCheckedCompartments; ++k) {
        char line[32];
        snprintf(line, sizeof line, "    0x%08Xu,\n", k < int(objects.size()) ? DemoChecksum(objects[k]) : 0u);
        text += line;
    }
    text += "};\n";
    return writeIfChanged(argv[1], text);
}
