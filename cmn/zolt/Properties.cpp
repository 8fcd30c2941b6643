/*
 * Splits a property string into keys and value lists that point into one private copy of the text.
 * The constructor counts separators to size the property array and the shared value array, then
 * walks the copy once, overwriting the separator after each token with a terminator so that tokens
 * become C strings in place. A failed allocation leaves the list empty, and the destructor frees
 * whatever was allocated, using the stored sizes.
 */
#include "cmn/zolt/Properties.h"

#include <cstring>

#include "cmn/zolt/Device.h"

namespace ZOLTInternal {

namespace {
bool IsSeparator(char c) { return c == ',' || c == ';' || c == '='; }
}  // namespace

PropertyList::PropertyList(const char* text) {
    if (!text) text = "";
    const size_t length = strlen(text);
    if (length >= 0x7FFFFFFFu) return;  // no property string is anywhere near this long
    mCopySize = static_cast<uint32_t>(length + 1);
    mpCopy = static_cast<char*>(ZOLT::Alloc(mCopySize, "ZOLTInternal::PropertyList copy"));
    if (!mpCopy) return;
    memcpy(mpCopy, text, mCopySize);

    // Room: one property per ";" plus one; the values of all properties lie
    // one after another in one array with a slot per separator plus one.
    uint32_t semicolons = 0, separators = 0;
    for (const char* p = mpCopy; *p; ++p) {
        if (*p == ';') ++semicolons;
        if (IsSeparator(*p)) ++separators;
    }
    // For "a=1,2;b=3" there is one semicolon and four separators, which gives two records and five
    // value slots, of which three are used.
    mRecordCount = semicolons + 1;
    mValueRoom = separators + 1;
    mpProperties = static_cast<Property*>(ZOLT::Alloc(sizeof(Property) * mRecordCount, "ZOLTInternal::Property new[]"));
    mpValueStore =
        static_cast<const char**>(ZOLT::Alloc(sizeof(const char*) * mValueRoom, "ZOLTInternal::PropertyValue new[]"));
    // mCount is still 0 here, so callers see no properties.
    if (!mpProperties || !mpValueStore) return;

    char* p = mpCopy;
    while (*p && IsSeparator(*p)) ++p;

    const char* key = nullptr;
    const char** values = nullptr;
    uint32_t valueCount = 0;
    uint32_t valuesUsed = 0;
    auto addValue = [&](const char* token) {
        if (valuesUsed + valueCount < mValueRoom) values[valueCount++] = token;
    };
    auto complete = [&]() {
        if (mCount < mRecordCount) {
            mpProperties[mCount].mpKey = key;
            mpProperties[mCount].mValueCount = valueCount;
            mpProperties[mCount].mpValues = values;
            ++mCount;
        }
        valuesUsed += valueCount;
        key = nullptr;
    };
    for (;;) {
        char* token = p;
        while (*p && !IsSeparator(*p)) ++p;
        const char separator = *p;
        if (separator) *p++ = '\0';
        switch (separator) {
            case '=':
                // A further "=" inside a property drops the text before it: "a=b=c" yields key a
                // with value c.
                if (!key && mCount < mRecordCount) {
                    key = token;
                    values = mpValueStore + valuesUsed;
                    valueCount = 0;
                }
                break;
            case ',':
                if (key) addValue(token);
                break;
            case ';':
            case '\0':
                // A property without "=" has no key and is left out; "a=" gives one empty value.
                if (key) {
                    addValue(token);
                    complete();
                }
                break;
            default:
                break;
        }
        if (!separator) break;
    }
}

PropertyList::~PropertyList() {
    if (mpValueStore) ZOLT::Free(mpValueStore, sizeof(const char*) * mValueRoom);
    if (mpProperties) ZOLT::Free(mpProperties, sizeof(Property) * mRecordCount);
    if (mpCopy) ZOLT::Free(mpCopy, mCopySize);
}

}  // namespace ZOLTInternal
