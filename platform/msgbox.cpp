#include "platform/msgbox.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
MsgBoxHook gHook = nullptr;

bool hasDisplay() {
    const char* drv = getenv("SDL_VIDEODRIVER");
    if (drv && (!strcmp(drv, "offscreen") || !strcmp(drv, "dummy"))) return false;
    const char* x = getenv("DISPLAY");
    const char* w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}
}  // namespace

MsgBoxHook MSGBOX_sethook(MsgBoxHook hook) {
    MsgBoxHook old = gHook;
    gHook = hook;
    return old;
}

bool MSGBOX_interactive() { return !gHook && hasDisplay(); }

namespace {
// The buttons of a style, in order; returns their count.
int buttonsOf(uint32_t style, int* ids) {
    switch (style & 0xF) {
    case MB_OKCANCEL: ids[0] = IDOK; ids[1] = IDCANCEL; return 2;
    case MB_ABORTRETRYIGNORE: ids[0] = IDABORT; ids[1] = IDRETRY; ids[2] = IDIGNORE; return 3;
    case MB_YESNOCANCEL: ids[0] = IDYES; ids[1] = IDNO; ids[2] = IDCANCEL; return 3;
    case MB_YESNO: ids[0] = IDYES; ids[1] = IDNO; return 2;
    case MB_RETRYCANCEL: ids[0] = IDRETRY; ids[1] = IDCANCEL; return 2;
    default: ids[0] = IDOK; return 1;
    }
}

const char* labelOf(int id) {
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    default: return "No";
    }
}

// Index of the default button; a number past the set means the first.
int defaultIndex(uint32_t style, int count) {
    int index = int((style >> 8) & 0xF);
    return index < count ? index : 0;
}
}  // namespace

int MSGBOX_defaultanswer(uint32_t style) {
    int ids[3];
    int n = buttonsOf(style, ids);
    return ids[defaultIndex(style, n)];
}

void MSGBOX_utf16to8(const char16_t* in, char* out, int outSize) {
    int o = 0;
    if (outSize <= 0) return;
    for (; in && *in; ++in) {
        uint32_t c = *in;
        if (c >= 0xD800 && c < 0xDC00 && in[1] >= 0xDC00 && in[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[1] - 0xDC00);
            ++in;
        }
        char buf[4];
        int n;
        if (c < 0x80) { buf[0] = char(c); n = 1; }
        else if (c < 0x800) { buf[0] = char(0xC0 | (c >> 6)); buf[1] = char(0x80 | (c & 0x3F)); n = 2; }
        else if (c < 0x10000) { buf[0] = char(0xE0 | (c >> 12)); buf[1] = char(0x80 | ((c >> 6) & 0x3F)); buf[2] = char(0x80 | (c & 0x3F)); n = 3; }
        else { buf[0] = char(0xF0 | (c >> 18)); buf[1] = char(0x80 | ((c >> 12) & 0x3F)); buf[2] = char(0x80 | ((c >> 6) & 0x3F)); buf[3] = char(0x80 | (c & 0x3F)); n = 4; }
        if (o + n >= outSize) break;
        memcpy(out + o, buf, n);
        o += n;
    }
    out[o] = 0;
}

int MSGBOX_show(const char* text, const char* caption, uint32_t style, int unattendedAnswer) {
    if (!text) text = "";
    if (!caption) caption = "";
    if (gHook) return gHook(text, caption, style);
    if (!hasDisplay()) {
        fprintf(stderr, "[%s] %s\n", caption, text);
        fflush(stderr);
        return unattendedAnswer;
    }
    int ids[3];
    int n = buttonsOf(style, ids);
    SDL_MessageBoxButtonData buttons[3];
    for (int i = 0; i < n; ++i) {
        buttons[i].flags = 0;
        buttons[i].buttonid = ids[i];
        buttons[i].text = labelOf(ids[i]);
    }
    buttons[defaultIndex(style, n)].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    uint32_t icon = style & 0xF0;
    SDL_MessageBoxData data{};
    data.flags = icon == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR
               : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    data.title = caption;
    data.message = text;
    data.numbuttons = n;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) {
        // No usable screen after all: report on stderr and answer as unattended.
        fprintf(stderr, "[%s] %s\n", caption, text);
        fflush(stderr);
        return unattendedAnswer;
    }
    return pressed;
}

int MessageBoxA(const char* text, const char* caption, uint32_t style) {
    return MSGBOX_show(text, caption, style, MSGBOX_defaultanswer(style));
}

int MessageBoxW(const char16_t* text, const char16_t* caption, uint32_t style) {
    std::string t(4096, '\0'), c(512, '\0');
    MSGBOX_utf16to8(text, &t[0], int(t.size()));
    MSGBOX_utf16to8(caption, &c[0], int(c.size()));
    return MessageBoxA(t.c_str(), c.c_str(), style);
}
