// The demo's Korean faces: the syllables a player types through the input
// method are in them, each drawn with its own letters, and a Korean run
// draws them through the fonts manager's glyph-page cache; the input
// method's test screen shows the cache's first page.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Source/Core/Text.h"
#include "Source/FrontEnd/Ime/GIME.h"
#include "nixa/font.h"
#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"
#include "tools/demo/demohangul.h"

namespace {

struct BuiltFont {
    explicit BuiltFont(const FntfFont& face) {
        Bytes bytes;
        std::string error;
        ok = BuildFntf(face, &bytes, &error);
        storage.resize((bytes.size() + 3) / 4);
        std::memcpy(storage.data(), bytes.data(), bytes.size());
        ok = ok && FONT_check(get(), uint32_t(bytes.size()));
    }
    FONTDATA* get() { return reinterpret_cast<FONTDATA*>(storage.data()); }
    std::vector<uint32_t> storage;
    bool ok = false;
};

// The cell's ink as a set of (x, y).
std::set<std::pair<int, int>> Ink(const GlyphPageCache& cache, const GlyphPageCache::Slot& s) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (cache.PagePixel(s.page, s.cellX + x, s.cellY + y) & 0xF000) out.insert({x, y});
    return out;
}

// Puts the language back however a test ends.
struct KoreanRun {
    KoreanRun() : saved(LanguageIndex) { LanguageIndex = 6; }
    ~KoreanRun() { LanguageIndex = saved; }
    int saved;
};

using HangulFont = drivertest::Env;

TEST_F(HangulFont, TheTypedSyllablesAreThereEachWithItsOwnLetters) {
    for (bool bold : {false, true}) {
        SCOPED_TRACE(bold);
        BuiltFont font(demohangul::MakeFace(bold ? 3 : 2, bold));
        ASSERT_TRUE(font.ok);
        // The compatibility letters shown while composing and the syllables.
        const std::u16string typed = u"ㅎ하한ㄱ그글";
        for (char16_t c : typed) EXPECT_NE(FONT_getglyph(font.get(), c), nullptr) << int(c);
        for (char16_t c : demohangul::HangulCodes()) EXPECT_NE(FONT_getglyph(font.get(), c), nullptr) << int(c);
        EXPECT_NE(FONT_getglyph(font.get(), 'A'), nullptr) << "the Latin face stays";

        GlyphPageCache cache(font.get());
        std::vector<std::set<std::pair<int, int>>> shapes;
        for (char16_t c : typed) {
            GlyphPageCache::Slot* s = cache.FindSlot(font.get(), c);
            ASSERT_NE(s, nullptr);
            cache.CacheGlyph(font.get(), c);
            shapes.push_back(Ink(cache, *s));
            EXPECT_FALSE(shapes.back().empty()) << int(c);
        }
        // Every form differs from every other.
        for (size_t i = 0; i < shapes.size(); ++i)
            for (size_t j = i + 1; j < shapes.size(); ++j) EXPECT_NE(shapes[i], shapes[j]) << i << " " << j;
    }
}

TEST_F(HangulFont, AKoreanRunDrawsTheDemoFacesThroughTheGlyphCache) {
    KoreanRun korean;
    FontsManager fonts;
    fonts.ReadFontList();
    ASSERT_EQ(fonts.GetCount(), 2);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_NE(fonts.GetFont(n), nullptr) << "FRONTEND/Korean holds the face";
        GlyphPageCache* cache = fonts.GetGlyphCache(n);
        ASSERT_NE(cache, nullptr);
        D3D8_CallLog().Clear();
        fonts.DrawStringW(n, driver->GetViewport(), 10, 10, u"Hi 한글");
        EXPECT_GT(D3D8_CallLog().Count("DrawPrimitiveUP"), 0u);
        int cached = 0;
        for (int i = 0; i < cache->GetSlotCount(); ++i)
            cached += cache->GetSlot(i).code == u'한' || cache->GetSlot(i).code == u'글' ? 1 : 0;
        EXPECT_EQ(cached, 2);
    }
}

TEST_F(HangulFont, TheTestScreenShowsTheFirstPageOfFontFour) {
    KoreanRun korean;
    std::ofstream("FRONTEND/fonts.ini", std::ios::binary)
        << "[font0]\r\nfontfile=Editor\r\n[font1]\r\nfontfile=Editor\r\n[font2]\r\nfontfile=Editor\r\n"
           "[font3]\r\nfontfile=Editor\r\n[font4]\r\nfontfile=Editor\r\npatchwork=1\r\n";
    FontsManager* fonts = GetFontsManager();
    ASSERT_NE(fonts, nullptr);
    fonts->ReadFontList();
    ASSERT_NE(fonts->GetFont(4), nullptr);
    GlyphPageCache* cache = fonts->GetGlyphCache(4);
    ASSERT_NE(cache, nullptr);
    cache->CacheGlyph(fonts->GetFont(4), u'한');

    auto* screen = new GIMEDebugScreen();
    screen->mBounds = GRect(0, 0, 640, 480);
    screen->Begin();
    // Without its field the screen draws no page.
    D3D8_CallLog().Clear();
    screen->Draw(driver);
    EXPECT_EQ(D3D8_CallLog().Count("DrawPrimitiveUP"), 0u);

    auto* ime = new (0, "test") GIME(screen);
    ime->mName = "<IME>";
    screen->mIME = ime;
    D3D8_CallLog().Clear();
    screen->Draw(driver);
    EXPECT_EQ(D3D8_CallLog().Count("DrawPrimitiveUP"), 1u) << "one quad";
    // Only a page that exists is drawn.
    EXPECT_FALSE(cache->DrawPage(cache->GetPageCount(), driver->GetViewport(), 0, 0, 1.0f, 0xFFFFFFFFu));
    GUI_DestroyWidget(screen);
}

}  // namespace
