// mkchecksums OUT.cpp: writes the table of checksums that the game compares
// the demo track's compartment objects with, from the same bytes mkdemo
// writes, so the table always matches the data the build makes.
#include <cstdio>
#include <string>

#include "Source/World/TrackLimits.h"
#include "tools/writers/demotrack.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: mkchecksums OUT.cpp\n");
        return 2;
    }
    const auto objects = DemoCompartmentObjects();
    if (objects.size() > size_t(kCheckedCompartments)) {
        fprintf(stderr, "mkchecksums: the demo track has more compartments than the check covers\n");
        return 1;
    }
    std::string text =
        "// Made by tools/mkchecksums from the demo track's compartment objects.\n"
        "#include \"Source/World/Track.h\"\n\nconst uint32_t kCompartmentChecksums[kCheckedCompartments] = {\n";
    for (int k = 0; k < kCheckedCompartments; ++k) {
        char line[32];
        snprintf(line, sizeof line, "    0x%08Xu,\n", k < int(objects.size()) ? DemoChecksum(objects[k]) : 0u);
        text += line;
    }
    text += "};\n";
    // Rewritten only when it changes, so the game is not rebuilt for nothing.
    std::string old;
    if (FILE* in = fopen(argv[1], "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) old.append(buffer, n);
        fclose(in);
    }
    if (old == text) return 0;
    FILE* out = fopen(argv[1], "wb");
    if (!out || fwrite(text.data(), 1, text.size(), out) != text.size() || fclose(out) != 0) {
        fprintf(stderr, "mkchecksums: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
