// A form made from layout files: a name field, a colour combo box and a list
// of cars run one modal pass on scripted typing and picking, and the values
// read back as the player left them.
#include <string>

#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/GListItem.h"
#include "gui/GStringCache.h"
#include "gui/widgets/GComboBox.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GListBox.h"
#include "tests/support/TempDir.h"

namespace {

const char kForm[] =
    "[form.GDialog]\r\n"
    "CHILDREN=fields.gui\r\n"
    "GUI.mBounds=[0, 0] 400, 300\r\n"
    // Ends a run the script cannot end instead of hanging the test.
    "GDialog.mTimeOut=5\r\n";
const char kFields[] =
    "[name.GEditText]\r\n"
    "GEditText.mMaxChars=8\r\n"
    "GEditText.mFilter=FILTER_FORFILENAME\r\n"
    "GUI.mFont=fixed\r\n"
    "GUI.mStyle=GS_TAB\r\n"
    "GUI.mTabOrder=1\r\n"
    "GUI.mBounds=[10, 10] 200, 20\r\n"
    "[colour.GComboBox]\r\n"
    "CHILDREN=drop.gui\r\n"
    "GUI.mFont=fixed\r\n"
    "GUI.mStyle=GS_TAB\r\n"
    "GUI.mTabOrder=2\r\n"
    "GUI.mBounds=[10, 40] 150, 20\r\n"
    "[cars.GListBox]\r\n"
    "GListBox.mListStyle=LS_WANTKEYINPUT\r\n"
    "GListBox.mRowHeight=16\r\n"
    "GUI.mFont=fixed\r\n"
    "GUI.mStyle=GS_TAB\r\n"
    "GUI.mTabOrder=3\r\n"
    "GUI.mBounds=[200, 40] 150, 80\r\n";
const char kDrop[] =
    "[<LIST>.GListBox]\r\n"
    "GListBox.mListStyle=LS_DROPDOWN\r\n"
    "GListBox.mRowHeight=16\r\n"
    "GUI.mFont=fixed\r\n"
    "GUI.mBounds=[0, 20] 150, 64\r\n";

class FormLayout : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        driver->AddFont("fixed", 8, 16);
        GUI_SetDataPath((mScratch.path() + "/").c_str());
        ASSERT_TRUE(mScratch.write("form.gui", kForm));
        ASSERT_TRUE(mScratch.write("fields.gui", kFields));
        ASSERT_TRUE(mScratch.write("drop.gui", kDrop));
    }
    void TearDown() override {
        WidgetTest::TearDown();
        GUI_SetDataPath(nullptr);
        EXPECT_TRUE(mScratch.remove());
    }
    static std::string Narrow(const GUIStr& s) {
        const char* t = s.GetNarrow();
        return t ? t : "";
    }
    testsupport::TempDir mScratch{"qrz_form"};
};

TEST_F(FormLayout, TypingAndPickingReadBackAfterOneModalPass) {
    // Built before the form so that the device exists when the run starts.
    auto* keys = new ScriptedKeyboard;
    GUI* form = GUI_CreateWidget(GUIStr("form.gui"), GUIStr("form"), GUIStr("GDialog"), nullptr);
    ASSERT_NE(form, nullptr);
    Root(form);
    auto* name = static_cast<GEditText*>(form->FindChild("name"));
    auto* colour = static_cast<GComboBox*>(form->FindChild("colour"));
    auto* cars = static_cast<GListBox*>(form->FindChild("cars"));
    ASSERT_TRUE(name && name->IsKindOf("GEditText"));
    ASSERT_TRUE(colour && colour->IsKindOf("GComboBox"));
    ASSERT_TRUE(cars && cars->IsKindOf("GListBox"));
    for (const char* c : {"red", "green", "blue", "black"}) colour->AddString(GUIStr(c));
    for (const char* c : {"coupe", "van", "truck", "roadster"}) cars->GetTable().AddItem(GListItem(c));

    // The name: "ace/1" less what the file-name filter refuses, a Backspace,
    // then more than the field holds. Tab to the combo box, open it, type
    // "bl" to find "blue", step down to "black" and choose it. Tab to the
    // list and type "t" for "truck"; Tab round to the name, where Return
    // accepts the form. Escapes after that end a run that went astray
    // instead of hanging the test (the clock is the test's own).
    keys->Wait(2).Char('a').Wait().Char('c').Wait().Char('e').Wait().Char('/').Wait().Char('1').Wait();
    keys->Tap(GEditText::kKeyBackspace).Wait();
    for (char c : std::string("0123456789")) keys->Char(c).Wait();
    keys->Tap(GKEY_TAB).Wait(2).Tap(GKEY_DOWN).Wait().Char('b').Wait().Char('l').Wait();
    keys->Tap(GKEY_DOWN).Wait().Tap(GKEY_RETURN).Wait(2);
    keys->Tap(GKEY_TAB).Wait(2).Char('t').Wait(2).Tap(GKEY_TAB).Wait(2).Tap(GKEY_RETURN).Wait(4);
    for (int n = 0; n < 4; ++n) keys->Tap(GKEY_ESCAPE).Wait(2);
    GUI_AddInputDevice(keys);
    EXPECT_EQ(form->RunModal([](GUI* w) { w->FindChild("name")->SetFocus(); }), GDIALOG_ACCEPTED)
        << "accepted, not timed out";

    EXPECT_EQ(Narrow(name->GetText()), "ace01234") << "no slash, one character rubbed out, 8 at most";
    EXPECT_EQ(Narrow(colour->GetText()), "black");
    EXPECT_EQ(colour->GetCurSel(), 3);
    EXPECT_FALSE(colour->IsListOpen());
    EXPECT_EQ(cars->GetTable().GetFirstSelected(), 2) << "type-ahead found the truck";
}

}  // namespace
