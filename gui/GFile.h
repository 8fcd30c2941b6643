// The toolkit's file object over the platform's blocking file calls: an open
// file, its own byte position (every request carries its offset) and the
// request priority.
#pragma once
#include <cstdint>
#include "gui/GObject.h"
#include "nixa/file.h"

class GUIStr;

// Priority of the toolkit's own file requests (the cache's reads);
// 100 until set.
void GUI_SetFilePriority(int32_t priority);
int32_t GUI_GetFilePriority();

class GFile : public GObject {
public:
    // Open modes: 0 read-only; 6 create or truncate for writing. Bits 0-2 pick
    // the platform flags (mode & 6); without any of them the file is read-only.
    enum : uint32_t { MODE_READ = 0, MODE_WRITE = 6 };
    static uint32_t OpenFlags(uint32_t mode) { return (mode & 7) ? (mode & 6) : FILEOPEN_READONLY; }

    GFile() = default;
    GFile(const char* path, uint32_t mode, int32_t priority);
    ~GFile() override;
    GFile(const GFile&) = delete;
    GFile& operator=(const GFile&) = delete;

    bool Open(const char* path, uint32_t mode);
    void Close();
    bool IsOpen() const { return mFile != FILEHANDLE(); }
    uint32_t GetSize() const;
    uint32_t GetPosition() const { return mPosition; }
    // origin 0: from the start; 1: from the end; 2: from the position.
    bool Seek(int32_t offset, int origin);
    uint32_t Read(void* buffer, uint32_t count);
    uint32_t Write(const void* buffer, uint32_t count);
    // The whole file in a block of the platform allocator (caller's flags,
    // not the toolkit heap); the caller frees it. Null when empty or unread.
    void* Load(uint32_t flags);

    // Narrow characters only, without terminator; wide text writes nothing.
    GFile& WriteText(const GUIStr& text);
    GFile& WriteText(const char* text);

    // Little-endian values at the position; each moves it by what was transferred.
    GFile& WriteInt(int32_t value);
    GFile& WriteUInt(uint32_t value);
    GFile& WriteFloat(float value);
    GFile& WriteInt16(uint16_t value);
    GFile& WriteInt64(uint64_t value);
    // A short read leaves the missing high bytes 0.
    GFile& ReadInt(int32_t& value);
    GFile& ReadUInt(uint32_t& value);
    GFile& ReadFloat(float& value);
    GFile& ReadInt16(uint16_t& value);
    GFile& ReadInt64(uint64_t& value);

private:
    GFile& WriteLE(uint64_t value, int bytes);
    uint64_t ReadLE(int bytes);

    FILEHANDLE mFile = FILEHANDLE();
    uint32_t mPosition = 0;
    int32_t mPriority = 100;
};
