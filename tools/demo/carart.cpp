/*
 * Draws small car pictures and round logos by calculation and packs them into two shape files,
 * which ArchiveMembers returns as named archive members. Each picture is made by asking a pixel
 * function for the colour at every x and y; those functions depend on their arguments alone, so
 * pixels can be computed in any order. Car proportions and paints come from democar, looked up by
 * the names in the demo's car list. Each file holds a picture for each of the first two cars and
 * one in kOtherCarColour.
 */
#include "tools/demo/carart.h"

#include <cmath>

#include "tools/demo/democarini.h"
#include "tools/formats/initext.h"
#include "tools/demo/democar.h"
#include "tools/formats/shape.h"

namespace carart {

namespace {

// Averages each colour channel with 255, so 64 becomes (64 + 255) / 2 = 159. The result cannot
// exceed 255 and so never spills into the next channel. Alpha is always set to full.
uint32_t Lighter(uint32_t c) {
    uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const uint32_t v = (c >> shift) & 0xFFu;
        out |= ((v + 255u) / 2u) << shift;
    }
    return out;
}

// The demo's race cars in car-table order: the first two names of the car list.
std::string CarName(int car) {
    const std::vector<std::string> names = DemoCarNames();
    // An index outside the list gives an empty name instead of reading past its end.
    return car >= 0 && size_t(car) < names.size() ? names[size_t(car)] : std::string();
}

Bytes Thumbnail(const std::string& car, uint32_t paint) {
    const democar::CarSize s = democar::SizeOf(car);
    return ShapePixels32(kThumbWidth, kThumbHeight, [&](int x, int y) {
        return ThumbnailPixel(s.halfLength, s.height, s.wheelRadius, paint, x, y);
    });
}

Bytes Logo(uint32_t paint, int mark) {
    return ShapePixels32(kLogoWidth, kLogoHeight, [&](int x, int y) { return LogoPixel(paint, mark, x, y); });
}

}  // namespace

uint32_t ThumbnailPixel(float halfLength, float height, float wheelRadius, uint32_t paint, int x, int y) {
    // 10 pixels a metre, the car's middle at the thumbnail's, its wheels
    // standing on a line 4 pixels above the foot.
    constexpr float kScale = 10.0f;
    const float ground = float(kThumbHeight - 4);
    const float px = (float(x) + 0.5f - float(kThumbWidth) / 2.0f) / kScale;  // metres, + is the front
    const float up = (ground - (float(y) + 0.5f)) / kScale;                   // metres above the ground
    const float r = wheelRadius, wheelX = halfLength * 0.68f;
    // Tyres with a silver rim inside.
    for (float wx : {-wheelX, wheelX}) {
        const float d2 = (px - wx) * (px - wx) + (up - r) * (up - r);
        // The first match wins, so wheels are tested before the body they overlap. Distances are
        // squared: 0.3 puts the rim's edge at about 0.55 of the tyre's radius.
        if (d2 <= 0.3f * r * r) return kRimColour;
        if (d2 <= r * r) return kWheelColour;
    }
    const float sill = r * 0.6f, belt = height * 0.55f;
    if (std::fabs(px) <= halfLength && up >= sill && up <= belt) return paint;
    // The cabin narrows towards its roof; its windows show as glass.
    const float roof = height, t = (up - belt) / (roof - belt);
    // t runs from 0 at the belt to 1 at the roof, narrowing the cabin's half width from 0.55 to
    // 0.35 of halfLength. Below the belt t is negative, but the test on up discards those pixels.
    const float cabinHalf = halfLength * (0.55f - 0.2f * t);
    const float cabinMid = -halfLength * 0.05f;
    if (up > belt && up <= roof && std::fabs(px - cabinMid) <= cabinHalf)
        return (up < roof - 0.08f && std::fabs(px - cabinMid) <= cabinHalf - 0.08f) ? kGlassColour : paint;
    return kPlateColour;
}

uint32_t LogoPixel(uint32_t paint, int mark, int x, int y) {
    const float cx = float(kLogoWidth) / 2.0f, cy = float(kLogoHeight) / 2.0f;
    const float dx = (float(x) + 0.5f - cx) / (cx - 1.0f), dy = (float(y) + 0.5f - cy) / (cy - 1.0f);
    const float d = dx * dx + dy * dy;
    if (d > 1.0f) return 0x00000000u;
    // d is a squared distance, so the lighter ring begins at about 0.85 of the disc's radius.
    if (d > 0.72f) return Lighter(paint);
    if (mark == 0) {
        // A chevron pointing down, two pixels thick.
        const int ax = x - kLogoWidth / 2, ay = y - 8;
        // Integer halving moves the mark one row for every two columns: the middle column covers
        // rows 8 to 11, and the outermost, along = 13, rows 14 to 17.
        const int along = ax < 0 ? -ax : ax;
        if (ay >= 0 && ay < 16 && along < 14 && ay - along / 2 >= 0 && ay - along / 2 < 4) return 0xFFFFFFFFu;
    } else if (mark == 1) {
        if (x >= 20 && x < 44 && (y == 10 || y == 11 || y == 15 || y == 16 || y == 20 || y == 21)) return 0xFFFFFFFFu;
    }
    return paint;
}

Bytes BuildThumbnailFile() {
    ShapeFileContents contents;
    const char* const frames[] = {"hsvx", "ford"};
    for (int car = 0; car < 2; ++car) {
        const std::string name = CarName(car);
        contents.shapes.push_back(
            {frames[car], {MakeShapeImage(0x7D, kThumbWidth, kThumbHeight, 0, Thumbnail(name, democar::PaintColour(name, 0)))}});
    }
    contents.shapes.push_back(
        {"ferr", {MakeShapeImage(0x7D, kThumbWidth, kThumbHeight, 0, Thumbnail(CarName(0), kOtherCarColour))}});
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

Bytes BuildLogoFile() {
    ShapeFileContents contents;
    const char* const frames[] = {"hsvc", "ts50"};
    // The car's index also picks its mark in LogoPixel; the -1 passed for "mode" matches neither
    // mark and leaves a plain disc with its ring.
    for (int car = 0; car < 2; ++car)
        contents.shapes.push_back({frames[car], {MakeShapeImage(0x7D, kLogoWidth, kLogoHeight, 0,
                                                                Logo(democar::PaintColour(CarName(car), 0), car))}});
    contents.shapes.push_back({"mode", {MakeShapeImage(0x7D, kLogoWidth, kLogoHeight, 0, Logo(kOtherCarColour, -1))}});
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

std::vector<VivMember> ArchiveMembers() { return {{"CARTHUMB.fsh", BuildThumbnailFile()}, {"CARLOGO.fsh", BuildLogoFile()}}; }

}  // namespace carart
