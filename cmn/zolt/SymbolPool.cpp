// Open-addressing symbol table and the type pools built on it.
#include "cmn/zolt/SymbolPool.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "cmn/zolt/Device.h"
#include "platform/addr32.h"

namespace ZOLT {

namespace {
// Keeps names with 32-bit values in a hash table with linear probing, whose slots point to
// separately allocated entries that the pool frees. Add makes the table on demand and hands the
// entry to Insert, which doubles a table that has become full; Find and Remove both go through
// FindSlot. A type pool pairs two such tables under the same type name and stores function
// addresses as the values. The slot count, the table pointer and the entry count must change
// together, since probing and freeing rely on all three.
uint32_t gDefaultCapacity = 256;

// The value takes 4 bytes and the name follows with its terminator, so "abc" needs 4 + 3 + 1 = 8
// bytes.
size_t EntrySize(const char* name) { return offsetof(SymbolEntry, mName) + strlen(name) + 1; }

// The size is worked out again from the stored name, so a name must not be altered while its entry
// lives.
void FreeEntry(SymbolEntry* entry) { Free(entry, EntrySize(entry->mName)); }

SymbolEntry** AllocTable(uint32_t capacity) {
    size_t bytes = sizeof(SymbolEntry*) * capacity;
    auto** table = static_cast<SymbolEntry**>(Alloc(bytes, "ZOLT::SymbolPool::mpSymbolTable"));
    // A null slot means empty; Insert and FindSlot would follow stray pointers in a table that was
    // not cleared.
    if (table) memset(table, 0, bytes);
    return table;
}

void FreeTable(SymbolEntry** table, uint32_t capacity) { Free(table, sizeof(SymbolEntry*) * capacity); }
}  // namespace

void SetSymbolPoolSize(uint32_t capacity) {
    // A zero-slot table could hold nothing and its hash would divide by zero.
    gDefaultCapacity = capacity ? capacity : 1;
}

// Each step mixes h, h shifted left by 5 and the next character. For "ab", h is first 97, then 97
// ^ 3104 ^ 98 = 3107, which is slot 35 in a table of 256.
uint32_t SymbolPool::Hash(const char* name) {
    uint32_t h = 0;
    for (const char* p = name; *p; ++p) {
        // Bytes above 127 count as negative, widened with their sign.
        uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        h = h ^ ((h << 5) ^ c);
    }
    return h;
}

SymbolPool::SymbolPool()
    : mCount(0), mCapacity(gDefaultCapacity), mpSymbolTable(nullptr), mReserved(0), mpLookupFunctions(nullptr) {}

SymbolPool::~SymbolPool() { Release(); }

// Clear has to run first, as it reaches the entries through the table. Nulling the pointer lets
// the destructor call this again after an explicit Release, and tells Add to make a new table.
void SymbolPool::Release() {
    Clear();
    if (mpSymbolTable) FreeTable(mpSymbolTable, mCapacity);
    mpSymbolTable = nullptr;
}

void SymbolPool::Insert(SymbolEntry* entry) {
    // Callers have made sure the table exists and has a free slot.
    uint32_t index = Hash(entry->mName) % mCapacity;
    while (mpSymbolTable[index]) index = (index + 1 == mCapacity) ? 0 : index + 1;
    // The entry goes into the first empty slot at or after its hash, wrapping at the end, so a gap
    // left by Remove can be filled again.
    mpSymbolTable[index] = entry;
    ++mCount;

    // Full: double the table (a failed growth leaves it full; Add then tries again).
    if (mCount >= mCapacity) Grow();
}

// Slots depend on the capacity, so each entry is inserted anew. The entries themselves do not
// move, and names returned by Add stay valid. On failure the old table is left as it was.
bool SymbolPool::Grow() {
    SymbolEntry** old = mpSymbolTable;
    uint32_t oldCapacity = mCapacity;
    // Doubling a larger capacity would overflow 32 bits.
    SymbolEntry** grown = oldCapacity <= 0x7FFFFFFFu ? AllocTable(oldCapacity * 2) : nullptr;
    if (!grown) return false;
    mpSymbolTable = grown;
    mCapacity = oldCapacity * 2;
    // Insert counts each entry again. The new table is at most half full afterwards, so these
    // calls do not start another growth.
    mCount = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (old[i]) Insert(old[i]);
    }
    FreeTable(old, oldCapacity);
    return true;
}

// The returned name belongs to the entry and dies with it in Remove, Clear or Release. With
// duplicates, Find returns the copy its probe meets first, and Remove takes just that one.
const char* SymbolPool::Add(const char* name, uint32_t value) {
    if (!name) return nullptr;
    if (!mpSymbolTable) {
        // A pool without a table takes the default in force now, which may differ from the one at
        // its construction.
        mCapacity = gDefaultCapacity;
        mpSymbolTable = AllocTable(mCapacity);
        if (!mpSymbolTable) return nullptr;
    }
    // An earlier growth failed; probing a full table would never end.
    if (mCount >= mCapacity && !Grow()) {
        Report(1, "SymbolPool::Add - table full, \"%s\" not added\n", name);
        return nullptr;
    }
    size_t size = EntrySize(name);
    auto* entry = static_cast<SymbolEntry*>(Alloc(size, "ZOLT::SymbolEntry"));
    if (!entry) return nullptr;
    entry->mValue = value;
    memcpy(entry->mName, name, strlen(name) + 1);
    Insert(entry);
    return entry->mName;
}

const char* SymbolPool::Add(const char* name, const void* address) { return Add(name, ToAddr32(address)); }

// A match usually ends the probe early, but a missing name costs a pass over the whole table. The
// count check spares an empty pool that pass.
SymbolEntry** SymbolPool::FindSlot(const char* name) const {
    if (!mpSymbolTable || !name || mCount == 0) return nullptr;
    uint32_t index = Hash(name) % mCapacity;
    // Empty slots do not end the search: a removal may have opened a gap in a chain.
    for (uint32_t n = 0; n <= mCapacity; ++n) {
        SymbolEntry* entry = mpSymbolTable[index];
        if (entry && strcmp(entry->mName, name) == 0) return &mpSymbolTable[index];
        index = (index + 1 == mCapacity) ? 0 : index + 1;
    }
    return nullptr;
}

uint32_t SymbolPool::Find(const char* name, int32_t* found) const {
    SymbolEntry** slot = FindSlot(name);
    if (found) *found = slot ? 1 : 0;
    return slot ? (*slot)->mValue : 0;
}

void SymbolPool::Remove(const char* name) {
    SymbolEntry** slot = FindSlot(name);
    if (!slot) return;
    FreeEntry(*slot);
    *slot = nullptr;
    --mCount;
}

void SymbolPool::Clear() {
    if (mpSymbolTable) {
        for (uint32_t i = 0; i < mCapacity; ++i) {
            if (mpSymbolTable[i]) FreeEntry(mpSymbolTable[i]);
            mpSymbolTable[i] = nullptr;
        }
    }
    mCount = 0;
    // The head moves on before its node is freed, so the list never points at freed memory.
    while (ZOLTInternal::FunctionEntry* node = mpLookupFunctions) {
        mpLookupFunctions = node->mpNext;
        Free(node, sizeof(ZOLTInternal::FunctionEntry));
    }
}

void SymbolPool::AddLookupFunction(void* function) {
    auto* node = static_cast<ZOLTInternal::FunctionEntry*>(
        Alloc(sizeof(ZOLTInternal::FunctionEntry), "ZOLTInternal::FunctionEntry new"));
    if (!node) return;
    node->mpFunction = function;
    node->mpPrev = nullptr;
    node->mpNext = mpLookupFunctions;
    if (mpLookupFunctions) mpLookupFunctions->mpPrev = node;
    mpLookupFunctions = node;
}

// New nodes go in at the head, so of several nodes with the same function the latest is removed.
// The return must follow the Free directly, because the loop step would read the freed node.
void SymbolPool::RemoveLookupFunction(void* function) {
    for (ZOLTInternal::FunctionEntry* node = mpLookupFunctions; node; node = node->mpNext) {
        if (node->mpFunction != function) continue;
        if (node->mpPrev) {
            node->mpPrev->mpNext = node->mpNext;
        } else {
            mpLookupFunctions = node->mpNext;
        }
        if (node->mpNext) node->mpNext->mpPrev = node->mpPrev;
        Free(node, sizeof(ZOLTInternal::FunctionEntry));
        return;
    }
}

// Adding 1 to UINT32_MAX wraps to 0, so Next begins its search at slot 0. The capacity serves as
// the end index, also when there is no table.
uint32_t SymbolPool::First() const { return mpSymbolTable ? Next(UINT32_MAX) : mCapacity; }

uint32_t SymbolPool::Next(uint32_t index) const {
    if (!mpSymbolTable) return mCapacity;
    for (uint32_t i = index + 1; i < mCapacity; ++i) {
        if (mpSymbolTable[i]) return i;
    }
    return mCapacity;
}

const char* SymbolPool::NameAt(uint32_t index) const {
    if (!mpSymbolTable || index >= mCapacity || !mpSymbolTable[index]) return nullptr;
    return mpSymbolTable[index]->mName;
}

uint32_t SymbolPool::ValueAt(uint32_t index) const {
    if (!mpSymbolTable || index >= mCapacity || !mpSymbolTable[index]) return 0;
    return mpSymbolTable[index]->mValue;
}

// ---- Type pools ----------------------------------------------------------------------

namespace {
// Addresses above 0xFFFFFFFF go to Addr32Overflow, since the cast below would drop their upper
// half.
uint32_t FunctionValue(TypeFunction function) {
    uintptr_t v = reinterpret_cast<uintptr_t>(function);
    if (v > 0xFFFFFFFFu) Addr32Overflow(reinterpret_cast<const void*>(v));
    return static_cast<uint32_t>(v);
}

// An absent type and a type stored with a null function both give null.
TypeFunction FindFunction(const SymbolPool& pool, const char* typeName) {
    int32_t found = 0;
    uint32_t value = pool.Find(typeName, &found);
    if (!found) return nullptr;
    return reinterpret_cast<TypeFunction>(static_cast<uintptr_t>(value));
}
}  // namespace

void TypePool::AddFunctions(const char* typeName, TypeFunction constructor, TypeFunction destructor) {
    mConstructors.Add(typeName, FunctionValue(constructor));
    mDestructors.Add(typeName, FunctionValue(destructor));
}

void TypePool::Remove(const char* typeName) {
    mConstructors.Remove(typeName);
    mDestructors.Remove(typeName);
}

TypeFunction TypePool::FindConstructor(const char* typeName) const { return FindFunction(mConstructors, typeName); }
TypeFunction TypePool::FindDestructor(const char* typeName) const { return FindFunction(mDestructors, typeName); }

void TypePool::Clear() {
    mConstructors.Clear();
    mDestructors.Clear();
}

void TypePool::Release() {
    mConstructors.Release();
    mDestructors.Release();
}

// ---- Library-wide pools ----------------------------------------------------------------

// Built on first use and never destroyed: their entries live in the host's heap,
// which the host may release before static destructors run (a crash skips the
// device shutdown that empties them). The process's end takes everything back.
SymbolPool& GlobalSymbolPool() {
    // Placement new into raw bytes leaves the static a plain pointer, so no pool destructor is
    // registered to run at exit. The alignment has to be given because a char array has none of
    // its own.
    alignas(SymbolPool) static unsigned char storage[sizeof(SymbolPool)];
    static SymbolPool* pool = new (storage) SymbolPool();
    return *pool;
}

TypePool& TypeConstructorPool() {
    alignas(TypePool) static unsigned char storage[sizeof(TypePool)];
    static TypePool* pool = new (storage) TypePool();
    return *pool;
}

TypePool& RuntimeAllocPool() {
    alignas(TypePool) static unsigned char storage[sizeof(TypePool)];
    static TypePool* pool = new (storage) TypePool();
    return *pool;
}

void AddGlobalSymbol(const char* name, const void* address) { GlobalSymbolPool().Add(name, address); }
void RemoveGlobalSymbol(const char* name) { GlobalSymbolPool().Remove(name); }

// A null result can be a stored 0 or a missing name; found tells them apart.
void* FindGlobalSymbol(const char* name, int32_t* found) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(GlobalSymbolPool().Find(name, found)));
}

}  // namespace ZOLT
