// Arenas below 4 GiB. The game's heaps hold 32-bit block links and its data
// formats hold 32-bit addresses, so every arena the memory manager carves comes
// from one address-space reservation in the low 4 GiB.
#pragma once
#include <cstddef>

// Returns committed, zeroed memory below 4 GiB, aligned to 4096; null when the
// reservation is exhausted.
void* LOWMEM_alloc(size_t size);
// Gives an arena back (pointer from LOWMEM_alloc; null allowed).
void LOWMEM_free(void* p);
