/*
 * Links a relocatable 32-bit MIPS ELF object in the memory where it lies, so that its data can be
 * used in place. Open runs a chain of checks over the image and builds the link tables; Resolve
 * then finds an address for each import that a relocation uses, patches the relocations and runs
 * the constructors of typed symbols. Loaded images form one global list, newest first, through
 * which other images find their symbols. The image must outlive the loader, which does not free
 * it. The destructor takes the image off the list, then destroys the objects and frees what the
 * loader allocated.
 */
#include "cmn/zolt/DynamicLoader.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "cmn/zolt/Constructors.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/SymbolPool.h"
#include "platform/littleendian.h"

namespace ZOLT {

namespace {

constexpr uint32_t kHeaderSize = 52;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSymbolSize = 16;
constexpr uint32_t kRelocationSize = 8;
// ElfHash returns 8 bits, so its result indexes the buckets without a test; the two have to change
// together.
constexpr uint32_t kBucketCount = 256;
constexpr uint64_t kAddressLimit = uint64_t(1) << 32;
// Uninitialised data of one object, all sections together. The game's objects
// hold a few small tables at most; a size far beyond that is a damaged file.
constexpr uint64_t kMaxUninitialisedBytes = uint64_t(16) << 20;
constexpr char kRuntimeAllocPrefix[] = "RUNTIME_ALLOC::";
constexpr uint8_t kImportMark = 2;  // symbol "other" byte of an import resolved here

// Section types.
enum : uint32_t {
    SHT_NULL = 0,
    SHT_PROGBITS = 1,
    SHT_SYMTAB = 2,
    SHT_STRTAB = 3,
    SHT_RELA = 4,
    SHT_HASH = 5,
    SHT_DYNAMIC = 6,
    SHT_NOTE = 7,
    SHT_NOBITS = 8,
    SHT_REL = 9,
    SHT_SHLIB = 10,
    SHT_DYNSYM = 11,
    SHT_LLVM_ADDRSIG = 0x6FFF4C03,
    SHT_GNU_ATTRIBUTES = 0x6FFFFFF5,
    SHT_MIPS_DEBUG = 0x70000005,
    SHT_MIPS_REGINFO = 0x70000006,
    SHT_MIPS_OPTIONS = 0x7000000D,
    SHT_MIPS_DWARF = 0x7000001E,
    SHT_MIPS_ABIFLAGS = 0x7000002A,
    SHT_VENDOR_A = 0x7FFFF420,
    SHT_VENDOR_B = 0x7FFFF421,
};

// Relocation types (MIPS numbering).
enum : uint32_t {
    R_NONE = 0,
    R_16 = 1,
    R_32 = 2,
    R_REL32 = 3,
    R_26 = 4,
    R_HI16 = 5,
    R_LO16 = 6,
    R_GPREL16 = 7,
    R_LITERAL = 8,
    R_GOT16 = 9,
    R_GPREL32 = 12,
};

enum : uint16_t { EM_MIPS = 8, EM_MIPS_RS3_LE = 10 };

constexpr auto& Read16 = le::U16;
constexpr auto& Read32 = le::U32;
// Keeps only the low 16 bits, so a sum of 0x1ABCD is stored as 0xABCD. Single bytes are written,
// so p needs no alignment.
void Write16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Write32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t Low32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
// The end may equal the limit: 0x1000 bytes at 0xFFFFF000 still fit. For addresses below the limit
// Low32 and FromLow32 convert both ways without loss.
bool IsLow(const void* p, uint64_t size) { return reinterpret_cast<uintptr_t>(p) + size <= kAddressLimit; }
void* FromLow32(uint32_t v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v)); }

// Bytes each relocation type writes at its place (0: none).
uint32_t RelocationWidth(uint32_t type) {
    // CheckRelocationSection takes its bounds from this width, and Resolve and ApplyRelocations
    // pass over types with width 0. A new type therefore needs an entry here as well as a case in
    // ApplyRelocations.
    switch (type) {
        case R_32:
        case R_26: return 4;
        case R_HI16:
        case R_LO16: return 2;
        default: return 0;
    }
}

struct Span {
    uintptr_t begin, end;
};
// The ends are exclusive, so spans that merely touch do not overlap. An empty span inside another
// one does count, except {0, 0}, which overlaps nothing; CheckOverlaps uses that for a missing
// string table.
bool Overlap(const Span& a, const Span& b) { return a.begin < b.end && b.begin < a.end; }

}  // namespace

struct SectionInfo {
    uint8_t* address;
    uint32_t size;
    uint32_t type;
    uint32_t link;
    uint32_t info;
    bool hasBytes;  // its bytes lie in the file (or in room of ours)
};

// The tables of one loaded image.
struct HashPointer {
    HashPointer* mpNext;
    HashPointer* mpPrev;
    // The strings, symbols and headers point into the image; mpChain and mpSections are the
    // loader's own memory, freed by Unload.
    char* mpStrings;
    int32_t mRelocated;
    uint32_t mSymbolCount;
    uint8_t* mpSymbols;
    uint8_t* mpSectionHeaders;
    uint8_t* mpHeader;
    // Highest symbol index of each hash bucket, or -1 for an empty one; mpChain[i] gives the next
    // lower index in the same bucket.
    int32_t mBuckets[kBucketCount];
    int32_t* mpChain;
    AddressCallback mCallback;
    // Ours besides: what every lookup needs checked once.
    uint32_t mStringsSize;
    uint32_t mSectionCount;
    SectionInfo* mpSections;
    uint32_t mSymbolTableIndex;
};

struct DynamicLoader::DestructorPair {
    Constructors::TypeDestructor destructor;
    void* object;
};

struct DynamicLoader::RuntimeAllocEntry {
    Constructors::RuntimeAllocDestructor destructor;
    void* object;
    uint32_t extra;
    RuntimeAllocEntry* next;
};

struct DynamicLoader::Room {
    uint8_t* memory;
    uint32_t size;
};

namespace {

HashPointer* gLoadedImages = nullptr;  // newest first

// ---- Symbols of a state ------------------------------------------------------------------

uint8_t* SymbolRecord(const HashPointer* s, uint32_t index) { return s->mpSymbols + size_t(index) * kSymbolSize; }
const char* SymbolName(const HashPointer* s, uint32_t index) {
    return s->mpStrings + Read32(SymbolRecord(s, index));  // checked when opened
}
// A symbol record holds the name offset at byte 0, the value at 4, the size at 8, the type in the
// low bits of 12, the loader's mark at 13 and the section index at 14.
uint32_t SymbolValue(const HashPointer* s, uint32_t index) { return Read32(SymbolRecord(s, index) + 4); }
uint8_t SymbolOther(const HashPointer* s, uint32_t index) { return SymbolRecord(s, index)[13]; }
uint32_t SymbolSection(const HashPointer* s, uint32_t index) { return Read16(SymbolRecord(s, index) + 14); }

bool HasSection(const HashPointer* s, uint32_t index) {
    // Index 0 means undefined. An index past the table counts as no section too, so whoever tests
    // this first can index mpSections with it.
    const uint32_t section = SymbolSection(s, index);
    return section > 0 && section < s->mSectionCount;
}
// ResolveImport gives an import section 1, so HasSection alone cannot tell it from a symbol that
// the file defines; the mark can.
bool IsDefined(const HashPointer* s, uint32_t index) { return SymbolOther(s, index) != kImportMark; }

// The text after the name's terminating zero and a 0x7F byte; "" without one.
const char* SymbolType(const HashPointer* s, uint32_t index) {
    const char* name = SymbolName(s, index);
    // For the bytes "car", 0, 0x7F, "Model", 0 this gives "Model". The bound asks for one more
    // byte after the 0x7F, so the result starts inside the table.
    const size_t end = size_t(name - s->mpStrings) + strlen(name) + 1;  // the table ends with a zero
    if (end + 1 < s->mStringsSize && static_cast<uint8_t>(s->mpStrings[end]) == 0x7F) return s->mpStrings + end + 1;
    return "";
}

void* SymbolAddress(const HashPointer* s, uint32_t index) {
    if (!HasSection(s, index)) return nullptr;
    return FromLow32(Low32(s->mpSections[SymbolSection(s, index)].address) + SymbolValue(s, index));
}

// Symbol indexes of that name, later symbols first; false stops the walk.
template <typename Visit>
void ForEachNamed(const HashPointer* s, const char* name, const char* who, Visit visit) {
    // Names that merely share the bucket fail the strcmp and are passed over. A sound chain takes
    // at most mSymbolCount steps, so the counter ends a walk that runs in a circle, and the range
    // test one that leads outside the table.
    int32_t i = s->mBuckets[ElfHash(name)];
    uint32_t steps = 0;
    while (i != -1) {
        if (i < 0 || uint32_t(i) >= s->mSymbolCount || ++steps > s->mSymbolCount) {
            Report(0, "%s Internal error. Bad chain value %d (chain size %u)!\n", who, i, s->mSymbolCount);
            return;
        }
        if (strcmp(SymbolName(s, uint32_t(i)), name) == 0 && !visit(uint32_t(i))) return;
        i = s->mpChain[i];
    }
}

// Rewrites "__Type:::name" into "name", 0, 0x7F, "Type", 0 in place.
void RewriteTypedName(char* text, size_t length) {
    if (length < 5 || text[0] != '_' || text[1] != '_') return;
    const char* marker = strstr(text + 2, ":::");
    if (!marker) return;
    const size_t typeLength = size_t(marker - (text + 2));
    // For "__Model:::car" the length is 13, the type has 5 characters and the name 13 - 2 - 5 - 3
    // = 3. The new form takes 11 bytes with its zeros where the old one took 14, so it fits in
    // place, and the symbol's name offset still points at its start.
    const size_t nameLength = length - 2 - typeLength - 3;
    char type[256];
    // The type is held aside because the name moves to the front and may overwrite it. If there is
    // no memory for a type of 256 characters or more, the name stays unsplit.
    char* held = typeLength < sizeof type ? type : static_cast<char*>(Alloc(typeLength + 1, "ZOLT::DynamicLoader type"));
    if (!held) return;
    memcpy(held, text + 2, typeLength);
    memmove(text, marker + 3, nameLength);
    text[nameLength] = '\0';
    text[nameLength + 1] = '\x7F';
    memcpy(text + nameLength + 2, held, typeLength);
    text[nameLength + 2 + typeLength] = '\0';
    if (held != type) Free(held, typeLength + 1);
}

// Every typed name of the string table rewritten in place.
void RewriteTypedNames(char* strings, uint32_t size) {
    for (uint32_t at = 0; at < size;) {
        // The length is taken before the rewrite, which puts a zero after the bare name: measured
        // afterwards, the step would land inside the same string. FindSymbolTables has checked the
        // table's last zero, so strlen stays inside.
        const size_t length = strlen(strings + at);
        RewriteTypedName(strings + at, length);
        at += uint32_t(length) + 1;
    }
}

// The loader's own marks live in the "other" byte; whatever a toolchain put
// there (symbol visibility) means nothing here.
void ClearSymbolMarks(HashPointer* s) {
    // A hidden symbol has the value 2 in this byte, the same as kImportMark, and would otherwise
    // pass for an import.
    for (uint32_t i = 0; i < s->mSymbolCount; ++i) SymbolRecord(s, i)[13] = 0;
}

// Each bucket chains its symbols, later ones first.
void BuildHashChains(HashPointer* s) {
    // Has to run after the typed names are split, since lookups hash the bare name. If only
    // symbols 3 and 9 share a bucket, it ends up holding 9, with mpChain[9] = 3 and mpChain[3] =
    // -1.
    for (int32_t& bucket : s->mBuckets) bucket = -1;
    for (uint32_t i = 0; i < s->mSymbolCount; ++i) {
        const uint32_t bucket = ElfHash(SymbolName(s, i));
        s->mpChain[i] = s->mBuckets[bucket];
        s->mBuckets[bucket] = int32_t(i);
    }
}

void AddLoadedImage(HashPointer* s) {
    s->mpNext = gLoadedImages;
    if (gLoadedImages) gLoadedImages->mpPrev = s;
    gLoadedImages = s;
}

// The relocation types this loader cannot apply get a report of their own.
void ReportUnappliedRelocation(uint32_t type) {
    switch (type) {
        case R_NONE:
        case R_16:
        case R_REL32:
        case R_32:
        case R_26:
        case R_HI16:
        case R_LO16: break;
        case R_GPREL16:
        case R_GPREL32: Report(0, "dlopen: Cannot deal with GP relative relocations. Aborting\n"); break;
        case R_LITERAL: Report(0, "dlopen: Cannot deal with MIPS_LITERAL relocation yet\n"); break;
        case R_GOT16: Report(0, "dlopen: Cannot deal with MIPS_GOT16 relocation yet\n"); break;
        default: Report(0, "dlopen: Cannot deal with relocation type %d yet\n", int(type)); break;
    }
}

}  // namespace

uint32_t ElfHash(const char* name) {
    uint32_t h = 0;
    for (const char* p = name; *p; ++p) {
        // Each step shifts by four bits, folds the top four back into the lower ones and clears
        // them. For "ab", 0x61 becomes 0x610 + 0x62 = 0x672, and the bucket is 0x72. The cast
        // through signed char makes bytes from 0x80 up count as negative whatever the sign of
        // plain char.
        h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        const uint32_t g = h & 0xF0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    return h & 0xFF;
}

void* dlsym(const HashPointer* state, const char* name) {
    if (!state || !name) return nullptr;
    void* found = nullptr;
    ForEachNamed(state, name, "dlsym:", [&](uint32_t i) {
        // A symbol without a section has no address, so the walk goes on to an earlier one of that
        // name. An import that is already resolved has a section and does count, with the address
        // it was given.
        if (!HasSection(state, i)) return true;
        found = SymbolAddress(state, i);
        return false;
    });
    return found;
}

// ---- Loading -------------------------------------------------------------------------------

namespace {
uint32_t gLoaderSerial = 0;
}  // namespace

DynamicLoader::DynamicLoader(void* image, uint32_t imageSize, AddressCallback callback)
    : mpImage(static_cast<uint8_t*>(image)),
      mImageSize(imageSize),
      mpSecondBlock(nullptr),
      mSecondBlockSize(0),
      mSerial(++gLoaderSerial) {
    // Resolve returns at once when Open has refused the image and made no state. A constructor
    // cannot return the failure, so it is kept in mRefused.
    Open(callback);
    Resolve();
}

DynamicLoader::DynamicLoader(void* image, uint32_t imageSize, void* secondBlock, uint32_t secondBlockSize,
                             bool skipResolve, AddressCallback callback)
    : mpImage(static_cast<uint8_t*>(image)),
      mImageSize(imageSize),
      mpSecondBlock(static_cast<uint8_t*>(secondBlock)),
      mSecondBlockSize(secondBlock ? secondBlockSize : 0),
      mSerial(++gLoaderSerial) {
    Open(callback);
    // Without Resolve the image is already in the list and its symbols can be found, but nothing
    // is patched or constructed yet.
    if (!skipResolve) Resolve();
}

bool DynamicLoader::Refuse(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Report(0, "dlopen: %s Image refused.\n", text);
    mRefused = true;
    return false;
}

const uint8_t* DynamicLoader::Map(uint64_t offset, uint64_t size) const {
    if (!mpImage) return nullptr;
    // The file may be split over two blocks: offsets from mImageSize on count into the second.
    // With a first block of 0x1000 bytes, offset 0x1200 maps to byte 0x200 of the second, while
    // 0x20 bytes at 0xFF0 give null because they would cross the seam. Callers pass 32-bit file
    // values, so the 64-bit sums cannot wrap.
    if (offset < mImageSize || !mpSecondBlock) return offset + size <= mImageSize ? mpImage + offset : nullptr;
    const uint64_t inSecond = offset - mImageSize;
    return inSecond + size <= mSecondBlockSize ? mpSecondBlock + inSecond : nullptr;
}

// What opening learns of an image, step by step, before a byte of it changes.
struct DynamicLoader::ImageTables {
    const uint8_t* sectionHeaders = nullptr;
    uint32_t sectionCount = 0;
    const char* sectionNames = nullptr;
    uint32_t sectionNamesSize = 0;
    SectionInfo* sections = nullptr;  // ours until the link tables take them
    uint32_t symbolTable = 0, stringTable = 0;
    bool haveSymbols = false, haveStrings = false;
    uint32_t symbolCount = 0;
    char* strings = nullptr;
    uint32_t stringsSize = 0;

    const uint8_t* HeaderOf(uint32_t i) const { return sectionHeaders + size_t(i) * kSectionHeaderSize; }
};

void DynamicLoader::Open(AddressCallback callback) {
    // Everything is checked before a byte of the image changes; only the
    // link tables change it, in place.
    ImageTables t;
    // The order matters: later steps use what earlier ones have checked, and the first refusal
    // stops the chain. CheckOverlaps, for one, needs the relocation targets that CheckRelocations
    // accepted. A file without a string table passes sectionCount, which CheckOverlaps takes as
    // none.
    if (ReadElfHeader(t) && ReadSectionNames(t) && AllocateSectionTables(t) && ReadSections(t) &&
        FindSymbolTables(t) && CheckSymbols(t) && CheckRelocations(t) &&
        CheckOverlaps(t.sections, t.sectionCount, t.symbolTable, t.haveStrings ? t.stringTable : t.sectionCount) &&
        MakeLinkTables(t, callback))
        return;
    // Refused: the sections' table never went to the link tables.
    if (t.sections) Free(t.sections, sizeof(SectionInfo) * t.sectionCount);
}

// The ELF header: a little-endian 32-bit MIPS object below 4 GiB, with its
// section headers inside the file.
bool DynamicLoader::ReadElfHeader(ImageTables& t) {
    if (!mpImage || mImageSize < kHeaderSize) return Refuse("The file is too short for an ELF header.");
    if (!IsLow(mpImage, mImageSize) || (mpSecondBlock && !IsLow(mpSecondBlock, mSecondBlockSize)))
        return Refuse("The image lies above 4 GiB, where its 32-bit relocations cannot reach.");
    const uint8_t* header = mpImage;
    const uint16_t machine = Read16(header + 18);
    if (memcmp(header, "\x7F" "ELF", 4) != 0 || header[4] != 1 || header[5] != 1 ||
        (machine != EM_MIPS && machine != EM_MIPS_RS3_LE))
        return Refuse("Not a little-endian 32-bit MIPS ELF object.");
    const uint32_t tableOffset = Read32(header + 32);
    const uint32_t entrySize = Read16(header + 46);
    t.sectionCount = Read16(header + 48);
    if (t.sectionCount == 0) {
        Report(0, "dlopen: Failed to find a symbol table. Aborting\n");
        return Refuse("No sections.");
    }
    if (entrySize != kSectionHeaderSize) return Refuse("Section headers of %u bytes.", entrySize);
    t.sectionHeaders = Map(tableOffset, uint64_t(t.sectionCount) * kSectionHeaderSize);
    if (!t.sectionHeaders) return Refuse("The section headers lie outside the file.");
    return true;
}

// The section-name table the header names, inside the file and terminated.
bool DynamicLoader::ReadSectionNames(ImageTables& t) {
    const uint32_t namesIndex = Read16(mpImage + 50);
    if (namesIndex >= t.sectionCount || Read32(t.HeaderOf(namesIndex) + 4) == SHT_NOBITS)
        return Refuse("Bad section-name table index %u.", namesIndex);
    t.sectionNamesSize = Read32(t.HeaderOf(namesIndex) + 20);
    t.sectionNames = reinterpret_cast<const char*>(Map(Read32(t.HeaderOf(namesIndex) + 16), t.sectionNamesSize));
    // A name may start at whichever offset inside the table, and strcmp and the reports read on to
    // the next zero, so the last byte has to be one.
    if (!t.sectionNames || t.sectionNamesSize == 0 || t.sectionNames[t.sectionNamesSize - 1] != '\0')
        return Refuse("The section-name table lies outside the file or is not terminated.");
    return true;
}

bool DynamicLoader::AllocateSectionTables(ImageTables& t) {
    t.sections =
        static_cast<SectionInfo*>(Alloc(sizeof(SectionInfo) * t.sectionCount, "ZOLT::DynamicLoader sections"));
    if (!t.sections) return Refuse("Out of memory for %u sections.", t.sectionCount);
    // One room for each section is the most ReadSections can need, so GiveRoom adds entries
    // without testing the capacity. If this allocation fails, Open still frees t.sections.
    mpRooms = static_cast<Room*>(Alloc(sizeof(Room) * t.sectionCount, "ZOLT::DynamicLoader rooms"));
    if (!mpRooms) return Refuse("Out of memory for %u sections.", t.sectionCount);
    mRoomCount = 0;
    mRoomCapacity = t.sectionCount;
    return true;
}

// Where each section's bytes lie: in the file, or for uninitialised data in
// zeroed room of ours; and which sections hold the symbols and their names.
bool DynamicLoader::ReadSections(ImageTables& t) {
    uint64_t uninitialisedBytes = 0;
    for (uint32_t i = 0; i < t.sectionCount; ++i) {
        const uint8_t* h = t.HeaderOf(i);
        const uint32_t nameOffset = Read32(h + 0);
        SectionInfo& s = t.sections[i];
        s.type = Read32(h + 4);
        const uint32_t offset = Read32(h + 16);
        s.size = Read32(h + 20);
        s.link = Read32(h + 24);
        s.info = Read32(h + 28);
        // Sections without bytes keep the image start as their address, so address sums still have
        // a base; hasBytes tells them from the others.
        s.address = mpImage;
        s.hasBytes = false;
        if (nameOffset >= t.sectionNamesSize) return Refuse("Section %u has its name outside the name table.", i);
        const char* name = t.sectionNames + nameOffset;

        if (s.type == SHT_NULL) continue;
        if (s.type == SHT_NOBITS) {
            if (!GiveRoom(s, i, name, &uninitialisedBytes)) return false;
            continue;
        }
        const uint8_t* bytes = Map(offset, s.size);
        if (!bytes) return Refuse("Section %u (%s) lies outside the file.", i, name);
        s.address = const_cast<uint8_t*>(bytes);
        s.hasBytes = true;
        if (!NoteSectionType(t, i, name)) return false;
    }
    return true;
}

// Uninitialised data: zeroed room of ours, below 4 GiB like the image.
bool DynamicLoader::GiveRoom(SectionInfo& s, uint32_t index, const char* name, uint64_t* uninitialisedBytes) {
    // An empty section needs no room and keeps hasBytes false, so a relocation section that names
    // it is refused.
    if (s.size == 0) return true;
    *uninitialisedBytes += s.size;
    // The total over the whole object counts, not the single section: of two sections with 10 MiB
    // each, the second is refused. The test comes before the allocation, so a larger size does not
    // reach Alloc.
    if (*uninitialisedBytes > kMaxUninitialisedBytes)
        return Refuse("More than %u bytes of uninitialised data.", unsigned(kMaxUninitialisedBytes));
    auto* room = static_cast<uint8_t*>(Alloc(s.size, "ZOLT::DynamicLoader uninitialised data"));
    if (!room || !IsLow(room, s.size)) {
        if (room) Free(room, s.size);
        return Refuse("No room below 4 GiB for the %u bytes of section %u (%s).", s.size, index, name);
    }
    memset(room, 0, s.size);
    // Recorded at once, so that the destructor frees the room even if a later check refuses the
    // image.
    mpRooms[mRoomCount++] = {room, s.size};
    s.address = room;
    s.hasBytes = true;
    return true;
}

// A section with bytes by its type: the symbol and string tables are noted,
// what a toolchain adds is let be, what cannot be linked is refused.
bool DynamicLoader::NoteSectionType(ImageTables& t, uint32_t index, const char* name) {
    const SectionInfo& s = t.sections[index];
    switch (s.type) {
        case SHT_PROGBITS:
        case SHT_NOTE:
        case SHT_LLVM_ADDRSIG:
        case SHT_GNU_ATTRIBUTES:
        case SHT_MIPS_DEBUG:
        case SHT_MIPS_REGINFO:
        case SHT_MIPS_OPTIONS:
        case SHT_MIPS_DWARF:
        case SHT_MIPS_ABIFLAGS:
        case SHT_VENDOR_A:
        case SHT_VENDOR_B: return true;
        case SHT_SYMTAB:
            if (strcmp(name, ".symtab") == 0) {
                t.symbolTable = index;
                t.haveSymbols = true;
            }
            return true;
        case SHT_STRTAB:
            // The section-name table has the same type, so the name has to decide. Of several
            // sections with this name the last one counts.
            if (strcmp(name, ".strtab") == 0) {
                t.stringTable = index;
                t.haveStrings = true;
            }
            return true;
        case SHT_REL: return true;  // checked once the symbol table is known
        case SHT_RELA:
            if (s.size != 0) {
                Report(0, "dlopen: non empty SHT_RELA section seen. Not supported.\n");
                return Refuse("Relocations with addends cannot be applied.");
            }
            return true;
        case SHT_HASH:
        case SHT_DYNAMIC: Report(0, "dlopen: SHT_HASH section seen. Not supported.\n"); return true;
        case SHT_SHLIB: Report(0, "dlopen: SHT_SHLIB section seen. Not supported.\n"); return true;
        case SHT_DYNSYM: Report(0, "dlopen: SHT_DYNSYM section seen. Not supported.\n"); return true;
        default:
            Report(0, "Unknown section type %d (section %d). Aborting dynamic loading.\n", int(s.type), int(index));
            return Refuse("Unknown section type.");
    }
}

// The symbol table is required; its strings, when there are any, end in a zero.
bool DynamicLoader::FindSymbolTables(ImageTables& t) {
    if (!t.haveSymbols) {
        Report(0, "dlopen: Failed to find a symbol table. Aborting\n");
        return Refuse("No symbol table.");
    }
    // The division drops an incomplete record at the end: 50 bytes give 3 symbols.
    t.symbolCount = t.sections[t.symbolTable].size / kSymbolSize;
    if (t.haveStrings) {
        t.strings = reinterpret_cast<char*>(t.sections[t.stringTable].address);
        t.stringsSize = t.sections[t.stringTable].size;
        if (t.stringsSize && t.strings[t.stringsSize - 1] != '\0') return Refuse("The string table is not terminated.");
    }
    if (t.symbolCount && !t.stringsSize) return Refuse("Symbols without a string table.");
    return true;
}

// Symbols: names inside the strings, defined ones inside their sections.
bool DynamicLoader::CheckSymbols(const ImageTables& t) {
    const uint8_t* symbols = t.sections[t.symbolTable].address;
    for (uint32_t i = 0; i < t.symbolCount; ++i) {
        const uint8_t* record = symbols + size_t(i) * kSymbolSize;
        const uint32_t section = Read16(record + 14);
        if (Read32(record) >= t.stringsSize) return Refuse("Symbol %u has its name outside the string table.", i);
        // The value is an offset into the section. In a section of 0x100 bytes, value 0xF0 with
        // size 0x10 just fits, while 0xF8 with the same size ends at 0x108 and is refused. Symbols
        // without a section are left to Resolve, which treats them as imports when a relocation
        // uses them.
        if (section > 0 && section < t.sectionCount) {
            const uint64_t end = uint64_t(Read32(record + 4)) + Read32(record + 8);
            if (end > t.sections[section].size) return Refuse("Symbol %u lies outside its section %u.", i, section);
        }
    }
    return true;
}

bool DynamicLoader::CheckRelocations(const ImageTables& t) {
    for (uint32_t i = 0; i < t.sectionCount; ++i)
        if (t.sections[i].type == SHT_REL && !CheckRelocationSection(t, i)) return false;
    return true;
}

// One relocation section: the symbol table's, against a section with bytes,
// each place and symbol inside, of a type this loader applies.
bool DynamicLoader::CheckRelocationSection(const ImageTables& t, uint32_t index) {
    const SectionInfo& rel = t.sections[index];
    if (rel.link != t.symbolTable) return Refuse("Relocation section %u does not use the symbol table.", index);
    if (rel.info == 0 || rel.info >= t.sectionCount || !t.sections[rel.info].hasBytes ||
        t.sections[rel.info].type == SHT_NOBITS)
        return Refuse("Relocation section %u patches a section without bytes (%u).", index, rel.info);
    const SectionInfo& target = t.sections[rel.info];
    const uint8_t* symbols = t.sections[t.symbolTable].address;
    const uint32_t count = rel.size / kRelocationSize;
    for (uint32_t r = 0; r < count; ++r) {
        const uint8_t* entry = rel.address + size_t(r) * kRelocationSize;
        const uint32_t offset = Read32(entry);
        const uint32_t info = Read32(entry + 4);
        // The low byte is the type and the upper 24 bits are the symbol: 0x00000502 is type 2,
        // R_32, against symbol 5.
        const uint32_t type = info & 0xFF;
        const uint32_t symbol = info >> 8;
        ReportUnappliedRelocation(type);
        if (type > R_LO16) return Refuse("Relocation type %u in section %u.", type, index);
        const uint32_t width = RelocationWidth(type);
        if (!width) continue;  // these change nothing
        // The sum is made in 64 bits, so an offset near the top of the 32-bit range cannot wrap
        // past the test. In a section of 0x100 bytes, 0xFC is the last offset at which an R_32
        // fits.
        if (symbol >= t.symbolCount || uint64_t(offset) + width > target.size)
            return Refuse("Relocation %u of section %u is outside its section or symbol table.", r, index);
        const uint8_t* record = symbols + size_t(symbol) * kSymbolSize;
        const uint32_t kind = record[12] & 0xF;
        if (kind > 3) {
            Report(0, "dlopen: Relocation to a symbol type I don't understand! (symbol %s type %d)\n",
                   t.strings + Read32(record), int(kind));
            return Refuse("Relocation to a symbol of type %u.", kind);
        }
    }
    return true;
}

// The tables every lookup and the linking use, over the checked image: typed
// names split, the loader's marks cleared, the hash chains built, and the
// image added to the loaded ones. False (and refused) when memory runs out.
bool DynamicLoader::MakeLinkTables(ImageTables& t, AddressCallback callback) {
    const uint32_t symbolCount = t.symbolCount;
    // Both allocations come before the first write to the image, so running out of memory here
    // leaves it unchanged. The section table then stays with t, and Open frees it.
    auto* state = static_cast<HashPointer*>(Alloc(sizeof(HashPointer), "ZOLT::HashPointer new"));
    auto* chain = symbolCount ? static_cast<int32_t*>(Alloc(sizeof(int32_t) * symbolCount, "ZOLT::dynamic symbols"))
                              : nullptr;
    if (!state || (symbolCount && !chain)) {
        if (state) Free(state, sizeof(HashPointer));
        return Refuse("Out of memory for the symbol tables.");
    }
    state->mpNext = state->mpPrev = nullptr;
    state->mpStrings = t.strings;
    state->mStringsSize = t.stringsSize;
    state->mRelocated = 0;
    state->mSymbolCount = symbolCount;
    state->mpSymbols = t.sections[t.symbolTable].address;
    state->mpSectionHeaders = const_cast<uint8_t*>(t.sectionHeaders);
    state->mpHeader = mpImage;
    state->mpChain = chain;
    state->mCallback = callback;
    state->mSectionCount = t.sectionCount;
    state->mpSections = t.sections;
    state->mSymbolTableIndex = t.symbolTable;

    // The names are split before they are hashed, and the marks are cleared before anything reads
    // them. The image enters the list last, once its chains can be walked. From here on Unload
    // frees the section table.
    RewriteTypedNames(t.strings, t.stringsSize);
    ClearSymbolMarks(state);
    BuildHashChains(state);
    AddLoadedImage(state);
    mpState = state;
    return true;
}

// Linking writes into the symbol table, the strings, the relocation targets
// and the objects in data sections, and reads the relocations: none of these
// may overlap what another of them needs unchanged.
bool DynamicLoader::CheckOverlaps(const SectionInfo* sections, uint32_t count, uint32_t symbolTable,
                                  uint32_t stringTable) {
    auto span = [&](uint32_t i) {
        const auto begin = reinterpret_cast<uintptr_t>(sections[i].address);
        return Span{begin, begin + sections[i].size};
    };
    const Span symbols = span(symbolTable);
    const Span strings = stringTable < count ? span(stringTable) : Span{0, 0};
    if (Overlap(symbols, strings)) return Refuse("The symbol and string tables overlap.");

    // The relocation tables, sorted and merged into disjoint runs.
    uint32_t relCount = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (sections[i].type == SHT_REL && sections[i].size) ++relCount;
    auto* runs =
        relCount ? static_cast<Span*>(Alloc(sizeof(Span) * relCount, "ZOLT::DynamicLoader spans")) : nullptr;
    if (relCount && !runs) return Refuse("Out of memory.");
    uint32_t n = 0;
    // Failures from here on only clear ok, because runs has to be freed on the way out.
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        if (sections[i].type != SHT_REL || !sections[i].size) continue;
        runs[n++] = span(i);
        if (Overlap(span(i), symbols) || Overlap(span(i), strings))
            ok = Refuse("Relocation section %u overlaps the symbol or string table.", i);
    }
    std::sort(runs, runs + n, [](const Span& a, const Span& b) { return a.begin < b.begin; });
    uint32_t merged = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Touching tables join too. Tables at 0x100-0x180, 0x140-0x200 and 0x300-0x340 become two
        // runs, 0x100-0x200 and 0x300-0x340. The max keeps the longer end when one table lies
        // inside another.
        if (merged && runs[i].begin <= runs[merged - 1].end)
            runs[merged - 1].end = std::max(runs[merged - 1].end, runs[i].end);
        else
            runs[merged++] = runs[i];
    }
    // Sections that relocations patch, and data sections, where objects are
    // built in place.
    auto check = [&](uint32_t index) {
        const Span target = span(index);
        // Overlap would count an empty section that points inside a table, so it is let through
        // here.
        if (target.begin == target.end) return true;
        if (Overlap(target, symbols) || Overlap(target, strings))
            return Refuse("Section %u overlaps the symbol or string table.", index);
        // The first run that ends after the target begins.
        const Span* run = std::upper_bound(runs, runs + merged, target.begin,
                                           [](uintptr_t at, const Span& r) { return at < r.end; });
        // The runs are sorted and disjoint, so their ends ascend as well, which the search needs.
        // Testing one run is enough: those before it end at or before the target's start, and
        // those after it begin further on, so if this one misses, they do too.
        if (run != runs + merged && Overlap(*run, target))
            return Refuse("Section %u overlaps a relocation table.", index);
        return true;
    };
    for (uint32_t i = 0; i < count && ok; ++i) {
        if (sections[i].type == SHT_PROGBITS) ok = check(i);
        if (ok && sections[i].type == SHT_REL && sections[i].size) ok = check(sections[i].info);  // checked: has bytes
    }
    if (runs) Free(runs, sizeof(Span) * relCount);
    return ok;
}

void DynamicLoader::Unload() {
    // Only the link tables go here. The image, its rooms and the constructed objects stay, so
    // Resolve can call this after a failure and the destructor can call it first. A second call
    // finds mpState null and does nothing.
    HashPointer* s = mpState;
    if (!s) return;
    if (s->mpPrev)
        s->mpPrev->mpNext = s->mpNext;
    else if (gLoadedImages == s)
        gLoadedImages = s->mpNext;
    if (s->mpNext) s->mpNext->mpPrev = s->mpPrev;
    if (s->mpChain) Free(s->mpChain, sizeof(int32_t) * s->mSymbolCount);
    Free(s->mpSections, sizeof(SectionInfo) * s->mSectionCount);
    Free(s, sizeof(HashPointer));
    mpState = nullptr;
}

DynamicLoader::~DynamicLoader() {
    Unload();
    // Objects go in the reverse order of construction, so models go before the render methods they
    // use. Run-time allocations were made earlier, while imports were resolved, and go after them.
    // The rooms go last, because objects can lie in uninitialised data.
    for (int32_t i = mConstructedCount - 1; i >= 0; --i)
        if (mpDestructors[i].destructor) mpDestructors[i].destructor(mpDestructors[i].object);
    if (mpDestructors) Free(mpDestructors, sizeof(DestructorPair) * mDestructorCapacity);
    mpDestructors = nullptr;
    mConstructedCount = 0;
    while (RuntimeAllocEntry* entry = mpRuntimeAllocs) {
        mpRuntimeAllocs = entry->next;
        if (entry->destructor) entry->destructor(entry->object, entry->extra);
        Free(entry, sizeof(RuntimeAllocEntry));
    }
    for (uint32_t i = 0; i < mRoomCount; ++i) Free(mpRooms[i].memory, mpRooms[i].size);
    if (mpRooms) Free(mpRooms, sizeof(Room) * mRoomCapacity);
}

// ---- Linking -------------------------------------------------------------------------------

bool DynamicLoader::ResolveImport(uint32_t index) {
    HashPointer* s = mpState;
    uint8_t* record = SymbolRecord(s, index);
    const char* name = SymbolName(s, index);
    // Once the import has a section, this mark keeps it out of ConstructObjects and the typed
    // GetAddr, so its object is not constructed a second time through this image.
    record[13] = kImportMark;

    // The sources are tried in a fixed order and the first hit wins: other images from the newest
    // on, the callback, the global pool, and for run-time names a constructor. The callback and
    // the pool answer through the flag, so they can also give a name the address null.
    void* address = nullptr;
    bool found = false;
    // Objects made at load time belong to the image that made them and go
    // with its loader, so another image never borrows one: it makes its own.
    const bool runtime = strncmp(name, kRuntimeAllocPrefix, sizeof kRuntimeAllocPrefix - 1) == 0;
    for (const HashPointer* other = runtime ? nullptr : gLoadedImages; other && !found; other = other->mpNext) {
        if (other == s) continue;
        if (void* a = dlsym(other, name)) {
            address = a;
            found = true;
        }
    }
    if (!found && s->mCallback) {
        int32_t flag = 0;
        void* a = s->mCallback(name, &flag);
        if (flag) {
            address = a;
            found = true;
        }
    }
    if (!found) {
        int32_t flag = 0;
        void* a = FindGlobalSymbol(name, &flag);
        if (flag) {
            address = a;
            found = true;
        }
    }
    if (!found && runtime) {
        // For example, "__Shape:::RUNTIME_ALLOC::x" has been split into the name
        // "RUNTIME_ALLOC::x" and the type "Shape". The type picks the constructor, which gets "x"
        // as its name.
        const char* type = SymbolType(s, index);
        auto constructor = RuntimeAllocPool().FindConstructorAs<Constructors::RuntimeAllocConstructor>(type);
        if (constructor) {
            uint32_t extra = 0;
            int32_t success = 0;
            void* object = constructor(name + sizeof kRuntimeAllocPrefix - 1, this, &extra, &success);
            if (object && success) {
                auto* entry = static_cast<RuntimeAllocEntry*>(
                    Alloc(sizeof(RuntimeAllocEntry), "ZOLT::DynamicLoader::RuntimeAllocDestructorEntry new"));
                auto destructor = RuntimeAllocPool().FindDestructorAs<Constructors::RuntimeAllocDestructor>(type);
                if (entry) {
                    *entry = {destructor, object, extra, mpRuntimeAllocs};
                    mpRuntimeAllocs = entry;
                } else if (destructor) {
                    // Without an entry the loader could not destroy this object later, so it is
                    // undone at once and the name stays unresolved.
                    destructor(object, extra);
                    object = nullptr;
                }
            }
            // A constructor that made nothing leaves the name unresolved.
            if (object) {
                address = object;
                found = true;
            }
        }
    }
    if (!found) {
        Report(0,
               "ERROR: DynamicLoader::Resolve - Failed to resolve undefined relocation symbol %s.\n"
               "Possible causes:\n"
               "    - You forgot to add the symbol to the global symbol pool before loading this ELF.\n"
               "    - You forgot to provide an address if using an address callback function.\n"
               "    - You forgot to load another ELF that contains the symbol before loading this ELF.\n"
               "      ie. forgot to load zoltrm.o before a model ELF.\n"
               "    - There is a problem with the ELF file\n",
               name);
        return false;
    }
    if (!IsLow(address, 0)) {
        Report(0, "ERROR: DynamicLoader::Resolve - %s lies above 4 GiB (%p).\n", name, address);
        return false;
    }
    // Defined from now on, in section 1 at the address found.
    Write16(record + 14, 1);
    // The value is stored relative to section 1, so the usual sum of section address and value
    // gives the address back, modulo 32 bits. With section 1 at 0x00200000 and an address of
    // 0x00180000, the value is 0xFFF80000, and the sum wraps round to 0x00180000.
    Write32(record + 4, Low32(address) - Low32(s->mpSections[1].address));
    return true;
}

bool DynamicLoader::Resolve() {
    HashPointer* s = mpState;
    if (!s) return false;
    // The addends lie in the patched words themselves, so a second pass would add the symbol
    // addresses twice.
    if (s->mRelocated) return true;

    // Every import first, so that an image with a name nothing defines is
    // refused before any of its bytes change.
    bool resolved = true;
    for (uint32_t i = 0; i < s->mSectionCount; ++i) {
        const SectionInfo& rel = s->mpSections[i];
        if (rel.type != SHT_REL) continue;
        for (uint32_t r = 0; r < rel.size / kRelocationSize; ++r) {
            const uint32_t info = Read32(rel.address + size_t(r) * kRelocationSize + 4);
            const uint32_t symbol = info >> 8;
            // Symbol 0 stands for the value 0 (the word holds an absolute value).
            if (!RelocationWidth(info & 0xFF) || symbol == 0 || HasSection(s, symbol)) continue;
            // A resolved symbol has a section from then on, so further relocations against it skip
            // this call. The loop goes on after a failure, so that the log names the other missing
            // symbols too.
            if (!ResolveImport(symbol)) resolved = false;
        }
    }
    if (!resolved) {
        // Takes the image off the list, so that other images can no longer find symbols in it;
        // lookups on this loader then find nothing either.
        Unload();
        Refuse("Undefined symbols.");
        return false;
    }
    ApplyRelocations();
    s->mRelocated = 1;
    ConstructObjects();
    return true;
}

void DynamicLoader::ApplyRelocations() {
    const HashPointer* s = mpState;
    for (uint32_t i = 0; i < s->mSectionCount; ++i) {
        const SectionInfo& rel = s->mpSections[i];
        if (rel.type != SHT_REL) continue;
        // No bounds are tested here: CheckRelocationSection has tested the entries, and Resolve
        // has made sure that symbols other than 0 have a section.
        uint8_t* target = s->mpSections[rel.info].address;
        for (uint32_t r = 0; r < rel.size / kRelocationSize; ++r) {
            const uint8_t* entry = rel.address + size_t(r) * kRelocationSize;
            const uint32_t offset = Read32(entry);
            const uint32_t info = Read32(entry + 4);
            const uint32_t type = info & 0xFF;
            if (!RelocationWidth(type)) continue;
            const uint32_t symbol = info >> 8;
            const uint32_t S =
                symbol ? Low32(s->mpSections[SymbolSection(s, symbol)].address) + SymbolValue(s, symbol) : 0;
            uint8_t* P = target + offset;
            switch (type) {
                // The word already holds the addend: with a section at 0x00300000, a symbol value
                // of 0x40 and 8 in the word, the result is 0x00300048.
                case R_32: Write32(P, Read32(P) + S); break;
                case R_26: {
                    const uint32_t word = Read32(P);
                    // The 26-bit field counts words, so it is scaled to bytes before the symbol's
                    // address is added and back afterwards. With S = 0x00100000 and a field of
                    // 0x10, T is 0x00100040 and the new field is 0x40010. The upper six bits, the
                    // opcode, stay.
                    const uint32_t T = S + (word & 0x3FFFFFF) * 4;
                    const uint32_t next = Low32(P) + 4;
                    if ((T >> 26) != (next >> 26))
                        Report(0,
                               "dlopen: Result of patching jmp instruction is outside of range of possible jump. "
                               "(%x vs. %x) Aborting.\n",
                               next, T);
                    Write32(P, (word & ~0x3FFFFFFu) | ((T >> 2) & 0x3FFFFFF));
                    break;
                }
                case R_HI16: Write16(P, Read16(P) + (S >> 16)); break;
                case R_LO16: Write16(P, Read16(P) + (S & 0xFFFF)); break;
                default: break;
            }
        }
    }
}

void DynamicLoader::ConstructObjects() {
    const HashPointer* s = mpState;
    TypePool& types = TypeConstructorPool();
    // Untyped symbols and types without a constructor in the pool stay as they were loaded. The
    // same test drives the count and both passes, so the list has a slot for each object.
    auto constructible = [&](uint32_t i) {
        return IsDefined(s, i) && HasSection(s, i) && *SymbolType(s, i) && types.FindConstructor(SymbolType(s, i));
    };
    uint32_t count = 0;
    for (uint32_t i = 0; i < s->mSymbolCount; ++i)
        if (constructible(i)) ++count;
    mConstructedCount = 0;
    if (!count) return;
    mpDestructors = static_cast<DestructorPair*>(Alloc(sizeof(DestructorPair) * count, "ZOLT::dynamic destructor list"));
    if (!mpDestructors) {
        Report(0, "ERROR: DynamicLoader - no memory for the destructor list; nothing constructed.\n");
        return;
    }
    mDestructorCapacity = count;
    // Render methods first: the models of the same file use them.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < s->mSymbolCount; ++i) {
            if (!constructible(i)) continue;
            const char* type = SymbolType(s, i);
            // Builds each symbol in just one pass. For a render method both sides are true in pass
            // 0, and for a model both are false in pass 1; in the other pass they differ and the
            // symbol is skipped.
            if ((strcmp(type, "RenderMethod") == 0) != (pass == 0)) continue;
            void* object = SymbolAddress(s, i);
            types.FindConstructorAs<Constructors::TypeConstructor>(type)(object, this);
            mpDestructors[mConstructedCount++] = {types.FindDestructorAs<Constructors::TypeDestructor>(type), object};
        }
}

// ---- Lookups ---------------------------------------------------------------------------------

bool DynamicLoader::GetAddr(const char* type, const char* name, void** address) const {
    const HashPointer* s = mpState;
    if (!s || !type || !name) return false;
    bool found = false;
    ForEachNamed(s, name, "DynamicLoader::GetAddr() --", [&](uint32_t i) {
        // Symbols of one name but different types can stand side by side, so a wrong type moves on
        // to the next. Without a match *address keeps its old value.
        if (!IsDefined(s, i) || !HasSection(s, i) || strcmp(SymbolType(s, i), type) != 0) return true;
        if (address) *address = SymbolAddress(s, i);
        found = true;
        return false;
    });
    return found;
}

void* DynamicLoader::GetAddr(const char* name) const {
    Report(0,
           "WARNING: DynamicLoader::GetAddr('%s') - Avoid using this definition of GetAddr().\n"
           "    It will soon be deprecated.\n"
           "    Instead, use the other definition of GetAddr() as shown in the\n"
           "    \"Book II->Using_Models->Loading\" section of the documentation.\n",
           name ? name : "");
    if (!name) return nullptr;
    if (void* here = dlsym(mpState, name)) return here;
    for (const HashPointer* other = gLoadedImages; other; other = other->mpNext) {
        if (other == mpState) continue;
        if (void* there = dlsym(other, name)) return there;
    }
    return nullptr;
}

uint32_t DynamicLoader::RoomAt(const void* address) const { return SectionRoom(address, false); }

uint32_t DynamicLoader::DataRoomAt(const void* address) const { return SectionRoom(address, true); }

uint32_t DynamicLoader::SectionRoom(const void* address, bool dataOnly) const {
    const HashPointer* s = mpState;
    if (!s || !address) return 0;
    const auto* at = static_cast<const uint8_t*>(address);
    // Counts the bytes from the address to the end of its section: 0xF00 bytes into a section of
    // 0x1000 this gives 0x100. The end itself no longer belongs to the section, and an address
    // outside the sections searched gives 0.
    for (uint32_t i = 1; i < s->mSectionCount; ++i) {
        const SectionInfo& section = s->mpSections[i];
        if (!section.hasBytes || !section.address) continue;
        if (dataOnly && section.type != SHT_PROGBITS && section.type != SHT_NOBITS) continue;
        if (at >= section.address && at < section.address + section.size)
            return static_cast<uint32_t>(section.address + section.size - at);
    }
    return 0;
}

int32_t DynamicLoader::FindSymbolIndex(const char* name) const {
    const HashPointer* s = mpState;
    if (!s || !name) return -1;
    int32_t found = -1;
    ForEachNamed(s, name, "DynamicLoader::FindSymbolIndex() --", [&](uint32_t i) {
        if (!IsDefined(s, i)) return true;
        found = int32_t(i);
        return false;
    });
    return found;
}

int32_t DynamicLoader::GetNumSymbols() const { return mpState ? int32_t(mpState->mSymbolCount) : 0; }

void DynamicLoader::GetSymbol(int32_t index, DynamicSymbol* symbol) const {
    if (!symbol) return;
    *symbol = {nullptr, nullptr, nullptr, 0};
    const HashPointer* s = mpState;
    if (!s || index < 0 || uint32_t(index) >= s->mSymbolCount) return;
    const auto i = uint32_t(index);
    // Name and type point into the image's string table, so they last only as long as the image.
    // The address is null for a symbol without a section.
    symbol->mpName = SymbolName(s, i);
    symbol->mpType = SymbolType(s, i);
    symbol->mpAddress = SymbolAddress(s, i);
    symbol->mDefined = IsDefined(s, i) ? 1 : 0;
}

bool DynamicLoader::FindNextSymbolOfType(const char* type, int32_t* index, DynamicSymbol* symbol) const {
    const int32_t count = GetNumSymbols();
    if (!index) return false;
    if (*index < 0) *index = 0;
    if (!type) {
        *index = count;
        return false;
    }
    // The index is the caller's place in the table. With matches at 4 and 9 among 12 symbols,
    // calls starting from 0 leave 5, then 10, and then 12 with a false result. Imports of this
    // type are returned too; mDefined tells them apart.
    for (int32_t i = *index; i < count; ++i) {
        if (strcmp(SymbolType(mpState, uint32_t(i)), type) != 0) continue;
        GetSymbol(i, symbol);
        *index = i + 1;
        return true;
    }
    *index = count;
    return false;
}

bool DynamicLoader::FindNextObjectOfType(const char* type, int32_t* index, void** address) const {
    DynamicSymbol symbol;
    if (!FindNextSymbolOfType(type, index, &symbol)) return false;
    // Can be null even though the call returns true, when the symbol has no section.
    if (address) *address = symbol.mpAddress;
    return true;
}

}  // namespace ZOLT
