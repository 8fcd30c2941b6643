/*
 * Draws a few small textures in memory and saves them together as one shape file. Each shape pairs
 * a name with a list of blocks: the image first, then a palette, name, comment or info block where
 * it has one. Pixel bytes come from DemoPixels with fixed seeds, except the kerb's, which are put
 * together block by block.
 */
#include "tools/demo/demoshapes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "tools/formats/shape.h"

namespace {
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}
}  // namespace


namespace {
Bytes DemoPixels(int type, int width, int height, int mips, uint32_t seed) {
    Bytes px;
    const size_t size = ShapePixelBytes(type, width, height, mips);
    uint32_t v = seed;
    for (size_t i = 0; i < size; ++i) {
        // Smooth bands with a little grain: small, and compresses a little.
        v = v * 1664525u + 1013904223u;
        // The band rises by 3 every 16 bytes and the grain adds 0 to 3, so bytes 16 to 31 lie
        // between 3 and 6. The cast wraps larger sums at 256.
        px.push_back(uint8_t((i / 16) * 3 + ((v >> 24) & 3)));
    }
    return px;
}
}  // namespace

bool WriteDemoShapes(const std::string& outDir, std::string* error) {
    const std::string folder = outDir + "/ZOLT";
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return Fail(error, "cannot make the folder " + folder);
    ShapeFileContents contents;
    contents.directoryId = "G335";

    ShapeBlock road = MakeShapeImage(0x78, 64, 64, 6, DemoPixels(0x78, 64, 64, 6, 1));
    // Pack before the push: the braces copy the block, so packing it afterwards would not reach
    // contents.
    PackShapeImage(&road);
    contents.shapes.push_back({"road", {road}});
    contents.shapes.push_back({"sky", {MakeShapeImage(0x7D, 32, 32, 0, DemoPixels(0x7D, 32, 32, 0, 2))}});

    std::vector<uint32_t> ramp;
    for (uint32_t i = 0; i < 256; ++i) ramp.push_back(0xFF000000u | i << 16 | (255 - i) << 8 | (i / 2));
    contents.shapes.push_back({"logo",
                           {MakeShapeImage(0x7B, 32, 16, 0, DemoPixels(0x7B, 32, 16, 0, 3), 0, 16, 8),
                            MakeShapePalette32(ramp), MakeShapeLongName("demo_logo"),
                            MakeShapeComment("demo data made by mkdemo")}});
    contents.shapes.push_back({"skid", {MakeShapeImage(0x7E, 16, 16, 4, DemoPixels(0x7E, 16, 16, 4, 4))}});

    Bytes pal16;
    // Steps of 2 and 4 keep the fields within 5, 6 and 5 bits: the last entry is 30, 60, 1, or
    // 0xF781.
    for (uint32_t i = 0; i < 16; ++i) PutU16LE(pal16, (i * 2) << 11 | (i * 4) << 5 | (31 - i * 2));
    contents.shapes.push_back({"mark", {MakeShapeImage(0x79, 16, 16, 0, DemoPixels(0x79, 16, 16, 0, 5)),
                                    MakeShapePalette(0x29, 16, pal16)}});

    Bytes kerb;  // red and white blocks, four colours each
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            const bool red = ((bx + by) & 1) != 0;
            PutU16LE(kerb, red ? 0xF800 : 0xFFFF);
            PutU16LE(kerb, red ? 0x8000 : 0xC618);
            // 0x1B holds the indices 0 to 3 once each, and so does its double, 0x36. The larger
            // endpoint comes first, which selects DXT1's four-colour mode.
            PutU32LE(kerb, 0x1B1B1B1Bu * uint32_t(1 + (bx & 1)));
        }
    contents.shapes.push_back({"kerb", {MakeShapeImage(0x60, 16, 16, 0, kerb)}});
    contents.shapes.push_back({"glow", {MakeShapeImage(0x65, 16, 16, 0, DemoPixels(0x65, 16, 16, 0, 6)),
                                    MakeShapeInfo(64)}});
    return WriteShapeFile(folder + "/demo.fsh", contents, error);
}
