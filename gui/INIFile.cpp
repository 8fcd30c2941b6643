// INI text: parsing in one forward pass over the caller's bytes with fixed
// line buffers, and the writer's exact bytes.
#include "gui/INIFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "nixa/disk.h"
#include "nixa/file.h"
#include "nixa/print.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
// Bytes 0x80-0xFF are text (the Korean tables use them): only control bytes
// and the space are blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && IsBlank(*p)) ++p;
    return p;
}

const char* LineEnd(const char* p, const char* end) {
    while (p < end && !IsLineEnd(*p)) ++p;
    return p;
}

// The rest of this line, then every blank: the next line starts at its first
// non-blank byte, and empty lines vanish.
const char* NextLine(const char* p, const char* end) { return SkipBlanks(LineEnd(p, end), end); }

// Bytes of the line that count.
size_t UsedLength(const char* p, const char* end) {
    const size_t n = size_t(LineEnd(p, end) - p);
    return n > size_t(INI_LINE_MAX) ? size_t(INI_LINE_MAX) : n;
}

// The operating system's verdict on an existing file, like the read-only
// attribute: no write permission bit counts even for a user who could
// override it.
bool IsWritableFile(const char* path) {
    uint32_t attributes = 0;
    return FILEW32_getattributes(path, &attributes) &&
           !(attributes & (FILEATTR_READONLY | FILEATTR_DIRECTORY));
}

void DeleteKey(void* item) { delete static_cast<INIKey*>(item); }
void DeleteSection(void* item) { delete static_cast<INISection*>(item); }

// A stored name without text equals only a null name.
bool NameEquals(const PoolStr* stored, const char* name) {
    if (!stored) return name == nullptr;
    return stored->EqualsText(name);
}

// The file's text, gathered whole so that it replaces the old file in one
// step.
class SaveWriter {
public:
    void Put(const char* data, size_t n) { mText.append(data, n); }
    void Put(const char* text) {
        if (text) mText.append(text);
    }
    const std::string& Text() const { return mText; }

private:
    std::string mText;
};

}  // namespace

// ---------------------------------------------------------------------- INIKey

INIKey::INIKey(const char* name, const char* value) : mName(GUI_PoolString(name)), mValue(value) {}

INIKey::~INIKey() { GUI_ReleasePoolString(mName); }

// ------------------------------------------------------------------ INISection

INISection::INISection(const char* name) : mName(GUI_PoolString(name)) {}

INISection::~INISection() {
    mKeys.Clear();
    GUI_ReleasePoolString(mName);
}

PoolStr* INISection::SetName(const char* name) {
    PoolStr* pooled = GUI_PoolString(name);
    GUI_ReleasePoolString(mName);
    mName = pooled;
    return mName;
}

INIKey* INISection::FindKey(const char* name) const {
    for (uint32_t i = 0; i < mKeys.mCount; ++i) {
        INIKey* key = GetKey(i);
        if (key && NameEquals(key->mName, name)) return key;
    }
    return nullptr;
}

INIKey* INISection::SetKey(const char* name, const char* value, uint32_t flags) {
    if (!name) return nullptr;
    if (flags & INI_FINDEXISTING) {
        if (INIKey* key = FindKey(name)) {
            key->mValue.AssignA(value);
            return key;
        }
    }
    INIKey* key = new (0, "INIKey") INIKey(name, value);
    if (!key) return nullptr;
    if (!key->mName || mKeys.Add(key, DeleteKey) != 0) {
        delete key;
        return nullptr;
    }
    return key;
}

void INISection::RemoveKey(const char* name) {
    if (INIKey* key = FindKey(name)) mKeys.Remove(key);
}

const char* INISection::ParseKeys(const char* text, const char* end, uint32_t flags) {
    if (!text || text >= end) return end;
    char name[INI_LINE_MAX + 1];
    char value[INI_LINE_MAX + 1];
    for (const char* p = SkipBlanks(text, end); p < end; p = NextLine(p, end)) {
        if (*p == '[') return p;
        const size_t used = UsedLength(p, end);
        const char* equals = static_cast<const char*>(memchr(p, '=', used));
        if (!equals) continue;
        // Names and values are C strings: a zero byte ends them, and the
        // name is trimmed where it really ends.
        const char* nameEnd = static_cast<const char*>(memchr(p, 0, size_t(equals - p)));
        if (!nameEnd) nameEnd = equals;
        while (nameEnd > p && IsBlank(nameEnd[-1])) --nameEnd;
        const char* valueStart = equals + 1;
        const char* lineEnd = p + used;
        while (valueStart < lineEnd && IsBlank(*valueStart)) ++valueStart;
        if (const char* zero = static_cast<const char*>(memchr(valueStart, 0, size_t(lineEnd - valueStart))))
            lineEnd = zero;
        memcpy(name, p, size_t(nameEnd - p));
        name[nameEnd - p] = 0;
        memcpy(value, valueStart, size_t(lineEnd - valueStart));
        value[lineEnd - valueStart] = 0;
        SetKey(name, value, flags);
    }
    return end;
}

// --------------------------------------------------------------------- INIFile

INIFile::INIFile(const char* folder, const char* fileName)
    : mFileName(GUI_PoolString(fileName)), mFolder(GUI_PoolString(folder)) {}

INIFile::~INIFile() {
    if (mDirty) Save();
    GUI_ReleasePoolString(mFileName);
    GUI_ReleasePoolString(mFolder);
    mSections.Clear();
}

GUIStr INIFile::GetPath() const {
    GUIStr path;
    if (mFolder) path.Assign(*mFolder);
    if (mFileName) path.Append(*mFileName);
    return path;
}

void INIFile::Parse(const char* text, size_t length, uint32_t sectionFlags, uint32_t keyFlags) {
    Clear();
    if (!text) return;
    const char* end = text + length;
    char name[INI_LINE_MAX + 1];
    const char* p = SkipBlanks(text, end);
    while (p < end) {
        if (*p != '[') {  // before the first header, or under a broken one
            p = NextLine(p, end);
            continue;
        }
        const size_t used = UsedLength(p, end);
        const char* close = used > 1 ? static_cast<const char*>(memchr(p + 1, ']', used - 1)) : nullptr;
        INISection* section = nullptr;
        if (close && close > p + 1) {
            memcpy(name, p + 1, size_t(close - p - 1));
            name[close - p - 1] = 0;
            // A name that a zero byte cuts to nothing would be written back
            // as "[]" and lost: it is as empty as "[]" itself.
            if (name[0]) section = FindOrAddSection(name, sectionFlags);
        }
        p = NextLine(p, end);
        if (section) p = section->ParseKeys(p, end, keyFlags);
    }
}

INISection* INIFile::FindSection(const char* name) const {
    for (uint32_t i = 0; i < mSections.mCount; ++i) {
        INISection* section = GetSection(i);
        if (section && NameEquals(section->mName, name)) return section;
    }
    return nullptr;
}

INISection* INIFile::FindOrAddSection(const char* name, uint32_t flags) {
    if (!name) return nullptr;
    if (flags & INI_FINDEXISTING) {
        if (INISection* section = FindSection(name)) return section;
    }
    INISection* section = new (0, "INISection") INISection(name);
    if (!section) return nullptr;
    if (!section->mName || mSections.Add(section, DeleteSection) != 0) {
        delete section;
        return nullptr;
    }
    return section;
}

void INIFile::RemoveSection(const char* name) {
    if (INISection* section = FindSection(name)) mSections.Remove(section);
}

void INIFile::Clear() { mSections.Clear(); }

void INIFile::MergeOnto(INIFile& base) {
    // The merged section the last one of this file went to: a section the
    // base lacks follows it.
    INISection* previous = nullptr;
    while (mSections.mCount != 0) {
        INISection* own = GetSection(0);
        if (!own || mSections.Detach(own) != 0) {
            mSections.RemoveAt(0);
            continue;
        }
        INISection* target = base.FindSection(own->GetName().GetNarrow());
        if (!target) {
            const int at = previous ? base.mSections.IndexOf(previous) : -1;
            const int added = at >= 0 ? base.mSections.InsertAt(own, uint32_t(at + 1), DeleteSection)
                                      : base.mSections.Add(own, DeleteSection);
            if (added != 0) {
                delete own;
                continue;
            }
            previous = own;
            continue;
        }
        for (uint32_t k = 0; k < own->mKeys.mCount; ++k)
            if (const INIKey* key = own->GetKey(k)) {
                const char* value = key->mValue.GetNarrow();
                target->SetKey(key->GetName().GetNarrow(), value ? value : "", INI_FINDEXISTING);
            }
        delete own;
        previous = target;
    }
    while (base.mSections.mCount != 0) {
        INISection* section = base.GetSection(0);
        if (!section || base.mSections.Detach(section) != 0) {
            base.mSections.RemoveAt(0);
            continue;
        }
        if (mSections.Add(section, DeleteSection) != 0) delete section;
    }
}

int INIFile::IsReadOnly() const {
    const GUIStr path = GetPath();
    const char* p = path.GetNarrow();
    if (!p || !*p) return 1;
    if (!FILE_exists(p)) return 0;
    return IsWritableFile(p) ? 0 : 1;
}

int INIFile::Save() {
    if (IsReadOnly()) return 0;
    const GUIStr path = GetPath();
    SaveWriter out;
    for (uint32_t s = 0; s < mSections.mCount; ++s) {
        const INISection* section = GetSection(s);
        if (!section) continue;
        out.Put("[", 1);
        out.Put(section->GetName().GetNarrow());
        out.Put("]\r\n", 3);
        for (uint32_t k = 0; k < section->mKeys.mCount; ++k) {
            const INIKey* key = section->GetKey(k);
            if (!key) continue;
            out.Put(key->GetName().GetNarrow());
            out.Put("=", 1);
            out.Put(key->mValue.GetNarrow());
            out.Put("\r\n", 2);
        }
        out.Put("\r\n\r\n", 4);
    }
    // Settings files are written over on every start: a full disk or a kill
    // during the write must leave the old file, never an empty one.
    const std::string& text = out.Text();
    const char* name = path.GetNarrow();
    if (text.size() > size_t(INT32_MAX) || !FILE_replace(name, text.data(), int32_t(text.size()))) {
        const int error = int(FILEW32_getlasterror() ? FILEW32_getlasterror() : uint32_t(EFBIG));
        char shown[600];
        PRINT_printf(PRINTCH_ALERT, "INIFile::Save - %s: not written (%s)\n",
                     FILEW32_shownpath(name, shown, sizeof shown), strerror(error));
        return 0;
    }
    return 1;
}
