// The game's display driver on the null back end: image and shape-file
// names, handles and reference counts, the atlas and single-image files of
// the demo art, palettes and their file, the view-to-clip mapping of the
// primitives it draws, clipping, the frame and the caret blink.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"
#include "cmn/zolt/Viewport.h"
#include "gui/GUI.h"
#include "Source/Core/Memory.h"

namespace {

// These tests call the driver straight and judge it in two ways: by the handles, names, counts and
// colours it returns, and by the draw calls recorded in the D3D8 call log. The fixture gives each
// test a fresh scratch folder with the demo art, a started toolkit and a driver whose resources
// are loaded, so no test depends on another. Drawing tests work between BeginFrame and EndFrame
// and clear the log just before the call they measure, so that earlier draws are not counted.
// Narrow turns toolkit strings into std::string for comparing, with a null pointer read as empty.
std::string Narrow(const GUIStr& s) {
    const char* p = s.GetNarrow();
    return p ? p : "";
}

using DisplayDriver = drivertest::Env;

// Group and file are trimmed and raised to upper case, while the shape is trimmed but keeps its
// case. The first colon divides group from file, so "[a:b:c]x" gives "A" and "B:C". An empty group
// is accepted; an empty file, an empty or blank shape, or missing brackets are refused.
TEST_F(DisplayDriver, ImageNamesSplitIntoTrimmedGroupFileAndShape) {
    struct Case {
        const char* name;
        bool ok;
        const char* group;
        const char* file;
        const char* shape;
    } cases[] = {
        {"[menu:guiicons]DISC", true, "MENU", "GUIICONS", "DISC"},
        {"[ menu : guiicons ]  Disc ", true, "MENU", "GUIICONS", "Disc"},
        {"[:GUIICONS]DISC", true, "", "GUIICONS", "DISC"},
        {"[G:]DISC", false, "", "", ""},
        {"[G:GUIICONS]", false, "", "", ""},
        {"[G:GUIICONS]   ", false, "", "", ""},
        {"G:GUIICONS DISC", false, "", "", ""},
        {"[a:b:c]x", true, "A", "B:C", "x"},
    };
    for (const Case& c : cases) {
        GUIStr group, file, shape;
        ASSERT_EQ(feSplitImageName(GUIStr(c.name), &group, &file, &shape), c.ok) << c.name;
        // A refused name promises nothing about the three outputs, so they are not looked at.
        if (!c.ok) continue;
        EXPECT_EQ(Narrow(group), c.group) << c.name;
        EXPECT_EQ(Narrow(file), c.file) << c.name;
        EXPECT_EQ(Narrow(shape), c.shape) << c.name;
    }
    // Shape-file names have no brackets and follow stricter rules: nothing is trimmed, so " menu"
    // becomes the group " MENU", and an empty group is refused, where an image name may have one.
    struct AnimCase {
        const char* name;
        bool ok;
        const char* group;
        const char* file;
    } anims[] = {
        {"menu:guiicons", true, "MENU", "GUIICONS"},
        {" menu:guiicons", true, " MENU", "GUIICONS"},
        {":GUIICONS", false, "", ""},
        {"MENU:", false, "", ""},
        {"GUIICONS", false, "", ""},
    };
    for (const AnimCase& c : anims) {
        GUIStr group, file;
        ASSERT_EQ(feSplitAnimName(GUIStr(c.name), &group, &file), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(Narrow(group), c.group) << c.name;
        EXPECT_EQ(Narrow(file), c.file) << c.name;
    }
}

// Follows the reference count of one image: two successful loads make it 2, the failed lookup adds
// nothing, and two releases bring it to 0. The shape file has an entry of its own that stays as
// long as an image uses it.
TEST_F(DisplayDriver, AnImageFoundAgainIsCountedAndLivesUntilItsLastRelease) {
    const GHandle disc = driver->LoadShape(GUIStr("[MENU:GUIICONS]DISC"));
    ASSERT_NE(disc, 0u);
    // Lower case and spaces around group and file find the same image.
    EXPECT_EQ(driver->LoadShape(GUIStr("[ menu : guiicons ]DISC")), disc);
    // The shape part keeps its case: another case is another lookup that
    // finds nothing in the file.
    EXPECT_EQ(driver->LoadShape(GUIStr("[MENU:GUIICONS]disc")), 0u);
    // The name is put together again from the split parts, in upper case and with a space after
    // the bracket, so it differs from the string that was loaded.
    EXPECT_EQ(Narrow(driver->GetShapeName(disc)), "[MENU:GUIICONS] DISC");
    EXPECT_EQ(driver->GetImageCount(), 1u);
    EXPECT_EQ(driver->GetAnimCount(), 1u);

    driver->ReleaseShape(disc);
    EXPECT_NE(driver->FindImage(disc), nullptr) << "one reference is left";
    driver->ReleaseShape(disc);
    EXPECT_EQ(driver->FindImage(disc), nullptr);
    EXPECT_EQ(driver->GetAnimCount(), 0u) << "the file goes with its last image";

    // A shape part longer than four characters is looked up by its first four
    // but never found again: two images.
    const GHandle a = driver->LoadShape(GUIStr("[MENU:GUIICONS]DISCO"));
    const GHandle b = driver->LoadShape(GUIStr("[MENU:GUIICONS]DISCO"));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(driver->GetAnimCount(), 1u);
    // Both images share one file entry but hold it separately, so the file outlasts the first
    // release and goes with the second.
    driver->ReleaseShape(a);
    EXPECT_EQ(driver->GetAnimCount(), 1u);
    driver->ReleaseShape(b);
    EXPECT_EQ(driver->GetAnimCount(), 0u);

    // Missing shapes and files give nothing and leave no file behind.
    EXPECT_EQ(driver->LoadShape(GUIStr("[MENU:GUIICONS]NONE")), 0u);
    EXPECT_EQ(driver->LoadShape(GUIStr("[MENU:NOFILE]DISC")), 0u);
    EXPECT_EQ(driver->GetAnimCount(), 0u);
}

TEST_F(DisplayDriver, ShapeFilesAreNamedByGroupAndFileWithoutTrimming) {
    // This load and the one in upper case below each take a reference on the same entry, which is
    // why the end of the test releases it twice.
    const GHandle anim = driver->LoadAnim(GUIStr("menu:guiatlas"));
    ASSERT_NE(anim, 0u);
    EXPECT_EQ(driver->LoadAnim(GUIStr("MENU:GUIATLAS")), anim);
    const GHandle other = driver->LoadAnim(GUIStr(" MENU:GUIATLAS"));
    EXPECT_NE(other, anim) << "a leading space is another group";
    EXPECT_EQ(Narrow(driver->GetAnimName(anim)), "MENU:GUIATLAS");
    // Starts at a value no file can have, so a call that returns 1 without writing the count is
    // caught.
    int count = -1;
    ASSERT_EQ(driver->GetAnimFrameCount(anim, &count), 1);
    // Four frames make 0 to 3 the valid indices, so index 4 serves below as the first one out of
    // range.
    EXPECT_EQ(count, 4) << "the atlas texture MAIN is no frame";

    // A missing file still gets an entry, without frames.
    const GHandle missing = driver->LoadAnim(GUIStr("MENU:NOFILE"));
    ASSERT_NE(missing, 0u);
    ASSERT_EQ(driver->GetAnimFrameCount(missing, &count), 1);
    EXPECT_EQ(count, 0);

    // Frames: a new image each time, unnamed, belonging to the file.
    const GHandle f1 = driver->GetAnimFrame(anim, 1), f1b = driver->GetAnimFrame(anim, 1);
    ASSERT_NE(f1, 0u);
    EXPECT_NE(f1, f1b);
    EXPECT_EQ(driver->IsAnimFrame(anim, f1), 1);
    // Both entries carry the file name GUIATLAS, yet a frame belongs only to the entry it was
    // taken from.
    EXPECT_EQ(driver->IsAnimFrame(other, f1), 0);
    EXPECT_EQ(driver->GetAnimFrame(anim, 4), 0u);
    GRect rect;
    GPoint centre;
    ASSERT_EQ(driver->GetShapeInfo(f1, &rect, &centre), 1);
    EXPECT_EQ(rect, GRect(16, 0, 16, 16));

    // Two-character names match a frame named with two trailing spaces.
    EXPECT_EQ(driver->FindAnimFrame(anim, GUIStr("UP")), 3);
    EXPECT_EQ(driver->FindAnimFrame(anim, GUIStr("GRN")), 1);
    EXPECT_EQ(driver->FindAnimFrame(anim, GUIStr("MAIN")), -1);
    EXPECT_EQ(driver->FindAnimFrame(0, GUIStr("UP")), FEDRV_BADARG);

    // Re-pointing a frame image.
    EXPECT_EQ(driver->SetFrameShape(anim, f1, 2), FEDRV_OK);
    ASSERT_EQ(driver->GetShapeInfo(f1, &rect, &centre), 1);
    EXPECT_EQ(rect, GRect(0, 16, 16, 16));
    // The errors are distinct: an index past the last frame is a range error, a zero handle or a
    // frame of another file is a bad argument, and a handle that names no image is not found.
    EXPECT_EQ(driver->SetFrameShape(anim, f1, 4), FEDRV_RANGE);
    EXPECT_EQ(driver->SetFrameShape(other, f1, 0), FEDRV_BADARG);
    EXPECT_EQ(driver->SetFrameShape(anim, 0, 0), FEDRV_BADARG);
    EXPECT_EQ(driver->SetFrameShape(anim, 12345, 0), FEDRV_NOTFOUND);

    // The file lives while its frames do, after its own references are gone.
    driver->ReleaseAnim(anim);
    driver->ReleaseAnim(anim);
    EXPECT_NE(driver->FindAnim(anim), nullptr);
    // The two frame images now hold the entry alone, so it goes with the second of these releases.
    driver->ReleaseShape(f1);
    driver->ReleaseShape(f1b);
    EXPECT_EQ(driver->FindAnim(anim), nullptr);
}

TEST_F(DisplayDriver, AtlasNamesDropTrailingSpacesAndOddSizesHaveNoTexture) {
    const GHandle up = driver->LoadShape(GUIStr("[G:GUIATLAS]UP"));
    ASSERT_NE(up, 0u) << "found as \"UP\" after two spaces were dropped";
    EXPECT_EQ(Narrow(driver->GetShapeName(up)), "[G:GUIATLAS] UP");
    // The image was stored under the shortened name "UP", so asking for "UP" finds it again,
    // unlike the DISCO images, which are loaded anew each time.
    EXPECT_EQ(driver->LoadShape(GUIStr("[G:GUIATLAS]UP")), up);
    GRect rect;
    ASSERT_EQ(driver->GetShapeInfo(up, &rect, nullptr), 1);
    EXPECT_EQ(rect, GRect(16, 16, 16, 16));

    // In a single-image file "UP" is looked up only as "UP  ".
    EXPECT_EQ(driver->LoadShape(GUIStr("[G:GUIICONS]UP")), 0u);

    // 24 x 16: an image without a texture; Escape 7 answers null.
    const GHandle wide = driver->LoadShape(GUIStr("[G:GUIICONS]WIDE"));
    ASSERT_NE(wide, 0u);
    EXPECT_EQ(driver->Escape(FEESC_IMAGETEXTURE, wide, nullptr), 0);
    const GHandle disc = driver->LoadShape(GUIStr("[G:GUIICONS]DISC"));
    EXPECT_NE(driver->Escape(FEESC_IMAGETEXTURE, disc, nullptr), 0) << "a null out still gives the texture";
    float uv[4] = {0, 0, 0, 0};
    EXPECT_NE(driver->Escape(FEESC_IMAGETEXTURE, disc, uv), 0);
    // The coordinates are drawn in by half a texel at each end. For this image of 32 texels, that
    // gives 0.5 / 32 = 0.015625 at the start and 1 - 0.015625 = 0.984375 at the end.
    EXPECT_FLOAT_EQ(uv[0], 0.5f / 32);
    EXPECT_FLOAT_EQ(uv[3], 1.0f - 0.5f / 32);
}

// Handle numbers are not given out again by a reload, so a handle kept from before it can not
// quietly name a new image, file or palette.
TEST_F(DisplayDriver, ReloadingForgetsEveryHandleAndNewOnesDiffer) {
    const GHandle disc = driver->LoadShape(GUIStr("[G:GUIICONS]DISC"));
    const GHandle anim = driver->LoadAnim(GUIStr("G:GUIATLAS"));
    const GHandle palette = driver->GetPalette(GUIStr("Demo"));
    ASSERT_NE(disc, 0u);
    ASSERT_NE(palette, 0u);
    driver->ReloadResources();
    EXPECT_EQ(driver->FindImage(disc), nullptr);
    EXPECT_EQ(driver->FindAnim(anim), nullptr);
    EXPECT_EQ(Narrow(driver->GetPaletteName(palette)), "");
    EXPECT_NE(driver->LoadShape(GUIStr("[G:GUIICONS]DISC")), disc);
    EXPECT_NE(driver->LoadAnim(GUIStr("G:GUIATLAS")), anim);
    EXPECT_NE(driver->GetPalette(GUIStr("Demo")), palette);
}

TEST_F(DisplayDriver, PalettesComeFromTheFileAndGoBackWithOnlyTheirOwnColours) {
    // The demo's palettes: one a "[name]" section of its file.
    const std::string palettes = guiart::PalettesText();
    // The first header may open the text with no newline before it, so it is counted apart. After
    // that only a bracket at the start of a line counts, as colour values can hold brackets too.
    int demoPalettes = palettes.rfind('[', 0) == 0 ? 1 : 0;
    for (size_t at = palettes.find("\n["); at != std::string::npos; at = palettes.find("\n[", at + 1)) ++demoPalettes;
    ASSERT_GE(demoPalettes, 3);
    // Called with null arguments, it just returns the number of palettes. The default palette is
    // not in that number, since the total equals the sections of the file.
    EXPECT_EQ(driver->EnumPalettes(nullptr, nullptr, 0), demoPalettes);
    const GHandle demo = driver->GetPalette(GUIStr("Demo"));
    const GHandle edge = driver->GetPalette(GUIStr("EdgeOnly"));
    ASSERT_NE(demo, 0u);
    ASSERT_NE(edge, 0u);
    EXPECT_EQ(driver->GetPalette(GUIStr("")), 0u);

    // SelectPalette returns the palette that was current before, so the calls below form a chain:
    // each one checks what the call before it selected.
    const GHandle standard = driver->SelectPalette(edge);
    EXPECT_NE(standard, edge);
    for (int slot = 0; slot < GUI_PALETTE_COLORS; ++slot) {
        // EdgeOnly sets a single slot, and the others must show the toolkit's default colours.
        const uint32_t want = slot == CLRS_EDGE ? 0xFF0A141Eu : GUI_GetDefaultSlotColor(slot);
        EXPECT_EQ(driver->GetColor(slot).mColor, want) << slot;
    }
    EXPECT_EQ(driver->SelectPalette(demo), edge);
    EXPECT_EQ(driver->GetColor(CLRS_BACKGROUND).mColor, 0xFF101830u);
    // A handle that matches nothing selects the default palette.
    EXPECT_EQ(driver->SelectPalette(999), demo);
    EXPECT_EQ(driver->GetColor(CLRS_HILITE).mColor, 0x7F7F7FFFu);
    // Getting standard back proves that the unknown handle 999 had selected the very palette that
    // was current at the start.
    EXPECT_EQ(driver->SelectPalette(0), standard);

    // A name already in use is refused with 0, and the unchanged count below shows that no second
    // Demo was added.
    EXPECT_EQ(driver->CreatePalette(nullptr, 0, GUIStr("Demo")), 0u);
    EXPECT_EQ(driver->EnumPalettes(nullptr, nullptr, 0), demoPalettes);
    const GColor colours[] = {GColor(0xFF000001u), GColor(0xFF000002u)};
    // Two colours fill slots 0 and 1 only; the rest stay unset and show the defaults. With the
    // edge colour set next, Made has three colours of its own, the ones looked for in the saved
    // file.
    const GHandle made = driver->CreatePalette(colours, 2, GUIStr("Made"));
    ASSERT_NE(made, 0u);
    const GColor edgeColour(0xFF112233u);
    driver->SetPaletteColor(made, CLRS_EDGE, &edgeColour);
    // Slots outside the twelve are refused, never written.
    const GColor bad(0xFFFFFFFFu);
    driver->SetPaletteColor(made, GUI_PALETTE_COLORS, &bad);
    driver->SetPaletteColor(made, -1, &bad);
    driver->SelectPalette(made);
    // Reading a slot out of range answers 0, on either side of the table.
    EXPECT_EQ(driver->GetColor(GUI_PALETTE_COLORS).mColor, 0u);
    EXPECT_EQ(driver->GetColor(-1).mColor, 0u);
    EXPECT_EQ(driver->GetColor(0).mColor, 0xFF000001u);
    EXPECT_EQ(driver->GetColor(2).mColor, GUI_GetDefaultSlotColor(2));

    EXPECT_EQ(driver->SavePalette(GUIStr("Nobody")), FEDRV_NOTFOUND);
    ASSERT_EQ(driver->SavePalette(GUIStr("Made")), FEDRV_OK);
    ASSERT_EQ(driver->SavePalette(GUIStr("EdgeOnly")), FEDRV_OK);
    std::ifstream in("system/Palettes.gdc", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    const size_t at = file.find("[Made]");
    ASSERT_NE(at, std::string::npos) << file;
    // Sections end at the next header (colour values hold brackets too).
    const std::string made_section = file.substr(at, file.find("\n[", at) - at);
    EXPECT_NE(made_section.find("CLRS_NORMAL"), std::string::npos);
    EXPECT_NE(made_section.find("CLRS_FOCUS"), std::string::npos);
    EXPECT_NE(made_section.find("CLRS_EDGE"), std::string::npos);
    // A slot that only shows a default must not be written, or the saved palette would fix that
    // default as its own colour.
    EXPECT_EQ(made_section.find("CLRS_DISABLED"), std::string::npos) << made_section;
    const size_t edgeAt = file.find("[EdgeOnly]");
    const std::string edge_section = file.substr(edgeAt, file.find("\n[", edgeAt) - edgeAt);
    // The first key must be CLRS_EDGE, and the search on the next line starts one character
    // further on to make sure no second key follows.
    EXPECT_EQ(edge_section.find("CLRS_"), edge_section.find("CLRS_EDGE=")) << edge_section;
    EXPECT_EQ(edge_section.find("CLRS_", edge_section.find("CLRS_EDGE=") + 1), std::string::npos) << edge_section;

    // Read back by a fresh driver.
    driver->ReloadResources();
    // The reload dropped the palettes in memory, so Made can only come from the file just saved.
    const GHandle again = driver->GetPalette(GUIStr("Made"));
    ASSERT_NE(again, 0u);
    driver->SelectPalette(again);
    EXPECT_EQ(driver->GetColor(CLRS_EDGE).mColor, 0xFF112233u);
    EXPECT_EQ(driver->GetColor(1).mColor, 0xFF000002u);
}

// Clip x is 2 * (x - vx) / vw - 1 and clip y is 1 - 2 * (y - vy) / vh, so y turns over. In the
// last case (250 - 100) / 200 and (125 - 50) / 100 are both 0.75, which gives 0.5 and -0.5.
TEST_F(DisplayDriver, ScreenPointsMapToClipSpaceOfTheViewport) {
    ZOLT::Viewport* viewport = driver->GetViewport();
    ASSERT_NE(viewport, nullptr);
    struct Case {
        float vx, vy, vw, vh, x, y, cx, cy;
    } cases[] = {
        {0, 0, 640, 480, 320, 240, 0, 0},     {0, 0, 640, 480, 0, 0, -1, 1},
        {0, 0, 640, 480, 640, 480, 1, -1},    {100, 50, 200, 100, 100, 50, -1, 1},
        {100, 50, 200, 100, 250, 125, 0.5f, -0.5f},
    };
    for (const Case& c : cases) {
        viewport->SetViewport(c.vx, c.vy, c.vw, c.vh, 0, 1);
        const VECTOR4 v = ScreenToClipSpace(viewport, c.x, c.y);
        EXPECT_FLOAT_EQ(v.x, c.cx);
        EXPECT_FLOAT_EQ(v.y, c.cy);
        EXPECT_FLOAT_EQ(v.z, -1.0f);
        EXPECT_FLOAT_EQ(v.w, 1.0f);
    }
}

TEST_F(DisplayDriver, AFilledRectangleIsOneStripWithItsCornerColours) {
    driver->BeginFrame();
    D3D8_CallLog().Clear();
    const GColor red(0xFFFF0000u), green(0xFF00FF00u), blue(0xFF0000FFu), white(0xFFFFFFFFu);
    driver->DrawRect4(GRect(0, 0, 320, 240), &red, &green, &blue, &white, 1);
    const auto draws = nullgraphics::Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].x.size(), 4u);
    EXPECT_EQ(draws[0].type, uint32_t(D3DPT_TRIANGLESTRIP));
    // The rectangle covers a quarter of the view, so its inner corner falls on the centre of the
    // screen at any resolution: rx and by both come to 0.
    const float halfX = 320.0f * screenW / 640, halfY = 240.0f * screenH / 480;
    const float rx = 2 * halfX / screenW - 1, by = -(2 * halfY / screenH - 1);
    const float xs[] = {-1, rx, -1, rx}, ys[] = {1, 1, by, by};
    // DrawRect4 takes its colours clockwise from the top left, but a strip runs top left, top
    // right, bottom left, bottom right. White and blue therefore change places here.
    const uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFFFFFFFFu, 0xFF0000FFu};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(draws[0].x[i], xs[i], 1e-5) << i;
        EXPECT_NEAR(draws[0].y[i], ys[i], 1e-5) << i;
        EXPECT_EQ(draws[0].colour[i], colours[i]) << i;
    }
    // Width 0 and height 5 still draws; 0 x 0 does not.
    D3D8_CallLog().Clear();
    // One side above zero is enough for a draw call; only a rectangle empty both ways is skipped.
    driver->DrawRect(GRect(10, 10, 0, 5), &red, 1);
    EXPECT_EQ(nullgraphics::Draws().size(), 1u);
    D3D8_CallLog().Clear();
    driver->DrawRect(GRect(10, 10, 0, 0), &red, 1);
    EXPECT_EQ(nullgraphics::Draws().size(), 0u);
    driver->EndFrame();
}

TEST_F(DisplayDriver, AnOutlineIsInsetByTheLineWidth) {
    driver->BeginFrame();
    D3D8_CallLog().Clear();
    const GColor c(0xFF808080u);
    // A rectangle 10 x 10 device pixels at the origin.
    const GRect view = GUI_ScreenToViewRect(GRect(0, 0, 10, 10));
    // The edges below are worked out in device pixels, so the view rectangle must map back to
    // exactly 10 x 10 first.
    ASSERT_EQ(GUI_ViewToScreenRect(view), GRect(0, 0, 10, 10));
    driver->DrawRect(view, &c, 0);
    const auto draws = nullgraphics::Draws();
    // One draw for each side of the outline.
    ASSERT_EQ(draws.size(), 4u);
    // Both start outside the clip range of -1 to 1, so the first vertex replaces them.
    float maxX = -2, minY = 2;
    for (const auto& d : draws)
        for (size_t i = 0; i < d.x.size(); ++i) maxX = std::max(maxX, d.x[i]), minY = std::min(minY, d.y[i]);
    // Right edge through the centre of pixel 9, bottom through that of row 9.
    EXPECT_NEAR(maxX, 2 * 9.5f / float(screenW) - 1, 1e-5);
    EXPECT_NEAR(minY, -(2 * 9.5f / float(screenH) - 1), 1e-5);
    driver->EndFrame();
}

TEST_F(DisplayDriver, AnAtlasImageNeverSamplesOutsideItsRectangle) {
    const GHandle green = driver->LoadShape(GUIStr("[G:GUIATLAS]GRN"));
    ASSERT_NE(green, 0u);
    driver->BeginFrame();
    // Drawn at its own size and at four times that size, because enlarging with filtering is what
    // would blend in texels of the neighbouring images.
    for (int size : {16, 64}) {
        D3D8_CallLog().Clear();
        const GColor white(0xFFFFFFFFu);
        driver->DrawShape(green, GUI_ScreenToViewRect(GRect(100, 100, size, size)), &white, 0);
        const auto draws = nullgraphics::Draws();
        ASSERT_EQ(draws.size(), 1u) << size;
        ASSERT_EQ(draws[0].u.size(), 4u);
        // GRN is (16, 0, 16, 16) of a 32 x 32 atlas.
        EXPECT_FLOAT_EQ(draws[0].u[0], 16.5f / 32) << size;
        EXPECT_FLOAT_EQ(draws[0].v[0], 0.5f / 32) << size;
        EXPECT_FLOAT_EQ(draws[0].u[3], 31.5f / 32) << size;
        EXPECT_FLOAT_EQ(draws[0].v[3], 15.5f / 32) << size;
    }
    driver->EndFrame();
}

TEST_F(DisplayDriver, ClippingFollowsTheClipRectangleAndEmptyClipsDrawNothing) {
    driver->BeginFrame();
    // The clip pushed below reaches to (700, 500), but the view ends at (640, 480), which leaves
    // 40 x 80 of it.
    const GRect cut = GUI_ViewToScreenRect(GRect(600, 400, 40, 80));
    ASSERT_EQ(driver->PushClipRect(GRect(600, 400, 100, 100)), 1);
    const GColor c(0xFFFFFFFFu);
    D3D8_CallLog().Clear();
    driver->DrawRect(GRect(590, 390, 30, 30), &c, 1);
    EXPECT_EQ(driver->GetLastClipRect(), cut) << "cut to the view";
    float x, y, w, h, n, f;
    driver->GetViewport()->GetViewport(&x, &y, &w, &h, &n, &f);
    // The viewport itself is set to the clip rectangle. That is what cuts the drawing, so a
    // rectangle partly outside still goes out as one whole draw.
    EXPECT_EQ(GRect(int(x), int(y), int(w), int(h)), cut);
    EXPECT_EQ(nullgraphics::Draws().size(), 1u);
    driver->PopClipRect();
    // Pushing a clip that lies wholly outside the view still succeeds and needs its pop; it is the
    // drawing that is skipped.
    ASSERT_EQ(driver->PushClipRect(GRect(700, 10, 10, 10)), 1);
    D3D8_CallLog().Clear();
    driver->DrawRect(GRect(0, 0, 30, 30), &c, 1);
    EXPECT_EQ(nullgraphics::Draws().size(), 0u) << "outside the view: nothing";
    driver->PopClipRect();
    driver->EndFrame();
}

TEST_F(DisplayDriver, TheFrameReturnsTheCursorItsWidgetsSet) {
    driver->BeginFrame();
    // SetCursor returns the cursor it replaces. EndFrame hands out the 7 and puts the cursor back
    // to 1, so a widget's choice lasts for one frame.
    EXPECT_EQ(driver->SetCursor(7), 1u);
    EXPECT_EQ(driver->EndFrame(), 7u);
    EXPECT_EQ(driver->GetCursor(), 1u);
    EXPECT_EQ(driver->ShowCursor(0), 0);
    EXPECT_EQ(driver->ShowCursor(1), 1);
    // Fixes the scale at 1280 / 640 = 2 screen pixels to a view unit, so the size checked next
    // does not depend on the resolution the fixture started with.
    GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 1280, 960));
    EXPECT_EQ(driver->GetCursorSize(0).cx, 16);
}

TEST_F(DisplayDriver, TheCaretShowsForTwoPeriodsAndHidesForOne) {
    constexpr int32_t kPeriod = 30;
    ZOLTDisplayDriver::SetCaretBlinkPeriod(kPeriod);
    // Makes the current tick the start of a cycle, so the first sample is the first shown one.
    driver->ResetCaretBlink();
    std::string seen;
    // A cycle is three periods, 90 ticks, and two cycles are sampled, one sample per tick: 60
    // shown, 30 hidden, then the same again.
    for (int t = 0; t < 3 * kPeriod * 2; ++t) {
        seen += driver->IsCaretHidden() ? 'h' : 's';
        ++drivertest::Clock::Tick();
    }
    const std::string cycle = std::string(2 * kPeriod, 's') + std::string(kPeriod, 'h');
    EXPECT_EQ(seen, cycle + cycle);
    // Zero is a valid period and leaves the caret shown.
    ZOLTDisplayDriver::SetCaretBlinkPeriod(0);
    EXPECT_EQ(driver->IsCaretHidden(), 0);
}

// A driver built on a null context must answer every call here with an empty result: no palettes,
// handles of 0, no draws and a cursor of 0 from EndFrame.
TEST_F(DisplayDriver, WithoutARenderContextNothingLoadsOrDraws) {
    ZOLTDisplayDriver bare(nullptr);
    bare.ReloadResources();
    EXPECT_EQ(bare.EnumPalettes(nullptr, nullptr, 0), 0);
    EXPECT_EQ(bare.LoadShape(GUIStr("[G:GUIICONS]DISC")), 0u);
    EXPECT_EQ(bare.LoadAnim(GUIStr("G:GUIICONS")), 0u);
    D3D8_CallLog().Clear();
    const GColor c(0xFFFFFFFFu);
    bare.DrawRect(GRect(0, 0, 10, 10), &c, 1);
    EXPECT_EQ(bare.EndFrame(), 0u);
    EXPECT_EQ(nullgraphics::Draws().size(), 0u);
    // Puts the fixture's driver back as the current one while bare is still alive, so the toolkit
    // is not left with a local driver that ends with this scope.
    driver->MakeCurrent();
}

}  // namespace
