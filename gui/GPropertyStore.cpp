// The property store: one cached INI file behind a current section, and the
// exact text form of every value type.
#include "gui/GPropertyStore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/GColor.h"
#include "gui/GMemBlock.h"
#include "gui/GResource.h"
#include "gui/GStringCache.h"
#include "gui/GVariant.h"
#include "nixa/math.h"
#include "nixa/print.h"

namespace {

// Enough for every bracketed form at the widest decimals we allow.
constexpr size_t kValueSize = 512;
// "%0.Nf" beyond this only pads digits nobody reads back.
constexpr int kMaxDecimals = 60;

// A negative precision passed through "*" counts as none given, and printf would then write six
// decimals, hence the floor of 0. At 60 decimals the longest float takes 101 characters (sign, 39
// digits, point, 60 digits), so three of them with brackets and commas need 309 of the 512 bytes.
int ClampDecimals(int decimals) {
    if (decimals < 0) return 0;
    return decimals > kMaxDecimals ? kMaxDecimals : decimals;
}

// Unsigned decimal for UINT and ULONG: the full 32-bit range reads back
// (a saturating signed parse would turn 4000000000 into 2147483647).
// Blanks, an optional sign and digits, as the C library reads them.
uint32_t ParseUnsigned(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + uint64_t(*text - '0');
        // Once past 32 bits the value is pinned at 2^32, and each further digit brings it back
        // there. Without this a long run of digits would wrap the 64-bit sum and could pass for a
        // small number.
        if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull + 1;
    }
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    const uint32_t low = uint32_t(value);
    // A minus sign wraps as strtoul does: "-1" gives 4294967295. The overflow test comes before
    // it, so "-5000000000" gives 0xFFFFFFFF and not a wrapped remainder.
    return negative ? uint32_t(0u - low) : low;
}

// sscanf reports EOF for a value of blanks only: nothing was scanned.
int Scanned(int n) { return n < 0 ? 0 : n; }

// sscanf and the table lookups need a real string, so a value without narrow text is read as "".
const char* Narrow(const GUIStr& s) {
    const char* text = s.GetNarrow();
    return text ? text : "";
}

}  // namespace

// The file comes from a cache and may be shared with other stores. mFile may also be null, which
// is why the methods test it before use. The destructor releases by mFileName, so that name has to
// stay as it was acquired.
GPropertyStore::GPropertyStore(const GUIStr& fileName) : mFileName(fileName) {
    mFile = GINIDataCache::Acquire(mFileName);
}

GPropertyStore::~GPropertyStore() {
    // Saving has to come before the release, after which this store no longer has a claim on the
    // file.
    if (mDirty && mFile) Save();
    // Only a reference this store holds is given back: releasing by name
    // without one would take another user's reference.
    if (mFile) GINIDataCache::Release(mFileName);
    mFile = nullptr;
    mSection = nullptr;
}

int GPropertyStore::Save() {
    if (!mFile) return 0;
    const int saved = mFile->Save();
    // The dirty marks are cleared only after a successful save, so that a failed one is tried
    // again by the next Flush or by the destructor.
    if (saved) {
        mDirty = 0;
        mFile->mDirty = 0;
    }
    return saved;
}

// Another user of the shared file may have removed the section, so the kept pointer is looked up
// in the file's list before it is used. A pointer no longer listed is dropped; the section is not
// searched again by name here, that is left to Set and SelectSection.
INISection* GPropertyStore::Current() {
    if (!mSection) return nullptr;
    if (!mFile || mFile->mSections.IndexOf(mSection) < 0) mSection = nullptr;
    return mSection;
}

// ---------------------------------------------------------------- virtual access

uint32_t GPropertyStore::GetSectionCount() { return mFile ? mFile->GetSectionCount() : 0; }

const GUIStr& GPropertyStore::GetSectionName(uint32_t index) {
    const INISection* section = mFile ? mFile->GetSection(index) : nullptr;
    return section ? section->GetName() : GUI_EmptyStr();
}

uint32_t GPropertyStore::GetKeyCount() {
    const INISection* section = Current();
    return section ? section->GetKeyCount() : 0;
}

const GUIStr& GPropertyStore::GetKeyName(uint32_t index) {
    const INISection* section = Current();
    const INIKey* key = section ? section->GetKey(index) : nullptr;
    return key ? key->GetName() : GUI_EmptyStr();
}

// The result refers to the string held by the file, so it lasts only as long as that key does. No
// section, a null key and an absent key all give the empty string, and the readers below therefore
// take an empty value for a missing one.
const GUIStr& GPropertyStore::Get(const char* key) {
    const INISection* section = Current();
    const INIKey* found = section && key ? section->FindKey(key) : nullptr;
    return found ? found->mValue : GUI_EmptyStr();
}

const GUIStr& GPropertyStore::GetValue(uint32_t index) {
    const INISection* section = Current();
    const INIKey* key = section ? section->GetKey(index) : nullptr;
    return key ? key->mValue : GUI_EmptyStr();
}

// All the writers end here. The type tag and the flag table are unnamed because this store keeps
// only text; the type has to be known again by whoever reads the key.
int GPropertyStore::Set(const char* key, const GUIStr& value, const char*, const GFlagEntry*, int isDefault) {
    if (!mFile || mFile->IsReadOnly()) return 0;
    INISection* section = Current();
    // SelectSection leaves no current section for a name the file lacks. The section is made here,
    // at the first write, from the remembered name, so merely selecting one adds nothing to the
    // file.
    if (!section) {
        const char* name = mSectionName.GetNarrow();
        if (!name) return 0;
        section = mFile->FindOrAddSection(name, INI_FINDEXISTING);
        if (!section) return 0;
        mSection = section;
    }
    // A default is stored as the absence of its key. Reading it back gives the same value only if
    // the reader passes the same default as the writer did.
    if (isDefault) {
        if (key) section->RemoveKey(key);
        return 1;
    }
    // Only narrow text is stored: a wide value becomes an empty value.
    const char* text = value.IsWide() ? "" : value.GetNarrow();
    if (!section->SetKey(key, text ? text : "", INI_FINDEXISTING)) return 0;
    mDirty = 1;
    mFile->mDirty = 1;
    return 1;
}

int GPropertyStore::GetWithDefault(const char* key, const GUIStr& def, GUIStr& out) {
    const GUIStr& value = Get(key);
    if (value.GetLength() != 0) {
        out = value;
        return value.GetLength();
    }
    out = def;
    return 0;
}

// ---------------------------------------------------------------- file and sections

int GPropertyStore::Flush() {
    if (!mDirty) return 0;
    if (!mFile) return mDirty;
    return Save();
}

// The name is kept even when no such section exists, because Set creates the section from it.
// Until then the readers give their defaults.
INISection* GPropertyStore::SelectSection(const char* name) {
    mSectionName = name;
    mSection = (mFile && name && *name) ? mFile->FindSection(name) : nullptr;
    return mSection;
}

int GPropertyStore::HasSection(const char* name) { return mFile && name && mFile->FindSection(name) ? 1 : 0; }

int GPropertyStore::IsReadOnly() { return !mFile || mFile->IsReadOnly() ? 1 : 0; }

int GPropertyStore::RenameSection(const char* newName) {
    INISection* section = Current();
    // The new name must be free. Since the search also covers the current section, renaming it to
    // the name it already has is refused with 0.
    if (!section || !newName || IsReadOnly() || mFile->FindSection(newName)) return 0;
    section->SetName(newName);
    // The remembered name has to follow: Set and DeleteSection go by it, and the old one would
    // bring back or miss the section.
    mSectionName = newName;
    return Save();
}

int GPropertyStore::DeleteSection() {
    if (IsReadOnly()) return 0;
    if (const char* name = mSectionName.GetNarrow()) mFile->RemoveSection(name);
    // The pointer must not outlive the section, but mSectionName is kept, so the next Set makes an
    // empty section of the same name.
    mSection = nullptr;
    Save();
    return 1;
}

int GPropertyStore::DeleteKey(const char* key) {
    INISection* section = Current();
    if (IsReadOnly() || !section || !key) return 0;
    section->RemoveKey(key);
    Save();
    return 1;
}

int GPropertyStore::ClearAll() {
    if (IsReadOnly()) return 0;
    mFile->Clear();
    mSectionName.Empty();
    mSection = nullptr;
    return 1;
}

const char* GPropertyStore::GetFileName() const { return mFileName.GetNarrow(); }

// ---------------------------------------------------------------- readers

int GPropertyStore::ReadInt(const char* key, int32_t& out, int32_t def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    out = value.ToInt();
    return 1;
}

int GPropertyStore::ReadUInt(const char* key, uint32_t& out, uint32_t def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    out = ParseUnsigned(value.GetNarrow());
    return 1;
}

int GPropertyStore::ReadLong(const char* key, int32_t& out, int32_t def) { return ReadInt(key, out, def); }

int GPropertyStore::ReadULong(const char* key, uint32_t& out, uint32_t def) { return ReadUInt(key, out, def); }

int GPropertyStore::ReadHex(const char* key, uint32_t& out, uint32_t def) {
    const GUIStr& value = Get(key);
    unsigned int scanned = 0;
    // Unlike ReadInt, text that does not parse also gives the default: "zz" does, while "ff" and
    // "0xff" both give 255. Scanning into a local keeps out untouched until the outcome is known.
    if (value.GetLength() == 0 || sscanf(Narrow(value), "%x", &scanned) != 1) {
        out = def;
        return 0;
    }
    out = scanned;
    return 1;
}

int GPropertyStore::ReadFloat(const char* key, float& out, float def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    out = value.ToFloat();
    return 1;
}

int GPropertyStore::ReadString(const char* key, GUIStr& out, const GUIStr& def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    out = value;
    // One more than the length, so "abc" returns 4 and a present value is told apart from the 0 of
    // a default.
    return out.GetLength() + 1;
}

int GPropertyStore::ReadChars(const char* key, char* out, uint32_t capacity, const char* def) {
    if (!out) return 0;
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        if (def)
            strncpy(out, def, capacity);
        else if (capacity)
            out[0] = 0;
        return 0;
    }
    strncpy(out, Narrow(value), capacity);
    const uint32_t length = uint32_t(value.GetLength());
    return int(length < capacity ? length : capacity);
}

// The counterpart of WriteText: the stored text is handed to SetTextKey as a key, not assigned as
// plain characters.
int GPropertyStore::ReadText(const char* key, GUIStr& out, const GUIStr& def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    // Copy first: out may be the very string the file holds.
    const GUIStr text(value);
    out.SetTextKey(text.GetNarrow());
    return 1;
}

int GPropertyStore::ReadColor(const char* key, GColor& out, const GColor& def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    // The components start from what out holds, not from def, so those the text lacks keep their
    // old value: "[255, 10]" replaces alpha and red and returns 2. Each is cut to its low byte
    // below, so 256 becomes 0.
    int a = int(out.GetAlpha()), r = int(out.GetRed()), g = int(out.GetGreen()), b = int(out.GetBlue());
    const int n = Scanned(sscanf(Narrow(value), "[ %d , %d , %d , %d ]", &a, &r, &g, &b));
    out = GColor((uint32_t(a & 0xFF) << 24) | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) |
                 uint32_t(b & 0xFF));
    return n;
}

int GPropertyStore::ReadPos(const char* key, GPoint& out, const GPoint& def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    // The scan writes straight into out, and the result is the number of fields read. With 1 only
    // x was replaced and y is what the caller had. A blank in the format matches any run of blanks
    // or none, so the tighter form of WritePos reads back.
    return Scanned(sscanf(Narrow(value), "[ %d , %d ]", &out.x, &out.y));
}

int GPropertyStore::ReadRect(const char* key, GRect& out, const GRect& def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    // Width and height stand outside the bracket, as WriteRect puts them: "[10, 20] 300, 40"
    // returns 4. If the closing bracket is missing the scan stops there with 2, leaving the size
    // as it was.
    return Scanned(sscanf(Narrow(value), "[ %d , %d ] %d , %d", &out.x, &out.y, &out.width, &out.height));
}

int GPropertyStore::ReadSize(const char* key, GSize& out, const GSize& def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    return Scanned(sscanf(Narrow(value), "[ %d , %d ]", &out.cx, &out.cy));
}

int GPropertyStore::ReadVector(const char* key, GVector& out, const GVector& def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    return Scanned(sscanf(Narrow(value), "[ %f , %f, %f ]", &out.x, &out.y, &out.z));
}

int GPropertyStore::ReadQuat(const char* key, GQuat& out, const GQuat& def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    // The file holds three Euler angles, as written by WriteQuat, and not the four components.
    // Angles the text lacks are 0, and the result is 1 however many were read.
    float x = 0.0f, y = 0.0f, z = 0.0f;
    sscanf(Narrow(value), "[ %f , %f, %f ]", &x, &y, &z);
    QUATERNION q;
    MATH_eulertoquat(x, y, z, &q);
    out = GQuat(q.x, q.y, q.z, q.w);
    return 1;
}

int GPropertyStore::ReadFlags(const char* key, uint32_t& out, const GFlagEntry* table, uint32_t def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    out = GUI_TextToFlags(table, Narrow(value));
    return 1;
}

int GPropertyStore::ReadEnum(const char* key, uint32_t& out, const GFlagEntry* table, uint32_t def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        out = def;
        return 0;
    }
    out = GUI_TextToEnum(table, Narrow(value));
    return 1;
}

// There is no default to pass: a missing key releases whatever the shape held, which mirrors
// WriteShape dropping the key of a nameless shape. With a value present the result is 1, whatever
// Load made of it.
int GPropertyStore::ReadShape(const char* key, GShape& shape) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        shape.Release();
        return 0;
    }
    shape.Load(GUIStr(value));
    return 1;
}

int GPropertyStore::ReadAnim(const char* key, GAnim& anim) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        anim.Release();
        return 0;
    }
    anim.Load(GUIStr(value), 0);
    return 1;
}

int GPropertyStore::ReadFont(const char* key, GFont& font) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        font.SetHandle(0);
        return 0;
    }
    font.Load(GUIStr(value));
    return 1;
}

// The key itself names the entity, and its parameters have keys of their own: parameter "speed" of
// key "model" is read from "model.speed". The entity has to be loaded first, since the list of
// parameters and their types is taken from it.
int GPropertyStore::Read3DEntity(const char* key, G3DEntity& entity) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0) {
        entity.Release();
        return 0;
    }
    if (entity.Load(GUIStr(value)) != 0) return 1;
    const int count = entity.GetParamCount();
    for (int i = 0; i < count; ++i) {
        const uint32_t param = entity.GetParam(i);
        GUIStr name;
        GVariant current;
        if (!param || !entity.GetParamName(param, &name) || !entity.GetParamValue(param, &current)) continue;
        if (!name.GetNarrow()) continue;
        GUIStr full(key);
        full.AppendA(".");
        full.Append(name);
        GVariant read;
        // The current value serves both as the type to parse and as the default, so a parameter
        // without a key is set to what it already was.
        ReadVariant(full.GetNarrow(), current.GetType(), read, current);
        entity.SetParamValue(param, read);
    }
    return 1;
}

int GPropertyStore::ReadVariant(const char* key, int type, GVariant& out, const GVariant& def) {
    const GUIStr& value = Get(key);
    if (value.GetLength() == 0 || type < GVT_INT8 || type > GVT_STRING) {
        out = def;
        return 0;
    }
    const char* text = Narrow(value);
    switch (type) {
        case GVT_INT8: out.SetInt8(int8_t(value.ToInt())); break;
        // The text is read as a full int and then cut to the type's width: "300" read as GVT_UINT8
        // gives 44.
        case GVT_UINT8: out.SetUInt8(uint8_t(value.ToInt())); break;
        case GVT_INT16: out.SetInt16(int16_t(value.ToInt())); break;
        case GVT_UINT16: out.SetUInt16(uint16_t(value.ToInt())); break;
        case GVT_INT: out.SetInt(value.ToInt()); break;
        case GVT_UINT: out.SetUInt(ParseUnsigned(text)); break;
        case GVT_LONG: out.SetLong(value.ToInt()); break;
        case GVT_ULONG: out.SetULong(ParseUnsigned(text)); break;
        case GVT_FLOAT2:
        case GVT_FLOAT3:
        case GVT_FLOAT4: {
            float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            const float* old = type == GVT_FLOAT2 ? out.GetFloat2()
                               : type == GVT_FLOAT3 ? out.GetFloat3()
                                                    : out.GetFloat4();
            // When out already has this type its floats are the starting values, so components
            // missing from the text survive; otherwise they are 0. The size counts on the three
            // float types being consecutive: GVT_FLOAT2 copies 2 floats, GVT_FLOAT4 copies 4.
            if (out.GetType() == type && old) memcpy(f, old, sizeof(float) * size_t(type - GVT_FLOAT2 + 2));
            if (type == GVT_FLOAT2) {
                sscanf(text, "[ %f , %f]", &f[0], &f[1]);
                out.SetFloat2(f);
            } else if (type == GVT_FLOAT3) {
                sscanf(text, "[ %f , %f, %f ]", &f[0], &f[1], &f[2]);
                out.SetFloat3(f);
            } else {
                sscanf(text, "[ %f , %f, %f, %f]", &f[0], &f[1], &f[2], &f[3]);
                out.SetFloat4(f);
            }
            break;
        }
        case GVT_STRING: {
            const GUIStr copy(value);
            out.SetString(copy.GetNarrow());
            break;
        }
        default: break;
    }
    return 1;
}

// ---------------------------------------------------------------- writers

int GPropertyStore::WriteString(const char* key, const char* value, const char* def) {
    return WriteTyped(key, value, "STR", nullptr, def);
}

int GPropertyStore::WriteTyped(const char* key, const char* value, const char* typeTag, const GFlagEntry* table,
                               const char* def) {
    // Two nulls are equal, but null and "" are not. The test also keeps strcmp away from a null
    // pointer.
    const bool equal = (!value && !def) || (value && def && strcmp(value, def) == 0);
    return Set(key, GUIStr(value), typeTag, table, equal ? 1 : 0);
}

int GPropertyStore::WriteInt(const char* key, int32_t value, int32_t def) {
    char text[32];
    snprintf(text, sizeof text, "%d", int(value));
    return Set(key, GUIStr(text), "INT", nullptr, value == def);
}

int GPropertyStore::WriteUInt(const char* key, uint32_t value, uint32_t def) {
    char text[32];
    snprintf(text, sizeof text, "%u", unsigned(value));
    return Set(key, GUIStr(text), "UINT", nullptr, value == def);
}

int GPropertyStore::WriteLong(const char* key, int32_t value, int32_t def) {
    char text[32];
    snprintf(text, sizeof text, "%ld", long(value));
    return Set(key, GUIStr(text), "LONG", nullptr, value == def);
}

int GPropertyStore::WriteULong(const char* key, uint32_t value, uint32_t def) {
    char text[32];
    snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    return Set(key, GUIStr(text), "ULONG", nullptr, value == def);
}

int GPropertyStore::WriteHex(const char* key, uint32_t value, uint32_t def) {
    char text[32];
    snprintf(text, sizeof text, "%x", unsigned(value));
    return Set(key, GUIStr(text), "HEX", nullptr, value == def);
}

int GPropertyStore::WriteFloat(const char* key, float value, int decimals, float def) {
    char text[kValueSize];
    // "%0.Nf" as the file format names it, N the clamped decimals.
    snprintf(text, sizeof text, "%0.*f", ClampDecimals(decimals), double(value));
    // The default is compared with the value itself, not with its rounded text: 1.04 at one
    // decimal against a default of 1.0 is still stored, as "1.0".
    return Set(key, GUIStr(text), "FLOAT", nullptr, value == def);
}

int GPropertyStore::WriteText(const char* key, const GUIStr& value, const GUIStr& def) {
    const bool equal = (value.IsEmpty() && def.IsEmpty()) || value == def;
    GUIStr text;
    // Text that has an id is stored by its key, which ReadText can resolve again, rather than by
    // the characters shown. Other wide text must be narrowed here, because Set would store it as
    // an empty value; if that fails, 0 is returned and the file stays unchanged.
    if (value.GetTextId()) {
        text = value.GetTextKey();
    } else if (value.IsWide()) {
        text = value;
        if (!text.MakeNarrow()) return 0;
    } else {
        text = value;
    }
    return Set(key, text, "TEXT", nullptr, equal ? 1 : 0);
}

int GPropertyStore::WriteColor(const char* key, const GColor& value, const GColor& def) {
    char text[64];
    // Alpha comes first, in the order ReadColor scans: opaque red is "[255, 255, 0, 0]".
    snprintf(text, sizeof text, "[%d, %d, %d, %d]", int(value.GetAlpha()), int(value.GetRed()),
             int(value.GetGreen()), int(value.GetBlue()));
    return Set(key, GUIStr(text), "COLOR", nullptr, value == def);
}

int GPropertyStore::WritePos(const char* key, const GPoint& value, const GPoint& def) {
    char text[64];
    snprintf(text, sizeof text, "[%d, %d]", value.x, value.y);
    return Set(key, GUIStr(text), "POS", nullptr, value == def);
}

int GPropertyStore::WriteRect(const char* key, const GRect& value, const GRect& def) {
    char text[96];
    snprintf(text, sizeof text, "[%d, %d] %d, %d", value.x, value.y, value.width, value.height);
    return Set(key, GUIStr(text), "RECT", nullptr, value == def);
}

int GPropertyStore::WriteSize(const char* key, const GSize& value, const GSize& def) {
    char text[64];
    snprintf(text, sizeof text, "[%d, %d]", value.cx, value.cy);
    return Set(key, GUIStr(text), "SIZE", nullptr, value == def);
}

namespace {
// "[%0.Nf, %0.Nf, %0.Nf]", N the clamped decimals.
void FormatVector(char* text, size_t size, float x, float y, float z, int decimals) {
    const int n = ClampDecimals(decimals);
    snprintf(text, size, "[%0.*f, %0.*f, %0.*f]", n, double(x), n, double(y), n, double(z));
}
}  // namespace

int GPropertyStore::WriteVector(const char* key, const GVector& value, int decimals, const GVector& def) {
    char text[kValueSize];
    FormatVector(text, sizeof text, value.x, value.y, value.z, decimals);
    // An exact comparison of the floats: a difference too small to show in the printed decimals
    // still stores the key.
    const bool equal = value.x == def.x && value.y == def.y && value.z == def.z;
    return Set(key, GUIStr(text), "VECTOR", nullptr, equal ? 1 : 0);
}

int GPropertyStore::WriteQuat(const char* key, const GQuat& value, int decimals, const GQuat& def) {
    const GVector angles = value.GetEulerAngles();
    char text[kValueSize];
    FormatVector(text, sizeof text, angles.x, angles.y, angles.z, decimals);
    // Compared by components and not by the angles written, so q and -q, though the same rotation,
    // count as different.
    const bool equal = value.x == def.x && value.y == def.y && value.z == def.z && value.w == def.w;
    return Set(key, GUIStr(text), "QUAT", nullptr, equal ? 1 : 0);
}

int GPropertyStore::WriteFlags(const char* key, uint32_t value, const GFlagEntry* table, uint32_t def) {
    return Set(key, GUI_FlagsToText(table, value), "FLAGS", table, value == def);
}

int GPropertyStore::WriteEnum(const char* key, uint32_t value, const GFlagEntry* table, uint32_t def) {
    return Set(key, GUIStr(GUI_EnumToText(table, value)), "ENUM", table, value == def);
}

int GPropertyStore::WriteShape(const char* key, const GShape& shape) {
    const GUIStr name = shape.GetName();
    // A shape without a name has nothing to load later, so it is treated as the default and its
    // key removed.
    return Set(key, name, "SHAPE", nullptr, name.GetLength() == 0);
}

int GPropertyStore::WriteAnim(const char* key, const GAnim& anim) {
    const GUIStr name = anim.GetName();
    return Set(key, name, "ANIM", nullptr, name.GetLength() == 0);
}

int GPropertyStore::WriteFont(const char* key, const GFont& font) {
    const GUIStr name = font.GetName();
    return Set(key, name, "FONT", nullptr, name.GetLength() == 0);
}

int GPropertyStore::Write3DEntity(const char* key, const G3DEntity& entity) {
    const GUIStr name(entity.GetName());
    const int result = Set(key, name, "3DENTITY", nullptr, name.GetLength() == 0);
    // The parameters are written only after the entity's own key was accepted and while it has a
    // handle, since they are asked of the live entity. Their keys are built as in Read3DEntity and
    // must stay the same in both.
    if (!result || !entity.GetHandle()) return result;
    const int count = entity.GetParamCount();
    for (int i = 0; i < count; ++i) {
        const uint32_t param = entity.GetParam(i);
        GUIStr paramName;
        GVariant current;
        if (!param || !entity.GetParamName(param, &paramName) || !entity.GetParamValue(param, &current)) continue;
        if (!paramName.GetNarrow()) continue;
        GUIStr full(key);
        full.AppendA(".");
        full.Append(paramName);
        WriteVariant(full.GetNarrow(), current, GUI_NullVariant());
    }
    return result;
}

int GPropertyStore::WriteVariant(const char* key, const GVariant& value, const GVariant& def) {
    const int type = value.GetType();
    // A default of another type cannot be compared directly. The integer cases then take 0 in its
    // place, so an int of 0 against a string default counts as default and its key is removed.
    const bool sameType = def.GetType() == type;
    char text[kValueSize];
    switch (type) {
        case GVT_INT8:
        case GVT_UINT8:
        case GVT_INT16:
        case GVT_UINT16:
        case GVT_INT: {
            int32_t v = 0, d = 0;
            // The five types share one text form and the tag "INT". The width is not in the file,
            // so ReadVariant has to be given the type.
            switch (type) {
                case GVT_INT8: v = value.GetInt8(), d = def.GetInt8(); break;
                case GVT_UINT8: v = value.GetUInt8(), d = def.GetUInt8(); break;
                case GVT_INT16: v = value.GetInt16(), d = def.GetInt16(); break;
                case GVT_UINT16: v = value.GetUInt16(), d = def.GetUInt16(); break;
                default: v = value.GetInt(), d = def.GetInt(); break;
            }
            snprintf(text, sizeof text, "%d", int(v));
            return Set(key, GUIStr(text), "INT", nullptr, v == (sameType ? d : 0));
        }
        case GVT_UINT: {
            const uint32_t v = value.GetUInt();
            snprintf(text, sizeof text, "%u", unsigned(v));
            return Set(key, GUIStr(text), "UINT", nullptr, v == (sameType ? def.GetUInt() : 0u));
        }
        case GVT_LONG: {
            const int32_t v = value.GetLong();
            snprintf(text, sizeof text, "%ld", long(v));
            return Set(key, GUIStr(text), "LONG", nullptr, v == (sameType ? def.GetLong() : 0));
        }
        case GVT_ULONG:
            return WriteULong(key, value.GetULong(), sameType ? def.GetULong() : 0u);
        case GVT_FLOAT2: {
            const float* f = value.GetFloat2();
            // Four decimals are all that is kept: 0.00004 is stored as 0.0000. The comparison
            // below still uses the full values.
            snprintf(text, sizeof text, "[ %0.4f , %0.4f]", double(f[0]), double(f[1]));
            return Set(key, GUIStr(text), "FLOAT2", nullptr, value == def);
        }
        case GVT_FLOAT3: {
            const float* f = value.GetFloat3();
            const GVector d = sameType ? GVector(def.GetFloat3()) : GVector();
            return WriteVector(key, GVector(f), 4, d);
        }
        case GVT_FLOAT4: {
            const float* f = value.GetFloat4();
            snprintf(text, sizeof text, "[ %0.4f , %0.4f, %0.4f, %0.4f]", double(f[0]), double(f[1]),
                     double(f[2]), double(f[3]));
            return Set(key, GUIStr(text), "FLOAT4", nullptr, value == def);
        }
        case GVT_STRING:
            return WriteString(key, value.GetString(), def.GetString());
        default:
            // Types not listed have no text form: nothing is stored and any existing key stays.
            return 0;
    }
}

// ---------------------------------------------------------------- missing keys

namespace {

// Hashes of the (file, key) pairs already said. A full table starts over: at
// worst a report comes again.
constexpr int kNotedKeys = 64;
// Shared by all stores. Only the first gNotedCount entries count, so setting the count to 0
// empties the table without clearing it.
uint32_t gNotedKeys[kNotedKeys];
int gNotedCount = 0;

}  // namespace

int GPropertyStore::NoteMissingKey(const char* key, const char* consequence) {
    // 0 means the key has a value. A missing or empty one returns 1 on each call, whether or not
    // the alert is printed this time.
    if (!key || Get(key).GetLength() != 0) return 0;
    const char* file = GetFileName();
    if (!file) file = "";
    // The factor 31 makes the order matter, so file "a" with key "b" differs from file "b" with
    // key "a"; the sum simply wraps at 32 bits. The section is left out, so a key missing from two
    // sections of one file is reported once.
    const uint32_t hash = GCrc::FromString(file) * 31u + GCrc::FromString(key);
    for (int i = 0; i < gNotedCount; ++i)
        if (gNotedKeys[i] == hash) return 1;
    if (gNotedCount == kNotedKeys) gNotedCount = 0;
    gNotedKeys[gNotedCount++] = hash;
    const char* section = mSectionName.GetNarrow();
    PRINT_alert("%s: [%s] has no %s; %s\n", file, section ? section : "", key,
                consequence ? consequence : "its default is used");
    return 1;
}

// Affects every store: the next call for any missing key prints its alert again.
void GPropertyStore::ForgetMissingKeys() { gNotedCount = 0; }
