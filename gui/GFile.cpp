// Toolkit file object.
#include "gui/GFile.h"

#include <climits>
#include <cstring>

#include "gui/GUIStr.h"
#include "nixa/memory.h"

namespace {
// Reads and writes one file through calls that take an explicit offset, so the object tracks its
// own position and advances it by the bytes each transfer reports. The typed values pass through
// ReadLE and WriteLE to Read and Write, which apply the range checks and move the position; Load
// calls FILE_read itself, from offset 0. An empty FILEHANDLE marks the closed state, in which
// nothing is transferred.
int32_t gFilePriority = 100;
}

void GUI_SetFilePriority(int32_t priority) { gFilePriority = priority; }
int32_t GUI_GetFilePriority() { return gFilePriority; }

GFile::GFile(const char* path, uint32_t mode, int32_t priority) : mPriority(priority) {
    if (path) FILE_open(path, OpenFlags(mode), mPriority, &mFile);
    if (!path || !IsOpen()) mFile = FILEHANDLE();
}

GFile::~GFile() { Close(); }

bool GFile::Open(const char* path, uint32_t mode) {
    // The old file is given up first, so a failed Open leaves the object closed, not on the
    // previous file.
    Close();
    if (!path || !FILE_open(path, OpenFlags(mode), mPriority, &mFile)) mFile = FILEHANDLE();
    mPosition = 0;
    return IsOpen();
}

void GFile::Close() {
    if (IsOpen()) FILE_close(mFile, mPriority);
    mFile = FILEHANDLE();
    mPosition = 0;
}

uint32_t GFile::GetSize() const {
    if (!IsOpen()) return 0;
    const int32_t size = FILE_getsize(mFile, mPriority);
    // Errors and empty files both come out as 0, which makes Load return null for either.
    return size > 0 ? uint32_t(size) : 0;
}

// Origins 1 and 2 are swapped against the usual SEEK_CUR and SEEK_END values. Negative offsets
// work by unsigned wraparound: position 10 with offset -4 gives 6. Position 2 with offset -5 gives
// 4294967293, which still returns true, but Read and Write then transfer nothing.
bool GFile::Seek(int32_t offset, int origin) {
    if (!IsOpen()) return false;
    switch (origin) {
        case 0: mPosition = uint32_t(offset); return true;
        case 1: mPosition = GetSize() + uint32_t(offset); return true;
        case 2: mPosition += uint32_t(offset); return true;
        default: return false;
    }
}

uint32_t GFile::Read(void* buffer, uint32_t count) {
    // Requests carry 32-bit signed offsets and sizes.
    if (!IsOpen() || !buffer || count == 0 || mPosition > uint32_t(INT32_MAX)) return 0;
    // Keeps the cast below from turning negative; a larger request becomes a short transfer.
    if (count > uint32_t(INT32_MAX)) count = uint32_t(INT32_MAX);
    const int32_t got = FILE_read(mFile, int32_t(mPosition), buffer, int32_t(count), mPriority);
    if (got <= 0) return 0;
    mPosition += uint32_t(got);
    return uint32_t(got);
}

uint32_t GFile::Write(const void* buffer, uint32_t count) {
    if (!IsOpen() || !buffer || count == 0 || mPosition > uint32_t(INT32_MAX)) return 0;
    if (count > uint32_t(INT32_MAX)) count = uint32_t(INT32_MAX);
    const int32_t put = FILE_write(mFile, int32_t(mPosition), buffer, int32_t(count), mPriority);
    if (put <= 0) return 0;
    mPosition += uint32_t(put);
    return uint32_t(put);
}

void* GFile::Load(uint32_t flags) {
    const uint32_t size = GetSize();
    if (size == 0 || size > uint32_t(INT32_MAX)) return nullptr;
    mPosition = 0;
    void* block = MEM_alloc("GFile::Load", int32_t(size), flags);
    if (!block) return nullptr;
    const int32_t got = FILE_read(mFile, 0, block, int32_t(size), mPriority);
    if (got <= 0) {
        MEM_free(block);
        return nullptr;
    }
    // The block comes back without a length; after success the position holds the bytes read,
    // which can be fewer than were allocated.
    mPosition = uint32_t(got);
    return block;
}

GFile& GFile::WriteText(const GUIStr& text) {
    const char* narrow = text.GetNarrow();
    if (narrow) Write(narrow, uint32_t(strlen(narrow)));
    return *this;
}

GFile& GFile::WriteText(const char* text) {
    if (text && *text) Write(text, uint32_t(strlen(text)));
    return *this;
}

// Emits the lowest byte first whatever the host order: 0x1234 in 2 bytes is 0x34, 0x12. The buffer
// limits bytes to 8.
GFile& GFile::WriteLE(uint64_t value, int bytes) {
    uint8_t out[8];
    for (int i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
    Write(out, uint32_t(bytes));
    return *this;
}

uint64_t GFile::ReadLE(int bytes) {
    // The count from Read is not looked at, so the zero fill defines a short read: 0x34, 0x12 and
    // then end of file gives 0x1234 for a 4-byte value.
    uint8_t in[8] = {};
    Read(in, uint32_t(bytes));
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(in[i]) << (8 * i);
    return value;
}

GFile& GFile::WriteInt(int32_t value) { return WriteLE(uint32_t(value), 4); }
GFile& GFile::WriteUInt(uint32_t value) { return WriteLE(value, 4); }
GFile& GFile::WriteFloat(float value) {
    uint32_t bits;
    // Copies the bit pattern without converting the number; 1.0f is stored as 0x3F800000.
    memcpy(&bits, &value, 4);
    return WriteLE(bits, 4);
}
GFile& GFile::WriteInt16(uint16_t value) { return WriteLE(value, 2); }
GFile& GFile::WriteInt64(uint64_t value) { return WriteLE(value, 8); }

GFile& GFile::ReadInt(int32_t& value) {
    // A closed file leaves the caller's value untouched, while an open file at its end stores 0.
    if (IsOpen()) value = int32_t(uint32_t(ReadLE(4)));
    return *this;
}
GFile& GFile::ReadUInt(uint32_t& value) {
    if (IsOpen()) value = uint32_t(ReadLE(4));
    return *this;
}
GFile& GFile::ReadFloat(float& value) {
    if (!IsOpen()) return *this;
    const uint32_t bits = uint32_t(ReadLE(4));
    memcpy(&value, &bits, 4);
    return *this;
}
GFile& GFile::ReadInt16(uint16_t& value) {
    if (IsOpen()) value = uint16_t(ReadLE(2));
    return *this;
}
GFile& GFile::ReadInt64(uint64_t& value) {
    if (IsOpen()) value = ReadLE(8);
    return *this;
}
