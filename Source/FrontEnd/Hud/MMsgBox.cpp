// Stub of the game's message box (see MMsgBox.h).
#include "Source/FrontEnd/Hud/MMsgBox.h"

#include <cstdio>
#include <cstring>

#include "gui/GUIStr.h"
#include "platform/msgbox.h"

namespace {
int gShown = 0;
char gLastText[512];
char gLastTitle[128];
uint32_t gLastFlags = 0;

void narrow(const GUIStr* s, char* out, size_t size) {
    out[0] = 0;
    if (!s) return;
    if (const char* a = s->GetNarrow()) {
        snprintf(out, size, "%s", a);
    } else if (const char16_t* w = s->GetWide()) {
        MSGBOX_utf16to8(w, out, int(size));
    }
}
}  // namespace

MMsgBox::MMsgBox(const GUIStr& text, uint32_t flags) : mFlags(flags) { keep(&text, nullptr); }

MMsgBox::MMsgBox(const GUIStr& text, const GUIStr& title, uint32_t flags) : mFlags(flags) { keep(&text, &title); }

MMsgBox::~MMsgBox() {}

void MMsgBox::keep(const GUIStr* text, const GUIStr* title) {
    narrow(text, mText, sizeof mText);
    narrow(title, mTitle, sizeof mTitle);
}

int MMsgBox::DoModal() {
    ++gShown;
    memcpy(gLastText, mText, sizeof gLastText);
    memcpy(gLastTitle, mTitle, sizeof gLastTitle);
    gLastFlags = mFlags;
    fprintf(stderr, "%s%s%s\n", mTitle, mTitle[0] ? ": " : "", mText);
    return 2;
}

int MMsgBox::StubShownCount() { return gShown; }
const char* MMsgBox::StubLastText() { return gLastText; }
const char* MMsgBox::StubLastTitle() { return gLastTitle; }
uint32_t MMsgBox::StubLastFlags() { return gLastFlags; }
