/*
 * Collects sections, symbols and relocations in memory and lays them out as one relocatable ELF32
 * image. The add and append calls grow two vectors whose positions are the final ELF section and
 * symbol indices, so an index or offset returned by one call can be handed to the next at once. A
 * pointer is stored in two halves: the addend in the section's bytes and a relocation record
 * beside it. Build reads this state without changing it, derives the relocation, symbol and string
 * sections, and fills in the file header last, when the offsets are known.
 */
#include "tools/formats/elfobject.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace elfobj {

namespace {
// Works by division, so the alignment need not be a power of two; 0 and 1 leave the value as it
// is. For v = 13 and a = 4, 16 / 4 * 4 gives 16.
uint32_t AlignUp(uint32_t v, uint32_t a) { return a > 1 ? (v + a - 1) / a * a : v; }
void Pad(Bytes& b, uint32_t align) {
    while (b.size() % (align ? align : 1)) b.push_back(0);
}
}  // namespace

// Index 0 of both lists is taken by an all-zero entry. That lets 0 mean "not made yet" in the
// cached indices and "undefined" in a symbol's section field.
ObjectWriter::ObjectWriter() {
    mSections.push_back({"", 0, 0, 0, {}, 0, 0, {}});
    mSymbols.push_back({"", 0, 0, 0, 0, 0});
}

uint32_t ObjectWriter::AddSection(const std::string& name, uint32_t type, uint32_t flags, uint32_t align) {
    // An alignment of 0 is stored as 1, so Build can pad to it directly.
    mSections.push_back({name, type, flags, align ? align : 1, {}, 0, 0, {}});
    return uint32_t(mSections.size() - 1);
}

uint32_t ObjectWriter::Standard(uint32_t& index, const char* name, uint32_t type, uint32_t flags) {
    // The index is a reference to the member that caches it, so the section is added once and
    // later calls return the same number. Calling order therefore decides where the standard
    // sections fall among the others.
    if (!index) index = AddSection(name, type, flags, 16);
    return index;
}
uint32_t ObjectWriter::Data() { return Standard(mData, ".data", kProgBits, kAlloc | kWrite); }
uint32_t ObjectWriter::ReadOnlyData() { return Standard(mReadOnlyData, ".rodata", kProgBits, kAlloc); }
uint32_t ObjectWriter::Bss() { return Standard(mBss, ".bss", kNoBits, kAlloc | kWrite); }

uint32_t ObjectWriter::Append(uint32_t section, const void* bytes, size_t size, uint32_t align) {
    Section& s = mSections.at(section);
    if (s.type == kNoBits) throw std::logic_error("Append to a section without bytes");
    // The padding is relative to the start of the section, and the section's own alignment is not
    // raised by it. The offset is taken after padding, so it names the first byte of the new data.
    Pad(s.bytes, align);
    const auto offset = uint32_t(s.bytes.size());
    PutBytes(s.bytes, bytes, size);
    return offset;
}

uint32_t ObjectWriter::AppendU32(uint32_t section, uint32_t value) {
    uint8_t b[4];
    // Shifting puts the low byte first on any host: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(value >> (8 * i));
    return Append(section, b, 4, 4);
}

uint32_t ObjectWriter::AppendFloat(uint32_t section, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return AppendU32(section, bits);
}

uint32_t ObjectWriter::AppendString(uint32_t section, const std::string& text) {
    return Append(section, text.c_str(), text.size() + 1, 1);
}

uint32_t ObjectWriter::Reserve(uint32_t section, uint32_t size, uint32_t align) {
    Section& s = mSections.at(section);
    if (s.type != kNoBits) throw std::logic_error("Reserve in a section with bytes");
    // Only a running size is kept, since such a section has no bytes in the file. With 5 bytes
    // reserved, asking for 8 at alignment 4 returns offset 8 and leaves the size at 16.
    s.noBitsSize = AlignUp(s.noBitsSize, align);
    const uint32_t offset = s.noBitsSize;
    s.noBitsSize += size;
    return offset;
}

void ObjectWriter::SetU32(uint32_t section, uint32_t offset, uint32_t value) {
    Bytes& b = mSections.at(section).bytes;
    // The sum is made in size_t, so where that is 64 bits wide an offset near the 32-bit limit
    // cannot wrap round and pass the test.
    if (size_t(offset) + 4 > b.size()) throw std::out_of_range("SetU32 past the section");
    SetU32LE(b, offset, value);
}

uint32_t ObjectWriter::SectionSize(uint32_t section) const {
    const Section& s = mSections.at(section);
    return s.type == kNoBits ? s.noBitsSize : uint32_t(s.bytes.size());
}

void ObjectWriter::Truncate(uint32_t section, uint32_t size) {
    Section& s = mSections.at(section);
    // A larger size does not grow the section. The relocation filter uses the requested size: for
    // 11 bytes a word at offset 8 loses its relocation (8 + 4 > 11), for 12 it keeps it.
    if (size < s.bytes.size()) s.bytes.resize(size);
    auto& r = s.relocations;
    r.erase(std::remove_if(r.begin(), r.end(), [&](const auto& e) { return uint64_t(e.first) + 4 > size; }), r.end());
}

uint32_t ObjectWriter::AddSymbol(const std::string& name, uint32_t section, uint32_t value, uint32_t size,
                                 uint8_t kind, uint8_t bind, uint8_t other) {
    // The info byte holds the binding in its high half and the kind in its low half, so a global
    // object is 0x11. The section index is kept in 16 bits, the width of its field in the file.
    mSymbols.push_back({name, value, size, uint8_t((bind << 4) | (kind & 0xF)), other, uint16_t(section)});
    return uint32_t(mSymbols.size() - 1);
}

uint32_t ObjectWriter::AddTypedSymbol(const std::string& type, const std::string& name, uint32_t section,
                                      uint32_t value, uint32_t size) {
    return AddSymbol("__" + type + ":::" + name, section, value, size);
}

// Section 0 marks the symbol as undefined; the binding stays at its default, global.
uint32_t ObjectWriter::AddImport(const std::string& name) { return AddSymbol(name, 0, 0, 0, kNoType); }

uint32_t ObjectWriter::AddTypedImport(const std::string& type, const std::string& name) {
    return AddImport("__" + type + ":::" + name);
}

uint32_t ObjectWriter::AddRuntimeAlloc(const std::string& type, const std::string& properties) {
    // The property string becomes part of the symbol's name, so type T with properties P is
    // imported as "__T:::RUNTIME_ALLOC::P".
    return AddTypedImport(type, "RUNTIME_ALLOC::" + properties);
}

uint32_t ObjectWriter::AddShapeImport(const std::string& shapeName) { return AddImport("shape_" + shapeName); }

uint32_t ObjectWriter::AddShapeSymbol(const std::string& shapeName, uint32_t section, uint32_t value,
                                      uint32_t size) {
    return AddTypedSymbol("SHAPE", "shape_" + shapeName, section, value, size);
}

uint32_t ObjectWriter::AddTARRecord(const std::string& name, uint32_t section, const std::string& shapeName,
                                   uint32_t anisotropy, int32_t uWrap, int32_t vWrap) {
    uint8_t record[48] = {};
    // A longer shape name is cut to four characters; a shorter one leaves zeros behind it from the
    // cleared record.
    memcpy(record + 4, shapeName.data(), std::min<size_t>(shapeName.size(), 4));
    memcpy(record + 20, &anisotropy, 4);
    memcpy(record + 28, &uWrap, 4);
    memcpy(record + 32, &vWrap, 4);
    const uint32_t offset = Append(section, record, sizeof(record), 4);
    AddTypedSymbol("ZOLT::TAR", name, section, offset, sizeof(record));
    return offset;
}

uint32_t ObjectWriter::SectionSymbol(uint32_t section) {
    Section& s = mSections.at(section);
    // The result is cached in the section, where 0 means no symbol yet. AddSymbol grows only the
    // symbol list, so the reference to the section stays valid across the call.
    if (!s.sectionSymbol) s.sectionSymbol = AddSymbol("", section, 0, 0, kSection, kLocal);
    return mSections[section].sectionSymbol;
}

void ObjectWriter::AddRelocation(uint32_t section, uint32_t offset, uint32_t symbol, uint32_t type) {
    // The info word packs the symbol index above an 8-bit type: symbol 3 with type 2 is 0x302. The
    // offset is not checked here.
    mSections.at(section).relocations.emplace_back(offset, (symbol << 8) | (type & 0xFF));
}

uint32_t ObjectWriter::AppendPointer(uint32_t section, uint32_t symbol, uint32_t addend) {
    // The ".rel" entries have no addend field, so the addend is written into the very word the
    // relocation will patch.
    const uint32_t offset = AppendU32(section, addend);
    AddRelocation(section, offset, symbol, kRel32);
    return offset;
}

void ObjectWriter::SetPointer(uint32_t section, uint32_t offset, uint32_t symbol, uint32_t addend) {
    // The word is written first, so an offset past the section throws before a relocation is
    // recorded for it.
    SetU32(section, offset, addend);
    AddRelocation(section, offset, symbol, kRel32);
}

Bytes ObjectWriter::Build(Layout* layout, uint32_t lastSection) const {
    // Section list in the file: ours, then the ".rel" sections, ".symtab",
    // ".strtab" and ".shstrtab".
    struct Out {
        std::string name;
        uint32_t type, flags, align, link, info, entsize;
        Bytes bytes;
        uint32_t noBitsSize;
    };
    std::vector<Out> out;
    for (const Section& s : mSections)
        out.push_back({s.name, s.type, s.flags, s.align, 0, 0, 0, s.bytes, s.noBitsSize});
    const auto userCount = uint32_t(out.size());
    std::vector<uint32_t> relOf(userCount, 0);
    // The relocation sections are counted before they are made because each one's link field needs
    // the index of ".symtab", which comes after them. With three sections (the null one included)
    // and one of them relocated, ".rel" is 3, ".symtab" 4, ".strtab" 5 and ".shstrtab" 6.
    const uint32_t relCount = [&] {
        uint32_t n = 0;
        for (const Section& s : mSections) n += s.relocations.empty() ? 0 : 1;
        return n;
    }();
    const uint32_t symtabIndex = userCount + relCount;
    const uint32_t strtabIndex = symtabIndex + 1;
    const uint32_t shstrtabIndex = symtabIndex + 2;
    for (uint32_t i = 0; i < userCount; ++i) {
        const Section& s = mSections[i];
        if (s.relocations.empty()) continue;
        Bytes rel;
        for (const auto& r : s.relocations) {
            PutU32LE(rel, r.first);
            PutU32LE(rel, r.second);
        }
        relOf[i] = uint32_t(out.size());
        // The link names the symbol table, the info field the section being patched, and 8 is the
        // size of one entry.
        out.push_back({".rel" + s.name, kRel, 0, 4, symtabIndex, i, 8, rel, 0});
    }

    // The leading zero byte makes offset 0 the empty name, which unnamed symbols use.
    Bytes strtab{0};
    Bytes symtab;
    uint32_t firstGlobal = 0;
    for (size_t i = 0; i < mSymbols.size(); ++i) {
        const Symbol& sym = mSymbols[i];
        uint32_t nameOffset = 0;
        if (!sym.name.empty()) {
            nameOffset = uint32_t(strtab.size());
            PutString(strtab, sym.name);
        }
        // The null symbol has local binding, so 0 can safely stand for "none found yet". The index
        // goes into the symbol table's info field; if no symbol is global, the symbol count is
        // used instead.
        if (!firstGlobal && (sym.info >> 4) != kLocal) firstGlobal = uint32_t(i);
        PutU32LE(symtab, nameOffset);
        PutU32LE(symtab, sym.value);
        PutU32LE(symtab, sym.size);
        PutU8(symtab, sym.info);
        PutU8(symtab, sym.other);
        PutU16LE(symtab, sym.section);
    }
    if (!firstGlobal) firstGlobal = uint32_t(mSymbols.size());
    out.push_back({".symtab", kSymTab, 0, 4, strtabIndex, firstGlobal, 16, symtab, 0});
    out.push_back({".strtab", kStrTab, 0, 1, 0, 0, 0, strtab, 0});

    Bytes shstrtab{0};
    std::vector<uint32_t> nameOffsets;
    for (Out& o : out) {
        nameOffsets.push_back(o.name.empty() ? 0 : uint32_t(shstrtab.size()));
        if (!o.name.empty()) PutString(shstrtab, o.name);
    }
    nameOffsets.push_back(uint32_t(shstrtab.size()));
    // The table must hold its own name before its bytes are copied into the list, so this entry is
    // handled outside the loop.
    PutString(shstrtab, ".shstrtab");
    out.push_back({".shstrtab", kStrTab, 0, 1, 0, 0, 0, shstrtab, 0});

    // Reserves the 52-byte file header, whose contents depend on offsets found later.
    Bytes file(52, 0);
    std::vector<uint32_t> offsets(out.size(), 0);
    for (size_t i = 1; i < out.size(); ++i) {
        // The section chosen to come last gets its offset further down. The default of 0 matches
        // nothing here, as the loop starts at 1.
        if (i == lastSection) continue;
        Pad(file, out[i].align);
        offsets[i] = uint32_t(file.size());
        if (out[i].type != kNoBits) PutBytes(file, out[i].bytes.data(), out[i].bytes.size());
    }
    Pad(file, 4);
    const auto headerTable = uint32_t(file.size());
    // The section asked to come last follows the header table: the file
    // then ends where its bytes end.
    const uint32_t lastAt = uint32_t(headerTable + 40 * out.size());
    if (lastSection > 0 && lastSection < userCount) {
        // The offset goes into the header table, so it is worked out before the bytes are written.
        // With the table at 200 and 7 sections, 200 + 40 * 7 = 480, already a multiple of 16; the
        // padding after the table arrives at the same place.
        offsets[lastSection] = AlignUp(lastAt, out[lastSection].align);
    }
    for (size_t i = 0; i < out.size(); ++i) {
        const Out& o = out[i];
        const uint32_t size = o.type == kNoBits ? o.noBitsSize : uint32_t(o.bytes.size());
        PutU32LE(file, nameOffsets[i]);
        PutU32LE(file, o.type);
        PutU32LE(file, o.flags);
        PutU32LE(file, 0);  // address
        PutU32LE(file, i ? offsets[i] : 0);
        PutU32LE(file, i ? size : 0);
        PutU32LE(file, o.link);
        PutU32LE(file, o.info);
        PutU32LE(file, i ? o.align : 0);
        PutU32LE(file, o.entsize);
    }

    if (lastSection > 0 && lastSection < userCount) {
        Pad(file, out[lastSection].align);
        if (out[lastSection].type != kNoBits)
            PutBytes(file, out[lastSection].bytes.data(), out[lastSection].bytes.size());
    }

    // File header.
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(file.data(), ident, 16);
    // These fields add up to 36 bytes and fill positions 16 to 51, exactly the rest of the
    // reserved header.
    Bytes h;
    PutU16LE(h, 1);             // relocatable
    PutU16LE(h, kMachineMips);  // machine
    PutU32LE(h, 1);             // version
    PutU32LE(h, 0);             // entry
    PutU32LE(h, 0);             // program headers
    PutU32LE(h, headerTable);
    PutU32LE(h, 0x1000);  // flags: no PIC
    PutU16LE(h, 52);
    PutU16LE(h, 0);
    PutU16LE(h, 0);
    PutU16LE(h, 40);
    PutU16LE(h, uint32_t(out.size()));
    PutU16LE(h, shstrtabIndex);
    memcpy(file.data() + 16, h.data(), h.size());

    if (layout) {
        layout->sectionHeaders = headerTable;
        layout->sectionOffsets = offsets;
        layout->symbolTableIndex = symtabIndex;
        layout->stringTableIndex = strtabIndex;
        layout->relocationSectionOf = relOf;
    }
    return file;
}

}  // namespace elfobj
