// One typed value: a number, a small float tuple, an owned C string or an
// owned byte block (the parameters of 3D entities, read and written by type).
#pragma once
#include <cstdint>
#include "gui/GObject.h"

enum GVariantType : int {
    GVT_NONE = 0,
    GVT_DWORD = 1,
    GVT_INT8 = 2,
    GVT_UINT8 = 3,
    GVT_INT16 = 4,
    GVT_UINT16 = 5,
    GVT_INT = 6,
    GVT_UINT = 7,
    GVT_LONG = 8,
    GVT_ULONG = 9,
    GVT_FLOAT2 = 10,
    GVT_FLOAT3 = 11,
    GVT_FLOAT4 = 12,
    GVT_STRING = 13,
    GVT_BLOCK = 14,
};

class GVariant : public GObject {
public:
    GVariant() = default;
    GVariant(const GVariant& other) { *this = other; }
    ~GVariant() override { Clear(); }

    GVariant& operator=(const GVariant& other);
    bool operator==(const GVariant& other) const;
    bool operator!=(const GVariant& other) const { return !(*this == other); }

    // Frees an owned string or block; type and value zero.
    void Clear();
    // Type and value zero without freeing (only for freshly built variants).
    void Zero();
    int Size() const;
    int GetType() const { return mType; }

    void SetString(const char* text);
    void SetBlock(const void* data, uint32_t length, uint32_t flags);
    void SetDword(uint32_t v);
    void SetInt8(int8_t v);
    void SetUInt8(uint8_t v);
    void SetInt16(int16_t v);
    void SetUInt16(uint16_t v);
    void SetInt(int32_t v);
    void SetUInt(uint32_t v);
    void SetLong(int32_t v);
    void SetULong(uint32_t v);
    void SetFloat2(const float v[2]);
    void SetFloat3(const float v[3]);
    void SetFloat4(const float v[4]);

    // Typed reads: the value of the matching type, else zero.
    int8_t GetInt8() const;
    uint8_t GetUInt8() const;
    int16_t GetInt16() const;
    uint16_t GetUInt16() const;
    int32_t GetInt() const;
    uint32_t GetUInt() const;
    int32_t GetLong() const;
    uint32_t GetULong() const;
    const float* GetFloat2() const;
    const float* GetFloat3() const;
    const float* GetFloat4() const;
    const char* GetString() const;        // null unless a string
    const void* GetBlock() const;         // null unless a block

private:
    void Store(int type, const void* value, uint32_t size);
    void StoreFloats(int type, const float* v, int count);
    void* Pointer() const;

    int mType = GVT_NONE;
    // 16 value bytes; bytes beyond the type's size are zero. Owned strings
    // and blocks keep their pointer at the start.
    union Value {
        uint8_t bytes[16];
        float floats[4];
        void* pointer;
    };
    Value mValue = {};
};

const GVariant& GUI_NullVariant();
