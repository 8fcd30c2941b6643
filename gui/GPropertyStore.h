// Typed access to one INI-syntax file (".gui" layouts and settings) behind a
// current section. Keys are "Class.mMember"; every value is narrow text in a
// fixed format per type, so write-then-read gives the same value back. A value
// equal to the default the writer passes is never stored: writing it removes
// the key, and reading a missing key gives the default again.
#pragma once
#include <cstdint>

#include "gui/GFlagText.h"
#include "gui/GObject.h"
#include "gui/GTypes.h"
#include "gui/GUIStr.h"

class GINIDataCache;
class INISection;
class GVariant;
class GColor;
class GShape;
class GAnim;
class GFont;
class G3DEntity;

class GPropertyStore : public GObject {
public:
    // The parsed file comes from the shared cache; no section is current.
    explicit GPropertyStore(const GUIStr& fileName);
    // Saves when this store changed the file, then releases the cache entry.
    ~GPropertyStore() override;
    GPropertyStore(const GPropertyStore&) = delete;
    GPropertyStore& operator=(const GPropertyStore&) = delete;

    virtual uint32_t GetSectionCount();
    virtual const GUIStr& GetSectionName(uint32_t index);
    virtual uint32_t GetKeyCount();
    virtual const GUIStr& GetKeyName(uint32_t index);
    // Value of a key of the current section; the empty string when missing.
    virtual const GUIStr& Get(const char* key);
    virtual const GUIStr& GetValue(uint32_t index);
    // Stores (or, with isDefault, removes) a key of the current section,
    // creating the section on first use. 1 when done, 0 without a writable file.
    // The type tag and table describe the value; only the text is stored.
    virtual int Set(const char* key, const GUIStr& value, const char* typeTag, const GFlagEntry* table,
                    int isDefault);
    // Length of the value when present and non-empty (out = value), else 0 (out = def).
    virtual int GetWithDefault(const char* key, const GUIStr& def, GUIStr& out);

    // Saves now when dirty; the save's result, 0 when nothing changed.
    int Flush();
    INISection* SelectSection(const char* name);
    int HasSection(const char* name);
    int IsReadOnly();
    int RenameSection(const char* newName);
    int DeleteSection();
    int DeleteKey(const char* key);
    int ClearAll();
    const char* GetFileName() const;
    const GUIStr& GetCurrentSectionName() const { return mSectionName; }
    INISection* GetCurrentSection() const { return mSection; }
    GINIDataCache* GetFile() const { return mFile; }
    int IsDirty() const { return mDirty; }

    // Readers: 1 (or what the table of formats says) when the key holds a
    // non-empty value, else the default is copied to out and 0 returned.
    int ReadInt(const char* key, int32_t& out, int32_t def);
    int ReadUInt(const char* key, uint32_t& out, uint32_t def);
    int ReadLong(const char* key, int32_t& out, int32_t def);
    int ReadULong(const char* key, uint32_t& out, uint32_t def);
    int ReadHex(const char* key, uint32_t& out, uint32_t def);
    int ReadFloat(const char* key, float& out, float def);
    int ReadString(const char* key, GUIStr& out, const GUIStr& def);
    // strncpy rules: no terminator when the value fills the capacity.
    int ReadChars(const char* key, char* out, uint32_t capacity, const char* def);
    int ReadText(const char* key, GUIStr& out, const GUIStr& def);
    // The number of fields scanned.
    int ReadColor(const char* key, GColor& out, const GColor& def);
    int ReadPos(const char* key, GPoint& out, const GPoint& def);
    int ReadRect(const char* key, GRect& out, const GRect& def);
    int ReadSize(const char* key, GSize& out, const GSize& def);
    int ReadVector(const char* key, GVector& out, const GVector& def);
    int ReadQuat(const char* key, GQuat& out, const GQuat& def);
    int ReadFlags(const char* key, uint32_t& out, const GFlagEntry* table, uint32_t def);
    int ReadEnum(const char* key, uint32_t& out, const GFlagEntry* table, uint32_t def);
    int ReadShape(const char* key, GShape& shape);
    int ReadAnim(const char* key, GAnim& anim);
    int ReadFont(const char* key, GFont& font);
    int Read3DEntity(const char* key, G3DEntity& entity);
    int ReadVariant(const char* key, int type, GVariant& out, const GVariant& def);

    // Writers: format, compare with the default, Set.
    int WriteString(const char* key, const char* value, const char* def);
    int WriteTyped(const char* key, const char* value, const char* typeTag, const GFlagEntry* table,
                   const char* def);
    int WriteInt(const char* key, int32_t value, int32_t def);
    int WriteUInt(const char* key, uint32_t value, uint32_t def);
    int WriteLong(const char* key, int32_t value, int32_t def);
    int WriteULong(const char* key, uint32_t value, uint32_t def);
    int WriteHex(const char* key, uint32_t value, uint32_t def);
    int WriteFloat(const char* key, float value, int decimals, float def);
    int WriteText(const char* key, const GUIStr& value, const GUIStr& def);
    int WriteColor(const char* key, const GColor& value, const GColor& def);
    int WritePos(const char* key, const GPoint& value, const GPoint& def);
    int WriteRect(const char* key, const GRect& value, const GRect& def);
    int WriteSize(const char* key, const GSize& value, const GSize& def);
    int WriteVector(const char* key, const GVector& value, int decimals, const GVector& def);
    int WriteQuat(const char* key, const GQuat& value, int decimals, const GQuat& def);
    int WriteFlags(const char* key, uint32_t value, const GFlagEntry* table, uint32_t def);
    int WriteEnum(const char* key, uint32_t value, const GFlagEntry* table, uint32_t def);
    int WriteShape(const char* key, const GShape& shape);
    int WriteAnim(const char* key, const GAnim& anim);
    int WriteFont(const char* key, const GFont& font);
    int Write3DEntity(const char* key, const G3DEntity& entity);
    int WriteVariant(const char* key, const GVariant& value, const GVariant& def);

    // A key whose default leaves the widget reading it inert (its arrow keys
    // dead, say). When the current section lacks it, says so on the alert
    // channel once per layout file and key in each toolkit run, and returns
    // 1; the default still stands.
    int NoteMissingKey(const char* key, const char* consequence);
    // Forgets what NoteMissingKey has said; part of GUI_Init.
    static void ForgetMissingKeys();

private:
    int Save();
    // The current section while it is still part of the file (another store
    // on the same shared file may have removed it).
    INISection* Current();

    GUIStr mSectionName;
    GUIStr mFileName;
    int mDirty = 0;
    GINIDataCache* mFile = nullptr;
    INISection* mSection = nullptr;
};
