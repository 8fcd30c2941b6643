// Typed values; strings and blocks are owned copies on the toolkit heap.
#include "gui/GVariant.h"

#include <cstring>

#include "nixa/memory.h"

// Holds one tagged value in 16 shared bytes: numbers and float tuples sit there directly, while
// strings and blocks put a pointer to a heap copy at the start. The setters first release what was
// held through Clear, then write the new tag and bytes, and the typed getters answer only when the
// tag matches. Equality depends on the unused bytes being zero, so a new setter must clear the
// value before writing. Pointers returned by getters are borrowed and last only until the variant
// next changes or dies.
void* GVariant::Pointer() const { return mValue.pointer; }

// Clear zeroes all 16 bytes before the copy, so SetInt8(5) after SetFloat4 leaves one byte of 5
// and fifteen zeros.
void GVariant::Store(int type, const void* value, uint32_t size) {
    Clear();
    mType = type;
    if (value && size) memcpy(mValue.bytes, value, size);
}

void GVariant::Clear() {
    // Just these two types own memory; for the others the same bytes are number data and must not
    // be freed as a pointer.
    if (mType == GVT_STRING || mType == GVT_BLOCK) GUI_Delete(Pointer());
    // Wiping the tag and pointer makes a second Clear, such as the destructor's, free nothing.
    Zero();
}

void GVariant::Zero() {
    mType = GVT_NONE;
    memset(mValue.bytes, 0, sizeof mValue.bytes);
}

// Strings fall to the default and report 0, as an empty variant does.
int GVariant::Size() const {
    switch (mType) {
        case GVT_DWORD: case GVT_INT: case GVT_UINT: case GVT_LONG: case GVT_ULONG:
            return 4;
        case GVT_INT8: case GVT_UINT8:
            return 1;
        case GVT_INT16: case GVT_UINT16:
            return 2;
        case GVT_FLOAT2:
            return 8;
        case GVT_FLOAT3:
            return 12;
        case GVT_FLOAT4:
            return 16;
        case GVT_BLOCK:
            return MEM_size(Pointer());
        default:
            return 0;
    }
}

GVariant& GVariant::operator=(const GVariant& other) {
    if (&other == this) return *this;
    if (other.mType == GVT_STRING) {
        SetString(static_cast<const char*>(other.Pointer()));
        return *this;
    }
    if (other.mType == GVT_BLOCK) {
        const void* source = other.Pointer();
        // Clearing before reading the source works because self-assignment has returned and each
        // variant owns its own copy.
        Clear();
        mType = GVT_BLOCK;
        const int32_t size = MEM_size(source);
        if (source && size > 0) {
            // The copy lands in the pool the source block lives in.
            void* copy = GUI_NewFlags(size_t(size), MEM_flags(source) & MEMF_POOLMASK);
            // If allocation fails, the result is still a block, with a null pointer.
            if (copy) {
                memcpy(copy, source, size_t(size));
                mValue.pointer = copy;
            }
        }
        return *this;
    }
    Clear();
    mType = other.mType;
    // The whole union is copied, so the zero tail travels with the value.
    mValue = other.mValue;
    return *this;
}

bool GVariant::operator==(const GVariant& other) const {
    if (mType != other.mType) return false;
    if (mType == GVT_BLOCK) {
        const void* a = Pointer();
        const void* b = other.Pointer();
        if (!a || !b) return !a && !b;
        const int32_t size = MEM_size(a);
        // Comparing sizes first keeps memcmp within both blocks.
        return size == MEM_size(b) && memcmp(a, b, size_t(size)) == 0;
    }
    if (mType == GVT_STRING) {
        const char* a = static_cast<const char*>(Pointer());
        const char* b = static_cast<const char*>(other.Pointer());
        if (!a || !b) return !a && !b;
        return strcmp(a, b) == 0;
    }
    // The comparison is bitwise: float tuples holding 0.0 and -0.0 differ, and NaNs with identical
    // bits match.
    return memcmp(mValue.bytes, other.mValue.bytes, sizeof mValue.bytes) == 0;
}

void GVariant::SetString(const char* text) {
    if (mType == GVT_STRING && text && text == Pointer()) return;
    // The text may live in this variant's own string: copy before freeing.
    void* copy = nullptr;
    if (text) {
        const size_t bytes = strlen(text) + 1;
        copy = GUI_New(bytes);
        if (copy) memcpy(copy, text, bytes);
    }
    Clear();
    // Null text or a failed allocation still gives the string type, so GetType and not GetString
    // tells it from an empty variant.
    mType = GVT_STRING;
    mValue.pointer = copy;
}

void GVariant::SetBlock(const void* data, uint32_t length, uint32_t flags) {
    // Given the block it already owns, it changes nothing and ignores length and flags.
    if (mType == GVT_BLOCK && data && data == Pointer()) return;
    void* copy = nullptr;
    if (data && length) {
        copy = GUI_NewFlags(length, flags);
        if (copy) memcpy(copy, data, length);
    }
    Clear();
    mType = GVT_BLOCK;
    mValue.pointer = copy;
}

void GVariant::SetDword(uint32_t v) { Store(GVT_DWORD, &v, sizeof v); }
void GVariant::SetInt8(int8_t v) { Store(GVT_INT8, &v, sizeof v); }
void GVariant::SetUInt8(uint8_t v) { Store(GVT_UINT8, &v, sizeof v); }
void GVariant::SetInt16(int16_t v) { Store(GVT_INT16, &v, sizeof v); }
void GVariant::SetUInt16(uint16_t v) { Store(GVT_UINT16, &v, sizeof v); }
void GVariant::SetInt(int32_t v) { Store(GVT_INT, &v, sizeof v); }
void GVariant::SetUInt(uint32_t v) { Store(GVT_UINT, &v, sizeof v); }
void GVariant::SetLong(int32_t v) { Store(GVT_LONG, &v, sizeof v); }
void GVariant::SetULong(uint32_t v) { Store(GVT_ULONG, &v, sizeof v); }
// count must stay within the four floats of the union.
void GVariant::StoreFloats(int type, const float* v, int count) {
    Clear();
    mType = type;
    for (int i = 0; i < count; ++i) mValue.floats[i] = v[i];
}
void GVariant::SetFloat2(const float v[2]) { StoreFloats(GVT_FLOAT2, v, 2); }
void GVariant::SetFloat3(const float v[3]) { StoreFloats(GVT_FLOAT3, v, 3); }
void GVariant::SetFloat4(const float v[4]) { StoreFloats(GVT_FLOAT4, v, 4); }

namespace {
template <typename T>
T Read(const uint8_t* value) {
    T v;
    memcpy(&v, value, sizeof v);
    return v;
}
}  // namespace

// Types must match exactly, with no conversion: after SetInt(7), GetInt gives 7 but GetLong gives
// 0.
int8_t GVariant::GetInt8() const { return mType == GVT_INT8 ? Read<int8_t>(mValue.bytes) : 0; }
uint8_t GVariant::GetUInt8() const { return mType == GVT_UINT8 ? Read<uint8_t>(mValue.bytes) : 0; }
int16_t GVariant::GetInt16() const { return mType == GVT_INT16 ? Read<int16_t>(mValue.bytes) : 0; }
uint16_t GVariant::GetUInt16() const { return mType == GVT_UINT16 ? Read<uint16_t>(mValue.bytes) : 0; }
int32_t GVariant::GetInt() const { return mType == GVT_INT ? Read<int32_t>(mValue.bytes) : 0; }
uint32_t GVariant::GetUInt() const { return mType == GVT_UINT ? Read<uint32_t>(mValue.bytes) : 0; }
int32_t GVariant::GetLong() const { return mType == GVT_LONG ? Read<int32_t>(mValue.bytes) : 0; }
uint32_t GVariant::GetULong() const { return mType == GVT_ULONG ? Read<uint32_t>(mValue.bytes) : 0; }

// The float tuples are read in place; other types read the shared zero value.
const float* GVariant::GetFloat2() const {
    // On a mismatch the caller still gets readable zeros, never null.
    return mType == GVT_FLOAT2 ? mValue.floats : GUI_NullVariant().mValue.floats;
}
const float* GVariant::GetFloat3() const {
    return mType == GVT_FLOAT3 ? mValue.floats : GUI_NullVariant().mValue.floats;
}
const float* GVariant::GetFloat4() const {
    return mType == GVT_FLOAT4 ? mValue.floats : GUI_NullVariant().mValue.floats;
}

const char* GVariant::GetString() const {
    return mType == GVT_STRING ? static_cast<const char*>(Pointer()) : nullptr;
}

const void* GVariant::GetBlock() const { return mType == GVT_BLOCK ? Pointer() : nullptr; }

const GVariant& GUI_NullVariant() {
    // Built on first call, so it can be used while other static objects are being constructed.
    static const GVariant instance;
    return instance;
}
