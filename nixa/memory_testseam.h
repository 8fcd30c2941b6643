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
