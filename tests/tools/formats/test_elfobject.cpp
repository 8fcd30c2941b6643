// The object-file writer: the layout a standard reader expects (header,
// section headers, symbols with locals first, string tables, relocation
// sections), and objects the game's loader links.
#include "tools/formats/elfobject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"

namespace {

using elfobj::ObjectWriter;

// Builds objects with ObjectWriter and checks them in two ways: by reading the raw ELF bytes
// through Reader, and by letting the game's loader link them and following the resulting pointers.
// Append and Add calls return offsets and symbol indexes, which later calls and the checks use
// again. The loader tests swap in a low heap first and put the default back at the end.
uint32_t U32(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); }
uint32_t U16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// A small reader of what Build wrote.
struct Reader {
    // Only a reference: the bytes must outlive the reader.
    const Bytes& b;
    uint32_t Sections() const { return U16(b, 48); }
    // The file header keeps the section table's offset at byte 32; each section header is 40 bytes
    // long.
    size_t Header(uint32_t i) const { return U32(b, 32) + 40 * i; }
    // Reads a header word by its byte offset: 0 name, 4 type, 16 file offset, 20 size, 24 link, 28
    // info.
    uint32_t Field(uint32_t i, int at) const { return U32(b, Header(i) + at); }
    std::string Name(uint32_t i) const {
        // The file header's last field is the index of the section that holds the section names.
        const uint32_t names = U16(b, 50);
        return reinterpret_cast<const char*>(&b[Field(names, 16) + Field(i, 0)]);
    }
    uint32_t Find(const std::string& name) const {
        for (uint32_t i = 0; i < Sections(); ++i)
            if (Name(i) == name) return i;
        // Section 0 is the null section, so 0 doubles as "not found".
        return 0;
    }
    std::string SymbolName(uint32_t index) const {
        const uint32_t symtab = Find(".symtab");
        // A symbol table's link field gives the index of its string table.
        const uint32_t strtab = Field(symtab, 24);
        // A symbol entry is 16 bytes, and its first word is the name's offset in the string table.
        return reinterpret_cast<const char*>(&b[Field(strtab, 16) + U32(b, Field(symtab, 16) + 16 * index)]);
    }
    size_t Symbol(uint32_t index) const { return Field(Find(".symtab"), 16) + 16 * index; }
};

TEST(ElfObjectWriter, WritesAStandardRelocatableObject) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t rodata = w.ReadOnlyData();
    const uint32_t bss = w.Bss();
    // Asked for before the globals here, and the checks below use the returned numbers directly as
    // indexes into the built table.
    const uint32_t local = w.SectionSymbol(data);
    const uint32_t value = w.AppendU32(data, 0x11223344);
    const uint32_t text = w.AppendString(rodata, "hello");
    const uint32_t room = w.Reserve(bss, 24, 8);
    const uint32_t model = w.AddTypedSymbol("Model", "car", data, value, 4);
    const uint32_t import = w.AddImport("host_thing");
    const uint32_t state = w.AddRuntimeAlloc("ZOLT::GeoPrimState", "SetShading=ZOLT::S_FLAT");
    const uint32_t shape = w.AddShapeImport("ab12");
    const uint32_t pointer = w.AppendPointer(data, import, 8);
    // A second relocation on a word already written, so the section has two entries to check in
    // order.
    w.AddRelocation(data, value, model, elfobj::kRelLo16);
    // Five symbols were added, and the null symbol at index 0 makes six.
    EXPECT_EQ(w.SymbolCount(), 6u);
    EXPECT_EQ(w.SectionSize(bss), 24u);
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(text, 0u);

    const Bytes b = w.Build();
    const Reader r{b};
    // The literal is split because a hex escape would take the E as another digit.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "\x7F" "ELF");
    EXPECT_EQ(b[4], 1);  // 32-bit
    EXPECT_EQ(b[5], 1);  // little-endian
    EXPECT_EQ(U16(b, 16), 1u);  // relocatable
    EXPECT_EQ(U16(b, 18), 8u);  // MIPS
    EXPECT_EQ(U16(b, 46), 40u);
    EXPECT_EQ(U32(b, 32) % 4, 0u);

    std::vector<std::string> names;
    for (uint32_t i = 0; i < r.Sections(); ++i) names.push_back(r.Name(i));
    // Only .data holds relocated words, so there is one relocation section and none for .rodata.
    EXPECT_EQ(names, (std::vector<std::string>{"", ".data", ".rodata", ".bss", ".rel.data", ".symtab", ".strtab",
                                               ".shstrtab"}));
    EXPECT_EQ(r.Field(3, 4), elfobj::kNoBits);
    // The header gives the size to set aside in memory, although a section of this type takes no
    // bytes in the file.
    EXPECT_EQ(r.Field(3, 20), 24u);
    EXPECT_EQ(r.Field(1, 16) % 16, 0u);
    // The word keeps its value although a relocation targets it: patching is left to whoever links
    // the object.
    EXPECT_EQ(U32(b, r.Field(1, 16) + value), 0x11223344u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[r.Field(2, 16)])), "hello");

    // Relocations: linked to the symbol table, patching ".data".
    const uint32_t rel = r.Find(".rel.data");
    EXPECT_EQ(r.Field(rel, 4), elfobj::kRel);
    EXPECT_EQ(r.Field(rel, 24), r.Find(".symtab"));
    EXPECT_EQ(r.Field(rel, 28), data);
    // Two entries of 8 bytes, each an offset and an info word. There is no addend field, which is
    // why the addend must stay in the patched word.
    EXPECT_EQ(r.Field(rel, 20), 16u);
    const uint32_t relAt = r.Field(rel, 16);
    EXPECT_EQ(U32(b, relAt), pointer);
    EXPECT_EQ(U32(b, relAt + 4), (import << 8) | elfobj::kRel32);
    // The second entry starts at 8 and its info word at 12: symbol index in the upper 24 bits,
    // relocation type in the low 8.
    EXPECT_EQ(U32(b, relAt + 12), (model << 8) | elfobj::kRelLo16);
    EXPECT_EQ(U32(b, r.Field(1, 16) + pointer), 8u);  // the addend stays in the word

    // Symbols: the null one, the local section symbol, then the globals.
    const uint32_t symtab = r.Find(".symtab");
    EXPECT_EQ(r.Field(symtab, 20), 16u * 6);
    // The info field must be one past the last local: null is 0, the section symbol 1, so globals
    // start at 2.
    EXPECT_EQ(r.Field(symtab, 28), 2u);  // first global
    // Local binding is 0 in the upper four bits, so the whole byte equals the type.
    EXPECT_EQ(b[r.Symbol(local) + 12], elfobj::kSection);
    EXPECT_EQ(U16(b, r.Symbol(local) + 14), data);
    EXPECT_EQ(r.SymbolName(model), "__Model:::car");
    EXPECT_EQ(U32(b, r.Symbol(model) + 4), value);
    EXPECT_EQ(U16(b, r.Symbol(model) + 14), data);
    EXPECT_EQ(b[r.Symbol(model) + 12], (elfobj::kGlobal << 4) | elfobj::kObject);
    EXPECT_EQ(r.SymbolName(import), "host_thing");
    // Section index 0 marks the symbol as undefined here, to be supplied at link time.
    EXPECT_EQ(U16(b, r.Symbol(import) + 14), 0u);
    EXPECT_EQ(r.SymbolName(state), "__ZOLT::GeoPrimState:::RUNTIME_ALLOC::SetShading=ZOLT::S_FLAT");
    EXPECT_EQ(r.SymbolName(shape), "shape_ab12");
}

TEST(ElfObjectWriter, BuildsTheSameBytesEveryTime) {
    auto make = [] {
        ObjectWriter w;
        const uint32_t data = w.Data();
        // The nested calls run first, so the number lands at offset 0 and the pointer to it at 4.
        w.AppendPointer(data, w.AddTypedSymbol("Thing", "a", data, w.AppendU32(data, 1), 4));
        w.AddShapeSymbol("wxyz", data, w.AppendFloat(data, 2.5f), 4);
        return w.Build();
    };
    EXPECT_EQ(make(), make());
}


TEST(ElfObjectWriter, TheLoaderLinksWhatItWrites) {
    // Linked pointers are 32-bit words, so the loader's own allocations must also come from low
    // memory. Set this before any loader exists.
    testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
    ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t rodata = w.ReadOnlyData();
    const uint32_t bss = w.Bss();
    const uint32_t name = w.AppendString(rodata, "demo");
    const uint32_t room = w.Reserve(bss, 16);
    const uint32_t record = w.AppendU32(data, 3);
    // The size covers three words although only the first is written yet; the two pointers
    // appended next complete the record.
    w.AddTypedSymbol("Record", "first", data, record, 12);
    w.AppendPointer(data, w.AddSymbol("name", rodata, name, 5));
    // This local symbol is requested after two globals, yet locals come first in the table; the
    // pointer must still end up in .bss.
    w.AppendPointer(data, w.SectionSymbol(bss), room + 4);
    elfobj::Layout layout;
    const Bytes bytes = w.Build(&layout);
    void* image = testsupport::LowCopy(bytes.data(), bytes.size());
    {
        ZOLT::DynamicLoader loader(image, uint32_t(bytes.size()), nullptr);
        ASSERT_TRUE(loader.IsGood());
        void* address = nullptr;
        ASSERT_TRUE(loader.GetAddr("Record", "first", &address));
        const auto* words = static_cast<const uint32_t*>(address);
        EXPECT_EQ(words[0], 3u);
        EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(words[1])), "demo");
        // The pointer leads 4 bytes into the reserved room, which must read as zero.
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(uintptr_t(words[2])), 0u);
        // Linking happens in place: the address is the image plus the section's file offset plus
        // the record's offset in it.
        EXPECT_EQ(address, static_cast<uint8_t*>(image) + layout.sectionOffsets[data] + record);
    }
    // The inner scope has already destroyed the loader, so the image can go, and the count below
    // would show a block the loader kept.
    testsupport::LowFree(image);
    EXPECT_EQ(testsupport::LowLiveBlocks(), 0u);
    testsupport::SetZoltHeap(nullptr, nullptr);
}

TEST(ElfObjectWriter, TARRecordsHoldTheirFieldsAtTheirOffsets) {
    testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
    ObjectWriter w;
    const uint32_t data = w.Data();
    // Fills the start of the section, so the record does not sit at offset 0.
    w.AppendU32(data, 0xABCD);
    const uint32_t at = w.AddTARRecord("wheel", data, "rimx", 4, 1, 0);
    EXPECT_EQ(at % 4, 0u);
    EXPECT_EQ(w.SectionSize(data), at + 48);
    const Bytes bytes = w.Build();
    void* image = testsupport::LowCopy(bytes.data(), bytes.size());
    {
        ZOLT::DynamicLoader loader(image, uint32_t(bytes.size()), nullptr);
        ASSERT_TRUE(loader.IsGood());
        void* address = nullptr;
        ASSERT_TRUE(loader.GetAddr("ZOLT::TAR", "wheel", &address));
        const auto* record = static_cast<const uint8_t*>(address);
        // The length is given because the four characters fill their word and leave no room for a
        // terminator.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 4), 4), "rimx");
        // The arguments 4 and 1 land in words 5 and 7; every other word but the name stays zero.
        const uint32_t expected[12] = {0, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0, 0};
        for (int word = 0; word < 12; ++word) {
            if (word == 1) continue;  // the name
            uint32_t value;
            memcpy(&value, record + 4 * word, 4);
            EXPECT_EQ(value, expected[word]) << "word " << word;
        }
        // Room is counted to the end of the section's bytes. The record is last, so 48 remain at
        // its start and 1 at its last byte; an address outside the image gives 0.
        EXPECT_EQ(loader.RoomAt(address), 48u);
        EXPECT_EQ(loader.RoomAt(record + 47), 1u);
        EXPECT_EQ(loader.RoomAt(&at), 0u);
    }
    testsupport::LowFree(image);
    testsupport::SetZoltHeap(nullptr, nullptr);
}

}  // namespace
