/*
 * Draws small GUI pictures from per-pixel functions and packs them, with pictures built by sibling
 * modules, into one archive; a palette text file is written next to that work. Each builder here
 * wraps its pictures as named shapes and serialises them to bytes in memory. WriteDemoGuiArt
 * gathers those bytes as archive members and is the only function here that touches the disk. The
 * functions share no mutable state, so the builders can be called in any order.
 */
#include "tools/demo/guiart.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tools/demo/carart.h"
#include "tools/demo/feparticleart.h"
#include "tools/demo/hudart.h"
#include "tools/demo/menuart.h"
#include "tools/formats/shape.h"
#include "tools/demo/trackart.h"
#include "tools/formats/viv.h"

namespace guiart {

namespace {

// Coordinates are doubled so that the centre, which lies between pixels 15 and 16, stays an
// integer: x = 15 gives dx = -1 and x = 16 gives dx = 1. In these units 28 stands for a radius of
// 14 pixels, which leaves a clear margin inside the 32 x 32 picture.
uint32_t Disc(int x, int y) {
    const int dx = 2 * x + 1 - 32, dy = 2 * y + 1 - 32;
    return dx * dx + dy * dy <= 28 * 28 ? 0xFFFFD000u : 0x00000000u;
}

// The parity of the cell's column plus row picks the colour: pixel (0, 0) is blue, (4, 0) is white
// and (4, 4) is blue again.
uint32_t Checker(int x, int y) { return ((x / 4 + y / 4) & 1) ? 0xFFFFFFFFu : 0xFF2040C0u; }

// The atlas: four 16 x 16 squares.
uint32_t Atlas(int x, int y) {
    if (y < 16) return x < 16 ? 0xFFE02020u : 0xFF20C020u;
    if (x < 16) return 0xFF2020E0u;
    // An upward arrow: white on magenta.
    const int ax = x - 16, ay = y - 16;
    // The head widens by one pixel on each side per row: row 2 covers columns 7 to 8 and row 7
    // covers columns 2 to 13. The stem takes over at row 8.
    const bool head = ay >= 2 && ay < 8 && ax >= 8 - (ay - 1) && ax < 8 + (ay - 1);
    const bool stem = ay >= 8 && ay < 14 && ax >= 6 && ax < 10;
    return head || stem ? 0xFFFFFFFFu : 0xFFC020C0u;
}

// Stands for a rectangle of the atlas: the pixel itself is transparent, and the place is packed
// with x in the low 16 bits and y in the high ones, so (16, 16) becomes 0x00100010. Each
// coordinate must therefore fit 16 bits.
ShapeBlock Placeholder(int x, int y, int w, int h) {
    return MakeShapeImage(0x7D, 1, 1, 0, ShapePixels32(1, 1, [](int, int) { return 0u; }),
                          uint32_t(x) | (uint32_t(y) << 16), w, h);
}

}  // namespace

Bytes BuildSingleImageFile() {
    ShapeFileContents contents;
    contents.shapes.push_back({"DISC", {MakeShapeImage(0x7D, 32, 32, 0, ShapePixels32(32, 32, Disc), 0, 16, 16)}});
    contents.shapes.push_back({"CHEK", {MakeShapeImage(0x7D, 16, 16, 0, ShapePixels32(16, 16, Checker))}});
    contents.shapes.push_back(
        {"WIDE", {MakeShapeImage(0x7D, 24, 16, 0, ShapePixels32(24, 16, [](int, int) { return 0xFFFFFFFFu; }))}});
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

Bytes BuildAtlasFile() {
    ShapeFileContents contents;
    // These rectangles must match the squares that Atlas paints; moving one without the other
    // makes a name show the wrong colour.
    contents.shapes.push_back({"RED ", {Placeholder(0, 0, 16, 16)}});
    contents.shapes.push_back({"GRN ", {Placeholder(16, 0, 16, 16)}});
    contents.shapes.push_back({"BLU ", {Placeholder(0, 16, 16, 16)}});
    // Short names are padded with spaces to four characters, so the unpadded name travels as an
    // extra block.
    contents.shapes.push_back({"UP  ", {Placeholder(16, 16, 16, 16), MakeShapeLongName("UP")}});
    contents.shapes.push_back({"MAIN", {MakeShapeImage(0x7D, 32, 32, 0, ShapePixels32(32, 32, Atlas))}});
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

// The sizes must stay as they are unless the hudart functions change too, since those have their
// centres and lengths built in; the bar, for one, spreads its colours over 128 pixels.
Bytes BuildPursuitArtFile() {
    ShapeFileContents contents;
    contents.shapes.push_back({"STAR", {MakeShapeImage(0x7D, 16, 16, 0, ShapePixels32(16, 16, hudart::StarPixel))}});
    contents.shapes.push_back({"BAR ", {MakeShapeImage(0x7D, 128, 8, 0, ShapePixels32(128, 8, hudart::BarPixel))}});
    contents.shapes.push_back({"BAR2", {MakeShapeImage(0x7D, 128, 8, 0, ShapePixels32(128, 8, hudart::BlinkBarPixel))}});
    contents.shapes.push_back({"MARK", {MakeShapeImage(0x7D, 16, 16, 0, ShapePixels32(16, 16, hudart::ArrowPixel), 0, 8, 8)}});
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

// Also used by guilayouts for its own archive, so an edit here changes both copies of the
// palettes.
std::string PalettesText() {
    return "[Demo]\r\n"
           "CLRS_NORMAL=[255, 200, 200, 200]\r\n"
           "CLRS_FOCUS=[255, 255, 236, 160]\r\n"
           "CLRS_SELECTED=[255, 255, 255, 255]\r\n"
           "CLRS_BACKGROUND=[255, 16, 24, 48]\r\n"
           "CLRS_EDGE=[255, 255, 208, 0]\r\n"
           "\r\n"
           // Buttons' labels: near white on the dark blue face, dark brown
           // on the amber face of the focus, white pressed; only a greyed
           // button has dim text.
           "[DemoButton]\r\n"
           "CLRS_NORMAL=[255, 236, 240, 250]\r\n"
           "CLRS_FOCUS=[255, 48, 20, 0]\r\n"
           "CLRS_DISABLED=[255, 128, 134, 150]\r\n"
           "CLRS_SELECTED=[255, 255, 255, 255]\r\n"
           "CLRS_BACKGROUND=[255, 16, 24, 48]\r\n"
           "CLRS_EDGE=[255, 255, 208, 0]\r\n"
           "\r\n"
           // The rows of a list that only shows (disabled, so it never
           // takes the focus): as plain to read as any live text.
           "[DemoRows]\r\n"
           "CLRS_NORMAL=[255, 235, 235, 235]\r\n"
           "CLRS_FOCUS=[255, 255, 236, 160]\r\n"
           "CLRS_DISABLED=[255, 235, 235, 235]\r\n"
           "CLRS_SELECTED=[255, 255, 255, 255]\r\n"
           "CLRS_BACKGROUND=[255, 16, 24, 48]\r\n"
           "CLRS_EDGE=[255, 255, 208, 0]\r\n"
           "\r\n"
           "[EdgeOnly]\r\n"
           "CLRS_EDGE=[255, 10, 20, 30]\r\n";
}

bool WriteDemoGuiArt(const std::string& outDir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(outDir + "/FRONTEND/gui", ec);
    std::filesystem::create_directories(outDir + "/system", ec);
    std::vector<VivMember> members = {{"GUIICONS.fsh", BuildSingleImageFile()},
                                      {"GUIATLAS.fsh", BuildAtlasFile()},
                                      {hudart::kMemberName, hudart::BuildHudArtFile()},
                                      {"HUDPURS.fsh", BuildPursuitArtFile()},
                                      {feparticleart::kMemberName, feparticleart::BuildParticleArtFile()},
                                      {trackart::kTracksMember, trackart::BuildTrackPictures()},
                                      {trackart::kDirectionsMember, trackart::BuildDirectionPictures()}};
    for (VivMember& m : carart::ArchiveMembers()) members.push_back(std::move(m));
    Bytes menuArt = menuart::BuildMenuArtFile(error);
    // An empty result is how the menu art reports failure, for instance when the logo's text
    // cannot be rasterised. Returning here leaves both output files untouched.
    if (menuArt.empty()) return false;
    members.push_back({menuart::kMemberName, std::move(menuArt)});
    if (!WriteVivFile(outDir + "/FRONTEND/gui/guiart.viv", members, VivOptions{}, error)) return false;
    // Binary mode keeps the text's own \r\n endings from being expanded again on Windows.
    std::ofstream palettes(outDir + "/system/Palettes.gdc", std::ios::binary);
    palettes << PalettesText();
    if (!palettes) {
        if (error) *error = "cannot write " + outDir + "/system/Palettes.gdc";
        return false;
    }
    return true;
}

}  // namespace guiart
