// Archive directories: the header and member directory of a ".viv" archive as
// they lie in a buffer, found by name (case ignored) or by index.
//
// Three header kinds are read (all numbers big-endian):
//   1: 0xC0 0xFB, u16 (directory size - 4), u16 count; entries from byte 6,
//      3-byte offset and size fields.
//   2: "BIGF", u32 total size, u32 count, u32 directory size; entries from
//      byte 16, 4-byte offset and size fields.
//   3: "BIG" + a fourth byte d other than 'F', then as kind 2; the offset field
//      is (d - '0') bytes wide (only its last 4 bytes count), the size field
//      the same but at most 4 bytes.
// An entry is offset, size, then the zero-terminated name. The directory size
// counts from the start of the archive. The directory may end with an 8-byte
// trailer: a letter, three digits (the version) and a u32 value.
//
// Every function takes the number of bytes the caller holds at the buffer
// (`length`) and never reads past it. Archives come from files, so nothing in
// them is trusted: a buffer without an archive signature answers "no archive"
// (type 0). Only what could be read out of bounds is refused: a header cut
// short, a field width that cannot be, a directory larger than the bytes
// given (0 / null / false from every query). The entry list is read as far as
// whole entries lie within it: a count larger than the entries present, zero
// padding after the last entry, or an entry cut off by the directory's end
// leave the entries before them readable.
//
// The queries never report: they run at every look-up, and damaged data is
// said once, by whoever takes the archive, through BIGFILE_check.
//
// Header-only queries (BIGFILE_type, BIGFILE_headersize) need only the header
// bytes, so a loader can read the first part of a file, ask for the directory
// size, and then read the rest. Everything else needs the whole directory
// within `length`; the data functions need the whole archive and also check
// that the member's bytes lie within `length`.
#pragma once
#include <cstddef>
#include <cstdint>

// The archive's header and directory as they lie in a buffer.
typedef void BIGDIR;

// Fixed header sizes (where the first entry starts).
enum { BIGFILE_KIND1_HEADER = 6, BIGFILE_KIND23_HEADER = 16, BIGFILE_TRAILER_SIZE = 8 };

// 1, 2 or 3 for the header kind; 0 when the buffer holds no (usable) archive
// header.
int BIGFILE_type(const BIGDIR* dir, size_t length);

// The directory size (header included, counted from the start of the archive);
// 0 when there is no usable archive header. Needs only the header bytes.
uint32_t BIGFILE_headersize(const BIGDIR* dir, size_t length);

// The number of entries the header gives, but never more than the whole
// entries present; 0 when there is no archive or the directory is refused.
uint32_t BIGFILE_count(const BIGDIR* dir, size_t length);

// The whole directory checked once, for the owner of an archive to report
// damage when it takes the archive:
//   BIGFILE_SOUND    nothing wrong;
//   BIGFILE_DAMAGED  read up to what the directory really holds: a count
//                    larger than its entries, an entry cut off by the
//                    directory's end, or (with archiveBytes, the archive's
//                    size, not 0) a member whose bytes lie past the archive;
//   BIGFILE_EMPTY    an archive with no members (nothing in it can be found);
//   BIGFILE_REFUSED  no archive at all: no archive header, a header cut
//                    short or with a field width that cannot be, or a
//                    directory larger than the `length` bytes given.
// Anything but BIGFILE_SOUND leaves one line (no newline) describing the
// first problem in `why` (`whySize` bytes, terminated; may be null).
enum { BIGFILE_SOUND = 0, BIGFILE_DAMAGED = 1, BIGFILE_EMPTY = 2, BIGFILE_REFUSED = 3 };
int BIGFILE_check(const BIGDIR* dir, size_t length, size_t archiveBytes, char* why, size_t whySize);

// 8 when the directory ends with a trailer (its version and value stored
// through the non-null outputs), else 0 (outputs set to 0).
int BIGFILE_trailer(const BIGDIR* dir, size_t length, int* version, uint32_t* value);

// The trailer's version, 0 when absent.
int BIGFILE_version(const BIGDIR* dir, size_t length);

// With a name: the first entry whose name equals it without regard to case;
// with a null name: the entry at `index` (0-based). Returns the entry's name
// (inside the directory, zero-terminated) and stores its offset and size
// through the non-null outputs; not found: null and both outputs 0.
const char* BIGFILE_find(const BIGDIR* dir, size_t length, const char* name, uint32_t index,
                         uint32_t* offset, uint32_t* size);

// The entry's offset; 0 when missing or for a null name.
uint32_t BIGFILE_offsetbyname(const BIGDIR* dir, size_t length, const char* name);

// With the whole archive in memory (`length` = the archive's bytes): a pointer
// to the member's data, null when missing or when its bytes are not all
// within `length`.
const void* BIGFILE_databyname(const void* archive, size_t length, const char* name);
void* BIGFILE_databyname(void* archive, size_t length, const char* name);
const void* BIGFILE_databyindex(const void* archive, size_t length, uint32_t index);
void* BIGFILE_databyindex(void* archive, size_t length, uint32_t index);

// For each name of the comma-separated list, in order, stores
// BIGFILE_databyname in the next of the `slots` output pointers (names beyond
// `slots` are not looked up). Returns the last pointer stored (null for none).
// The list is read, never modified.
const void* BIGFILE_datalist(const void* archive, size_t length, const char* names,
                             const void** out, size_t slots);

// Copies the name of the entry at `index` into `buffer` (`bufferSize` bytes,
// terminator included) and returns buffer; null with an empty buffer when
// there is no such entry or the name does not fit.
char* BIGFILE_namebyindex(const BIGDIR* dir, size_t length, uint32_t index, char* buffer,
                          size_t bufferSize);
