// For tests only: pools made while refused get no free-block index and walk
// their free lists, as a pool does when there is no room for its index.
#pragma once
#include <cstddef>

void MEM_refuseindexfortest(bool refuse);
// Whether the pool at the index has an index, and whether it searches
// through it now (a short free list is walked).
bool MEM_hasindexfortest(int index);
bool MEM_indexinusefortest(int index);
// The dump's sums shared among `threads` threads (0: one per processor, up to
// 8; 1: the caller's alone) in pieces of `piece` bytes (0: the default) once
// a pool's summed bytes reach threadedFrom, never-written pages of the memory
// manager's own arena reckoned as zeros (zeroPages) or read. The game's:
// (1, 0, 4 MiB, true).
void MEM_setdumpthreadsfortest(int threads, size_t piece, size_t threadedFrom, bool zeroPages);
