// INI text files: a file of sections, each an ordered list of keys with text
// values. Every ini file, ".gui" layout, "GDC.INI" and "lists.ini" is read
// through INIFile::Parse and written through INIFile::Save.
//
// Lookups here are exact and case-sensitive; the game's INI layer walks the
// same ordered lists with its own case-insensitive compare. Names are pooled
// strings (one shared copy per exact text); every list keeps creation order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/GContainer.h"
#include "gui/GUIStr.h"
#include "gui/PoolStr.h"

// Parse and add flags: bit 0 finds an existing section or key of the name
// instead of adding another one.
enum : uint32_t { INI_FINDEXISTING = 1 };

// Only this many bytes of a line are read; the rest of a longer line is skipped.
constexpr int INI_LINE_MAX = 1023;

class INIKey : public GObject {
public:
    INIKey(const char* name, const char* value);
    ~INIKey() override;
    INIKey(const INIKey&) = delete;
    INIKey& operator=(const INIKey&) = delete;

    const GUIStr& GetName() const { return mName ? *mName : GUI_EmptyStr(); }

    PoolStr* mName;
    GUIStr mValue;  // narrow text; null or "" makes it empty
};

class INISection : public GObject {
public:
    explicit INISection(const char* name);
    ~INISection() override;
    INISection(const INISection&) = delete;
    INISection& operator=(const INISection&) = delete;

    const GUIStr& GetName() const { return mName ? *mName : GUI_EmptyStr(); }
    uint32_t GetKeyCount() const { return mKeys.mCount; }
    INIKey* GetKey(uint32_t index) const { return static_cast<INIKey*>(mKeys.GetAt(index)); }

    PoolStr* SetName(const char* name);
    INIKey* FindKey(const char* name) const;
    // With INI_FINDEXISTING the first key of that name takes the value;
    // otherwise (or when there is none) a key is appended. Null for a null name.
    INIKey* SetKey(const char* name, const char* value, uint32_t flags);
    void RemoveKey(const char* name);
    // Reads key lines from text up to the first line starting with "[" or to
    // end; returns where it stopped.
    const char* ParseKeys(const char* text, const char* end, uint32_t flags);

    PoolStr* mName;
    GContainer mKeys;  // of INIKey
};

class INIFile : public GObject {
public:
    // The path is folder followed directly by fileName; either may be null.
    INIFile(const char* folder, const char* fileName);
    // Saves first when dirty.
    ~INIFile() override;
    INIFile(const INIFile&) = delete;
    INIFile& operator=(const INIFile&) = delete;

    uint32_t GetSectionCount() const { return mSections.mCount; }
    INISection* GetSection(uint32_t index) const { return static_cast<INISection*>(mSections.GetAt(index)); }
    // Folder and file name joined.
    GUIStr GetPath() const;

    // Replaces the contents with the sections and keys of the first length
    // bytes of text (no terminator needed; nothing past text + length is read).
    void Parse(const char* text, size_t length, uint32_t sectionFlags, uint32_t keyFlags);
    INISection* FindSection(const char* name) const;
    // With INI_FINDEXISTING an existing section of that name; otherwise (or
    // when there is none) a new one appended. Null for a null name.
    INISection* FindOrAddSection(const char* name, uint32_t flags);
    void RemoveSection(const char* name);
    void Clear();
    // Takes the base's sections changed by this file's own: a key given here
    // replaces the base's key of that name, keys the base lacks are added to
    // its section, and a section the base lacks follows the one written
    // before it here (the base's last when it comes first). The base is left
    // empty.
    void MergeOnto(INIFile& base);
    // 1 when there is no path, or a file exists there that cannot be written.
    int IsReadOnly() const;
    // Writes every section and key (lines end CR LF) in place of the old
    // file in one step (FILE_replace): never half a file, and a file that
    // already holds that text is left alone. 1 when the file holds the text;
    // 0 when it is read-only or the write failed (reported on the file
    // channel; the old file is then untouched).
    int Save();

    PoolStr* mFileName;
    PoolStr* mFolder;
    GContainer mSections;  // of INISection
    int32_t mDirty = 0;    // set by the property store when it changes a key
};
