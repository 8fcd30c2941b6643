// The menus' texts read plainly as the gl back end draws them with the demo's
// layouts, fonts, palettes and texts: every shown text of a live control (the
// options pages' values on their grey buttons, their labels) and every row of
// the race's read-only lists (the starting grid, the results) stands apart
// from what is behind it by a contrast of 4.5 to 1 or more. Only the labels of
// disabled buttons may look grey. The race's lists are drawn over a sky-blue
// ground, as bright as the track behind them gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Source/FrontEnd/Widgets/QRZWidgets.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GListBox.h"
#include "gui/widgets/GText.h"
#include "tests/Source/FrontEnd/DemoTexts.h"
#include "tests/Source/FrontEnd/FrontEndGlEnv.h"

namespace {

constexpr double kLeastContrast = 4.5;
constexpr uint32_t kSky = 0xFF9CC0E8u;

double Channel(uint32_t v) {
    const double c = double(v & 0xFF) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(uint32_t rgb) {
    return 0.2126 * Channel(rgb >> 16) + 0.7152 * Channel(rgb >> 8) + 0.0722 * Channel(rgb);
}
double Contrast(uint32_t a, uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string ReadableNarrow(GUIStr s) {
    s.MakeNarrow();
    return s.GetNarrow() ? s.GetNarrow() : "";
}

class Readable : public ScreensGl {
protected:
    void SetUp() override {
        ScreensGl::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(fetest::InstallDemoTexts());
    }
    void TearDown() override {
        fetest::RemoveDemoTexts();
        ScreensGl::TearDown();
    }

    // A frame of the tree over a ground of one colour (none: the screen's own).
    std::vector<uint32_t> Draw(GUI* root, const char* name, const GColor* ground = nullptr) {
        return Frame(root, name, ground);
    }

    // The contrast of what is drawn in a view rectangle: its most common
    // colour is the ground, the pixel farthest from it in luminance the ink;
    // 0 when it holds one colour only.
    double InkContrast(const std::vector<uint32_t>& pixels, const GRect& view) {
        const GRect r = GUI_ViewToScreenRect(view);
        std::map<uint32_t, int> counts;
        for (int y = std::max(0, r.y); y < std::min(height, r.y + r.height); ++y)
            for (int x = std::max(0, r.x); x < std::min(width, r.x + r.width); ++x)
                ++counts[pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu];
        if (counts.size() < 2) return 0.0;
        uint32_t ground = 0;
        int most = 0;
        for (const auto& [c, n] : counts)
            if (n > most) most = n, ground = c;
        double best = 1.0;
        for (const auto& [c, n] : counts) best = std::max(best, Contrast(c, ground));
        return best;
    }

    static bool InDisabledButton(const GUI* w) {
        for (; w; w = w->GetParent())
            if (w->IsKindOfClass(&GButton::StaticClassName) && (w->mStyle & GS_DISABLE)) return true;
        return false;
    }

    // Every shown text of the tree and every row of its lists, as drawn.
    void CheckTree(const GUI* w, const std::vector<uint32_t>& pixels, const std::string& screen) {
        if (!w || (w->mStyle & GS_HIDE)) return;
        const GRect shown = w->mScreenRect;
        if (w->IsKindOfClass(&GListBox::StaticClassName)) {
            auto* list = const_cast<GListBox*>(static_cast<const GListBox*>(w));
            for (int row = 0; row < list->GetRowCount(); ++row) {
                const GRect r(shown.x, shown.y + list->mScroll.y + row * list->mRowHeight, shown.width, list->mRowHeight);
                if (r.y < shown.y || r.y + r.height > shown.y + shown.height) continue;
                const std::string text = ReadableNarrow(list->GetTable().GetItemText(row, 0));
                if (text.empty()) continue;
                Expect(InkContrast(pixels, r), screen + " " + ReadableNarrow(w->GetName()) + " row \"" + text + "\"");
            }
        } else if (w->IsKindOfClass(&GText::StaticClassName) && !w->GetText().IsEmpty() && !InDisabledButton(w) &&
                   shown.width > 8 && shown.height > 8) {
            // Inside the bevel of a button it stands on.
            const GRect inner(shown.x + 3, shown.y + 3, shown.width - 6, shown.height - 6);
            Expect(InkContrast(pixels, inner), screen + " \"" + ReadableNarrow(w->GetText()) + "\"");
        }
        GUI* self = const_cast<GUI*>(w);
        for (int i = 0; GUI* child = self->GetChildAt(i); ++i) CheckTree(child, pixels, screen);
    }

    void Expect(double contrast, const std::string& what) {
        ++readings;
        if (contrast > 0.0 && contrast < kLeastContrast)
            faults.push_back(what + ": contrast " + std::to_string(contrast).substr(0, 4));
    }

    // A list of the layout filled with rows of racers.
    static void FillRows(GUI* list, int columns) {
        ASSERT_TRUE(list && list->IsKindOfClass(&GListBox::StaticClassName));
        GListItemTable& table = static_cast<GListBox*>(list)->GetTable();
        table.Clear();
        const char* const names[] = {"Racer One", "Racer Two", "Racer Three"};
        for (int r = 0; r < 3; ++r) {
            const int row = table.AddRow();
            table.SetItem(GListItem(GUIStr(std::to_string(r + 1).c_str())), row, 0);
            for (int c = 1; c < columns; ++c) table.SetItem(GListItem(GUIStr(names[r])), row, c);
        }
    }

    std::string Faults() const {
        std::string out;
        for (const std::string& f : faults) out += f + "\n";
        return out;
    }

    std::vector<std::string> faults;
    int readings = 0;
};

TEST_F(Readable, TheOptionsPagesValuesAndLabelsReadPlainly) {
    for (int page : {1, 2, 3, 4}) {
        rules->SetSetting(kSettingOptionsView, page);
        GUI* screen = GUI_CreateInterface("Options", "OptionsScreen");
        ASSERT_NE(screen, nullptr);
        fe->mCurrentInterface = screen;
        screen->Begin();
        for (int i = 0; i < 3; ++i) GUI_DispatchMessages();  // the page, then the buttons' look
        const auto* view = static_cast<QRZOptionsView*>(screen->FindChild("<VIEW>"));
        ASSERT_TRUE(view && view->GetPage()) << page;
        const std::string name = ReadableNarrow(view->GetPage()->GetName());
        std::vector<uint32_t> pixels = Draw(screen, ("options_" + name).c_str());
        CheckTree(view->GetPage(), pixels, name);
        fe->mCurrentInterface = nullptr;
        GUI_DestroyWidget(screen);
    }
    EXPECT_GT(readings, 30);
    EXPECT_TRUE(faults.empty()) << Faults();
}

TEST_F(Readable, TheRacesListsReadPlainlyOverTheTrack) {
    const GColor sky(kSky);
    const struct {
        const char* dialog;
        const char* className;
        const char* frame;
        const char* page;
        const char* list;
        int columns;
    } lists[] = {{"<STARTGRID>", "QRZStartingGrid", "grid_rows", nullptr, "<LIST>", 3},
                   {"<RACERESULTS>", "QRZRaceResults", "results_rows", "00Results", "<RESULTS>", 4}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.dialog);
        GUI* dialog = GUI_CreateWidget(GUIStr(kInterfaceLayouts), GUIStr(l.dialog), GUIStr(l.className), nullptr);
        ASSERT_NE(dialog, nullptr);
        GUI* holder = l.page ? dialog->FindChild(l.page) : dialog;
        ASSERT_NE(holder, nullptr);
        GUI* list = holder->FindChild(l.list);
        ASSERT_NO_FATAL_FAILURE(FillRows(list, l.columns));
        dialog->Show(1);
        GUI_DispatchMessages();
        std::vector<uint32_t> pixels = Draw(dialog, l.frame, &sky);
        const int before = readings;
        CheckTree(list, pixels, l.dialog);
        EXPECT_EQ(readings - before, 3) << "each row was read";
        GUI_DestroyWidget(dialog);
    }
    EXPECT_TRUE(faults.empty()) << Faults();
}

}  // namespace
