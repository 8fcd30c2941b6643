// The memory manager: pools carved from caller-supplied ranges, 16-byte block
// headers with 32-bit links (all pools live below 4 GiB), first-fit
// address-ordered free lists, searched through an index of the free blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include "nixa/system.h"
#include "platform/printfcheck.h"

struct MEMBLOCK {               // the 16-byte header in front of every block
    char magic[2];              // "MB" used, "FB" free, "SB" sentinel, "OB" merged away
    uint16_t flags;
    int32_t size;
    uint32_t next;              // header of the next block (32-bit address)
    uint32_t prev;
};
static_assert(sizeof(MEMBLOCK) == 16, "block header is 16 bytes");

enum : uint32_t {
    MEMF_POOLMASK = 0x3F,
    MEMF_HIGHEND = 0x0100,      // allocation: from the top; high sentinel: marks the end
    MEMF_LARGEST = 0x0200,
    MEMF_LARGEALIGN = 0x0400,
    MEMF_OWNER = 0x0800,
    MEMF_CHECKSUM = 0x1000,
    MEMF_ENDMARK = 0x2000,
    MEMF_FREE = 0x4000,
    MEMF_SENTINEL = 0x8000,
};

struct MEMINDEX;                // the memory manager's own index of a pool's free blocks

struct MEMPOOL {
    char name[8];
    uint32_t first;             // low sentinel header
    uint32_t last;              // high sentinel header
    MEMBLOCK freehead;          // pseudo header "SB", size 0x7FFFFFFF
    uint32_t firstfree, lastfree;
    uint32_t align;
    uint32_t largealign;
    uint32_t extra;
    uint32_t flags;
    uint8_t locked;
    MUTEX mutex;
    void* arena;                // pool 0 from MEM_init only
    MEMINDEX* index;            // null: the free list is walked
};

extern uint32_t MEM_defaultpool;
// Called with (0, size, flags) when no block fits; a return of 1 retries.
extern int (*MEM_outofmemoryhook)(int, int32_t, uint32_t);

int32_t MEM_init(int32_t arenaSize);
int32_t MEM_initdefault();
void MEM_shutdown();
int32_t MEM_addmainpool(void* mem, int32_t size);
int32_t MEM_addpool(int index, const char* name, void* mem, int32_t size, uint32_t align, uint32_t largeAlign,
                    uint32_t extra, bool endMarks, bool checksums, bool locked);
bool MEM_removepool(int index);
int MEM_findfreepool();
void MEM_clearpools();
bool MEM_freeall(int index);
MEMPOOL* MEM_getpool(int index);

void* MEM_allocblock(const char* tag, int32_t size, uint32_t align, uint32_t offset, uint32_t flags);
void* MEM_allocaligned(const char* tag, int32_t size, uint32_t align, uint32_t offset, uint32_t flags);
void* MEM_alloc(const char* tag, int32_t size, uint32_t flags);
void* MEM_allocalt(const char* tag, int32_t size, uint32_t flags);
void* MEM_allocsimple(int32_t size);
void* MEM_allocsimplealt(int32_t size);
int MEM_free(void* p);
void* MEM_resize(void* p, int32_t newSize);
int32_t MEM_size(const void* p);
uint16_t MEM_flags(const void* p);
const char* MEM_name(const void* p);
uint32_t MEM_getowner(const void* p);
bool MEM_setowner(void* p, uint32_t value);
uint32_t MEM_extrabytes(uint32_t flags);
int32_t MEM_largestfree(int index);
int32_t MEM_totalfree(int index);

bool MEM_checkblock(const MEMBLOCK* h);
bool MEM_checkpointer(const MEMBLOCK* h);
bool MEM_checklinks(const MEMBLOCK* h);
bool MEM_checkfreelist(int index);
bool MEM_checkpool(int index);
bool MEM_checkall();

// Prints the pool's blocks, one row each through rowFormat, which takes the
// row's fields in this order: name (const char*), address, size and span
// (unsigned long), flags and CRC (unsigned), status and owner (const char*).
using MemPrintFn = void (*)(const char* format, ...);
void MEM_dump(int index, const char* rowFormat, MemPrintFn print QRZ_PRINTF(1, 2));
int32_t MEM_writeheader(MEMBLOCK* h, int32_t size, uint16_t flags, MEMBLOCK* prev, MEMBLOCK* next);
