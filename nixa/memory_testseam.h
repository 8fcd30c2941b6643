// For tests only: pools made while refused get no free-block index and walk
// their free lists, as a pool does when there is no room for its index.
#pragma once
#include <cstddef>

void MEM_refuseindexfortest(bool refuse);
// Whether the pool at the index has an index, and whether it searches
// through it now (a short free list is walked).
bool MEM_hasindexfortest(int index);
bool MEM_indexinusefortest(int index);
// Never-written pages of the memory manager's own arena reckoned as zeros by
// the dump (the game's way), or read.
void MEM_setdumpzeropagesfortest(bool zeroPages);
// Kept for the memory report's test until it calls the one above: only
// zeroPages counts, the sums are always the caller's thread's.
void MEM_setdumpthreadsfortest(int threads, size_t piece, size_t threadedFrom, bool zeroPages);
