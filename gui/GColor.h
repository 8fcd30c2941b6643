// Colours (packed ARGB with an HSV form and compositing), the twelve palette
// colour slots, and the palette and font records a display driver keeps.
#pragma once
#include <cstdint>

#include "gui/GUIStr.h"

// Driver handles are opaque 32-bit values; 0 means none.
using GHandle = uint32_t;

// A packed 32-bit ARGB colour: alpha 24-31, red 16-23, green 8-15, blue 0-7.
// The HSV form is packed the same way: alpha, hue, saturation, value, each
// 0-255 (hue 256 is a full turn).
class GColor {
public:
    uint32_t mColor = 0;

    GColor() = default;
    GColor(uint32_t argb) : mColor(argb) {}  // NOLINT: colours pass as plain ARGB too
    GColor(const GColor&) = default;
    GColor& operator=(const GColor&) = default;

    operator uint32_t() const { return mColor; }
    bool operator==(const GColor& o) const { return mColor == o.mColor; }
    bool operator!=(const GColor& o) const { return mColor != o.mColor; }

    uint32_t GetAlpha() const { return mColor >> 24; }
    uint32_t GetRed() const { return (mColor >> 16) & 0xFF; }
    uint32_t GetGreen() const { return (mColor >> 8) & 0xFF; }
    uint32_t GetBlue() const { return mColor & 0xFF; }

    static uint32_t ToHSV(uint32_t argb);
    static uint32_t FromHSV(uint32_t ahsv);
    uint32_t GetHSV() const { return ToHSV(mColor); }

    // The HSV form shifted down; the caller takes the low byte.
    uint32_t GetHue() const { return GetHSV() >> 16; }
    uint32_t GetSaturation() const { return GetHSV() >> 8; }
    uint32_t GetValue() const { return GetHSV(); }

    // Replace one byte of the HSV form and store the result as ARGB; return it.
    uint32_t SetHue(uint8_t hue);
    uint32_t SetSaturation(uint8_t saturation);
    uint32_t SetValue(uint8_t value);

    // Composites source over this colour; the source colour counts as
    // already weighted by its alpha.
    GColor& Blend(const GColor& source);
    GColor Blended(const GColor& source) const;
};
static_assert(sizeof(GColor) == 4, "colour arrays are packed ARGB words");

// Palette colour slots.
enum GColorSlot : int {
    CLRS_NORMAL = 0,
    CLRS_FOCUS = 1,
    CLRS_DISABLED = 2,
    CLRS_SELECTED = 3,
    CLRS_BACKGROUND = 4,
    CLRS_EDGE = 5,
    CLRS_EDGEHILITE = 6,
    CLRS_EDGESHADOW = 7,
    CLRS_DROPSHADOW = 8,
    CLRS_CARET = 9,
    CLRS_DIVIDOR = 10,
    CLRS_HILITE = 11,
};
constexpr int GUI_PALETTE_COLORS = 12;

// "CLRS_" name of a slot (the key of its entry in palette files); empty
// outside 0-11.
GUIStr GUI_GetColorSlotName(int slot);
// The same as a plain string, null outside 0-11.
const char* GUI_GetColorSlotNameA(int slot);
// Colour of a slot in a new palette, 0 outside 0-11.
uint32_t GUI_GetDefaultSlotColor(int slot);

// Palette record of a driver implementation. Handles come from one counter
// that grows by 4 before each use (4, 8, 12 ...).
class GPalette : public GObject {
public:
    uint32_t mColors[GUI_PALETTE_COLORS];
    GUIStr mName;
    GHandle mHandle;

    GPalette();
    // A copy is a new palette: new handle, same name and colours.
    GPalette(const GPalette& other);
    // Copies name and colours, keeps the handle.
    GPalette& operator=(const GPalette& other);
    ~GPalette() override = default;

    void SetDefaults();
};

// Font record of a driver implementation. Handles come from a counter that
// starts at 1 and grows by 4 after each use (1, 5, 9 ...), so they never
// coincide with palette handles. The description past the handle is the
// driver's own; destroying an entry frees only its name.
class GFontEntry : public GObject {
public:
    GUIStr mName;
    GHandle mHandle;
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
    uint32_t mStyle = 0;           // FEF_ bits
    void* mPlatformFont = nullptr; // the driver's font, not owned
    int mPointSize = 0;
    float mHeight = 0.0f;
    float mRatio = 0.0f;

    GFontEntry();
    GFontEntry(const GFontEntry&) = delete;
    GFontEntry& operator=(const GFontEntry&) = delete;
    ~GFontEntry() override = default;
};

struct FONTDATA;

// Case partner used by text measuring: A-Z and the Latin-1 capitals 192-214,
// 216-222 go up by 32, a-z, 224-246, 248-254 down by 32; any other code is 0.
int GUI_CharToLower(int ch);

// Bounding box of a narrow string laid out from (0, 0) in a font record that
// FONT_create (or FONT_check) accepted, in glyph units times the record's
// scales (a driver sets them to its drawing scale first): left, top, width
// and height, all 0 when no glyph was placed or the font is null. Outputs may
// be null.
void MeasureTextBounds(const FONTDATA* font, const char* text, float* left, float* top,
                       float* width, float* height);
