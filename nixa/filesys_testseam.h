// For tests only: a way to run the file system out of operation blocks at a
// chosen moment, such as between two steps of a chain of operations.
#pragma once
#include <atomic>
#include <cstdint>

// Asked (on whatever thread allocates) before each block is taken from the
// free list, with the operation's type; false refuses the block exactly as
// an empty free list does. Null: every block is given.
using FILESYSALLOCATETESTFN = bool (*)(uint8_t type);
extern std::atomic<FILESYSALLOCATETESTFN> FILESYS_allocatetesthook;
