// Named 32-bit values (addresses below 4 GiB in practice): the table the
// dynamic loader resolves imported symbols against, and the type pools that
// map a type name to its constructor and destructor.
#pragma once
#include <cstdint>

namespace ZOLT {

// The pool owns its entries; the name is copied in behind the value.
struct SymbolEntry {
    uint32_t mValue;
    char mName[1];  // zero-terminated, as long as the name
};

namespace ZOLTInternal {
struct FunctionEntry {
    void* mpFunction;
    FunctionEntry* mpPrev;
    FunctionEntry* mpNext;
};
}  // namespace ZOLTInternal

class SymbolPool {
public:
    SymbolPool();
    ~SymbolPool();
    SymbolPool(const SymbolPool&) = delete;
    SymbolPool& operator=(const SymbolPool&) = delete;

    // Returns the entry's stored name; null when the entry could not be allocated.
    // Duplicate names are stored twice.
    const char* Add(const char* name, uint32_t value);
    // Addresses must lie below 4 GiB (fatal otherwise).
    const char* Add(const char* name, const void* address);
    // The value of the name (also when it is 0); found = 1. Otherwise found = 0 and 0.
    uint32_t Find(const char* name, int32_t* found) const;
    void Remove(const char* name);
    // Frees every entry and lookup-function node; keeps the slot array.
    void Clear();
    // Clear, and gives the slot array back too (the next Add makes a new one):
    // the host's heap may be gone before the pools' static destructors run.
    void Release();

    void AddLookupFunction(void* function);
    void RemoveLookupFunction(void* function);

    // Iteration over used slots: for (i = First(); !IsEnd(i); i = Next(i)).
    uint32_t First() const;
    uint32_t Next(uint32_t index) const;
    bool IsEnd(uint32_t index) const { return index >= mCapacity; }
    const char* NameAt(uint32_t index) const;
    uint32_t ValueAt(uint32_t index) const;

    uint32_t GetCount() const { return mCount; }
    uint32_t GetCapacity() const { return mCapacity; }

    static uint32_t Hash(const char* name);

private:
    void Insert(SymbolEntry* entry);
    bool Grow();
    SymbolEntry** FindSlot(const char* name) const;

    uint32_t mCount;
    uint32_t mCapacity;
    SymbolEntry** mpSymbolTable;
    [[maybe_unused]] uint32_t mReserved;
    ZOLTInternal::FunctionEntry* mpLookupFunctions;
};

// Sets the capacity of slot arrays allocated from now on (default 256).
void SetSymbolPoolSize(uint32_t capacity);

// A generic function pointer; the pool's users know the real signature.
using TypeFunction = void (*)();

class TypePool {
public:
    // Functions are stored as 32-bit values, so they must lie below 4 GiB
    // (code of the non-PIE executable does).
    template <typename Ctor, typename Dtor>
    void Add(const char* typeName, Ctor constructor, Dtor destructor) {
        AddFunctions(typeName, reinterpret_cast<TypeFunction>(constructor),
                     reinterpret_cast<TypeFunction>(destructor));
    }
    void AddFunctions(const char* typeName, TypeFunction constructor, TypeFunction destructor);
    void Remove(const char* typeName);
    TypeFunction FindConstructor(const char* typeName) const;  // null when absent
    TypeFunction FindDestructor(const char* typeName) const;
    void Clear();
    void Release();

    template <typename Fn>
    Fn FindConstructorAs(const char* typeName) const {
        return reinterpret_cast<Fn>(FindConstructor(typeName));
    }
    template <typename Fn>
    Fn FindDestructorAs(const char* typeName) const {
        return reinterpret_cast<Fn>(FindDestructor(typeName));
    }

    SymbolPool& Constructors() { return mConstructors; }
    SymbolPool& Destructors() { return mDestructors; }

private:
    SymbolPool mConstructors;
    SymbolPool mDestructors;
};

// The three library-wide pools, built on first use and never destroyed (the
// device shutdown empties them; nothing touches the host heap at exit).
SymbolPool& GlobalSymbolPool();
TypePool& TypeConstructorPool();  // types of objects inside relocatable objects
TypePool& RuntimeAllocPool();     // "RUNTIME_ALLOC::" objects

// The global symbol pool by name (the game and the library publish addresses
// to relocatable objects through these).
void AddGlobalSymbol(const char* name, const void* address);
void RemoveGlobalSymbol(const char* name);
void* FindGlobalSymbol(const char* name, int32_t* found);

}  // namespace ZOLT
