// The toolkit string. Narrow characters are 8-bit codes read as Latin-1 when
// they meet wide (UTF-16) text, so widening never fails and narrowing fails
// only for characters above 0xFF.
#include "gui/GUIStr.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gui/GStrProvider.h"
#include "nixa/memory.h"

// The characters as they stand now. For a text id they are measured each
// time: the provider may have changed the text (a language switch) since the
// id was set, and the stored length must never lead a read past its end.
struct GUIStrView {
    // A borrowed pointer, never owned: it stays valid only while the string, text or provider
    // entry behind it is unchanged. Null means no characters at all, and then len is 0.
    const void* p = nullptr;
    int len = 0;
    bool wide = false;

    // Narrow characters are read as unsigned, so byte 0xE9 gives 233 and not -23 and can be
    // compared directly with the wide character U+00E9. There is no bounds check: callers keep i
    // below len.
    unsigned At(int i) const {
        return wide ? unsigned(static_cast<const char16_t*>(p)[i]) : unsigned(static_cast<const unsigned char*>(p)[i]);
    }
};

namespace {
// Lengths are ints throughout, so a size_t length above INT_MAX is cut to INT_MAX instead of
// wrapping to a negative number.
int ClampLen(size_t n) { return n > size_t(INT_MAX) ? INT_MAX : int(n); }

GUIStrView NarrowView(const char* s) {
    GUIStrView v;
    if (s) {
        v.p = s;
        v.len = ClampLen(strlen(s));
    }
    return v;
}

// The width is set even for null text, so a null wide view still reports itself as wide.
GUIStrView WideView(const char16_t* s) {
    GUIStrView v;
    v.wide = true;
    if (s) {
        v.p = s;
        v.len = GUI_WcsLen(s);
    }
    return v;
}

GUIStrView TextIdView(uint32_t id) {
    GUIStrView v;
    v.p = GUI_GetText(id);
    v.wide = GUI_IsTextWide(id) != 0;
    // Measured up to the terminator in the units of the text's width. The length a GUIStr stored
    // for the id plays no part here.
    if (v.p) v.len = v.wide ? GUI_WcsLen(static_cast<const char16_t*>(v.p)) : ClampLen(strlen(static_cast<const char*>(v.p)));
    return v;
}

// A slice of a view.
GUIStrView Slice(const GUIStrView& v, int start, int count) {
    // The offset is in characters and is scaled to bytes: start 3 moves 3 bytes in a narrow view
    // and 6 in a wide one. A slice need not end at a terminator, so it suits Build, which copies
    // by length, but not Find, which reads up to the terminator. The caller keeps start and count
    // inside the view.
    GUIStrView s = v;
    if (!v.p) return s;
    s.p = static_cast<const char*>(v.p) + size_t(start) * (v.wide ? 2 : 1);
    s.len = count;
    return s;
}

// Case folding shared by every case-insensitive comparison, applied to the
// character code (narrow characters as Latin-1 codes).
unsigned Fold(unsigned c) { return GUI_WToLower(char16_t(c)); }

bool IsBlankOrSpace(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Decimal integer with C library rules (leading white space, sign, digits),
// saturating at the int range.
int ParseInt(const GUIStrView& v) {
    // Parsing stops at the first character that is not a digit, and text without digits gives 0: "
    // -12x" gives -12.
    int i = 0;
    while (i < v.len && IsBlankOrSpace(v.At(i))) ++i;
    bool negative = false;
    // Either sign is consumed by the i++, but only '-' sets the flag.
    if (i < v.len && (v.At(i) == '+' || v.At(i) == '-')) negative = v.At(i++) == '-';
    long long value = 0;
    for (; i < v.len && v.At(i) >= '0' && v.At(i) <= '9'; ++i) {
        value = value * 10 + (v.At(i) - '0');
        // The cap is one above INT_MAX so that INT_MIN can still be reached: "-99999999999" stops
        // at 2147483648 and negates to -2147483648, while the same digits without the sign are cut
        // to 2147483647 below. Capping after each digit also keeps the multiplication from
        // overflowing long long.
        if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return int(value);
}
}  // namespace

// The helpers behind the string's methods. Edits made through Build take views of the old
// characters, copy them into a new block and only then let TakeBuffer free the old one, which is
// why a source may be the edited string itself.
struct GUIStrAccess {
    static GUIStrView View(const GUIStr& s) {
        // A text id takes precedence: while one is set the string has no buffer of its own, and
        // the characters belong to the provider.
        if (s.mTextId) return TextIdView(s.mTextId);
        GUIStrView v;
        v.p = s.mBuffer;
        v.len = s.mBuffer ? s.mLength : 0;
        v.wide = s.mWide != 0;
        return v;
    }

    // Replaces the characters with the pieces joined, in the given width
    // (narrow pieces are widened for a wide result; never narrowed). False,
    // string untouched, when the buffer cannot be had.
    static bool Build(GUIStr& s, std::initializer_list<GUIStrView> parts, bool wide) {
        // Summed in long long because several int lengths together can exceed an int. The limit
        // below leaves room for the terminator.
        long long total = 0;
        for (const GUIStrView& v : parts) total += v.p ? v.len : 0;
        if (total > INT_MAX - 1) return false;
        // Nothing to store counts as success and leaves the string empty, so a buffer of zero
        // characters is never kept.
        if (total == 0) {
            s.Empty();
            return true;
        }
        void* buffer = GUI_NewFlags((size_t(total) + 1) * (wide ? 2 : 1), 0);
        if (!buffer) return false;
        int at = 0;
        for (const GUIStrView& v : parts) {
            if (!v.p) continue;
            if (wide) {
                auto* out = static_cast<char16_t*>(buffer);
                if (v.wide) {
                    memcpy(out + at, v.p, size_t(v.len) * 2);
                } else {
                    for (int i = 0; i < v.len; ++i) out[at + i] = char16_t(v.At(i));
                }
            } else {
                // This copies v.len bytes as they are, so a caller that asks for a narrow result
                // must pass narrow pieces only.
                memcpy(static_cast<char*>(buffer) + at, v.p, size_t(v.len));
            }
            at += v.len;
        }
        if (wide)
            static_cast<char16_t*>(buffer)[at] = 0;
        else
            static_cast<char*>(buffer)[at] = 0;
        // Must come after the copying, since the pieces may point into the buffer that this call
        // frees.
        s.TakeBuffer(buffer, at, wide);
        return true;
    }

    // Appends by the concatenation rules; an empty string takes the width of
    // what is appended. Out of memory empties the string.
    static void Append(GUIStr& s, const GUIStrView& add) {
        // Appending nothing returns early, so a text id stays an id and the width does not change.
        if (!add.p || add.len == 0) return;
        const GUIStrView own = View(s);
        // One wide side makes the result wide: narrow "ab" plus wide "c" becomes three wide
        // characters. A string without characters has no say in the width.
        const bool wide = own.p ? (own.wide || add.wide) : add.wide;
        if (!Build(s, {own, add}, wide)) s.Empty();
    }

    // Maps every character through f into a new own buffer of the same
    // width; characters whose mapping does not fit stay as they are.
    template <typename F>
    static void MapChars(GUIStr& s, F f) {
        // A string that shows a text id ends up with its own mapped copy, because TakeBuffer
        // clears the id. Without memory the string stays as it was.
        const GUIStrView v = View(s);
        if (!v.p || v.len == 0) return;
        void* buffer = GUI_NewFlags((size_t(v.len) + 1) * (v.wide ? 2 : 1), 0);
        if (!buffer) return;
        // The loop runs one past the last character so that the terminator is written too. This
        // relies on f mapping 0 to 0, as both case functions do.
        for (int i = 0; i <= v.len; ++i) {
            const unsigned c = i < v.len ? v.At(i) : 0;
            unsigned m = f(c);
            if (v.wide) {
                static_cast<char16_t*>(buffer)[i] = char16_t(m);
            } else {
                // Upper-casing narrow 0xFF gives 0x178, which does not fit in a byte, so the
                // character is kept instead of being cut to 0x78, an 'x'.
                if (m > 0xFF) m = c;
                static_cast<char*>(buffer)[i] = char(m);
            }
        }
        s.TakeBuffer(buffer, v.len, v.wide);
    }

    // Moves start and end inwards over characters for which inSet is true, then rebuilds from what
    // lies between. Trimming spaces from both ends of "  ab " gives start 2 and end 4, so two
    // characters are kept.
    template <typename Pred>
    static void Trim(GUIStr& s, bool left, bool right, Pred inSet) {
        const GUIStrView v = View(s);
        if (!v.p) return;
        int start = 0;
        int end = v.len;
        if (left)
            while (start < end && inSet(v.At(start))) ++start;
        if (right)
            while (end > start && inSet(v.At(end - 1))) --end;
        // With nothing to trim the string is left alone, which also keeps a text id an id. If
        // every character goes, the slice has length 0 and Build empties the string.
        if (start == 0 && end == v.len) return;
        if (!Build(s, {Slice(v, start, end - start)}, v.wide)) s.Empty();
    }

    // Compares character codes, so strings of different widths can be equal. A null view equals
    // only another null view.
    static bool Equal(const GUIStrView& a, const GUIStrView& b, bool noCase) {
        if (!a.p || !b.p) return !a.p && !b.p;
        if (a.len != b.len) return false;
        for (int i = 0; i < a.len; ++i) {
            unsigned ca = a.At(i), cb = b.At(i);
            if (noCase) {
                ca = Fold(ca);
                cb = Fold(cb);
            }
            if (ca != cb) return false;
        }
        return true;
    }

    // Both sides must have the same width, otherwise nothing is found. The searches run to the
    // terminators and ignore len, so both views must be terminated. The result is an index in
    // characters, not bytes.
    static int Find(const GUIStrView& hay, const GUIStrView& needle) {
        if (!hay.p || !needle.p || hay.wide != needle.wide) return -1;
        if (hay.wide) {
            const auto* h = static_cast<const char16_t*>(hay.p);
            const char16_t* at = GUI_WcsStr(h, static_cast<const char16_t*>(needle.p));
            return at ? int(at - h) : -1;
        }
        const auto* h = static_cast<const char*>(hay.p);
        const char* at = strstr(h, static_cast<const char*>(needle.p));
        return at ? int(at - h) : -1;
    }
};

// ---- construction and access ----

GUIStr::~GUIStr() { Empty(); }

// Brings the string back to its one empty state: no buffer, no text id, length 0, narrow. It frees
// the buffer, so pointers handed out earlier by GetData, GetNarrow or GetWide are dead afterwards.
void GUIStr::Empty() {
    GUI_Delete(mBuffer);
    mBuffer = nullptr;
    mTextId = 0;
    mLength = 0;
    mWide = 0;
}

// Takes ownership of the block, which is later released with GUI_Delete and so must come from the
// matching allocator.
void GUIStr::TakeBuffer(void* buffer, int length, bool wide) {
    // Being given the current buffer again only updates length and width. Freeing it first would
    // leave the string holding a dead block.
    if (buffer == mBuffer) {
        mLength = length;
        mWide = wide ? 1 : 0;
        return;
    }
    GUI_Delete(mBuffer);
    mBuffer = buffer;
    mTextId = 0;
    mLength = length;
    mWide = wide ? 1 : 0;
    if (length <= 0) Empty();  // no own buffer of zero characters
}

// Turns a text id into a private copy of the provider's current characters, so that they can be
// written to and no longer follow the provider. Returns false, with the id kept, when the provider
// has no text or memory runs out.
bool GUIStr::MakeOwn() {
    if (!mTextId) return true;
    const GUIStrView v = GUIStrAccess::View(*this);
    if (!v.p) return false;
    return GUIStrAccess::Build(*this, {v}, v.wide);
}

const void* GUIStr::GetData() const { return GUIStrAccess::View(*this).p; }

// Does not convert: a wide string gives null here and a narrow one gives null from GetWide. An
// empty string without a text id gives null from both.
const char* GUIStr::GetNarrow() const {
    const GUIStrView v = GUIStrAccess::View(*this);
    return v.wide ? nullptr : static_cast<const char*>(v.p);
}

const char16_t* GUIStr::GetWide() const {
    const GUIStrView v = GUIStrAccess::View(*this);
    return v.wide ? static_cast<const char16_t*>(v.p) : nullptr;
}

int GUIStr::GetAt(int index) const {
    const GUIStrView v = GUIStrAccess::View(*this);
    if (!v.p || index < 0 || index >= v.len) return 0;
    if (v.wide) return int(v.At(index));
    // Narrow characters come back signed, so byte 0xE9 is returned as -23. FindChar and the
    // TrimChar methods cut their argument back to a byte and therefore accept such a value.
    return int(static_cast<const signed char*>(v.p)[index]);
}

// Without a text id the string's own narrow characters serve as the key. This mirrors SetTextKey,
// which stores a key it cannot resolve as plain text.
const char* GUIStr::GetTextKey() const {
    if (mTextId) return GUI_GetTextKey(mTextId);
    return mWide ? nullptr : static_cast<const char*>(mBuffer);
}

int GUIStr::ToInt() const { return ParseInt(GUIStrAccess::View(*this)); }

float GUIStr::ToFloat() const {
    const GUIStrView v = GUIStrAccess::View(*this);
    if (!v.p) return 0.0f;
    if (!v.wide) return float(strtod(static_cast<const char*>(v.p), nullptr));
    // strtod needs narrow text, so a wide string is converted in a copy and this one stays
    // unchanged. A character above 0xFF anywhere, even after the number, makes the conversion fail
    // and the result 0.
    GUIStr narrow(*this);
    if (!narrow.MakeNarrow()) return 0.0f;
    const char* text = narrow.GetNarrow();
    return text ? float(strtod(text, nullptr)) : 0.0f;
}

// ---- assignment ----

GUIStr& GUIStr::Assign(const GUIStr& other) {
    if (&other == this) return *this;
    const GUIStrView v = GUIStrAccess::View(other);
    if (!v.p) {
        Empty();
        return *this;
    }
    // Copying a text id copies the reference and not the characters, so the copy also follows
    // later changes of the provider's text.
    if (other.mTextId) {
        Empty();
        mTextId = other.mTextId;
        mLength = other.mLength;
        mWide = other.mWide;
        return *this;
    }
    // The whole recorded block, so bytes kept after the terminator travel too.
    const int32_t size = MEM_size(other.mBuffer);
    // Narrow "abc" in a 16-byte block needs 4 bytes, but 16 are allocated; the first memcpy moves
    // 4 and the second the remaining 12.
    const size_t needed = (size_t(other.mLength) + 1) * (other.mWide ? 2 : 1);
    const size_t bytes = size > 0 && size_t(size) > needed ? size_t(size) : needed;
    void* buffer = GUI_NewFlags(bytes, 0);
    if (!buffer) {
        Empty();
        return *this;
    }
    memcpy(buffer, other.mBuffer, needed);
    if (bytes > needed) memcpy(static_cast<char*>(buffer) + needed, static_cast<const char*>(other.mBuffer) + needed, bytes - needed);
    TakeBuffer(buffer, other.mLength, other.mWide != 0);
    return *this;
}

GUIStr& GUIStr::AssignA(const char* text) {
    // Assigning the string's own data changes nothing, and a text id survives it. A pointer into
    // the middle of the buffer passes this test and still works, because Build copies before the
    // old block is freed.
    if (text && text == GetData()) return *this;
    const GUIStrView v = NarrowView(text);
    if (!v.p || v.len == 0 || !GUIStrAccess::Build(*this, {v}, false)) Empty();
    return *this;
}

GUIStr& GUIStr::AssignW(const char16_t* text) {
    if (text && static_cast<const void*>(text) == GetData()) return *this;
    const GUIStrView v = WideView(text);
    if (!v.p || v.len == 0 || !GUIStrAccess::Build(*this, {v}, true)) Empty();
    return *this;
}

// An id without text leaves the string empty. Use TrySetTextId where the old contents should
// survive such an id.
GUIStr& GUIStr::SetTextId(uint32_t textId) {
    Empty();
    if (textId && GUI_GetText(textId)) {
        mTextId = textId;
        mLength = GUI_GetTextLength(textId);
        mWide = GUI_IsTextWide(textId) ? 1 : 0;
    }
    return *this;
}

bool GUIStr::TrySetTextId(uint32_t textId) {
    if (!textId || !GUI_GetText(textId)) return false;
    SetTextId(textId);
    return true;
}

// True means that the key named a text and the string now refers to it by id. Otherwise the key
// itself becomes the string's narrow text and the result is false.
bool GUIStr::SetTextKey(const char* key) {
    // The key may be this string's own characters: look it up and copy it
    // before the old buffer goes.
    if (!key) {
        Empty();
        return false;
    }
    const uint32_t id = GUI_FindTextId(key);
    if (id && GUI_GetText(id)) {
        SetTextId(id);
        return true;
    }
    const GUIStrView v = NarrowView(key);
    if (v.len == 0 || !GUIStrAccess::Build(*this, {v}, false)) Empty();
    return false;
}

// The string becomes the owner of the block and frees it later, so the caller must not. A length
// of 0 frees the block at once. Passing the buffer already held returns early and ignores the
// length.
void GUIStr::AttachWide(char16_t* buffer, int length) {
    if (buffer == mBuffer && buffer) return;
    Empty();
    if (!buffer) return;
    // Never trust a length beyond the block: keep the terminator inside it.
    const int32_t size = MEM_size(buffer);
    // Characters that fit beside the terminator: a block of 20 bytes has room for 9.
    const int room = size >= 2 ? size / 2 - 1 : 0;
    if (length < 0) length = 0;
    if (length > room) length = room;
    buffer[length] = 0;
    mBuffer = buffer;
    mLength = length;
    mWide = 1;
    if (length == 0) Empty();
}

// ---- width and case ----

bool GUIStr::MakeWide() {
    // A string without characters also reports success, but it stays narrow.
    const GUIStrView v = GUIStrAccess::View(*this);
    if (!v.p || v.wide) return true;
    return GUIStrAccess::Build(*this, {v}, true);
}

bool GUIStr::MakeNarrow() {
    const GUIStrView v = GUIStrAccess::View(*this);
    if (!v.p || !v.wide) return true;
    // All characters are checked before anything is changed, so a string that cannot be narrowed
    // stays whole.
    for (int i = 0; i < v.len; ++i)
        if (v.At(i) > 0xFF) return false;
    void* buffer = GUI_NewFlags(size_t(v.len) + 1, 0);
    if (!buffer) return false;
    auto* out = static_cast<char*>(buffer);
    for (int i = 0; i < v.len; ++i) out[i] = char(v.At(i));
    out[v.len] = 0;
    TakeBuffer(buffer, v.len, false);
    return true;
}

void GUIStr::MakeUpper() {
    GUIStrAccess::MapChars(*this, [](unsigned c) { return unsigned(GUI_WToUpper(char16_t(c))); });
}

void GUIStr::MakeLower() {
    GUIStrAccess::MapChars(*this, [](unsigned c) { return unsigned(GUI_WToLower(char16_t(c))); });
}

GUIStr GUIStr::UpperCopy() const {
    GUIStr copy(*this);
    copy.MakeUpper();
    return copy;
}

GUIStr GUIStr::LowerCopy() const {
    GUIStr copy(*this);
    copy.MakeLower();
    return copy;
}

// The characters are reversed in a private copy whose block is then handed over, so running out of
// memory leaves the string as it was.
void GUIStr::Reverse() {
    const GUIStrView v = GUIStrAccess::View(*this);
    if (!v.p || v.len == 0) return;
    GUIStr copy;
    if (!GUIStrAccess::Build(copy, {v}, v.wide)) return;
    if (v.wide) {
        auto* c = static_cast<char16_t*>(copy.mBuffer);
        for (int i = 0, j = v.len - 1; i < j; ++i, --j) {
            const char16_t t = c[i];
            c[i] = c[j];
            c[j] = t;
        }
    } else {
        auto* c = static_cast<char*>(copy.mBuffer);
        for (int i = 0, j = v.len - 1; i < j; ++i, --j) {
            const char t = c[i];
            c[i] = c[j];
            c[j] = t;
        }
    }
    TakeBuffer(copy.mBuffer, copy.mLength, copy.mWide != 0);
    // The block now belongs to this string. Without this line copy.Empty() would free it.
    copy.mBuffer = nullptr;
    copy.Empty();
}

// ---- concatenation ----

GUIStr& GUIStr::Append(const GUIStr& other) {
    GUIStrAccess::Append(*this, GUIStrAccess::View(other));
    return *this;
}

GUIStr& GUIStr::AppendA(const char* text) {
    GUIStrAccess::Append(*this, NarrowView(text));
    return *this;
}

GUIStr& GUIStr::AppendW(const char16_t* text) {
    GUIStrAccess::Append(*this, WideView(text));
    return *this;
}

GUIStr& GUIStr::AppendCharA(char ch) {
    // A zero character would be measured as empty text, so it appends nothing.
    if (ch == 0) return *this;
    const char text[2] = {ch, 0};
    GUIStrAccess::Append(*this, NarrowView(text));
    return *this;
}

GUIStr& GUIStr::AppendCharW(char16_t ch) {
    if (ch == 0) return *this;
    const char16_t text[2] = {ch, 0};
    GUIStrAccess::Append(*this, WideView(text));
    return *this;
}

// Copies the characters as they are now, even onto an empty string, so the result does not follow
// the provider's text as SetTextId does.
GUIStr& GUIStr::AppendTextId(uint32_t textId) {
    if (textId) GUIStrAccess::Append(*this, TextIdView(textId));
    return *this;
}

GUIStr operator+(const GUIStr& a, const char* b) {
    GUIStr r(a);
    r.AppendA(b);
    return r;
}

GUIStr operator+(const char* a, const GUIStr& b) {
    GUIStr r(a);
    r.Append(b);
    return r;
}

GUIStr operator+(const GUIStr& a, const GUIStr& b) {
    GUIStr r(a);
    r.Append(b);
    return r;
}

// ---- search and editing ----

int GUIStr::Find(const GUIStr& what) const {
    return GUIStrAccess::Find(GUIStrAccess::View(*this), GUIStrAccess::View(what));
}

int GUIStr::FindA(const char* what) const { return GUIStrAccess::Find(GUIStrAccess::View(*this), NarrowView(what)); }

int GUIStr::FindW(const char16_t* what) const { return GUIStrAccess::Find(GUIStrAccess::View(*this), WideView(what)); }

// Both sides are upper-cased as copies. Case mapping replaces characters one for one, so the index
// found is valid in this string too. The width rule of Find still holds: narrow text is not found
// in a wide string.
int GUIStr::FindNoCaseA(const char* what) const {
    if (!what) return -1;
    return UpperCopy().Find(GUIStr(what).UpperCopy());
}

int GUIStr::FindNoCaseW(const char16_t* what) const {
    if (!what) return -1;
    return UpperCopy().Find(GUIStr(what).UpperCopy());
}

int GUIStr::FindChar(int ch) const {
    const GUIStrView v = GUIStrAccess::View(*this);
    if (!v.p) return -1;
    // The code is cut to the string's width first, so a char passed as a negative int still
    // matches: -23 becomes 233 in a narrow string.
    const unsigned want = v.wide ? unsigned(char16_t(ch)) : unsigned(static_cast<unsigned char>(ch));
    // The terminator counts, as with strchr: searching for 0 finds the end.
    for (int i = 0; i <= v.len; ++i)
        if ((i < v.len ? v.At(i) : 0u) == want) return i;
    return -1;
}

int GUIStr::ReverseFindChar(int ch) const {
    const GUIStrView v = GUIStrAccess::View(*this);
    if (!v.p) return -1;
    const unsigned want = v.wide ? unsigned(char16_t(ch)) : unsigned(static_cast<unsigned char>(ch));
    // Starts at the terminator, so searching for 0 returns the length at once.
    for (int i = v.len; i >= 0; --i)
        if ((i < v.len ? v.At(i) : 0u) == want) return i;
    return -1;
}

void GUIStr::Mid(int start, int count, GUIStr& out) const {
    const GUIStrView v = GUIStrAccess::View(*this);
    if (start < 0) start = 0;
    if (!v.p || start >= v.len) {
        out.Empty();
        return;
    }
    // Written as a subtraction because start + count could overflow for a huge count. On "hello",
    // start 3 and count 10 become count 2, which gives "lo".
    if (count > v.len - start) count = v.len - start;
    if (count < 1) {
        out.Empty();
        return;
    }
    // Built before out's old characters go: out may be this string.
    if (!GUIStrAccess::Build(out, {Slice(v, start, count)}, v.wide)) out.Empty();
}

void GUIStr::RemoveAt(int index) {
    const GUIStrView v = GUIStrAccess::View(*this);
    if (!v.p || index < 0 || index >= v.len) return;
    // Joins what lies before and after the index: index 1 of "abc" joins "a" and "c". Removing the
    // only character leaves both pieces empty, and Build then empties the string.
    if (!GUIStrAccess::Build(*this, {Slice(v, 0, index), Slice(v, index + 1, v.len - index - 1)}, v.wide)) Empty();
}

void GUIStr::Insert(int index, const GUIStr& text) {
    // Left part, text, right part in one new buffer: the text may be this
    // string, and without memory the string stays as it was. An index before
    // the start puts the text first, one past the end puts it last.
    const GUIStrView v = GUIStrAccess::View(*this);
    const GUIStrView add = GUIStrAccess::View(text);
    const int len = v.p ? v.len : 0;
    if (index < 0) index = 0;
    if (index > len) index = len;
    // An empty side does not influence the width, so inserting narrow text into an empty string
    // gives a narrow result.
    const bool wide = (len > 0 && v.wide) || (add.p && add.len > 0 && add.wide);
    GUIStrAccess::Build(*this, {Slice(v, 0, index), add, Slice(v, index, len - index)}, wide);
}

void GUIStr::InsertCharA(int index, char ch) {
    if (ch == 0) return;
    const GUIStrView v = GUIStrAccess::View(*this);
    // Unlike Insert, an index out of range is ignored and not clamped. An index equal to the
    // length appends, and on an empty string only 0 is accepted.
    if (index < 0 || index > v.len) return;
    const char text[2] = {ch, 0};
    GUIStrAccess::Build(*this, {Slice(v, 0, index), NarrowView(text), Slice(v, index, v.len - index)}, v.p && v.wide);
}

void GUIStr::InsertCharW(int index, char16_t ch) {
    if (ch == 0) return;
    const GUIStrView v = GUIStrAccess::View(*this);
    if (index < 0 || index > v.len) return;
    const char16_t text[2] = {ch, 0};
    // The result is always wide, so a narrow string is widened even when ch would fit in a byte.
    GUIStrAccess::Build(*this, {Slice(v, 0, index), WideView(text), Slice(v, index, v.len - index)}, true);
}

void GUIStr::SetAtA(int index, char ch) {
    // Writing a zero inside the text would end it early while mLength still counted the characters
    // behind it.
    if (ch == 0) return;
    const GUIStrView v = GUIStrAccess::View(*this);
    if (!v.p || index < 0 || index >= v.len) return;
    // The provider's text must not be written to, so a text id is first turned into an own copy.
    // The view taken above may be out of date after this and is not used again.
    if (!MakeOwn()) return;
    if (mWide)
        static_cast<char16_t*>(mBuffer)[index] = char16_t(static_cast<unsigned char>(ch));
    else
        static_cast<char*>(mBuffer)[index] = ch;
}

void GUIStr::SetAtW(int index, char16_t ch) {
    if (ch == 0) return;
    const GUIStrView v = GUIStrAccess::View(*this);
    if (!v.p || index < 0 || index >= v.len) return;
    // MakeOwn comes first to replace provider text, then MakeWide gives the buffer 16-bit units
    // for the write below.
    if (!MakeOwn() || !MakeWide()) return;
    static_cast<char16_t*>(mBuffer)[index] = ch;
}

void GUIStr::TrimLeft() {
    GUIStrAccess::Trim(*this, true, false, [](unsigned c) { return c == ' '; });
}

void GUIStr::TrimRight() {
    GUIStrAccess::Trim(*this, false, true, [](unsigned c) { return c == ' '; });
}

namespace {
// A character is in the set by its low 8 bits; a low byte of 0 never is
// (strchr would match the set's terminator).
bool InSet(const char* set, unsigned c) {
    const unsigned char low = static_cast<unsigned char>(c & 0xFF);
    return low != 0 && strchr(set, low) != nullptr;
}
}  // namespace

void GUIStr::TrimLeftSet(const char* set) {
    if (set) GUIStrAccess::Trim(*this, true, false, [set](unsigned c) { return InSet(set, c); });
}

void GUIStr::TrimRightSet(const char* set) {
    if (set) GUIStrAccess::Trim(*this, false, true, [set](unsigned c) { return InSet(set, c); });
}

void GUIStr::TrimLeftChar(int ch) {
    if (ch == 0) return;
    // The wanted code is cut to the string's width before trimming, as in FindChar, because Trim
    // passes unsigned codes to the test.
    const unsigned want = GUIStrAccess::View(*this).wide ? unsigned(char16_t(ch)) : unsigned(static_cast<unsigned char>(ch));
    GUIStrAccess::Trim(*this, true, false, [want](unsigned c) { return c == want; });
}

void GUIStr::TrimRightChar(int ch) {
    if (ch == 0) return;
    const unsigned want = GUIStrAccess::View(*this).wide ? unsigned(char16_t(ch)) : unsigned(static_cast<unsigned char>(ch));
    GUIStrAccess::Trim(*this, false, true, [want](unsigned c) { return c == want; });
}

// ---- comparison ----

bool GUIStr::operator==(const GUIStr& other) const {
    return GUIStrAccess::Equal(GUIStrAccess::View(*this), GUIStrAccess::View(other), false);
}

bool GUIStr::EqualsText(const char* text) const {
    return GUIStrAccess::Equal(GUIStrAccess::View(*this), NarrowView(text), false);
}

bool GUIStr::EqualsNoCase(const GUIStr& other) const {
    return GUIStrAccess::Equal(GUIStrAccess::View(*this), GUIStrAccess::View(other), true);
}

// Compares at most n characters, where the end of a string reads as 0: "abc" and "ABd" are equal
// for n = 2, while "ab" and "abc" differ for n = 3. A negative n is never equal.
bool GUIStr::EqualsNoCaseN(const GUIStr& other, int n) const {
    if (n < 0) return false;
    const GUIStrView a = GUIStrAccess::View(*this);
    const GUIStrView b = GUIStrAccess::View(other);
    if (!a.p || !b.p) return !a.p && !b.p;
    for (int i = 0; i < n; ++i) {
        const unsigned ca = i < a.len ? a.At(i) : 0u;
        const unsigned cb = i < b.len ? b.At(i) : 0u;
        if (Fold(ca) != Fold(cb)) return false;
        // The folded codes matched and this one is 0, so both strings have ended and the remaining
        // count does not matter.
        if (ca == 0) return true;
    }
    return true;
}

bool GUIStr::EqualsNoCaseA(const char* text) const {
    return GUIStrAccess::Equal(GUIStrAccess::View(*this), NarrowView(text), true);
}

bool GUIStr::EqualsNoCaseW(const char16_t* text) const {
    return GUIStrAccess::Equal(GUIStrAccess::View(*this), WideView(text), true);
}

const GUIStr& GUI_EmptyStr() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const GUIStr instance;
    return instance;
}

// ---- plain compares ----

namespace {
// Null reads as the empty string.
int CompareViews(const GUIStrView& a, const GUIStrView& b, int limit, bool noCase) {
    // A negative limit means no limit. The loop still ends, because a position past the end reads
    // as 0: "ab" against "abc" compares 0 with 'c' at index 2 and returns -1, so a prefix sorts
    // first.
    for (int i = 0; limit < 0 || i < limit; ++i) {
        unsigned ca = a.p && i < a.len ? a.At(i) : 0u;
        unsigned cb = b.p && i < b.len ? b.At(i) : 0u;
        if (noCase) {
            ca = Fold(ca);
            cb = Fold(cb);
        }
        if (ca != cb) return ca > cb ? 1 : -1;
        if (ca == 0) return 0;
    }
    return 0;
}
}  // namespace

int GUI_StrCmp(const char* a, const char* b) { return CompareViews(NarrowView(a), NarrowView(b), -1, false); }
int GUI_WcsCmp(const char16_t* a, const char16_t* b) { return CompareViews(WideView(a), WideView(b), -1, false); }
int GUI_StrWcsCmp(const char* a, const char16_t* b) { return CompareViews(NarrowView(a), WideView(b), -1, false); }
int GUI_WcsStrCmp(const char16_t* a, const char* b) { return CompareViews(WideView(a), NarrowView(b), -1, false); }

int GUI_WcsNCmpNoCaseA(const char16_t* a, const char* b, int n) {
    // Needed because CompareViews would take a negative n as no limit. Comparing no characters
    // counts as equal.
    if (n <= 0) return 0;
    return CompareViews(WideView(a), NarrowView(b), n, true);
}

// ---- UTF-16 helpers ----

int GUI_WcsLen(const char16_t* s) {
    if (!s) return 0;
    size_t n = 0;
    while (s[n]) ++n;
    return ClampLen(n);
}

const char16_t* GUI_WcsStr(const char16_t* haystack, const char16_t* needle) {
    if (!haystack || !needle) return nullptr;
    if (!*needle) return haystack;
    for (; *haystack; ++haystack) {
        // The comparison cannot run past the haystack: its terminator never equals a nonzero
        // needle character, so the inner loop stops there.
        size_t i = 0;
        while (needle[i] && haystack[i] == needle[i]) ++i;
        if (!needle[i]) return haystack;
    }
    return nullptr;
}

// The toolkit's one case table: every case change, case-insensitive
// comparison and list sort goes through these two (narrow characters as
// Latin-1 codes). Simple one-to-one pairs: ASCII, Latin-1, Latin Extended-A,
// Greek, Cyrillic and the full-width Latin letters. Dotted capital I
// (U+0130) and dotless small i (U+0131) are no pair: each is its own case.
char16_t GUI_WToLower(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    // Code 0xD7 is the multiplication sign, not a letter. Its counterpart in GUI_WToUpper is the
    // division sign 0xF7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
    if (c == 0x178) return 0xFF;
    // Must stand before the range test below, which would otherwise turn 0x130 into 0x131 as if
    // they were a pair.
    if (c == 0x130 || c == 0x131) return c;
    // In these ranges the capital has the even code and the small letter follows it: 0x100 becomes
    // 0x101. In the ranges of the next line the capital is the odd one, so 0x139 becomes 0x13A.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c : char16_t(c + 1);
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? char16_t(c + 1) : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return char16_t(c + 32);
    if (c >= 0x410 && c <= 0x42F) return char16_t(c + 32);
    // This Cyrillic block lies 80 below its small letters and not 32: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return char16_t(c + 80);
    if (c >= 0xFF21 && c <= 0xFF3A) return char16_t(c + 32);
    return c;
}

char16_t GUI_WToUpper(char16_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
    // The capital of Latin-1 0xFF lies outside Latin-1, so a caller storing narrow characters must
    // handle a result above 0xFF, as MapChars does.
    if (c == 0xFF) return 0x178;
    if (c == 0x130 || c == 0x131) return c;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? char16_t(c - 1) : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : char16_t(c - 1);
    // The final sigma 0x3C2 is left as it is. Subtracting 32 would give 0x3A2, which is not a
    // letter.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 32);
    if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);
    if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
    if (c >= 0xFF41 && c <= 0xFF5A) return char16_t(c - 32);
    return c;
}
