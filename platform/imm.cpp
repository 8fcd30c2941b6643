/*
 * Answers input-method calls from three global lists: the contexts, the window each is associated
 * with, and the text each window is composing. A new context is closed and belongs to no window,
 * so it must be associated and opened before IMM_windowcomposes says yes. IMM_setcomposition
 * stores the current text, and the candidate-list calls find it by going from context to window to
 * text. Cancelling is passed on to WINDOW_cancelcomposition. The keyboard-layout and code-page
 * functions use none of these lists.
 */
#include "platform/imm.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Context {
    HIMC id;
    bool open;
    // Follows open: ImmSetOpenStatus sets both together, native when open and alphanumeric when
    // closed.
    uint32_t conversion;
};

// A window has at most one entry, which stays with context 0 once its context is taken away or
// destroyed. Several windows may share one context.
struct Association {
    HWND window;
    HIMC context;
};

// Game thread only, as Windows keeps input contexts per thread.
std::vector<Context> gContexts;
std::vector<Association> gAssociations;
// Incremented before use, so the first id is 1 and 0 can mean none. IMM_reset does not rewind it,
// so a handle kept from before a reset does not match a newly created context.
HIMC gNextContext = 0;
// What each window is composing now: the candidate list's one candidate.
struct Shown {
    HWND window;
    std::u16string text;
};
std::vector<Shown> gShown;

// The pointer goes into the vector and is good only until a context is created or destroyed.
Context* findContext(HIMC id) {
    for (Context& c : gContexts)
        if (c.id == id) return &c;
    return nullptr;
}

Association* findAssociation(HWND window) {
    for (Association& a : gAssociations)
        if (a.window == window) return &a;
    return nullptr;
}

// The window (one is enough) a context is associated with.
HWND windowOf(HIMC context) {
    // When windows share the context, the earliest entry wins, so cancels, notices and candidate
    // text concern that window alone.
    for (const Association& a : gAssociations)
        if (a.context == context) return a.window;
    return 0;
}

const std::u16string* shownFor(HWND window) {
    for (const Shown& s : gShown)
        if (s.window == window) return &s.text;
    return nullptr;
}

bool localeIsKorean() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        // The first variable that is set and not empty decides alone: LC_ALL=C with LANG=ko_KR
        // gives false. Or-ing 0x20 folds ASCII case, and a one-letter value fails on its ending
        // zero.
        if (v && *v) return (v[0] | 0x20) == 'k' && (v[1] | 0x20) == 'o';
    }
    return false;
}

// Windows-1252's 0x80..0x9F; 0 marks the bytes it leaves undefined.
const char16_t k1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The header of a list of one candidate; where its string goes.
char* oneCandidate(CANDIDATELIST* list, uint32_t size) {
    list->dwSize = size;
    list->dwStyle = IME_CAND_READ;
    list->dwCount = 1;
    list->dwSelection = 0;
    list->dwPageStart = 0;
    list->dwPageSize = 1;
    // Offsets count from the start of the list, so the string begins at byte 28, right behind the
    // header. Callers check beforehand that header and string fit.
    list->dwOffset[0] = uint32_t(sizeof(CANDIDATELIST));
    return reinterpret_cast<char*>(list) + sizeof(CANDIDATELIST);
}

}  // namespace

// ---- Contexts -------------------------------------------------------------------------------

HIMC ImmCreateContext() {
    const HIMC id = ++gNextContext;
    gContexts.push_back({id, false, IME_CMODE_ALPHANUMERIC});
    return id;
}

bool ImmDestroyContext(HIMC context) {
    for (size_t i = 0; i < gContexts.size(); ++i) {
        if (gContexts[i].id != context) continue;
        gContexts.erase(gContexts.begin() + ptrdiff_t(i));
        // Clears each window that used the context, so none keeps a dead id.
        for (Association& a : gAssociations)
            if (a.context == context) a.context = 0;
        return true;
    }
    return false;
}

HIMC ImmAssociateContext(HWND window, HIMC context) {
    if (!IsWindow(window)) return 0;
    if (context && !findContext(context)) return 0;
    Association* a = findAssociation(window);
    const HIMC previous = a ? a->context : 0;
    // Runs while the old association still stands; setting the same context again leaves the
    // composition alone. The pointer a is used afterwards, so nothing called from here may add an
    // association.
    if (previous != context) WINDOW_cancelcomposition(window);
    if (a)
        a->context = context;
    else
        gAssociations.push_back({window, context});
    return previous;
}

HIMC ImmGetContext(HWND window) {
    if (!IsWindow(window)) return 0;
    const Association* a = findAssociation(window);
    return a && findContext(a->context) ? a->context : 0;
}

bool ImmReleaseContext(HWND, HIMC) { return true; }

bool ImmGetOpenStatus(HIMC context) {
    const Context* c = findContext(context);
    return c && c->open;
}

bool ImmSetOpenStatus(HIMC context, bool open) {
    Context* c = findContext(context);
    if (!c) return false;
    // Taken before the overwrite, so setting the state it already has posts no message.
    const bool changed = c->open != open;
    c->open = open;
    c->conversion = open ? IME_CMODE_NATIVE : IME_CMODE_ALPHANUMERIC;
    if (const HWND window = windowOf(context)) {
        // The context is already marked closed here, so IMM_windowcomposes answers false during
        // the cancel. Closing a closed context still cancels.
        if (!open) WINDOW_cancelcomposition(window);
        if (changed) PostMessageA(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
    }
    return true;
}

bool ImmGetConversionStatus(HIMC context, uint32_t* conversion, uint32_t* sentence) {
    const Context* c = findContext(context);
    if (!c) return false;
    if (conversion) *conversion = c->conversion;
    if (sentence) *sentence = 0;
    return true;
}

bool ImmNotifyIME(HIMC context, uint32_t action, uint32_t index, uint32_t) {
    if (!findContext(context)) return false;
    if (action != NI_COMPOSITIONSTR || index != CPS_CANCEL) return false;
    if (const HWND window = windowOf(context)) WINDOW_cancelcomposition(window);
    return true;
}

bool ImmSimulateHotKey(HWND window, uint32_t hotKey) {
    if (hotKey != IME_KHOTKEY_ENGLISH) return false;
    const HIMC context = ImmGetContext(window);
    if (!context) return false;
    return ImmSetOpenStatus(context, false);
}

uint32_t ImmGetCandidateListW(HIMC context, uint32_t index, CANDIDATELIST* list, uint32_t size) {
    if (index != 0 || !findContext(context)) return 0;
    const HWND window = windowOf(context);
    const std::u16string* text = window ? shownFor(window) : nullptr;
    if (!text || text->empty()) return 0;
    const uint32_t header = uint32_t(sizeof(CANDIDATELIST));
    // Counts the ending zero: three characters need 28 + 4 * 2 = 36 bytes.
    const uint32_t need = header + uint32_t((text->size() + 1) * sizeof(char16_t));
    // The size query comes before the check of list, which may therefore be null.
    if (size == 0) return need;
    if (!list || size < need) return 0;
    char* at = oneCandidate(list, need);
    std::memcpy(at, text->c_str(), (text->size() + 1) * sizeof(char16_t));
    return need;
}

uint32_t ImmGetCandidateListA(HIMC context, uint32_t index, CANDIDATELIST* list, uint32_t size) {
    // Only characters of the single-byte half come out in 8 bits.
    if (index != 0 || !findContext(context)) return 0;
    const HWND window = windowOf(context);
    const std::u16string* text = window ? shownFor(window) : nullptr;
    if (!text || text->empty()) return 0;
    // One character outside ASCII refuses the whole string. This comes before the size query, so
    // asking for the size fails in the same way.
    for (char16_t c : *text)
        if (c >= 0x80) return 0;
    const uint32_t header = uint32_t(sizeof(CANDIDATELIST));
    const uint32_t need = header + uint32_t(text->size() + 1);
    if (size == 0) return need;
    if (!list || size < need) return 0;
    char* at = oneCandidate(list, need);
    for (size_t i = 0; i < text->size(); ++i) at[i] = char((*text)[i]);
    at[text->size()] = 0;
    return need;
}

uint32_t ImmGetProperty(HKL, uint32_t index) {
    // SDL gives every composition as UTF-8, shown at the caret.
    return index == IGP_PROPERTY ? (IME_PROP_UNICODE | IME_PROP_AT_CARET) : 0;
}

// ---- Keyboard layout and code pages --------------------------------------------------------

HKL GetKeyboardLayout(uint32_t) {
    const LANGID lang = localeIsKorean() ? LANG_KOREAN : LANG_ENGLISH_US;
    // Both halves carry the language: Korean gives 0x04120412.
    return HKL(lang) | (HKL(lang) << 16);
}

int GetLocaleInfoA(LCID locale, uint32_t type, char* out, int size) {
    if (type != LOCALE_IDEFAULTANSICODEPAGE) return 0;
    // Only the low word is compared, so the full value from GetKeyboardLayout works as well as a
    // bare language id.
    const char* page = (locale & 0xFFFF) == LANG_KOREAN ? "949" : "1252";
    const int need = int(std::strlen(page)) + 1;
    if (size == 0) return need;
    if (!out || size < need) return 0;
    std::memcpy(out, page, size_t(need));
    return need;
}

int MultiByteToWideChar(uint32_t codePage, uint32_t, const char* in, int inSize, char16_t* out, int outSize) {
    if (!in || outSize < 0) return 0;
    // A negative size includes the ending zero: "ab" with -1 gives 3 characters, with 2 it gives 2
    // and no zero is added.
    const size_t n = inSize < 0 ? std::strlen(in) + 1 : size_t(inSize);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in);
    std::u16string result;
    if (codePage == 1252) {
        for (size_t i = 0; i < n; ++i) {
            // Only 0x80..0x9F need the table: 0x80 becomes 0x20AC, while 0xE9 keeps its value.
            const char16_t c = s[i] >= 0x80 && s[i] < 0xA0 ? k1252High[s[i] - 0x80] : char16_t(s[i]);
            // An undefined byte such as 0x81 fails the whole call, and out is left untouched.
            if (s[i] >= 0x80 && s[i] < 0xA0 && c == 0) return 0;
            result.push_back(c);
        }
    } else if (codePage == 949) {
        // The double-byte half (lead bytes 0x81..0xFE) has no table here.
        for (size_t i = 0; i < n; ++i) {
            if (s[i] >= 0x80) return 0;
            result.push_back(char16_t(s[i]));
        }
    } else {
        return 0;
    }
    if (outSize == 0) return int(result.size());
    // A short buffer gets nothing rather than a cut-off string.
    if (!out || size_t(outSize) < result.size()) return 0;
    std::memcpy(out, result.data(), result.size() * sizeof(char16_t));
    return int(result.size());
}

// ---- Window layer's side ---------------------------------------------------------------------

bool IMM_windowcomposes(HWND window) {
    const Association* a = findAssociation(window);
    const Context* c = a ? findContext(a->context) : nullptr;
    return c && c->open;
}

void IMM_setcomposition(HWND window, const char16_t* text, size_t length) {
    for (size_t i = 0; i < gShown.size(); ++i) {
        if (gShown[i].window != window) continue;
        if (text && length) {
            gShown[i].text.assign(text, length);
        } else {
            // Ending removes the entry, so gShown holds no empty text.
            gShown.erase(gShown.begin() + ptrdiff_t(i));
        }
        return;
    }
    if (text && length) gShown.push_back({window, std::u16string(text, length)});
}

void IMM_reset() {
    gContexts.clear();
    gAssociations.clear();
    gShown.clear();
}
