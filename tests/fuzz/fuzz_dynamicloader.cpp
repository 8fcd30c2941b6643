// Arbitrary bytes as a relocatable object: the loader refuses or links it
// without reading or writing outside the image (the image sits in a block
// whose slack is poisoned), and every lookup stays inside what it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cmn/zolt/Constructors.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/SymbolPool.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"

namespace {

int Quiet(const char*, va_list) { return 0; }

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Objects constructed minus objects destroyed. It is unsigned, so one End too many wraps to
// 0xFFFFFFFF and fails the zero checks just as a missed End does.
uint32_t gMade = 0;
void Make(void*, ZOLT::DynamicLoader*) { ++gMade; }
void End(void*) { --gMade; }

uint32_t* gHost = nullptr;
// Resolves any name that begins with "host", "hostess" included, to the same block; other names
// are reported as not found.
void* Host(const char* name, int32_t* found) {
    *found = strncmp(name, "host", 4) == 0;
    return *found ? gHost : nullptr;
}

bool Setup() {
    // The heap functions are set before the pools are filled, so that whatever those calls
    // allocate through them has the matching free.
    testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
    ZOLT::SetPrintHook(Quiet);
    ZOLT::TypeConstructorPool().Add("Thing", Make, End);
    ZOLT::TypeConstructorPool().Add("RenderMethod", Make, End);
    ZOLT::RuntimeAllocPool().Add("ZOLT::GeoPrimState", ZOLT::Constructors::RuntimeAllocGeoPrimStateConstructor,
                                 ZOLT::Constructors::RuntimeAllocGeoPrimStateDestructor);
    gHost = static_cast<uint32_t*>(testsupport::LowAlloc(16, "host"));
    // Lies one uint32_t into the block, so its address differs from the one Host returns.
    ZOLT::AddGlobalSymbol("pool_value", gHost + 1);
    return true;
}

void Probe(ZOLT::DynamicLoader& loader) {
    const int32_t count = loader.GetNumSymbols();
    // The count comes from the input, so the walk stops after 256 symbols to bound the time.
    for (int32_t i = 0; i < count && i < 256; ++i) {
        ZOLT::DynamicSymbol symbol;
        loader.GetSymbol(i, &symbol);
        check(symbol.mpName && symbol.mpType);
        (void)strlen(symbol.mpName);
        void* address = nullptr;
        // The result is ignored: a symbol may fail to resolve, and only the lookup itself is being
        // exercised.
        loader.GetAddr(symbol.mpType, symbol.mpName, &address);
        loader.FindSymbolIndex(symbol.mpName);
    }
    int32_t index = 0;
    void* object = nullptr;
    while (loader.FindNextObjectOfType("Thing", &index, &object)) check(index <= count);
    check(index == count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size > (1u << 20)) return 0;
    void* image = testsupport::LowCopy(data, size);
    {
        // The inner scope destroys the loader before gMade is checked and before the image it was
        // given is freed.
        ZOLT::DynamicLoader loader(image, uint32_t(size), Host);
        Probe(loader);
    }
    check(gMade == 0);
    testsupport::LowFree(image);

    // The same bytes split in two blocks.
    if (size > 64) {
        // The cut falls between 52 and size - 1, so the second block has at least one byte. With
        // size 200 and a last byte of 255, 255 % 148 is 107 and the cut is 159.
        const size_t cut = 52 + data[size - 1] % (size - 52);
        void* first = testsupport::LowCopy(data, cut);
        void* second = testsupport::LowCopy(data + cut, size - cut);
        {
            ZOLT::DynamicLoader loader(first, uint32_t(cut), second, uint32_t(size - cut), false, Host);
            Probe(loader);
        }
        check(gMade == 0);
        testsupport::LowFree(first);
        testsupport::LowFree(second);
    }
    return 0;
}
