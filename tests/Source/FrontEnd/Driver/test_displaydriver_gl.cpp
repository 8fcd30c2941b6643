// One GUI frame through the display driver on the gl back end, headless:
// a four-colour rectangle, lines and an outline, two full images, three
// atlas images and a panel whose child sticks out half past its edge, read
// back from the back buffer and compared with the reference picture at
// chosen points; and art wider than the device's textures, made to fit as
// it loads. QRZ_KEEP_FRAMES names a folder to keep the frame in (PPM).
#include <algorithm>
#include <cstdlib>

#include "cmn/zolt/Caps.h"
#include "tests/Source/FrontEnd/FrontEndGlEnv.h"
#include "tools/formats/shape.h"
#include "tools/formats/viv.h"

namespace {

// A widget that fills its whole (unclipped) rectangle with one colour.
class Panel : public GUI {
public:
    Panel(GUI* parent, const GRect& bounds, uint32_t colour) : GUI(parent), mColour(colour) { mBounds = bounds; }
    const char* GetClassName() const override { return "Panel"; }
    void Draw(GDisplayDriver* driver) override {
        const GColor c(mColour);
        driver->DrawRect(driver->GetWidgetRect(), &c, 1);
    }
    uint32_t mColour;
};

class DisplayDriverGl : public FrontEndGl {
protected:
    DisplayDriverGl() : FrontEndGl("qrz_guidriver_gl") {}
};

TEST_F(DisplayDriverGl, AGuiFrameMatchesTheReferencePicture) {
    const GHandle disc = driver->LoadShape(GUIStr("[DEMO:GUIICONS]DISC"));
    const GHandle check = driver->LoadShape(GUIStr("[DEMO:GUIICONS]CHEK"));
    const GHandle red = driver->LoadShape(GUIStr("[DEMO:GUIATLAS]RED"));
    const GHandle green = driver->LoadShape(GUIStr("[DEMO:GUIATLAS]GRN"));
    const GHandle up = driver->LoadShape(GUIStr("[DEMO:GUIATLAS]UP"));
    for (GHandle h : {disc, check, red, green, up}) ASSERT_NE(h, 0u);

    auto* root = new Panel(nullptr, GRect(0, 0, 640, 480), 0x00000000u);
    auto* parent = new Panel(root, GRect(20, 220, 200, 120), 0xFF606060u);
    new Panel(parent, GRect(130, 40, 140, 60), 0xFFFF8000u);  // half outside its parent

    driver->BeginFrame();
    root->DrawTree(driver, GUIDRAW_LAYOUT);
    const GColor cRed(0xFFFF0000u), cGreen(0xFF00FF00u), cBlue(0xFF0000FFu), cWhite(0xFFFFFFFFu);
    driver->DrawRect4(GRect(20, 20, 200, 120), &cRed, &cGreen, &cBlue, &cWhite, 1);
    driver->DrawLine(GPoint(20, 160), GPoint(220, 160), 0xFFFFFF00u, 0xFFFFFF00u);
    driver->DrawLine(GPoint(20, 180), GPoint(220, 200), 0xFFFF00FFu, 0xFF00FFFFu);
    const GColor cCyan(0xFF00FFFFu);
    driver->DrawRect(GRect(240, 20, 100, 60), &cCyan, 0);
    driver->DrawShape(disc, GRect(260, 100, 64, 64), &cWhite, 0);
    driver->DrawShape(check, GRect(340, 100, 64, 64), &cWhite, 0);
    driver->DrawShape(red, GRect(420, 20, 32, 32), &cWhite, 0);
    driver->DrawShape(green, GRect(460, 20, 32, 32), &cWhite, 0);
    driver->DrawShape(up, GRect(500, 20, 64, 64), &cWhite, 0);
    // Text in two faces and styles.
    const GHandle body = driver->GetFont(GUIStr("Body"));
    const GHandle heading = driver->GetFont(GUIStr("Heading"));
    const GHandle small = driver->GetFont(GUIStr("Small"));
    ASSERT_NE(body, 0u);
    ASSERT_NE(heading, 0u);
    ASSERT_NE(small, 0u);
    const GColor cText(0xFFFFFFFFu), cGold(0xFFFFC000u);
    // Each text with where the fonts say its ink lies.
    struct Text {
        GHandle font;
        GUIStr text;
        int x, y;
        const GColor* colour;
        const char* what;
        GRect ink;
    } texts[] = {
        {heading, GUIStr("Police Pursuit"), 240, 200, &cGold, "heading", {}},
        {body, FormatIntegerWithCommas(1234567), 240, 240, &cText, "number", {}},
        {small, GUIStr("Best lap 1:02.05"), 240, 270, &cText, "small text", {}},
    };
    for (Text& t : texts) {
        driver->SelectFont(t.font);
        ASSERT_EQ(driver->MeasureText(t.text, &t.ink), 1) << t.what;
        t.ink = t.ink.Offset(GPoint(t.x, t.y));
        EXPECT_EQ(driver->DrawText(t.text, t.x, t.y, t.colour, nullptr), 1) << t.what;
    }
    const std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(driver->EndFrame(), 1u);
    GUI_DestroyWidget(root);
    ASSERT_FALSE(pixels.empty());
    Keep(pixels, "gui_frame");

    struct Sample {
        int x, y;
        uint32_t rgb;
        int tolerance;
        const char* what;
    } samples[] = {
        {22, 22, 0xFF0000, 24, "four-colour rectangle, top left red"},
        {217, 22, 0x00FF00, 24, "top right green"},
        {217, 137, 0x0000FF, 24, "bottom right blue"},
        {22, 137, 0xFFFFFF, 24, "bottom left white"},
        {120, 160, 0xFFFF00, 8, "yellow line"},
        {120, 165, 0x000000, 8, "below the line: cleared"},
        {290, 20, 0x00FFFF, 8, "outline top edge"},
        {290, 50, 0x000000, 8, "inside the outline: cleared"},
        {292, 132, 0xFFD000, 16, "disc centre"},
        {262, 102, 0x000000, 16, "disc corner: transparent"},
        {342, 102, 0x2040C0, 16, "checker blue"},
        {362, 102, 0xFFFFFF, 16, "checker white"},
        {436, 36, 0xE02020, 16, "atlas red"},
        {476, 36, 0x20C020, 16, "atlas green"},
        {532, 30, 0xFFFFFF, 24, "arrow head"},
        {504, 60, 0xC020C0, 16, "arrow background"},
        {100, 280, 0x606060, 8, "parent panel"},
        {180, 290, 0xFF8000, 8, "child inside its parent"},
        {250, 290, 0x000000, 8, "child past its parent: clipped"},
        {240, 197, 0x000000, 8, "above the heading: cleared"},
    };
    // The texts: ink of their colour inside their measured rectangles, none
    // past them, and the heading's ink starts where it was measured to.
    // Ink: the colour at half strength or more (edges are blended with the ground).
    auto inked = [](uint32_t got, uint32_t rgb) {
        auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
        const int top = std::max({channel(rgb, 16), channel(rgb, 8), channel(rgb, 0)});
        const int have = std::max({channel(got, 16), channel(got, 8), channel(got, 0)});
        if (top == 0 || have * 2 < top) return false;
        for (int shift : {16, 8, 0})
            if (std::abs(channel(got, shift) - channel(rgb, shift) * have / top) > 24) return false;
        return true;
    };
    auto count = [&](int x0, int y0, int x1, int y1, uint32_t rgb) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += inked(At(pixels, x, y), rgb) ? 1 : 0;
        return n;
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.what);
        const GRect& r = t.ink;
        const uint32_t rgb = t.colour->mColor & 0xFFFFFFu;
        ASSERT_GT(r.width, 0);
        ASSERT_GT(r.height, 0);
        EXPECT_GT(count(r.x, r.y, r.x + r.width, r.y + r.height, rgb), r.width * r.height / 10) << "drawn";
        EXPECT_EQ(count(r.x + r.width + 2, r.y, r.x + r.width + 80, r.y + r.height, rgb), 0) << "past it";
        EXPECT_EQ(count(r.x - 40, r.y, r.x - 2, r.y + r.height, rgb), 0) << "before it";
    }
    const GRect& title = texts[0].ink;
    int first = title.x + title.width;
    for (int x = title.x - 2; x < first; ++x)
        if (count(x, title.y, x + 1, title.y + title.height, 0xFFC000) > 0) first = x;
    EXPECT_NEAR(first, title.x, 2) << "the heading's first column";
    for (const Sample& s : samples) {
        const uint32_t got = At(pixels, s.x, s.y);
        EXPECT_TRUE(Near(got, s.rgb, s.tolerance))
            << s.what << " at (" << s.x << "," << s.y << "): " << std::hex << got << " instead of " << s.rgb;
    }
}

// Art wider than the device's largest texture: eight bands of colour across
// 8192 pixels, as a single image and as the MAIN image of an atlas whose
// placeholders name two of the bands. Loading makes the file fit the device
// (half as wide), the atlas's rectangles with it, so every band still shows
// where it belongs.
constexpr int kWideArt = 8192;
constexpr uint32_t kBandColour[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                     0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu, 0xFF808080u};
uint32_t WideBand(int x, int) { return kBandColour[x / (kWideArt / 8)]; }

ShapeBlock WidePlaceholder(int band) {
    const int w = kWideArt / 8;
    return MakeShapeImage(0x7D, 1, 1, 0, ShapePixels32(1, 1, [](int, int) { return 0u; }), uint32_t(band * w), w, 16);
}

TEST_F(DisplayDriverGl, ArtWiderThanTheDeviceTakesIsMadeToFitAsItLoads) {
    const ZOLT::DeviceCapabilities* caps = ZOLT::GetDeviceCaps();
    ASSERT_NE(caps, nullptr);
    ASSERT_LT(caps->caps.MaxTextureWidth, uint32_t(kWideArt)) << "the art must be wider than the device takes";
    ShapeFileContents single;
    single.shapes.push_back({"BAND", {MakeShapeImage(0x7D, kWideArt, 16, 0, ShapePixels32(kWideArt, 16, WideBand))}});
    ShapeFileContents atlas;
    atlas.shapes.push_back({"B1  ", {WidePlaceholder(1)}});
    atlas.shapes.push_back({"B3  ", {WidePlaceholder(3)}});
    atlas.shapes.push_back({"MAIN", {MakeShapeImage(0x7D, kWideArt, 16, 0, ShapePixels32(kWideArt, 16, WideBand))}});
    Bytes singleFile, atlasFile;
    ASSERT_TRUE(BuildShapeFile(single, &singleFile));
    ASSERT_TRUE(BuildShapeFile(atlas, &atlasFile));
    CloseAllBigArchives();
    ASSERT_TRUE(WriteVivFile("FRONTEND/gui/guiart.viv", {{"WIDEART.fsh", singleFile}, {"WIDEATLS.fsh", atlasFile}},
                             VivOptions{}));

    const GHandle band = driver->LoadShape(GUIStr("[DEMO:WIDEART]BAND"));
    const GHandle b1 = driver->LoadShape(GUIStr("[DEMO:WIDEATLS]B1"));
    const GHandle b3 = driver->LoadShape(GUIStr("[DEMO:WIDEATLS]B3"));
    for (GHandle h : {band, b1, b3}) ASSERT_NE(h, 0u);
    const GColor cWhite(0xFFFFFFFFu);
    driver->BeginFrame();
    const GColor ground(0xFF000000u);
    driver->DrawRect(GUI_ViewSpaceRect(), &ground, 1);
    driver->DrawShape(band, GRect(32, 40, 512, 32), &cWhite, 0);
    driver->DrawShape(b1, GRect(32, 120, 64, 32), &cWhite, 0);
    driver->DrawShape(b3, GRect(160, 120, 64, 32), &cWhite, 0);
    const std::vector<uint32_t> pixels = Read();
    driver->EndFrame();
    ASSERT_FALSE(pixels.empty());
    Keep(pixels, "gui_wide_art");
    for (int b = 0; b < 8; ++b) {
        SCOPED_TRACE(b);
        ExpectNear(pixels, 32 + 64 * b + 32, 56, kBandColour[b] & 0xFFFFFFu, 16, "band of the single image");
    }
    ExpectNear(pixels, 64, 136, kBandColour[1] & 0xFFFFFFu, 16, "atlas rectangle of band 1");
    ExpectNear(pixels, 192, 136, kBandColour[3] & 0xFFFFFFu, 16, "atlas rectangle of band 3");
    CloseAllBigArchives();
}

}  // namespace
