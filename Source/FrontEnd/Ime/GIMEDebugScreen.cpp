// The input method's test screen: buttons that switch the method on and off,
// put it to English, read its modes and fetch its candidate list, and the
// first glyph page of the Korean font cache drawn beside them.
#include <cstring>

#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/Fonts/FontsManager.h"
#include "Source/FrontEnd/Ime/GIME.h"
#include "Source/FrontEnd/Screens/MouseCursor.h"
#include "gui/widgets/GButton.h"

namespace {

// Handlers for the buttons of an input-method test screen, and the screen they stand on. A press
// reaches a handler through the hook entries; the handler asks ImeOf for the field beside the
// button, acts on it and relabels the button with what the next press will do. OnBegin finds the
// same field once and keeps it in mIME, which Draw needs before it adds the font page. With no
// field on the screen, the handlers and Draw's extra part do nothing.
constexpr int kDebugFont = 4;

// A null screen or a missing child is skipped, so a layout may leave out either toggle.
void Label(GUI* screen, const char* child, const char* text) {
    if (GUI* w = screen ? screen->FindChild(child) : nullptr) w->SetText(GUIStr(text));
}

// The screen's "<IME>" field when the button stands on an interface that
// holds one.
GIME* ImeOf(GUI* button, GUI** screen) {
    GUI* parent = button ? button->GetParent() : nullptr;
    // Both kind checks guard the cast below: a button may be placed on another parent, and "<IME>"
    // may name another kind of widget. The screen is written only on success, so callers use it
    // only when the returned field is not null.
    if (!parent || !parent->IsKindOf(GInterface::StaticClassName())) return nullptr;
    GUI* ime = parent->FindChild("<IME>");
    if (!ime || !ime->IsKindOf(GIME::StaticClassName())) return nullptr;
    if (screen) *screen = parent;
    return static_cast<GIME*>(ime);
}

GResult EnableToggle(GUI* button, int, GParam, GParam) {
    GUI* screen = nullptr;
    if (GIME* ime = ImeOf(button, &screen)) {
        // The state is read from the field, not from the button's text, so the label is right
        // again after a press even if something else switched the field.
        if (ime->IsDisabled()) {
            ime->Enable();
            Label(screen, "<EnableToggle>", "Disable");
        } else {
            ime->Disable();
            Label(screen, "<EnableToggle>", "Enable");
        }
    }
    return 1;
}

GResult ActivateToggle(GUI* button, int, GParam, GParam) {
    GUI* screen = nullptr;
    if (GIME* ime = ImeOf(button, &screen)) {
        if (ime->IsIMEOpen()) {
            ime->CloseIME();
            Label(screen, "<ActivateToggle>", "Activate");
        } else {
            ime->OpenIME();
            Label(screen, "<ActivateToggle>", "Deactivate");
        }
    }
    return 1;
}

GResult DumpDebugInfo(GUI* button, int, GParam, GParam) {
    if (ImeOf(button, nullptr)) {
        uint32_t conversion = 0, sentence = 0;
        ImmGetConversionStatus(ImmGetContext(GIME_GameWindow()), &conversion, &sentence);
    }
    return 1;
}

GResult EnglishHanjaToggle(GUI* button, int, GParam, GParam) {
    if (GIME* ime = ImeOf(button, nullptr)) ime->SwitchToEnglish();
    return 1;
}

GResult PopulateCandidates(GUI* button, int, GParam, GParam) {
    GUI* screen = nullptr;
    GIME* ime = ImeOf(button, &screen);
    if (!ime) return 1;
    // The list is kept by widget id and looked up again on each press, so the kind is checked
    // before the cast.
    ime->mCandidateList = screen->FindChildId("<IMECandidates>");
    GUI* found = GUI_GetWidget(ime->mCandidateList);
    if (!found || !found->IsKindOf(GIMECandidateList::StaticClassName())) return 1;
    auto* list = static_cast<GIMECandidateList*>(found);
    // FetchCandidates works from the list's own members, so the window, code page and text width
    // must be copied in before the call.
    list->mWindow = GIME_GameWindow();
    list->mCodePage = ime->mCodePage;
    list->mUnicode = ime->mUnicodeComposition;
    list->FetchCandidates();
    return 1;
}

// These static entries hand each handler to the toolkit under its quoted name, for a press on a
// GButton; nothing here calls the handlers directly.
GHookEntry sEnable(&GButton::StaticClassName, &EnableToggle, "G_EnableIMEToggle", BEVENT_PRESSED, "BEVENT_PRESSED");
GHookEntry sActivate(&GButton::StaticClassName, &ActivateToggle, "G_ActivateIMEToggle", BEVENT_PRESSED, "BEVENT_PRESSED");
GHookEntry sDump(&GButton::StaticClassName, &DumpDebugInfo, "G_DumpDebugInfo", BEVENT_PRESSED, "BEVENT_PRESSED");
GHookEntry sEnglish(&GButton::StaticClassName, &EnglishHanjaToggle, "G_EnglishHanjaIMEToggle", BEVENT_PRESSED,
                    "BEVENT_PRESSED");
GHookEntry sCandidates(&GButton::StaticClassName, &PopulateCandidates, "G_PopulateCandidates", BEVENT_PRESSED,
                       "BEVENT_PRESSED");

}  // namespace

GResult GIMEDebugScreen::OnBegin() {
    GUI* ime = FindChild("<IME>");
    mIME = ime && ime->IsKindOf(GIME::StaticClassName()) ? static_cast<GIME*>(ime) : nullptr;
    FrontEndShowMouseCursor(true);
    if (mIME) {
        Label(this, "<EnableToggle>", mIME->IsDisabled() ? "Enable" : "Disable");
        // Switched before IsIMEOpen is read, so the second label shows the state after the switch.
        mIME->SwitchToEnglish();
        Label(this, "<ActivateToggle>", mIME->IsIMEOpen() ? "Deactivate" : "Activate");
    }
    return GInterface::OnBegin();
}

void GIMEDebugScreen::Draw(GDisplayDriver* driver) {
    GInterface::Draw(driver);
    if (!mIME) return;
    FontsManager* fonts = GetFontsManager();
    GlyphPageCache* cache = fonts ? fonts->GetGlyphCache(kDebugFont) : nullptr;
    auto* zolt = dynamic_cast<ZOLTDisplayDriver*>(driver);
    // The page is drawn through the viewport of a ZOLTDisplayDriver; with another driver, or
    // before the font's cache exists, only the interface itself appears.
    if (!cache || !zolt || !zolt->GetViewport()) return;
    cache->DrawPage(0, zolt->GetViewport(), 200.0f, 140.0f, 1.0f, 0xFFFFFFFFu);
}

// Registered beside the field (GIME.cpp): naming the factory there links
// this file, and its handlers, into every program that has the field.
GUI* GUI_CreateGIMEDebugScreen(void* p) { return new (0, "GIMEDebugScreen") GIMEDebugScreen(p); }
