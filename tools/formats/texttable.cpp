/*
 * Builds and writes a table of numbered texts: a block of 32-bit offsets from the start of the
 * file, followed by the zero-terminated texts. WriteTextTableFile picks the file name, has
 * BuildTextTable encode everything in memory through encodeText, and only then writes, so a bad
 * text leaves an existing file alone. Input is strict UTF-8; output is one byte per character or
 * UTF-16.
 */
#include "tools/formats/texttable.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Next code point of UTF-8 text at *i; -1 for a malformed sequence.
long nextCodePoint(const std::string& s, size_t* i) {
    const unsigned char c = static_cast<unsigned char>(s[(*i)++]);
    if (c < 0x80) return c;
    // The lead byte gives the number of continuation bytes, each adding six bits: C3 A9 becomes 3
    // * 64 + 0x29 = 0xE9.
    int more;
    long cp;
    if ((c & 0xE0) == 0xC0) { more = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { more = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { more = 3; cp = c & 0x07; }
    else return -1;
    for (int k = 0; k < more; ++k) {
        if (*i >= s.size()) return -1;
        const unsigned char d = static_cast<unsigned char>(s[(*i)++]);
        if ((d & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest code point allowed for each number of continuation bytes. It rejects overlong forms
    // such as C0 80, which would otherwise smuggle in a zero; surrogate values are refused as
    // well.
    static const long kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}

bool encodeText(const std::string& text, bool wide, Bytes& b, int number, std::string* error) {
    const std::string where = "text " + std::to_string(number);
    for (size_t i = 0; i < text.size();) {
        long cp = nextCodePoint(text, &i);
        if (cp < 0) return fail(error, where + " is not valid UTF-8");
        // A zero inside a text would read as its terminator and cut it short.
        if (cp == 0) return fail(error, where + " holds a zero character");
        if (!wide) {
            if (cp > 0xFF) return fail(error, where + " holds a character an 8-bit table cannot hold");
            PutU8(b, uint32_t(cp));
        } else if (cp >= 0x10000) {
            // Above 0xFFFF a character becomes a surrogate pair: 0x1F600 leaves 0xF600, which
            // splits into D83D and DE00.
            cp -= 0x10000;
            PutU16LE(b, uint32_t(0xD800 + (cp >> 10)));
            PutU16LE(b, uint32_t(0xDC00 + (cp & 0x3FF)));
        } else {
            PutU16LE(b, uint32_t(cp));
        }
    }
    if (wide) PutU16LE(b, 0);
    else PutU8(b, 0);
    return true;
}

}  // namespace

bool BuildTextTable(const std::vector<std::string>& texts, bool wide, Bytes* out, std::string* error) {
    if (texts.size() > size_t(kTextTableEntries)) return fail(error, "more than 2640 texts");
    Bytes b(size_t(kTextTableEntries) * 4, 0);
    // Entry 0 keeps offset 0 and texts[0] is not stored. Numbers beyond the given texts still get
    // an offset, pointing at an empty text.
    for (int i = 1; i < kTextTableEntries; ++i) {
        if (b.size() > 0xFFFFFFFFu) return fail(error, "text table larger than 4 GiB");
        SetU32LE(b, size_t(i) * 4, uint32_t(b.size()));
        static const std::string kEmpty;
        const std::string& text = size_t(i) < texts.size() ? texts[size_t(i)] : kEmpty;
        if (!encodeText(text, wide, b, i, error)) return false;
    }
    if (b.size() > 0xFFFFFFFFu) return fail(error, "text table larger than 4 GiB");
    *out = std::move(b);
    return true;
}

std::string TextTableFileName(bool wide, int language) {
    static const char* const kExtensions[] = {"ENG", "FRE", "GER", "ITA", "SPA", "SWE", "KOR"};
    // The empty name is the signal WriteTextTableFile checks for; the bounds must match the list
    // of extensions above.
    if (language < 0 || language > 6) return std::string();
    return std::string(wide ? "unicodeText." : "text.") + kExtensions[language];
}

bool WriteTextTableFile(const std::string& dir, int language, const std::vector<std::string>& texts, bool wide,
                        std::string* error) {
    std::string file = TextTableFileName(wide, language);
    if (file.empty()) return fail(error, "no language " + std::to_string(language));
    Bytes b;
    if (!BuildTextTable(texts, wide, &b, error)) return false;
    std::string path = dir.empty() ? file : dir + "/" + file;
    if (!WriteBytesToFile(path, b)) return fail(error, "cannot write " + path);
    return true;
}
