// Archive directories. Every access is bounded by the caller's byte count:
// the header is checked before its fields are used, and the entry list is
// read only as far as whole entries lie within the directory. What would be
// read out of bounds is refused; everything else is read as it stands, so a
// directory whose count promises more entries than it holds, or whose list
// ends in padding or a cut-off entry, still gives the entries that are there.
// The queries say nothing about damage (they run at every look-up);
// BIGFILE_check describes it once, for the archive's owner to report.
#include "nixa/bigdir.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const uint32_t kNoIndex = 0xFFFFFFFFu;

uint32_t readBE(const uint8_t* p, uint32_t width) {
    // Wider fields count through their last four bytes only.
    if (width > 4) {
        p += width - 4;
        width = 4;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

struct Header {
    int kind = 0;
    uint32_t dirSize = 0;
    uint32_t count = 0;
    uint32_t first = 0;        // where the first entry starts
    uint32_t offsetWidth = 0;  // bytes of the offset field
    uint32_t sizeWidth = 0;    // bytes of the size field
};

// The first problem found, described for the check; queries pass none.
struct Note {
    char* text = nullptr;
    size_t size = 0;
    bool taken = false;
};

void note(Note* n, const char* format, ...) __attribute__((format(printf, 2, 3)));
void note(Note* n, const char* format, ...) {
    if (!n || n->taken) return;
    n->taken = true;
    if (!n->text || n->size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(n->text, n->size, format, args);
    va_end(args);
}

// 1: a usable header; 0: no archive signature; -1: an archive signature with
// a header that cannot be used.
int readHeader(const void* dir, size_t length, Note* why, Header* h) {
    const uint8_t* p = static_cast<const uint8_t*>(dir);
    if (!p) return 0;
    if (length >= 2 && p[0] == 0xC0 && p[1] == 0xFB) {
        if (length < BIGFILE_KIND1_HEADER) {
            note(why, "archive header cut short (%zu of %d bytes)", length, int(BIGFILE_KIND1_HEADER));
            return -1;
        }
        h->kind = 1;
        h->dirSize = readBE(p + 2, 2) + 4;
        h->count = readBE(p + 4, 2);
        h->first = BIGFILE_KIND1_HEADER;
        h->offsetWidth = h->sizeWidth = 3;
    } else if (length >= 3 && p[0] == 'B' && p[1] == 'I' && p[2] == 'G') {
        if (length < BIGFILE_KIND23_HEADER) {
            note(why, "archive header cut short (%zu of %d bytes)", length, int(BIGFILE_KIND23_HEADER));
            return -1;
        }
        if (p[3] == 'F') {
            h->kind = 2;
            h->offsetWidth = h->sizeWidth = 4;
        } else {
            // The fourth byte gives the field width as a digit; below '0' it
            // would be negative and the walk could never advance.
            if (p[3] < '0') {
                note(why, "archive kind byte 0x%02X gives no field width", p[3]);
                return -1;
            }
            h->kind = 3;
            h->offsetWidth = uint32_t(p[3] - '0');
            h->sizeWidth = h->offsetWidth < 4 ? h->offsetWidth : 4;
        }
        h->count = readBE(p + 8, 4);
        h->dirSize = readBE(p + 12, 4);
        h->first = BIGFILE_KIND23_HEADER;
    } else {
        return 0;
    }
    return 1;
}

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// A directory whose entry list has been walked once.
struct Dir {
    const uint8_t* p = nullptr;
    Header h;
    uint32_t listEnd = 0;  // where the entry list stops
    bool trailer = false;
    int version = 0;
    uint32_t value = 0;
    uint32_t entries = 0;  // whole entries within the list
};

struct Entry {
    uint32_t index;
    const char* name;
    size_t nameLength;
    uint32_t offset;
    uint32_t size;
};

// Reads the entry at pos into e and returns the position of the next one; 0
// when no whole entry (fields and terminated name) lies before the list end.
uint32_t readEntry(const Dir& d, uint32_t pos, Entry* e) {
    const uint64_t fields = uint64_t(d.h.offsetWidth) + d.h.sizeWidth;
    if (pos + fields >= d.listEnd) return 0;  // no room for even a terminator
    const char* name = reinterpret_cast<const char*>(d.p + pos + fields);
    const void* end = memchr(name, 0, size_t(d.listEnd - pos - fields));
    if (!end) return 0;
    e->name = name;
    e->nameLength = size_t(static_cast<const char*>(end) - name);
    e->offset = readBE(d.p + pos, d.h.offsetWidth);
    e->size = readBE(d.p + pos + d.h.offsetWidth, d.h.sizeWidth);
    return pos + uint32_t(fields) + uint32_t(e->nameLength) + 1;
}

bool allZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Checks the header and that the directory lies within the bytes held, then
// counts the whole entries of the list. False for a buffer that is no
// archive, or whose directory is not all held (its trailer and entries could
// only be read past the bytes given). Leftover bytes that hold no whole entry
// end the list: zero padding is no damage, anything else is.
bool openDir(const void* dir, size_t length, Note* why, Dir* d) {
    const int header = readHeader(dir, length, why, &d->h);
    if (header == 0) note(why, "no archive header");
    if (header != 1) return false;
    d->p = static_cast<const uint8_t*>(dir);
    if (d->h.dirSize > length) {
        note(why, "archive directory of %u bytes runs past the %zu bytes held", d->h.dirSize, length);
        return false;
    }
    d->listEnd = d->h.dirSize;
    if (d->h.dirSize >= BIGFILE_TRAILER_SIZE) {
        const uint8_t* t = d->p + d->h.dirSize - BIGFILE_TRAILER_SIZE;
        if (isLetter(t[0]) && isDigit(t[1]) && isDigit(t[2]) && isDigit(t[3])) {
            d->trailer = true;
            d->version = (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
            d->value = readBE(t + 4, 4);
            d->listEnd = d->h.dirSize - BIGFILE_TRAILER_SIZE;
        }
    }
    if (d->listEnd < d->h.first) {
        note(why, "archive directory size %u leaves no room for entries after its %u-byte header", d->h.dirSize,
             d->h.first);
        return true;
    }
    uint32_t pos = d->h.first;
    while (pos < d->listEnd) {
        Entry e;
        const uint32_t next = readEntry(*d, pos, &e);
        if (!next) {
            if (!allZero(d->p + pos, d->listEnd - pos))
                note(why, "archive entry %u at byte %u runs past the directory end (%u); the %u entries before it "
                          "are read",
                     d->entries, pos, d->listEnd, d->entries);
            break;
        }
        ++d->entries;
        pos = next;
    }
    return true;
}

bool sameName(const Entry& e, const char* name, size_t nameLength) {
    if (e.nameLength != nameLength) return false;
    for (size_t i = 0; i < nameLength; ++i)
        if (tolower(static_cast<unsigned char>(e.name[i])) !=
            tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// The first entry named name (case ignored), or with a null name the entry at
// index, in a checked directory.
bool findEntry(const Dir& d, const char* name, size_t nameLength, uint32_t index, Entry* out) {
    uint32_t i = 0;
    for (uint32_t pos = d.h.first; i < d.entries; ++i) {
        Entry e;
        const uint32_t next = readEntry(d, pos, &e);
        if (!next) break;  // cannot happen: openDir counted whole entries only
        e.index = i;
        if (name ? sameName(e, name, nameLength) : i == index) {
            *out = e;
            return true;
        }
        pos = next;
    }
    return false;
}

const char* find(const void* dir, size_t length, const char* name, size_t nameLength,
                 uint32_t index, uint32_t* offset, uint32_t* size) {
    if (offset) *offset = 0;
    if (size) *size = 0;
    Dir d;
    Entry e;
    if (!openDir(dir, length, nullptr, &d) || !findEntry(d, name, nameLength, index, &e))
        return nullptr;
    if (offset) *offset = e.offset;
    if (size) *size = e.size;
    return e.name;
}

// The member's bytes must lie within the archive held in memory.
const uint8_t* memberData(const void* archive, size_t length, const char* name,
                          size_t nameLength, uint32_t index) {
    uint32_t offset, size;
    const char* found = find(archive, length, name, nameLength, index, &offset, &size);
    if (!found || uint64_t(offset) + size > length) return nullptr;
    return static_cast<const uint8_t*>(archive) + offset;
}

}  // namespace

int BIGFILE_type(const BIGDIR* dir, size_t length) {
    Header h;
    return readHeader(dir, length, nullptr, &h) == 1 ? h.kind : 0;
}

uint32_t BIGFILE_headersize(const BIGDIR* dir, size_t length) {
    Header h;
    return readHeader(dir, length, nullptr, &h) == 1 ? h.dirSize : 0;
}

uint32_t BIGFILE_count(const BIGDIR* dir, size_t length) {
    Dir d;
    if (!openDir(dir, length, nullptr, &d)) return 0;
    // A caller walks the entries by index up to the count: it gets the
    // entries that are there, never a count it could spin on.
    return d.h.count > d.entries ? d.entries : d.h.count;
}

int BIGFILE_check(const BIGDIR* dir, size_t length, size_t archiveBytes, char* why, size_t whySize) {
    if (why && whySize) why[0] = 0;
    Note n{why, whySize};
    Dir d;
    if (!openDir(dir, length, &n, &d)) return BIGFILE_REFUSED;
    if (d.h.count > d.entries)
        note(&n, "archive count %u is more than the %u entries in its directory; %u are read", d.h.count, d.entries,
             d.entries);
    const uint32_t members = d.h.count < d.entries ? d.h.count : d.entries;
    if (archiveBytes) {
        uint32_t pos = d.h.first;
        for (uint32_t i = 0; i < members; ++i) {
            Entry e;
            const uint32_t next = readEntry(d, pos, &e);
            if (!next) break;  // cannot happen: openDir counted whole entries only
            pos = next;
            if (uint64_t(e.offset) + e.size > archiveBytes) {
                note(&n, "archive member %.*s (%u bytes at %u) lies past the archive's %zu bytes; it is left out",
                     int(e.nameLength > 64 ? 64 : e.nameLength), e.name, e.size, e.offset, archiveBytes);
                break;
            }
        }
    }
    if (n.taken) return members ? BIGFILE_DAMAGED : BIGFILE_EMPTY;
    if (members == 0) {
        note(&n, "archive holds no members");
        return BIGFILE_EMPTY;
    }
    return BIGFILE_SOUND;
}

int BIGFILE_trailer(const BIGDIR* dir, size_t length, int* version, uint32_t* value) {
    if (version) *version = 0;
    if (value) *value = 0;
    Dir d;
    if (!openDir(dir, length, nullptr, &d) || !d.trailer) return 0;
    if (version) *version = d.version;
    if (value) *value = d.value;
    return BIGFILE_TRAILER_SIZE;
}

int BIGFILE_version(const BIGDIR* dir, size_t length) {
    Dir d;
    return openDir(dir, length, nullptr, &d) && d.trailer ? d.version : 0;
}

const char* BIGFILE_find(const BIGDIR* dir, size_t length, const char* name, uint32_t index,
                         uint32_t* offset, uint32_t* size) {
    return find(dir, length, name, name ? strlen(name) : 0, index, offset, size);
}

uint32_t BIGFILE_offsetbyname(const BIGDIR* dir, size_t length, const char* name) {
    if (!name) return 0;
    uint32_t offset;
    find(dir, length, name, strlen(name), kNoIndex, &offset, nullptr);
    return offset;
}

const void* BIGFILE_databyname(const void* archive, size_t length, const char* name) {
    if (!name) return nullptr;
    return memberData(archive, length, name, strlen(name), kNoIndex);
}

void* BIGFILE_databyname(void* archive, size_t length, const char* name) {
    return const_cast<void*>(BIGFILE_databyname(static_cast<const void*>(archive), length, name));
}

const void* BIGFILE_databyindex(const void* archive, size_t length, uint32_t index) {
    return memberData(archive, length, nullptr, 0, index);
}

void* BIGFILE_databyindex(void* archive, size_t length, uint32_t index) {
    return const_cast<void*>(BIGFILE_databyindex(static_cast<const void*>(archive), length, index));
}

const void* BIGFILE_datalist(const void* archive, size_t length, const char* names,
                             const void** out, size_t slots) {
    const void* last = nullptr;
    if (!names || !out) return nullptr;
    // Each comma-separated piece is looked up where it stands, so the caller's
    // text is never written (it may be a literal or shared between threads).
    for (size_t slot = 0; slot < slots; ++slot) {
        const char* comma = strchr(names, ',');
        size_t n = comma ? size_t(comma - names) : strlen(names);
        last = out[slot] = memberData(archive, length, names, n, kNoIndex);
        if (!comma) break;
        names = comma + 1;
    }
    return last;
}

char* BIGFILE_namebyindex(const BIGDIR* dir, size_t length, uint32_t index, char* buffer,
                          size_t bufferSize) {
    if (!buffer || bufferSize == 0) return nullptr;
    buffer[0] = 0;
    const char* name = find(dir, length, nullptr, 0, index, nullptr, nullptr);
    if (!name) return nullptr;
    size_t n = strlen(name);  // terminated inside the checked directory
    if (n >= bufferSize) return nullptr;
    memcpy(buffer, name, n + 1);
    return buffer;
}
