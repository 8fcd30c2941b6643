// Stub of the game's message box (see MMsgBox.h).
#include "Source/FrontEnd/Hud/MMsgBox.h"

#include <cstdio>
#include <cstring>

#include "gui/GUIStr.h"
#include "platform/msgbox.h"

namespace {
// Answers a message box without waiting for anyone. The constructors flatten the texts into fixed
// buffers, DoModal copies them to the file-level records, prints them to stderr and returns what
// DefaultResult derives from the flags. The Stub getters read those records, which all boxes
// share, so they describe the latest box run.
int gShown = 0;
char gLastText[512];
char gLastTitle[128];
uint32_t gLastFlags = 0;

// out is emptied first, so a null string, or one with neither form, gives an empty text. A longer
// narrow text is cut to fit, terminator included.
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
    // The sizes come from the destinations, so the members must stay as large as these arrays.
    memcpy(gLastText, mText, sizeof gLastText);
    memcpy(gLastTitle, mTitle, sizeof gLastTitle);
    gLastFlags = mFlags;
    fprintf(stderr, "%s%s%s\n", mTitle, mTitle[0] ? ": " : "", mText);
    return DefaultResult(mFlags);
}

// The low four bits give the button count, capped at the four result slots. For 0x4012 the count
// is 2, preset 0x12 fills {2, 3} and 0x4000 focuses the second button, so the result is 3.
int MMsgBox::DefaultResult(uint32_t flags) {
    constexpr int kNoBox = 7;
    int count = int(flags & 0xF);
    if (count > 4) count = 4;
    // The results the button presets give, later presets over earlier ones.
    int results[4] = {0, 0, 0, 0};
    struct Preset {
        uint32_t bits;
        int first, second;
    };
    static const Preset kPresets[] = {
        {0x12, 2, 3}, {0x22, 2, 3}, {0x42, 2, 3}, {0x101, 2, 0}, {0x201, 3, 0}, {0x81, 2, 0},
    };
    for (const Preset& p : kPresets) {
        if ((flags & p.bits) != p.bits) continue;
        if (count > 0) results[0] = p.first;
        if (count > 1 && p.second) results[1] = p.second;
    }
    int focused = 0;
    if ((flags & 0x4000) && count > 1) focused = 1;
    if ((flags & 0x8000) && count > 2) focused = 2;
    // A button without a preset ends nothing; nobody could close the box.
    return focused < count && results[focused] ? results[focused] : kNoBox;
}

int MMsgBox::StubShownCount() { return gShown; }
const char* MMsgBox::StubLastText() { return gLastText; }
const char* MMsgBox::StubLastTitle() { return gLastTitle; }
uint32_t MMsgBox::StubLastFlags() { return gLastFlags; }
