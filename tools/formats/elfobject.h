// Writer for relocatable ELF32 little-endian objects (".o") as the game's
// dynamic loader links them: data sections, ".symtab", ".strtab", ".rel"
// sections, typed names ("__Type:::name"), imports, "RUNTIME_ALLOC::" objects
// and "shape_" symbols. Shared by the tests and the demo-data maker; later
// content (render methods, models, skeletons, banks) is built on top of it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"

namespace elfobj {

// Section types.
constexpr uint32_t kProgBits = 1;
constexpr uint32_t kSymTab = 2;
constexpr uint32_t kStrTab = 3;
constexpr uint32_t kNote = 7;
constexpr uint32_t kNoBits = 8;
constexpr uint32_t kRel = 9;
// Section flags.
constexpr uint32_t kWrite = 1;
constexpr uint32_t kAlloc = 2;
// Symbol kinds and bindings.
constexpr uint8_t kNoType = 0;
constexpr uint8_t kObject = 1;
constexpr uint8_t kFunc = 2;
constexpr uint8_t kSection = 3;
constexpr uint8_t kFile = 4;
constexpr uint8_t kLocal = 0;
constexpr uint8_t kGlobal = 1;
// Relocation types the loader applies (MIPS numbering).
constexpr uint32_t kRelNone = 0;
constexpr uint32_t kRel32 = 2;
constexpr uint32_t kRel26 = 4;
constexpr uint32_t kRelHi16 = 5;
constexpr uint32_t kRelLo16 = 6;
constexpr uint16_t kMachineMips = 8;

// Where Build put things, for tests that damage a file on purpose.
struct Layout {
    uint32_t sectionHeaders = 0;         // file offset of the section-header table
    std::vector<uint32_t> sectionOffsets;  // file offset of each section's bytes, by index
    uint32_t symbolTableIndex = 0;
    uint32_t stringTableIndex = 0;
    std::vector<uint32_t> relocationSectionOf;  // by section index: its ".rel" section, or 0
};

class ObjectWriter {
public:
    ObjectWriter();

    // Sections are numbered from 1 in the order they are added; the ".rel",
    // ".symtab", ".strtab" and ".shstrtab" sections follow them.
    uint32_t AddSection(const std::string& name, uint32_t type = kProgBits, uint32_t flags = kAlloc | kWrite,
                        uint32_t align = 4);
    // ".data", ".rodata" and ".bss", made on first use.
    uint32_t Data();
    uint32_t ReadOnlyData();
    uint32_t Bss();

    // Appends bytes (padded to the alignment first); returns their offset.
    uint32_t Append(uint32_t section, const void* bytes, size_t size, uint32_t align = 4);
    uint32_t Append(uint32_t section, const Bytes& bytes, uint32_t align = 4) {
        return Append(section, bytes.data(), bytes.size(), align);
    }
    uint32_t AppendU32(uint32_t section, uint32_t value);
    uint32_t AppendFloat(uint32_t section, float value);
    uint32_t AppendString(uint32_t section, const std::string& text);  // with its zero, unaligned
    // Room in an uninitialised-data section.
    uint32_t Reserve(uint32_t section, uint32_t size, uint32_t align = 4);
    // Overwrites a word already appended.
    void SetU32(uint32_t section, uint32_t offset, uint32_t value);
    uint32_t SectionSize(uint32_t section) const;
    // Cuts the section's bytes to size, with the relocations whose word no
    // longer fits (for records cut short on purpose).
    void Truncate(uint32_t section, uint32_t size);

    // Symbols are numbered from 1 in the order they are added; the count
    // includes the null symbol 0.
    uint32_t AddSymbol(const std::string& name, uint32_t section, uint32_t value, uint32_t size,
                       uint8_t kind = kObject, uint8_t bind = kGlobal, uint8_t other = 0);
    // "__Type:::name": the loader gives the symbol that name and type.
    uint32_t AddTypedSymbol(const std::string& type, const std::string& name, uint32_t section, uint32_t value,
                            uint32_t size);
    // Undefined names, resolved by the loader from other images, the caller
    // or the global symbol pool.
    uint32_t AddImport(const std::string& name);
    uint32_t AddTypedImport(const std::string& type, const std::string& name);
    // An object the loader makes from a property string ("ZOLT::GeoPrimState", "ZOLT::TAR").
    uint32_t AddRuntimeAlloc(const std::string& type, const std::string& properties);
    // "shape_" + the 4-character shape name: an import, or a "SHAPE" symbol here.
    uint32_t AddShapeImport(const std::string& shapeName);
    uint32_t AddShapeSymbol(const std::string& shapeName, uint32_t section, uint32_t value, uint32_t size);
    // A 48-byte texture record "__ZOLT::TAR:::name" in the section: the
    // shape's 4-character name at 4, the anisotropy at 20, the U and V wrap
    // (0 clamp, 1 wrap) at 28 and 32, every other byte 0. Returns its offset.
    uint32_t AddTARRecord(const std::string& name, uint32_t section, const std::string& shapeName,
                          uint32_t anisotropy, int32_t uWrap, int32_t vWrap);
    // The local symbol standing for a section (made once).
    uint32_t SectionSymbol(uint32_t section);

    void AddRelocation(uint32_t section, uint32_t offset, uint32_t symbol, uint32_t type);
    // A 32-bit word holding the symbol's address plus the addend.
    uint32_t AppendPointer(uint32_t section, uint32_t symbol, uint32_t addend = 0);
    void SetPointer(uint32_t section, uint32_t offset, uint32_t symbol, uint32_t addend = 0);

    uint32_t SymbolCount() const { return uint32_t(mSymbols.size()); }
    uint32_t SectionCount() const { return uint32_t(mSections.size()); }

    // lastSection (not 0): that section's bytes end the file, after the
    // section headers, so that nothing of the file lies behind them.
    Bytes Build(Layout* layout = nullptr, uint32_t lastSection = 0) const;

private:
    struct Section {
        std::string name;
        uint32_t type;
        uint32_t flags;
        uint32_t align;
        Bytes bytes;
        uint32_t noBitsSize = 0;
        uint32_t sectionSymbol = 0;
        std::vector<std::pair<uint32_t, uint32_t>> relocations;  // offset, info
    };
    struct Symbol {
        std::string name;
        uint32_t value, size;
        uint8_t info, other;
        uint16_t section;
    };
    uint32_t Standard(uint32_t& index, const char* name, uint32_t type, uint32_t flags);

    std::vector<Section> mSections;  // [0] is the null section
    std::vector<Symbol> mSymbols;    // [0] is the null symbol
    uint32_t mData = 0, mReadOnlyData = 0, mBss = 0;
};

}  // namespace elfobj
