/*
 * Builds an archive in memory and, on request, writes it to a file. BuildViv first adds up the
 * directory and data sizes, because the header states them and the first member's offset is the
 * directory size. It then writes the entries with a running offset and appends the data in the
 * same order, so the two loops must walk the members alike. The bytes collect in a local buffer
 * that reaches the caller after the last check, which keeps the output untouched on failure.
 */
#include "tools/formats/viv.h"

#include <cstring>

namespace {

bool vivFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Big-endian field of width bytes; fields wider than 4 carry the value in
// their last four bytes.
void putField(Bytes& b, uint32_t v, int width) {
    // A 6-byte field with the value 0x1234 becomes 00 00 00 00 12 34; a 2-byte field becomes 12
    // 34.
    for (int i = width; i > 4; --i) b.push_back(0);
    for (int i = (width < 4 ? width : 4) - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// Widths of 4 and more share the 32-bit limit because putField writes no higher bytes. A 3-byte
// field ends at 16,777,215.
bool fits(uint64_t v, int width) { return width >= 4 ? v <= 0xFFFFFFFFu : v < (uint64_t(1) << (8 * width)); }

bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

bool BuildViv(const std::vector<VivMember>& members, const VivOptions& o, Bytes* out,
              std::string* error) {
    int offsetWidth, sizeWidth;
    uint64_t header;
    switch (o.kind) {
    case 1: offsetWidth = sizeWidth = 3; header = 6; break;
    case 2: offsetWidth = sizeWidth = 4; header = 16; break;
    case 3:
        if (o.fieldWidth < 1 || o.fieldWidth > 9) return vivFail(error, "field width must be 1 to 9");
        offsetWidth = o.fieldWidth;
        sizeWidth = offsetWidth < 4 ? offsetWidth : 4;
        header = 16;
        break;
    default: return vivFail(error, "unknown archive kind");
    }
    if (o.trailer && (!isLetter(o.trailerLetter) || o.trailerVersion < 0 || o.trailerVersion > 999))
        return vivFail(error, "trailer needs a letter and a version of 0 to 999");

    uint64_t dirSize = header;
    for (const VivMember& m : members) {
        // Names end at a zero byte, so one inside a name would cut it short and shift the entries
        // behind it.
        if (memchr(m.name.data(), 0, m.name.size()))
            return vivFail(error, "member name holds a zero byte");
        // With 4-byte fields a five-letter name takes 4 + 4 + 5 + 1 = 14 bytes, the last being the
        // terminator.
        dirSize += uint64_t(offsetWidth) + sizeWidth + m.name.size() + 1;
    }
    if (o.trailer) dirSize += 8;
    uint64_t total = dirSize;
    for (const VivMember& m : members) total += m.data.size();
    // This limit also lets the later casts of offsets and sizes to 32 bits keep their value.
    if (total > 0xFFFFFFFFu) return vivFail(error, "archive larger than 4 GiB");
    // The kind-1 header stores the directory size without its first four bytes in 16 bits, so a
    // directory may reach 65,539 bytes.
    if (o.kind == 1 && (dirSize - 4 > 0xFFFF || members.size() > 0xFFFF))
        return vivFail(error, "directory too large for a kind-1 header");
    if (members.size() > 0xFFFFFFFFu) return vivFail(error, "too many members");

    Bytes b;
    b.reserve(size_t(total));
    if (o.kind == 1) {
        PutU8(b, 0xC0);
        PutU8(b, 0xFB);
        PutU16BE(b, uint32_t(dirSize - 4));
        PutU16BE(b, uint32_t(members.size()));
    } else {
        PutBytes(b, "BIG", 3);
        PutU8(b, o.kind == 2 ? 'F' : uint8_t('0' + offsetWidth));
        PutU32BE(b, uint32_t(total));
        PutU32BE(b, uint32_t(members.size()));
        PutU32BE(b, uint32_t(dirSize));
    }
    uint64_t offset = dirSize;
    for (const VivMember& m : members) {
        // Narrow fields can overflow long before 4 GiB, and the offset is checked even for a
        // member without data.
        if (!fits(offset, offsetWidth) || !fits(m.data.size(), sizeWidth))
            return vivFail(error, "offset or size of " + m.name + " does not fit its field");
        putField(b, uint32_t(offset), offsetWidth);
        putField(b, uint32_t(m.data.size()), sizeWidth);
        PutString(b, m.name);
        offset += m.data.size();
    }
    if (o.trailer) {
        PutU8(b, uint8_t(o.trailerLetter));
        // Version 42 is written as the digits 0, 4 and 2.
        PutU8(b, uint8_t('0' + o.trailerVersion / 100));
        PutU8(b, uint8_t('0' + o.trailerVersion / 10 % 10));
        PutU8(b, uint8_t('0' + o.trailerVersion % 10));
        PutU32BE(b, o.trailerValue);
    } else if (dirSize >= 8) {
        // Readers take a letter and three digits in the directory's last 8
        // bytes for a trailer; such an archive would lose its last entry.
        const uint8_t* t = b.data() + dirSize - 8;
        if (isLetter(t[0]) && isDigit(t[1]) && isDigit(t[2]) && isDigit(t[3]))
            return vivFail(error, "the directory's last bytes would read as a trailer");
    }
    for (const VivMember& m : members) PutBytes(b, m.data.data(), m.data.size());
    *out = std::move(b);
    return true;
}

bool WriteVivFile(const std::string& path, const std::vector<VivMember>& members,
                  const VivOptions& options, std::string* error) {
    Bytes b;
    // Nothing is opened until the build has succeeded, so refused members leave an existing file
    // as it was.
    if (!BuildViv(members, options, &b, error)) return false;
    if (!WriteBytesToFile(path, b)) return vivFail(error, "cannot write " + path);
    return true;
}
