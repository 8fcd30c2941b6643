// Every text of the demo's layouts fits the widget it is shown in, measured in
// the demo's own fonts by the game's display driver with the demo's texts: a
// one-line label within its width (less its margins), a button's label and
// every choice of a value button within the button, and the options pages'
// help lines within their line. Fonts and texts are the game's, so the check
// keeps holding when either changes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "Source/FrontEnd/Widgets/QRZWidgets.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "gui/GClassRegistry.h"
#include "gui/GPropertyStore.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GText.h"
#include "tests/Source/FrontEnd/DemoTexts.h"
#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// A grey button's bevel takes this much of each side.
constexpr int kButtonEdge = 3;

std::string Narrow(const GUIStr& text) {
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) out += char(text.GetAt(i) & 0x7F);
    return out;
}

class TextFit : public drivertest::Env {
protected:
    void SetUp() override {
        drivertest::Env::SetUp();
        if (HasFatalFailure()) return;
        RegisterFrontEndClasses();
        RegisterFrontEndHandlers();
        GUI_SetArchive(fetest::DemoGuiArchive().data(), fetest::DemoGuiArchive().size());
        driver->ReloadResources();
        ASSERT_NO_FATAL_FAILURE(fetest::InstallDemoTexts());
        parent = GUI_CreateClass("GWidget", nullptr);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override {
        if (parent) GUI_DestroyWidget(parent);
        fetest::RemoveDemoTexts();
        GUI_SetArchive(nullptr, 0);
        drivertest::Env::TearDown();
    }

    int Width(const GUIStr& text, uint32_t font) {
        driver->SelectFont(font);
        GRect r;
        return driver->MeasureText(text, &r) ? r.width : 0;
    }

    void Fault(const std::string& where, const GUIStr& text, int width, int room) {
        faults.push_back(where + ": \"" + Narrow(text) + "\" is " + std::to_string(width) + " wide, the room " +
                         std::to_string(room));
    }

    // The labels of a value list, as a value button shows them.
    std::vector<GUIStr> ListLabels(const GUIStr& list) {
        std::vector<GUIStr> labels;
        GPropertyStore store{GUIStr("lists.ini")};
        if (list.IsEmpty() || !store.SelectSection(list.GetNarrow())) return labels;
        for (uint32_t k = 0; k < store.GetKeyCount(); ++k) {
            GUIStr label;
            label.SetTextKey(store.GetKeyName(k).GetNarrow());
            labels.push_back(label);
        }
        return labels;
    }

    void Check(GUI* w, const std::string& where) {
        const GUIStr& text = w->GetText();
        const uint32_t font = w->GetFont();
        if (w->IsKindOf("MTicker")) {
            if (w->GetName().EqualsText("<FOCUS_STATE>")) helpLine = {w->mBounds.width, font};
            return;
        }
        if (w->IsKindOfClass(&GButton::StaticClassName)) {
            const int room = w->mBounds.width - 2 * kButtonEdge;
            if (!text.IsEmpty() && Width(text, font) > room) Fault(where, text, Width(text, font), room);
            if (w->IsKindOf(ToggleButton::StaticClassName()))
                for (const GUIStr& label : ListLabels(static_cast<ToggleButton*>(w)->mListName))
                    if (Width(label, font) > room) Fault(where + " choice", label, Width(label, font), room);
            return;
        }
        if (text.IsEmpty() || !w->IsKindOfClass(&GText::StaticClassName) || w->IsKindOf("GEditText")) return;
        const auto* t = static_cast<const GText*>(w);
        // Wrapped texts take more lines; shrinking ones take their size.
        if ((t->mTextStyle & (TS_WORDWRAP | TS_MULTILINE)) || (t->mLayout & LAYOUT_SHRINKTOFIT)) return;
        const int room = t->mBounds.width - 2 * t->mMargin;
        if (Width(text, font) > room) Fault(where, text, Width(text, font), room);
    }

    // Every widget of a layout file and of the files its widgets name.
    void Walk(const std::string& file, GUI* owner) {
        GPropertyStore store{GUIStr(file.c_str())};
        for (uint32_t i = 0; i < store.GetSectionCount(); ++i) {
            const std::string section = store.GetSectionName(i).GetNarrow() ? store.GetSectionName(i).GetNarrow() : "";
            GUIStr instance, className;
            if (!GUI_SplitName(section.c_str(), instance, className)) continue;
            store.SelectSection(section.c_str());
            GUI* widget = GUI_CreateClass(className.GetNarrow(), owner);
            if (!widget) continue;
            widget->ReadProperties(&store);
            widget->mName = instance;
            ++checked;
            Check(widget, file + " [" + section + "]");
            const char* children = widget->GetChildFileName();
            if (children && *children && walked.insert(children).second) Walk(children, widget);
            if (children && *children) walked.erase(children);
            GUI_DestroyWidget(widget);
        }
    }

    GUI* parent = nullptr;
    std::vector<std::string> faults;
    std::set<std::string> walked;  // the files being walked, against a loop
    int checked = 0;
    struct {
        int width = 0;
        uint32_t font = 0;
    } helpLine;
};

TEST_F(TextFit, EveryTextOfTheLayoutsFitsItsWidgetInTheDemoFonts) {
    for (const char* file : {kInterfaceLayouts, kDialogLayouts}) Walk(file, parent);
    EXPECT_GT(checked, 500) << "the layouts were read";
    ASSERT_GT(helpLine.width, 0) << "the options screen has its help line";
    for (const QRZOptionsView::Page& page : QRZOptionsView::kPages) {
        const GUIStr help(page.helpTextId);
        if (Width(help, helpLine.font) > helpLine.width)
            Fault(std::string("the help of the options page ") + page.instance, help, Width(help, helpLine.font),
                  helpLine.width);
    }
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
}

TEST_F(TextFit, TheMeasureIsTheFontsOwn) {
    // A longer text is wider, and a label is measured in its own font: the
    // heading face is wider than the body face.
    const uint32_t body = driver->GetFont(GUIStr("Body")), heading = driver->GetFont(GUIStr("Heading"));
    ASSERT_NE(body, 0u);
    ASSERT_NE(heading, 0u);
    EXPECT_GT(Width(GUIStr("Force Feedback"), body), Width(GUIStr("Feedback"), body));
    EXPECT_NE(Width(GUIStr("OPTIONS"), heading), Width(GUIStr("OPTIONS"), body));
}

}  // namespace
