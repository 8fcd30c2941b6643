// File-system devices and operations. Every file access is an operation block
// queued on a device and carried out, in order of priority (lower number =
// more urgent), by that device's worker thread. Callers wait for an operation,
// attach a completion callback, or run a sequence under FILESYS_atomic, which
// holds back less urgent queued work of the device meanwhile.
//
// There are 32 devices; on this platform every name is on device 0, so one
// worker thread serves the game. A mapped archive can also act as a file
// system whose members open by name ("archive|member", or any member of any
// opened archive when a read-only open finds nothing on disk).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nixa/disk.h"
#include "nixa/system.h"

enum : int32_t {
    FILESYS_DEVICES = 32,
    FILESYS_DEFAULTOPS = 64,
    FILESYS_DEFAULTPRIORITY = 100,
};

// Operation types.
enum : uint8_t {
    FILEOP_OPEN = 0,
    FILEOP_CLOSE = 1,
    FILEOP_READ = 2,
    FILEOP_WRITE = 3,
    FILEOP_GETSIZE = 4,
    FILEOP_SETSIZE = 5,
    FILEOP_EXISTS = 6,
    FILEOP_DELETE = 7,
    FILEOP_SYNC = 8,
    FILEOP_OPENBIG = 9,
    FILEOP_CLOSEBIG = 10,
};

// Operation flags.
enum : uint8_t {
    FILEOPF_OWNSNAME = 0x01,   // the name buffer is freed at completion
    FILEOPF_CANCELLED = 0x02,
    FILEOPF_CALLBACK = 0x04,   // a callback was attached
    FILEOPF_CALLED = 0x08,     // ... and has been called
};

// Operation status (FILESYS_opstatus, FILESYS_waitop, callbacks).
enum : int32_t {
    FILEOPST_NODEVICE = -3,    // waitop: handle 0 or the device is not running
    FILEOPST_CANCELPENDING = -1, // callback of an operation cancelled while still queued
    FILEOPST_PENDING = 0,
    FILEOPST_DONE = 1,
    FILEOPST_UNKNOWN = 253,
    FILEOPST_FAILED = 254,
    FILEOPST_CANCELLED = 255,
};

using FILEALLOCFN = void* (*)(const char* tag, int32_t size, uint32_t memoryFlags);
using FILEFREEFN = int (*)(void* memory);
using FILEOPCALLBACK = void (*)(uint32_t handle, int32_t status, void* userData);
using FILEATOMICFN = intptr_t (*)(int32_t priority, void* argument);

struct FILEOP {
    LISTNODE link;
    uint32_t handle;           // bits 0-4 device, bits 5-28 serial; 0 when free
    uint8_t type;
    uint8_t flags;
    uint8_t status;            // 0 pending, 1 done, 254 failed
    uint8_t priority;
    uint32_t error;            // errno of a failure
    FILEHANDLE file;
    void* userdata;
    FILEOPCALLBACK callback;
    int32_t a;                 // open flags; file offset; result (get size, exists)
    int32_t b;                 // bytes to move, then bytes moved; new size
    void* buffer;              // data, name or archive record
};

struct FILEDEVICE {
    std::atomic<int32_t> running;   // set while the worker runs (from its start)
    THREAD thread;
    FILEOP* current;                // being carried out, null when idle
    LOCKEDLIST pending;             // sorted by (priority << 24) | serial
    LOCKEDLIST completed;           // shares the pending list's lock
    EVENT wake;                     // work queued or an atomic section ended
    MUTEX atomic;
    EVENT completion;               // after every finished operation
    uint32_t serial;                // 24 bits, skips 0
    std::atomic<int32_t> floor;     // 255 when no atomic section runs
    std::atomic<bool> started;      // lists, events and mutex exist
};

// An archive opened as a file system.
struct FILEBIGFILE {
    LISTNODE link;
    int32_t id;                     // negative
    int32_t device;
    FILEHANDLE file;
    uint8_t* address;               // the mapped archive; its directory starts here
    int32_t size;                   // mapped bytes (member lookups stay inside)
    char name[260];
};

// The disk back end as the device threads see it. Tests plug in a back end
// of their own (delayed, gated, counting) over the same calls.
struct FILEBACKEND {
    int (*open)(const char* name, uint32_t flags, FILEHANDLE* out);
    int (*openmemory)(void* address, int32_t size, int drive, FILEHANDLE* out);
    int (*close)(FILEHANDLE file);
    int32_t (*read)(FILEHANDLE file, void* buffer, int32_t count);
    int32_t (*write)(FILEHANDLE file, const void* buffer, int32_t count);
    int (*seek)(FILEHANDLE file, int32_t position);
    int (*setsize)(FILEHANDLE file, int32_t size);
    int (*getinfo)(FILEHANDLE file, uint32_t* flags, int32_t* size);
    void* (*mappedaddress)(FILEHANDLE file);
    int (*cancel)(FILEHANDLE file);
    int (*handledrive)(FILEHANDLE file);
    bool (*ismemoryfile)(FILEHANDLE file);
    int (*remove)(const char* name);
    uint32_t (*lasterror)();
};
extern const FILEBACKEND FILEW32_backend;
// Null restores the disk back end. Change it only while no file is open.
void FILESYS_setbackend(const FILEBACKEND* backend);
const FILEBACKEND* FILESYS_backend();

void FILESYS_setallocator(FILEALLOCFN allocate, FILEFREEFN release);
// The hooks every file module allocates through (the C heap until set).
void* FILESYS_alloc(const char* tag, int32_t size, uint32_t memoryFlags);
void FILESYS_free(void* memory);

int32_t FILESYS_statesize(int32_t fileSlots, int32_t ignored, int32_t operations);
// Used before FILESYS_init, the file system starts itself with the defaults.
void FILESYS_init(int32_t fileSlots, int32_t ignored, int32_t operations);
void FILESYS_initstate(int32_t fileSlots, int32_t ignored, int32_t operations, void* memory);
void FILESYS_shutdown();
bool FILESYS_isinitialized();

FILEOP* FILE_allocateop(uint8_t type, int32_t priority, void* userData, int32_t device);
// A block for an operation on a name (open, exists, delete) on the name's
// device, holding its own copy of the name (null is taken as empty); null,
// holding nothing, when no block or no memory is left.
FILEOP* FILE_allocatenamedop(uint8_t type, const char* name, int32_t priority, void* userData);
uint32_t FILE_queueop(FILEOP* op);
// Queues the block with a completion callback. Attached before the block is
// queued, the callback always runs on the device thread.
uint32_t FILE_queuecallback(FILEOP* op, FILEOPCALLBACK callback);
bool FILE_startdevice(int32_t device);
FILEDEVICE* FILESYS_device(int32_t device);
// True while the device's worker thread runs.
bool FILESYS_devicerunning(int32_t device);
// The device an open file's operations go to.
int32_t FILE_filedevice(FILEHANDLE file);

uint32_t FILE_openasync(const char* name, uint32_t openFlags, int32_t priority, void* userData);
uint32_t FILE_closeasync(FILEHANDLE file, int32_t priority, void* userData);
uint32_t FILE_readasync(FILEHANDLE file, int32_t offset, void* buffer, int32_t size, int32_t priority,
                        void* userData);
uint32_t FILE_writeasync(FILEHANDLE file, int32_t offset, const void* buffer, int32_t size, int32_t priority,
                         void* userData);
uint32_t FILE_getsizeasync(FILEHANDLE file, int32_t priority, void* userData);
uint32_t FILE_setsizeasync(FILEHANDLE file, int32_t size, int32_t priority, void* userData);
uint32_t FILE_existsasync(const char* name, int32_t priority, void* userData);
uint32_t FILE_deleteasync(const char* name, int32_t priority, void* userData);
uint32_t FILE_syncasync(int32_t device, int32_t priority, void* userData);
uint32_t FILE_openbigfileasync(const char* name, uint32_t memoryFlags, int32_t priority, void* userData);
uint32_t FILE_closebigfileasync(int32_t archiveId, int32_t priority, void* userData);

intptr_t FILESYS_atomic(FILEATOMICFN function, int32_t device, int32_t priority, void* argument);
int32_t FILESYS_waitop(uint32_t handle);
// Waits the way FILESYS_waitop does (periodic tasks polled on the main
// thread) until done(argument) is true or the device stops.
void FILESYS_waituntil(int32_t device, bool (*done)(void* argument), void* argument);
int32_t FILESYS_opstatus(uint32_t handle);
int32_t FILESYS_completeop(uint32_t handle);
void FILESYS_callbackop(uint32_t handle, FILEOPCALLBACK callback);
void FILESYS_cancelop(uint32_t handle);
void FILESYS_setoppriority(uint32_t handle, int32_t priority);
// where: -1 current, 1 pending, 0 completed.
FILEOP* FILESYS_findop(FILEDEVICE* device, uint32_t handle, int32_t* where);
uint32_t FILESYS_operror(uint32_t handle);
void* FILESYS_opuserdata(uint32_t handle);
int32_t FILESYS_opdevice(uint32_t handle);

int32_t FILE_device(const char* name);
FILEHANDLE FILESYS_openfile(const char* name, uint32_t openFlags, bool memberLookup);
bool FILESYS_probefile(const char* name, uint32_t openFlags, int32_t* size);

struct FINDDATA {
    uint32_t attributes;
    uint32_t size;         // low 32 bits
    intptr_t handle;       // -1 when the search failed
    char name[260];
};
bool FILE_findfirst(const char* pattern, FINDDATA* find);
// The same search in a folder named as the system names it: nothing in the
// name is mapped (a "\" is a character of a name, letter case counts). The
// pattern is "*.*" when empty. When the folder cannot be read, false with the
// system's reason in `why` (when given); `why` is empty otherwise.
bool FILE_findfirstnative(const char* folder, const char* pattern, FINDDATA* find, char* why, size_t whySize);
bool FILE_findnext(FINDDATA* find);
void FILE_findclose(FINDDATA* find);
bool setdirectory(const char* path);
bool getdirectory(char* buffer);   // at least 512 bytes
