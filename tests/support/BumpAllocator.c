/* An allocator for the tests to preload (LD_PRELOAD) in front of the C
 * library's: every block is cut from one large reservation and never reused,
 * and its size is kept in the 16 bytes before it. A block of the C library's
 * handed to it, or one of its own handed to the C library, shows at once. */
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#define RESERVED ((size_t)64 << 30)
#define HEADER 16

static char* gBase;
static size_t gUsed;

static void* Take(size_t size, size_t align) {
    char* base = __atomic_load_n(&gBase, __ATOMIC_ACQUIRE);
    if (!base) {
        char* fresh = mmap(NULL, RESERVED, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (fresh == MAP_FAILED) return NULL;
        if (!__atomic_compare_exchange_n(&gBase, &base, fresh, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            munmap(fresh, RESERVED);
        else
            base = fresh;
    }
    if (align < HEADER) align = HEADER;
    if (size > RESERVED || (align & (align - 1))) return NULL;
    const size_t need = (HEADER + align - 1 + size + HEADER - 1) & ~(size_t)(HEADER - 1);
    const size_t at = __atomic_fetch_add(&gUsed, need, __ATOMIC_RELAXED);
    if (at + need > RESERVED) {
        errno = ENOMEM;
        return NULL;
    }
    char* block = (char*)(((uintptr_t)(base + at + HEADER) + align - 1) & ~(uintptr_t)(align - 1));
    memcpy(block - HEADER, &size, sizeof size);
    return block;
}

size_t malloc_usable_size(void* block) {
    size_t size = 0;
    if (block) memcpy(&size, (char*)block - HEADER, sizeof size);
    return size;
}

void* malloc(size_t size) { return Take(size, HEADER); }
void free(void* block) { (void)block; }
void* memalign(size_t align, size_t size) { return Take(size, align); }
void* aligned_alloc(size_t align, size_t size) { return Take(size, align); }
void* valloc(size_t size) { return Take(size, 4096); }
void* pvalloc(size_t size) { return Take((size + 4095) & ~(size_t)4095, 4096); }

void* calloc(size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) return NULL;
    return Take(count * size, HEADER); /* fresh pages are zero, and nothing is reused */
}

int posix_memalign(void** out, size_t align, size_t size) {
    void* block = Take(size, align);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}

void* realloc(void* old, size_t size) {
    void* block = Take(size, HEADER);
    const size_t had = malloc_usable_size(old);
    if (block && old) memcpy(block, old, had < size ? had : size);
    return block;
}

void* reallocarray(void* old, size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) return NULL;
    return realloc(old, count * size);
}
