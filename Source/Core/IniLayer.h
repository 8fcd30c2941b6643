// The game's INI layer: handles with typed getters and setters over parsed
// ini files, a cache that parses a file once per loading phase, and the small
// reader of the argument file.
//
// Paths, section names and key names compare without regard to case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "gui/INIFile.h"

// A parsed ini file that can sit in the cache. Lives on the toolkit heap.
class CachedIniFile : public INIFile {
public:
    explicit CachedIniFile(const char* path) : INIFile(nullptr, path) {}

    // The text parsed into it: a last line that ends mid-record (a header
    // without its "]", or a line without "=") is kept here, cut to fit, for
    // CheckIniRecords; empty when the text ends whole.
    void Read(const char* text, size_t length);

    CachedIniFile* mNext = nullptr;
    CachedIniFile* mPrev = nullptr;
    int32_t mRefCount = 0;
    char mCutLine[40] = "";
};

// Most files the cache keeps at once.
constexpr int kIniCacheLimit = 1000;

// The cached file of that path (one more reference), else a newly parsed one.
// With keepCached the new file joins the cache; without, or when the cache is
// full of referenced files, it is returned outside the cache. A missing file
// gives an empty object. Null only when the toolkit heap is exhausted.
CachedIniFile* AcquireCachedIniFile(const char* path, bool keepCached);
// One reference less on a cached file (it stays cached, even at 0); a file
// outside the cache is deleted once nobody holds it.
void ReleaseCachedIniFile(CachedIniFile* file);
// Empties the cache. Called at the fixed points of the game's life cycle.
void ReleaseAllCachedIniFiles();
// Files in the cache now.
int CachedIniFileCount();

class IniHandle {
public:
    IniHandle(const char* path, bool keepCached);
    // Writes the file back when a setter changed it, then releases it.
    virtual ~IniHandle();
    IniHandle(const IniHandle&) = delete;
    IniHandle& operator=(const IniHandle&) = delete;

    // Getters: true when the key exists with a non-empty value. Otherwise the
    // out value is left alone, so callers preset their default. A number that
    // does not scan keeps the default but still counts as found.
    bool GetString(const char* section, const char* key, char* buffer, size_t length) const;
    bool GetInt(const char* section, const char* key, int32_t* out) const;
    bool GetUInt(const char* section, const char* key, uint32_t* out) const;
    bool GetShort(const char* section, const char* key, int16_t* out) const;
    bool GetUShort(const char* section, const char* key, uint16_t* out) const;
    bool GetChar(const char* section, const char* key, char* out) const;
    bool GetUChar(const char* section, const char* key, unsigned char* out) const;
    bool GetFloat(const char* section, const char* key, float* out) const;
    // "[a,r,g,b]": the first number is the top byte; numbers not given keep
    // the colour's current bytes.
    bool GetColor(const char* section, const char* key, uint32_t* colour) const;

    // Setters: false when there is no file or it is read-only. A missing
    // section or key is created.
    bool SetString(const char* section, const char* key, const char* value);
    bool SetInt(const char* section, const char* key, int32_t value);
    bool SetUInt(const char* section, const char* key, uint32_t value);
    bool SetShort(const char* section, const char* key, int16_t value);
    bool SetUShort(const char* section, const char* key, uint16_t value);
    bool SetChar(const char* section, const char* key, char value);
    bool SetUChar(const char* section, const char* key, unsigned char value);
    bool SetColor(const char* section, const char* key, uint32_t colour);
    bool SetFloat(const char* section, const char* key, float value, int decimals);

    // The first section of that name, or null.
    INISection* FindSection(const char* name) const;
    // The first key of that name in the first section of that name, or null.
    INIKey* FindKey(const char* section, const char* key) const;

    // Sections named by a format with one %d (such as "car%d"), numbered from
    // 0 until the first number without a section, at most limit of them:
    // visit(name, number) for each; returns how many there were.
    template <typename Visit>
    int ForEachNumberedSection(const char* format, int limit, Visit&& visit) const {
        char name[128];
        int n = 0;
        for (; n < limit; ++n) {
            // The caller's format names one %d: the number is its only argument.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            snprintf(name, sizeof name, format, n);
#pragma GCC diagnostic pop
            if (!FindSection(name)) break;
            visit(static_cast<const char*>(name), n);
        }
        return n;
    }
    int CountNumberedSections(const char* format, int limit) const {
        return ForEachNumberedSection(format, limit, [](const char*, int) {});
    }

    bool IsModified() const { return mModified != 0; }
    // Writes the file back now when a setter changed it (the destructor then
    // has nothing left to write). False when it could not be written.
    bool Save();
    CachedIniFile* GetFile() const { return mFile; }

private:
    // Stores text into the key, creating what is missing.
    bool Store(const char* section, const char* key, const char* text);
    // Narrow text of a key with a non-empty value, else null.
    const char* Value(const char* section, const char* key) const;
    bool GetScanned(const char* section, const char* key, int32_t* value) const;

    uint8_t mModified = 0;
    CachedIniFile* mFile = nullptr;
};

// Says once (PRINT_datafault) that the ini file a loader reads is missing, or
// has no [section] or no value for one of the keys (empty, cut short or not
// an ini file), and what the game does instead. True when all is there.
bool CheckIniSection(const IniHandle& ini, const char* path, const char* section, const char* instead,
                     std::initializer_list<const char*> keys = {});

// Says once (PRINT_datafault) that the ini file ends in the middle of a line,
// holds a section without keys or a key without a value: a file cut short,
// or with values emptied. For files in which every key has a value. True
// when the file holds none of these.
bool CheckIniRecords(const IniHandle& ini, const char* path, const char* instead);

// The argument file: one file at a time, read entry by entry.
// True when the file exists and was loaded whole.
bool ArgsFileOpen(const char* path);
// The next entry: a section header "[name]" (isSection set, the name in key)
// or "key = value". Keys are upper-cased; the value keeps every character
// after the "=". Buffers are always terminated; longer text is cut. False when
// no entry is left.
bool ArgsFileReadEntry(char* key, size_t keySize, char* value, size_t valueSize, bool* isSection);
void ArgsFileClose();
