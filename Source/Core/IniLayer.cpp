// The INI layer over the toolkit's parser: the cache of parsed files, typed
// access by section and key, and the argument-file reader.
#include "Source/Core/IniLayer.h"

#include "Source/Core/IniCacheTestSeam.h"
#include "Source/Core/IniValueFault.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "nixa/filesys.h"
#include "nixa/print.h"

namespace {

// ------------------------------------------------------------------- loading

// Bytes the ini file class was made with (the loaded text must fit in it).
uint32_t iniClassBytes() {
    // The size comes from the memory class table rather than a constant here, so the limit named
    // in the fault message follows the table. 0 means the table has no entry for the class.
    for (const MemClassDef& def : kMemClasses)
        if (def.variable == &CLASS_INIFILE) return def.size;
    return 0;
}

// A whole file in the ini file class; null when it is missing. A file that
// exists but cannot be loaded (too large for the class) is damaged data:
// named once, never passed off as missing.
void* loadWhole(const char* path, int32_t* size) {
    *size = 0;
    if (!path || !*path) return nullptr;
    // The buffer belongs to the caller, who must give it back with FILESYS_free.
    // AcquireCachedIniFile does so right after parsing, the argument reader only when it closes.
    void* data = FileLoad(path, CLASS_INIFILE, size);
    if (data || !FileExists(path)) return data;
    PRINT_datafault(path, "cannot be read (%d bytes; an ini file may have at most %u); its settings are not used",
                    FILE_sizequiet(path), iniClassBytes());
    return nullptr;
}

// ---------------------------------------------------------------------- cache

CachedIniFile* gCacheHead = nullptr;

// A file object without a name stands for the empty path, so it matches only an empty path.
bool samePath(const CachedIniFile* file, const char* path) {
    return file->mFileName ? file->mFileName->EqualsNoCaseA(path) : !*path;
}

// Membership is found by walking the list, because the links cannot tell: the sole cached entry
// has two null links, just like a file outside the cache.
bool inCache(const CachedIniFile* file) {
    for (const CachedIniFile* f = gCacheHead; f; f = f->mNext)
        if (f == file) return true;
    return false;
}

// The file must be in the list. A null mPrev is taken to mean it is the head, so unlinking a file
// from outside would replace gCacheHead with that file's null mNext and lose the whole list. The
// reference count is left alone; the caller decides whether to delete.
void unlinkFile(CachedIniFile* file) {
    if (file->mPrev) file->mPrev->mNext = file->mNext;
    else gCacheHead = file->mNext;
    if (file->mNext) file->mNext->mPrev = file->mPrev;
    file->mNext = file->mPrev = nullptr;
}

// New files go in front, so the list runs from newest to oldest. AcquireCachedIniFile relies on
// this order when it picks a file to evict. A cache hit does not move the entry, so age means time
// of insertion, not of last use.
void linkAtHead(CachedIniFile* file) {
    file->mPrev = nullptr;
    file->mNext = gCacheHead;
    if (gCacheHead) gCacheHead->mPrev = file;
    gCacheHead = file;
}

// ------------------------------------------------------------------- scanning

bool nameEquals(const GUIStr& name, const char* text) { return name.EqualsNoCaseA(text); }

// A null section is accepted, so FindKey can pass on the result of FindSection unchecked. With
// duplicate keys the first one wins.
INIKey* findKeyIn(const INISection* section, const char* name) {
    if (!section || !name) return nullptr;
    for (uint32_t i = 0; i < section->GetKeyCount(); ++i) {
        INIKey* key = section->GetKey(i);
        if (key && nameEquals(key->GetName(), name)) return key;
    }
    return nullptr;
}

// What "%d" makes of the text: leading blanks, a sign and digits; false when
// no number is there. Out-of-range numbers are held at the int limits.
bool scanInt(const char* text, const char** end, int* value) {
    char* stop = nullptr;
    // strtol stops at the first character that is no digit: "12abc" gives 12 with the end at "a".
    // The clamp below matters where long is wider than int; where it is not, strtol itself holds
    // the value at the limit.
    const long v = strtol(text, &stop, 10);
    if (stop == text) return false;
    *end = stop;
    *value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
    return true;
}

}  // namespace

// ============================================================== cached files

CachedIniFile* AcquireCachedIniFile(const char* path, bool keepCached) {
    if (!path) path = "";
    CachedIniFile* unreferenced = nullptr;  // the oldest one, as the walk goes newest first
    int count = 0;
    // The walk has two jobs: it looks for the path, and on a miss it has counted every entry and
    // remembered the last unreferenced one it passed. A hit returns at once, which also keeps each
    // path in the list only once.
    for (CachedIniFile* f = gCacheHead; f; f = f->mNext) {
        if (samePath(f, path)) {
            ++f->mRefCount;
            return f;
        }
        if (f->mRefCount <= 0) unreferenced = f;
        ++count;
    }

    // The object is made before the disk is touched, so a missing or unreadable file still yields
    // a valid file without sections, and that empty result is cached like any other.
    CachedIniFile* file = new (0, "CachedIniFile") CachedIniFile(path);
    if (!file) return nullptr;
    int32_t size = 0;
    if (void* data = loadWhole(path, &size)) {
        file->Read(static_cast<const char*>(data), size_t(size > 0 ? size : 0));
        // The raw text goes away here, so nothing in the parsed file may point into it.
        FILESYS_free(data);
    }

    // An uncached file leaves with a count of 0. Its release takes that to -1, which is why
    // ReleaseCachedIniFile deletes at 0 or below.
    if (!keepCached) return file;
    // With 1000 entries cached, one unreferenced file makes room and the count stays at 1000.
    // Files in use are not evicted, since handles hold bare pointers to them.
    if (count >= kIniCacheLimit) {
        if (!unreferenced) return file;  // every entry is in use: hand out a copy
        unlinkFile(unreferenced);
        delete unreferenced;
    }
    linkAtHead(file);
    file->mRefCount = 1;
    return file;
}

// The new entry starts with no references, so the first handle on that path finds it as a cache
// hit and raises the count to 1.
CachedIniFile* CacheIniText(const char* path, const void* text, size_t length) {
    if (!path) path = "";
    for (CachedIniFile* f = gCacheHead; f; f = f->mNext)
        if (samePath(f, path)) {
            // Handles that still hold the replaced file keep reading its old text, and the last of
            // them deletes it on release. The loop must stop after this, because f may be gone and
            // its mNext can no longer be read.
            unlinkFile(f);
            if (f->mRefCount <= 0) delete f;
            break;
        }
    CachedIniFile* file = new (0, "CachedIniFile") CachedIniFile(path);
    if (!file) return nullptr;
    file->Read(static_cast<const char*>(text), text ? length : 0);
    linkAtHead(file);
    return file;
}

// After parsing, the raw text is searched backwards for its last line that is not blank. For
// "[car]", "speed=3", "mas" on three lines, that line is "mas"; it has no "=", so it is kept as
// cut. A last line "speed=" counts as whole here, and its empty value is left to CheckIniRecords.
void CachedIniFile::Read(const char* text, size_t length) {
    Parse(text, length, 0, INI_FINDEXISTING);
    // Cleared before the early returns, so a second Read does not keep the cut line of the first.
    mCutLine[0] = 0;
    if (!text) return;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0; };
    size_t end = length;
    while (end > 0 && space(text[end - 1])) --end;
    size_t start = end;
    while (start > 0 && text[start - 1] != '\r' && text[start - 1] != '\n') --start;
    while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
    if (start == end) return;
    const std::string_view line(text + start, end - start);
    // A note for the reader is no record: such lines are skipped anyway.
    const bool note = line[0] == ';' || line[0] == '#' || line.substr(0, 2) == "//";
    // A header needs its "]" and any other line its "=". Notes are exempt only from the second
    // test, as they cannot begin with "[".
    const bool cut = line[0] == '[' ? line.find(']') == std::string_view::npos
                                    : !note && line.find('=') == std::string_view::npos;
    if (!cut) return;
    size_t n = 0;
    for (char c : line) {
        // Room is kept for the terminator, so at most 39 characters are stored. Bytes outside
        // printable ASCII become "?" to keep the fault message readable.
        if (n + 1 >= sizeof mCutLine) break;
        mCutLine[n++] = uint8_t(c) < 32 || uint8_t(c) >= 127 ? '?' : c;
    }
    mCutLine[n] = 0;
}

void ReleaseCachedIniFile(CachedIniFile* file) {
    if (!file) return;
    // The cache is asked first because the count alone does not decide: at 0 a cached file stays
    // and merely becomes evictable, while one outside the cache is deleted.
    if (inCache(file)) {
        --file->mRefCount;
        return;
    }
    // Outside the cache: an uncached copy (no references counted), or a file
    // that left the cache while handles still held it.
    if (--file->mRefCount <= 0) delete file;
}

// Each pass takes the head off, so the loop ends with an empty list. A handle opened later on the
// same path parses the file afresh, even while an older handle keeps the previous object alive.
void ReleaseAllCachedIniFiles() {
    while (CachedIniFile* file = gCacheHead) {
        unlinkFile(file);
        // A file a live handle still holds leaves the cache but stays alive
        // until its last handle lets go, instead of being freed under it.
        if (file->mRefCount <= 0) delete file;
    }
}

int CachedIniFileCount() {
    int n = 0;
    for (const CachedIniFile* f = gCacheHead; f; f = f->mNext) ++n;
    return n;
}

// ================================================================= IniHandle

IniHandle::IniHandle(const char* path, bool keepCached) : mFile(AcquireCachedIniFile(path, keepCached)) {}

// Saving must come before the release, which may delete the file. The result of this write goes
// nowhere; a caller who needs it calls Save() first.
IniHandle::~IniHandle() {
    if (mModified && mFile) mFile->Save();
    ReleaseCachedIniFile(mFile);
}

bool IniHandle::Save() {
    if (!mModified) return true;
    if (!mFile) return false;
    // The flag drops before the write, so one change leads to one attempt. After a failed write
    // neither the destructor nor a second Save tries again until a setter stores something.
    mModified = 0;
    return mFile->Save() == 1;
}

// The section belongs to the file, which other handles on the same path may share. The pointer
// must not outlive this handle's hold on the file.
INISection* IniHandle::FindSection(const char* name) const {
    if (!mFile || !name) return nullptr;
    for (uint32_t i = 0; i < mFile->GetSectionCount(); ++i) {
        INISection* section = mFile->GetSection(i);
        if (section && nameEquals(section->GetName(), name)) return section;
    }
    return nullptr;
}

INIKey* IniHandle::FindKey(const char* sectionName, const char* keyName) const {
    return findKeyIn(FindSection(sectionName), keyName);
}

// An empty value is treated like a missing key, and every getter inherits that rule from here. The
// text still belongs to the key, so it should be used before anything is stored there.
const char* IniHandle::Value(const char* section, const char* key) const {
    const INIKey* found = FindKey(section, key);
    if (!found) return nullptr;
    const char* text = found->mValue.GetNarrow();
    return text && *text ? text : nullptr;
}

bool IniHandle::GetString(const char* section, const char* key, char* buffer, size_t length) const {
    if (!buffer || length == 0) return false;
    const char* text = Value(section, key);
    if (!text) return false;
    size_t n = strlen(text);
    // A long value is cut and still counts as found: "cylinder" read into 8 bytes gives "cylinde"
    // and true.
    if (n > length - 1) n = length - 1;
    memcpy(buffer, text, n);
    buffer[n] = 0;
    return true;
}

// The result tells whether a value is present, not whether it is a number: "abc" returns true and
// leaves the preset default. The integer getters all go through here.
bool IniHandle::GetScanned(const char* section, const char* key, int32_t* value) const {
    const char* text = Value(section, key);
    if (!text) return false;
    const char* end = nullptr;
    int v = 0;
    if (scanInt(text, &end, &v)) *value = v;
    return true;
}

bool IniHandle::GetInt(const char* section, const char* key, int32_t* out) const {
    return GetScanned(section, key, out);
}

// The value passes through a signed int, so numbers above 2147483647 are held there when written
// as plain digits. The upper half has to be stored as negative numbers, as SetUInt does: "-1"
// reads as 4294967295.
bool IniHandle::GetUInt(const char* section, const char* key, uint32_t* out) const {
    int32_t v = int32_t(*out);
    if (!GetScanned(section, key, &v)) return false;
    *out = uint32_t(v);
    return true;
}

// Only the low 16 bits are kept, without a range check: "70000" gives 4464.
bool IniHandle::GetShort(const char* section, const char* key, int16_t* out) const {
    int32_t v = *out;
    if (!GetScanned(section, key, &v)) return false;
    *out = int16_t(v);
    return true;
}

bool IniHandle::GetUShort(const char* section, const char* key, uint16_t* out) const {
    int32_t v = *out;
    if (!GetScanned(section, key, &v)) return false;
    *out = uint16_t(v);
    return true;
}

// The value is a number, not a letter: "65" gives 'A', while "A" does not scan and keeps the
// default.
bool IniHandle::GetChar(const char* section, const char* key, char* out) const {
    int32_t v = *out;
    if (!GetScanned(section, key, &v)) return false;
    *out = char(v);
    return true;
}

// Only the low 8 bits are kept, so "300" gives 44.
bool IniHandle::GetUChar(const char* section, const char* key, unsigned char* out) const {
    int32_t v = *out;
    if (!GetScanned(section, key, &v)) return false;
    *out = static_cast<unsigned char>(v);
    return true;
}

bool IniHandle::GetFloat(const char* section, const char* key, float* out) const {
    const char* text = Value(section, key);
    if (!text) return false;
    float v = *out;
    // Trailing text is ignored: "1.5x" reads as 1.5.
    if (sscanf(text, "%f", &v) == 1) *out = v;
    return true;
}

bool IniHandle::GetColor(const char* section, const char* key, uint32_t* colour) const {
    const char* text = Value(section, key);
    if (!text) return false;
    // "[%d,%d,%d,%d]": the brackets and commas must stand exactly there; each
    // number may have blanks before it. Scanning stops at the first mismatch.
    int bytes[4] = {int(*colour >> 24 & 0xFF), int(*colour >> 16 & 0xFF), int(*colour >> 8 & 0xFF),
                    int(*colour & 0xFF)};
    // "[255, 10, 20, 30]" gives 0xFF0A141E. "[1,2" replaces the top two bytes and keeps the lower
    // two. Without the "[" the colour stays as it was, yet the value counts as found. A blank
    // before a comma stops the scan, and the closing bracket is not checked.
    const char* p = text;
    if (*p == '[') {
        ++p;
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                if (*p != ',') break;
                ++p;
            }
            const char* end = nullptr;
            if (!scanInt(p, &end, &bytes[i])) break;
            p = end;
        }
    }
    *colour = uint32_t(bytes[0] & 0xFF) << 24 | uint32_t(bytes[1] & 0xFF) << 16 | uint32_t(bytes[2] & 0xFF) << 8 |
              uint32_t(bytes[3] & 0xFF);
    return true;
}

// Every setter ends here, so the read-only check and the modified flag live in one place. The
// lookup ignores case first, so that "Car" does not add a second section beside "CAR".
bool IniHandle::Store(const char* sectionName, const char* keyName, const char* text) {
    if (!mFile || mFile->IsReadOnly() || !sectionName || !keyName) return false;
    INISection* section = FindSection(sectionName);
    if (!section) section = mFile->FindOrAddSection(sectionName, 0);
    if (!section) return false;
    // A key found without regard to case keeps its own spelling.
    if (INIKey* key = findKeyIn(section, keyName)) key->mValue.AssignA(text);
    else if (!section->SetKey(keyName, text, INI_FINDEXISTING)) return false;
    // The flag belongs to this handle, while the file may be shared. Other handles on the path see
    // the new value at once, but only this one writes it to disk.
    mModified = 1;
    return true;
}

// Null is stored as an empty value, which the getters then report as not found.
bool IniHandle::SetString(const char* section, const char* key, const char* value) {
    return Store(section, key, value ? value : "");
}

bool IniHandle::SetInt(const char* section, const char* key, int32_t value) {
    // The longest text, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return Store(section, key, text);
}

// Large values are written as negative numbers: 4294967295 becomes "-1", which GetUInt turns back
// into the same value.
bool IniHandle::SetUInt(const char* section, const char* key, uint32_t value) {
    return SetInt(section, key, int32_t(value));
}

bool IniHandle::SetShort(const char* section, const char* key, int16_t value) { return SetInt(section, key, value); }
bool IniHandle::SetUShort(const char* section, const char* key, uint16_t value) { return SetInt(section, key, value); }
// Stored as its number, so 'A' is written as "65", the form GetChar reads.
bool IniHandle::SetChar(const char* section, const char* key, char value) { return SetInt(section, key, value); }
bool IniHandle::SetUChar(const char* section, const char* key, unsigned char value) {
    return SetInt(section, key, value);
}

bool IniHandle::SetColor(const char* section, const char* key, uint32_t colour) {
    char text[48];
    // The blanks after the commas are fine for GetColor, since its number scan skips leading
    // blanks.
    snprintf(text, sizeof text, "[%d, %d, %d, %d]", int(colour >> 24 & 0xFF), int(colour >> 16 & 0xFF),
             int(colour >> 8 & 0xFF), int(colour & 0xFF));
    return Store(section, key, text);
}

bool IniHandle::SetFloat(const char* section, const char* key, float value, int decimals) {
    // "%0.<decimals>f"; a negative count would make no valid format.
    if (decimals < 0) decimals = 0;
    // The largest float has 39 digits before the point; with a sign, the point and 40 decimals
    // that makes 81 characters, well within the buffer.
    if (decimals > 40) decimals = 40;
    char text[128];
    snprintf(text, sizeof text, "%0.*f", decimals, double(value));
    return Store(section, key, text);
}

// ============================================================== argument file

namespace {

// The one open argument file. It owns its buffer from ArgsFileOpen to ArgsFileClose, and pos is
// the next byte to read, so all callers share a single reading position.
struct ArgsFile {
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t pos = 0;
} gArgs;

// Appends while there is room; the rest of a long text is dropped.
void put(char* buffer, size_t capacity, size_t* length, char c) {
    if (*length + 1 < capacity) {
        buffer[(*length)++] = c;
        buffer[*length] = 0;
    }
}

}  // namespace

bool ArgsFileOpen(const char* path) {
    // The previous file is closed before the new one loads. If loading fails, nothing is open and
    // reads return false, rather than going on with the old file.
    ArgsFileClose();
    int32_t size = 0;
    void* data = loadWhole(path, &size);
    if (!data) return false;
    gArgs.data = static_cast<uint8_t*>(data);
    gArgs.size = size > 0 ? size : 0;
    gArgs.pos = 0;
    return true;
}

void ArgsFileClose() {
    FILESYS_free(gArgs.data);
    // The reset clears the pointer just freed, so a second close cannot free the same buffer
    // again.
    gArgs = ArgsFile{};
}

// A small state machine over bytes that returns at the end of each line holding an entry. "[Car]"
// gives the key "CAR" with isSection set; "Max Speed = 5;fast" gives "MAXSPEED" and " 5", as
// blanks are dropped from the key but kept in the value, and ";" ends the entry.
bool ArgsFileReadEntry(char* key, size_t keySize, char* value, size_t valueSize, bool* isSection) {
    if (!key || !value || keySize == 0 || valueSize == 0) return false;
    key[0] = 0;
    value[0] = 0;
    if (isSection) *isSection = false;
    if (!gArgs.data) return false;

    size_t keyLength = 0, valueLength = 0;
    bool inValue = false, section = false;
    enum { TEXT, SECTION, SKIPLINE } mode = TEXT;
    while (gArgs.pos < gArgs.size) {
        const uint8_t c = gArgs.data[gArgs.pos];
        if (c == 255) break;
        ++gArgs.pos;
        if (c == '\r' || c == '\n') {
            // The line end is already consumed, so the next call starts on the following line.
            // With "\r\n" the entry returns at "\r", and the "\n" is then skipped as an empty
            // line. The section flag lets "[]" count although its name is empty.
            if (keyLength || valueLength || section) return true;
            mode = TEXT;  // an empty line (or a bare "=" or comment) is skipped
            inValue = false;
            continue;
        }
        if (mode == SKIPLINE) continue;
        if (mode == SECTION) {
            if (c == ']') mode = SKIPLINE;
            else put(key, keySize, &keyLength, char(toupper(c)));
            continue;
        }
        if (c == ';') {
            mode = SKIPLINE;
        } else if (inValue) {
            put(value, valueSize, &valueLength, char(c));
        } else if (c == '=') {
            // Only the first "=" separates, because the value branch is tested before this one:
            // "a=b=c" gives "A" and "b=c".
            inValue = true;
        } else if (c == ' ' || c == '\t') {
            // blanks before the "=" do not count
        } else if (c == '[' && !keyLength && !valueLength) {
            // A "[" opens a header only before any key character; later in the line it is part of
            // the key. Whatever follows the "]" is skipped.
            section = true;
            if (isSection) *isSection = true;
            mode = SECTION;
        } else {
            put(key, keySize, &keyLength, char(toupper(c)));
        }
    }
    // The last line needs no line end: its entry still counts. A 255 stays
    // where it is and ends every later read.
    return keyLength || valueLength || section;
}

bool CheckIniSection(const IniHandle& ini, const char* path, const char* section, const char* instead,
                     std::initializer_list<const char*> keys) {
    if (!instead) instead = "built-in values are used";
    if (!ini.FindSection(section)) {
        if (!FileExists(path)) PRINT_datafault(path, "missing; %s", instead);
        else PRINT_datafault(path, "has no [%s] (empty or damaged); %s", section ? section : "", instead);
        return false;
    }
    // Only presence matters, so a tiny buffer will do: GetString returns true for a value it had
    // to cut.
    char value[8];
    for (const char* key : keys)
        if (!ini.GetString(section, key, value, sizeof value)) {
            PRINT_datafault(path, "[%s] has no %s (cut short or damaged); %s", section, key, instead);
            return false;
        }
    return true;
}

// Checks stop at the first fault, so one damaged file gives one message. A missing file has no
// sections and no cut line and passes here; CheckIniSection is the one that reports it.
bool CheckIniRecords(const IniHandle& ini, const char* path, const char* instead) {
    if (!instead) instead = "built-in values are used";
    const CachedIniFile* file = ini.GetFile();
    if (!file) return true;
    if (file->mCutLine[0]) {
        PRINT_datafault(path, "ends in the middle of a line (\"%s\": cut short or damaged); %s", file->mCutLine,
                        instead);
        return false;
    }
    for (uint32_t i = 0; i < file->GetSectionCount(); ++i) {
        const INISection* section = file->GetSection(i);
        if (!section) continue;
        const char* name = section->GetName().GetNarrow();
        if (section->GetKeyCount() == 0) {
            PRINT_datafault(path, "[%s] holds no keys (cut short or damaged); %s", name ? name : "", instead);
            return false;
        }
        for (uint32_t k = 0; k < section->GetKeyCount(); ++k) {
            const INIKey* key = section->GetKey(k);
            if (!key || !key->mValue.IsEmpty()) continue;
            const char* keyName = key->GetName().GetNarrow();
            PRINT_datafault(path, "[%s] %s has no value (emptied or damaged); %s", name ? name : "",
                            keyName ? keyName : "", instead);
            return false;
        }
    }
    return true;
}

void SayIniValueFault(const IniHandle& ini, const char* format, ...) {
    char what[400] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        // The text is formatted first and then printed through "%s", so a percent sign taken from
        // the ini file is not read as a format. Anything beyond 399 characters is cut.
        vsnprintf(what, sizeof what, format, args);
        va_end(args);
    }
    const CachedIniFile* file = ini.GetFile();
    // Held in a local because name points into it and must stay valid until the message is
    // printed.
    const GUIStr path = file ? file->GetPath() : GUIStr();
    const char* name = path.GetNarrow();
    PRINT_datafault(name && *name ? name : "ini file", "%s", what);
}

// Stricter than GetInt: "3000000000" is reported as damaged, where GetInt would give 2147483647.
// Trailing text still passes, so "12abc" reads as 12. The out value changes only on kRead and may
// be null for a mere check.
IniNumber ReadIniInt(const IniHandle& ini, const char* section, const char* key, int32_t* out) {
    char text[64] = "";
    if (!ini.GetString(section, key, text, sizeof text)) return IniNumber::kAbsent;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look damaged. The explicit range test covers platforms where long is wider
    // than 32 bits.
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return IniNumber::kDamaged;
    if (out) *out = int32_t(v);
    return IniNumber::kRead;
}

IniNumber ReadIniFloat(const IniHandle& ini, const char* section, const char* key, float* out) {
    char text[64] = "";
    if (!ini.GetString(section, key, text, sizeof text)) return IniNumber::kAbsent;
    float v = 0.0f;
    // "%f" also accepts "inf" and "nan", so the finite test is needed to keep them out of the
    // caller's arithmetic.
    if (sscanf(text, "%f", &v) != 1 || !std::isfinite(v)) return IniNumber::kDamaged;
    if (out) *out = v;
    return IniNumber::kRead;
}
