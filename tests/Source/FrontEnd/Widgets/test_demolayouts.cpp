// The demo layouts' look: every drawn button of every layout names a palette
// whose live and focused label colours stand well apart from the drawn faces
// (a disabled one is dimmer), and the one-player HUD's parts leave each
// other room: the map below the lap and time lines, the race's music caption
// between the dials. The palettes and fonts reach the game through its GUI
// archive, where the toolkit looks before the GUI folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gui/GColor.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tools/demo/guiart.h"
#include "tools/demo/guilayouts.h"
#include "tools/demo/menuart.h"
#include "nixa/shape.h"
#include "tools/formats/viv.h"

namespace {

using Palette = std::map<std::string, uint32_t>;

// "[name]" sections of "CLRS_X=[a, r, g, b]" lines.
std::map<std::string, Palette> ParsePalettes(const std::string& text) {
    std::map<std::string, Palette> out;
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 2 && line.front() == '[') {
            current = line.substr(1, line.size() - 2);
            out[current];
            continue;
        }
        const size_t eq = line.find('=');
        unsigned a = 0, r = 0, g = 0, b = 0;
        if (eq == std::string::npos || std::sscanf(line.c_str() + eq + 1, "[%u, %u, %u, %u]", &a, &r, &g, &b) != 4)
            continue;
        out[current][line.substr(0, eq)] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return out;
}

double Luma(uint32_t argb) {
    return 0.299 * ((argb >> 16) & 0xFF) + 0.587 * ((argb >> 8) & 0xFF) + 0.114 * (argb & 0xFF);
}

uint32_t Slot(const Palette& p, int slot) {
    const auto it = p.find(GUI_GetColorSlotNameA(slot));
    return it != p.end() ? it->second : GUI_GetDefaultSlotColor(slot);
}

struct ArtButton {
    std::string member, section, palette;
};

// The layouts' buttons whose faces are the drawn art (the art button layout
// among their children).
std::vector<ArtButton> ArtButtons() {
    std::vector<VivMember> members;
    std::string error;
    EXPECT_TRUE(guilayouts::ReadArchiveMembers(&members, &error)) << error;
    std::vector<ArtButton> out;
    for (const VivMember& m : members) {
        std::istringstream in(std::string(m.data.begin(), m.data.end()));
        std::string line, section, palette;
        bool art = false;
        auto flush = [&] {
            if (art) out.push_back({m.name, section, palette});
            art = false;
            palette.clear();
        };
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line.front() == '[') {
                flush();
                section = line;
            } else if (line.rfind("GUI.mPalette=", 0) == 0) {
                palette = line.substr(13);
            } else if (line.rfind("CHILDREN=", 0) == 0 && line.find("ArtButton.gui") != std::string::npos &&
                       section.find(".GButton]") != std::string::npos) {
                art = true;
            }
        }
        flush();
    }
    return out;
}

// The mean luma of the middle of a button face of the menus' art, where the
// label sits.
double FaceLuma(const Bytes& art, const char* face) {
    const SHAPEHEADER* h = SHAPE_find(art.data(), face);
    EXPECT_NE(h, nullptr) << face;
    if (!h) return 0;
    const uint8_t* px = reinterpret_cast<const uint8_t*>(h) + 16;
    double sum = 0;
    int n = 0;
    for (int y = h->height / 4; y < h->height * 3 / 4; ++y)
        for (int x = h->width / 8; x < h->width * 7 / 8; ++x) {
            const uint8_t* p = px + (size_t(y) * size_t(h->width) + size_t(x)) * 4;
            sum += 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
            ++n;
        }
    return n ? sum / n : 0;
}

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool Meets(const Box& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// The bounds of a section of a member, offset by the given origin; a section
// the member does not give comes from its base layout.
bool Bounds(const std::string& member, const std::string& section, Box* out, int dx = 0, int dy = 0, int depth = 0) {
    std::vector<VivMember> members;
    std::string error;
    if (depth > 8 || !guilayouts::ReadArchiveMembers(&members, &error)) return false;
    for (const VivMember& m : members) {
        if (m.name != member) continue;
        std::istringstream in(std::string(m.data.begin(), m.data.end()));
        std::string line, base, current;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line.front() == '[') current = line;
            if (current == "[BASE]" && line.rfind("FILE=", 0) == 0) base = line.substr(5);
            if (current == "[" + section + "]" &&
                std::sscanf(line.c_str(), "GUI.mBounds=[%d, %d] %d, %d", &out->x, &out->y, &out->w, &out->h) == 4) {
                out->x += dx, out->y += dy;
                return true;
            }
        }
        return !base.empty() && Bounds(base, section, out, dx, dy, depth + 1);
    }
    return false;
}

TEST(HudLayout, TheMapAndTheMusicCaptionLeaveTheOtherPartsRoom) {
    Box map, mapText, caption;
    ASSERT_TRUE(Bounds("System\\HudPursuit.gui", "<MAP>.HudMap", &map));
    ASSERT_TRUE(Bounds("System\\HudMapText.gui", "<TEXT>.GText", &mapText, map.x, map.y));
    ASSERT_TRUE(Bounds("System\\HudChyron.gui", "<CHYRON>.ChyronCtl", &caption));
    const struct {
        const char* section;
        bool nearMap, nearCaption;
    } parts[] = {
        {"<STATLABEL1>.HudText", true, false}, {"<STAT1>.HudText", true, false},
        {"<STATLABEL2>.HudText", true, false}, {"<STAT2>.HudText", true, false},
        {"<STATLABEL3>.HudText", true, false}, {"<STAT3>.HudText", true, false},
        {"<SPEEDODIAL>.GStaticImage", false, true}, {"<SPEED>.HudText", false, true},
        {"<TACHDIAL>.GStaticImage", true, true}, {"<RPM>.HudText", false, true},
        {"<SHIFT>.HudStaticArt", true, true},
    };
    for (const auto& part : parts) {
        SCOPED_TRACE(part.section);
        Box b;
        ASSERT_TRUE(Bounds("System\\HudViewFull.gui", part.section, &b));
        if (part.nearMap) {
            EXPECT_FALSE(map.Meets(b)) << "the map covers it";
            EXPECT_FALSE(mapText.Meets(b)) << "the map's text covers it";
        }
        if (part.nearCaption) EXPECT_FALSE(caption.Meets(b)) << "the music caption covers it";
    }
    // The race's dialogs have captions of their own (else the menus' one,
    // at the top right, is added to them), clear of their panels.
    const std::pair<const char*, const char*> panels[] = {
        {"System\\RaceGrid.gui", "<BANNER>.GImageBox"},
        {"System\\RaceResults.gui", "<BANNER>.GImageBox"},
        {"System\\RaceCopResults.gui", "<BANNER>.GImageBox"},
        {"System\\RaceEndGame.gui", "<BANNER>.GImageBox"},
        {"System\\RaceReplay.gui", "<BAR>.GImageBox"},
    };
    for (const auto& [member, section] : panels) {
        SCOPED_TRACE(member);
        Box panel, own;
        ASSERT_TRUE(Bounds(member, section, &panel));
        ASSERT_TRUE(Bounds(member, "<CHYRON>.ChyronCtl", &own)) << "the dialog's own caption";
        EXPECT_FALSE(own.Meets(panel)) << "the music caption covers the panel";
    }
    // Its lines lie within it.
    for (const char* line : {"<TITLE>.GText", "<ARTIST>.GText", "<ALBUM>.GText", "<BRAND>.GText"}) {
        SCOPED_TRACE(line);
        Box b;
        ASSERT_TRUE(Bounds("System\\HudChyronLines.gui", line, &b, caption.x, caption.y));
        EXPECT_TRUE(b.x >= caption.x && b.y >= caption.y && b.x + b.w <= caption.x + caption.w &&
                    b.y + b.h <= caption.y + caption.h);
    }
    // The race names its own caption, so the menus' one is not added to it.
    std::vector<VivMember> members;
    std::string error;
    ASSERT_TRUE(guilayouts::ReadArchiveMembers(&members, &error)) << error;
    bool named = false;
    for (const VivMember& m : members)
        if (m.name == "System\\GInterface.gui") {
            const std::string text(m.data.begin(), m.data.end());
            const size_t at = text.find("[SimGUI.SimGUIInterface]");
            const std::string children = "CHILDREN=System\\HudChyron.gui";
            named = at != std::string::npos && text.compare(text.find("CHILDREN=", at), children.size(), children) == 0;
        }
    EXPECT_TRUE(named);
}

TEST(ArtButtons, LabelsReadOnTheDrawnFacesAndDimOnlyWhenDisabled) {
    const auto palettes = ParsePalettes(guiart::PalettesText());
    const std::vector<ArtButton> buttons = ArtButtons();
    ASSERT_GT(buttons.size(), 20u) << "the demo's menus and boxes have drawn buttons";
    const Bytes art = menuart::BuildMenuArtFile();
    ASSERT_FALSE(art.empty());
    const double up = FaceLuma(art, "BTUP"), focus = FaceLuma(art, "BTFO"), greyed = FaceLuma(art, "BTDI");
    for (const ArtButton& b : buttons) {
        SCOPED_TRACE(b.member + " " + b.section);
        const auto it = palettes.find(b.palette);
        ASSERT_NE(it, palettes.end()) << "palette \"" << b.palette << "\"";
        const Palette& p = it->second;
        const double live = std::fabs(Luma(Slot(p, CLRS_NORMAL)) - up);
        EXPECT_GE(live, 80.0) << "a live label";
        EXPECT_GE(std::fabs(Luma(Slot(p, CLRS_FOCUS)) - focus), 80.0) << "a focused label";
        EXPECT_LT(std::fabs(Luma(Slot(p, CLRS_DISABLED)) - greyed), live) << "a disabled label is dimmer";
    }
}

// The toolkit with the demo's archive and a GUI folder that has no files:
// the display driver's two files are found, sections and all.
TEST_F(FrontEndWidgetTest, ThePalettesAndFontsAreInTheGuiArchive) {
    UseArchiveWith("unused", "");
    const struct {
        const char* file;
        const char* section;
    } files[] = {{"system\\Palettes.gdc", "DemoButton"}, {"system\\Palettes.gdc", "Demo"},
                 {"system\\fonts.gdc", "Body"}, {"system\\fonts.gdc", "Heading"}};
    for (const auto& f : files) {
        GPropertyStore store{GUIStr(f.file)};
        bool found = false;
        for (uint32_t i = 0; i < store.GetSectionCount(); ++i) {
            const GUIStr name = store.GetSectionName(i);
            found = found || (name.GetNarrow() && std::string(name.GetNarrow()) == f.section);
        }
        EXPECT_TRUE(found) << f.file << " [" << f.section << "]";
    }
    GUI_SetArchive(nullptr, 0);
}

}  // namespace
