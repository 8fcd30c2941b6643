// Links a relocatable ELF32 object (".o": models, render methods, skeletons,
// animation banks) in memory: finds its sections and symbols, resolves what it
// imports (from images loaded earlier, a caller's callback, the global symbol
// pool, or objects made at load time for "RUNTIME_ALLOC::" names), patches its
// relocations in place and runs the registered type constructors at the
// addresses of its typed symbols ("__Type:::name"). Nothing in the file runs:
// it is data. Relocations hold 32-bit addresses, so the image (and everything
// it links to) must lie below 4 GiB. A malformed image is refused with a
// report: it links to nothing and nothing in it is constructed.
#pragma once
#include <cstdint>

namespace ZOLT {

struct HashPointer;
struct SectionInfo;

// One symbol as the lookups report it.
struct DynamicSymbol {
    const char* mpName;
    const char* mpType;  // "" for untyped symbols
    void* mpAddress;     // null when the symbol has none
    int32_t mDefined;    // 0 for names this image imported
};

// Asked for names no loaded image defines: sets *found to 1 and returns the
// address, or sets it to 0.
using AddressCallback = void* (*)(const char* name, int32_t* found);

class DynamicLoader {
public:
    // Links the image and constructs its objects.
    DynamicLoader(void* image, uint32_t imageSize, AddressCallback callback);
    // A file split in two blocks: file offsets from imageSize on live in the
    // second block. With skipResolve the caller runs Resolve itself.
    DynamicLoader(void* image, uint32_t imageSize, void* secondBlock, uint32_t secondBlockSize, bool skipResolve,
                  AddressCallback callback);
    // Unloads, runs the type destructors in reverse order of construction,
    // then the destructors of the objects made at load time.
    ~DynamicLoader();
    DynamicLoader(const DynamicLoader&) = delete;
    DynamicLoader& operator=(const DynamicLoader&) = delete;

    // Resolves, relocates and constructs, once. False when the image is
    // refused (or was unloaded first).
    bool Resolve();
    // Drops the link tables; the image and its objects stay usable, but later
    // images no longer see its symbols and lookups find nothing.
    void Unload();
    // False once the image has been refused.
    bool IsGood() const { return !mRefused; }

    // The first defined symbol of that name and type.
    bool GetAddr(const char* type, const char* name, void** address) const;
    // Any symbol of that name here or in another loaded image (old form; warns).
    void* GetAddr(const char* name) const;
    int32_t FindSymbolIndex(const char* name) const;  // -1 when absent
    int32_t GetNumSymbols() const;
    // An index out of range gives an all-null record.
    void GetSymbol(int32_t index, DynamicSymbol* symbol) const;
    // From *index on, the first symbol of the type; *index ends one past it
    // (at the symbol count when there is none).
    bool FindNextSymbolOfType(const char* type, int32_t* index, DynamicSymbol* symbol) const;
    bool FindNextObjectOfType(const char* type, int32_t* index, void** address) const;

    int32_t GetConstructedCount() const { return mConstructedCount; }
    // Different for every loader made: what type constructors learn about
    // the file being loaded is kept by it (an address may be reused).
    uint32_t GetSerial() const { return mSerial; }
    // Bytes from the address to the end of the loaded section holding it; 0
    // when no section of this image holds it. Constructors check records by it.
    uint32_t RoomAt(const void* address) const;
    // The same for the sections objects are built in (data, uninitialised
    // data), which lie clear of the symbol, string and relocation tables the
    // lookups go on reading; 0 elsewhere. Records written after loading must
    // lie there.
    uint32_t DataRoomAt(const void* address) const;

private:
    struct DestructorPair;
    struct RuntimeAllocEntry;
    struct Room;
    struct ImageTables;

    // Opening, step by step: everything is checked before the image changes.
    void Open(AddressCallback callback);
    bool ReadElfHeader(ImageTables& tables);
    bool ReadSectionNames(ImageTables& tables);
    bool AllocateSectionTables(ImageTables& tables);
    bool ReadSections(ImageTables& tables);
    bool GiveRoom(SectionInfo& section, uint32_t index, const char* name, uint64_t* uninitialisedBytes);
    bool NoteSectionType(ImageTables& tables, uint32_t index, const char* name);
    bool FindSymbolTables(ImageTables& tables);
    bool CheckSymbols(const ImageTables& tables);
    bool CheckRelocations(const ImageTables& tables);
    bool CheckRelocationSection(const ImageTables& tables, uint32_t index);
    bool MakeLinkTables(ImageTables& tables, AddressCallback callback);
    bool Refuse(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    bool CheckOverlaps(const SectionInfo* sections, uint32_t count, uint32_t symbolTable, uint32_t stringTable);
    bool ResolveImport(uint32_t symbolIndex);
    uint32_t SectionRoom(const void* address, bool dataOnly) const;
    void ApplyRelocations();
    void ConstructObjects();
    const uint8_t* Map(uint64_t offset, uint64_t size) const;

    HashPointer* mpState = nullptr;
    int32_t mConstructedCount = 0;
    DestructorPair* mpDestructors = nullptr;
    RuntimeAllocEntry* mpRuntimeAllocs = nullptr;
    uint8_t* mpImage;
    uint32_t mImageSize;
    uint8_t* mpSecondBlock;
    uint32_t mSecondBlockSize;
    Room* mpRooms = nullptr;  // zeroed room for uninitialised-data sections
    uint32_t mRoomCount = 0;
    uint32_t mRoomCapacity = 0;
    uint32_t mDestructorCapacity = 0;
    bool mRefused = false;
    uint32_t mSerial;
};

// The ELF symbol hash of the name (bytes taken as signed), low 8 bits.
uint32_t ElfHash(const char* name);
// The address of the first symbol of that name with a section, or null.
void* dlsym(const HashPointer* state, const char* name);

}  // namespace ZOLT
