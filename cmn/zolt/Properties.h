// Property strings: "key=value,value;key=value;...". Relocatable objects
// describe runtime-made objects (render states, textures) with them. Keys and
// values are taken verbatim; nothing is trimmed.
#pragma once
#include <cstdint>

namespace ZOLTInternal {

struct Property {
    const char* mpKey;
    uint32_t mValueCount;
    const char* const* mpValues;
};

// One parse of one string. It works on a private copy, so the text may go
// away once the list is made; the properties live as long as the list.
class PropertyList {
public:
    explicit PropertyList(const char* text);
    ~PropertyList();
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;

    // Completed properties only, in order.
    uint32_t GetCount() const { return mCount; }
    const Property& Get(uint32_t index) const { return mpProperties[index]; }

private:
    char* mpCopy = nullptr;
    uint32_t mCopySize = 0;
    Property* mpProperties = nullptr;
    const char** mpValueStore = nullptr;
    uint32_t mRecordCount = 0;   // room for this many properties
    uint32_t mValueRoom = 0;     // value slots of all properties together
    uint32_t mCount = 0;
};

}  // namespace ZOLTInternal
