// Disk back end over POSIX files (see disk.h).
#include "nixa/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nixa/system.h"

// Implements the FILEW32 file calls over POSIX descriptors, shared memory mappings and plain
// memory blocks, all reached through one table of slots. A handle is the bitwise complement of a
// slot index, so handles are negative and 0 means none; slotOf turns one back into its slot for
// the calls that take a handle. Calls that take a name first run it through resolve, which accepts
// either slash and any letter case by matching each component against cached folder listings.
// FILEW32_init must supply the table before any open can succeed, and FILEW32_shutdown closes what
// is still open. Slot ownership and view sharing are guarded by the slot mutex, the listings by a
// mutex of their own, and errors are kept per thread.
std::atomic<FILECACHELOOKUPFN> FILEW32_cachelookuphook{nullptr};
// Called after each piece of a read with the bytes moved so far in that call, not the size of the
// last piece; writes do not call it.
void (*FILEW32_piecehook)(FILEHANDLE file, int32_t moved) = nullptr;
// Stands in for rename in FILEW32_replace when set. It returns nonzero for success, the reverse of
// rename, and may leave errno at 0 on failure, which is then reported as EIO.
int (*FILEW32_replacerenamehook)(const char* from, const char* to) = nullptr;

namespace {

constexpr int32_t kDefaultSlots = 64;
// Used when the file system reports no block size.
constexpr int32_t kDefaultPiece = 2048;
// Piece size for memory files, and also the upper limit for the block size taken from a disk file.
constexpr int32_t kMemoryPiece = 16384;
// Size of the path buffers that FILEW32_root and FILE_fullpath fill; their callers pass no size,
// so they must provide this many bytes.
constexpr int kPathMax = 260;

// Slot states. A mapped file closed while memory files still read from its
// view (archive members) keeps the view until the last of them closes; its
// handle is gone meanwhile.
enum : uint8_t { SLOT_FREE = 0, SLOT_OPEN = 1, SLOT_KEPT = 2 };

// One open file. A disk file has a descriptor and, if mapped, a view in address with its length in
// mapping. A memory file has fd -1 and mapping -1, which marks its address as borrowed:
// releaseView unmaps only when mapping is positive. parent and members tie memory files to the
// slot whose view they read, and both change only under the slot mutex once the slot is in use.
struct Slot {
    std::atomic<uint8_t> inuse;     // SLOT_FREE, SLOT_OPEN or SLOT_KEPT
    uint8_t drive;
    std::atomic<uint8_t> transfer;  // cleared to stop a read between pieces
    uint8_t spare;
    int32_t fd;                     // -1 for memory files
    uint32_t flags;
    int32_t piece;
    int32_t mapping;                // bytes of the view we mapped, -1 when none
    uint8_t* address;               // the view, or a memory file's data
    int32_t position;
    int32_t size;
    int32_t parent;                 // memory file: the slot whose view it reads, -1 none
    int32_t members;                // memory files reading from this slot's view
};

// Each thread sees only its own errors. slotOf clears this value, so it has to be read before the
// next call on any handle.
thread_local uint32_t tLastError = 0;

Slot* gSlots = nullptr;
int32_t gSlotCount = 0;
// Guards the taking and freeing of slots, the views and the member counts. Positions and sizes
// change without it, so two threads must not move data through one handle at the same time;
// FILEW32_cancel touches only the atomic transfer flag.
MUTEX gSlotMutex{};

// Sizes and positions are 32-bit throughout, so a file longer than INT32_MAX is seen as exactly
// that long and the rest is out of reach.
int32_t clampSize(off_t size) {
    if (size < 0) return 0;
    return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

// Turns a handle into its slot, or sets EBADF and returns null. Slot 0 has handle -1 and slot 5
// has handle -6, so zero and positive values are refused outright. A slot in state SLOT_KEPT is
// refused as well, because its handle was already closed and only its view lives on.
Slot* slotOf(FILEHANDLE h) {
    tLastError = 0;
    if (h >= 0 || !gSlots) {
        tLastError = EBADF;
        return nullptr;
    }
    int32_t i = ~h;
    if (i >= gSlotCount || gSlots[i].inuse.load(std::memory_order_acquire) != SLOT_OPEN) {
        tLastError = EBADF;
        return nullptr;
    }
    return &gSlots[i];
}

// A disk file whose size may have changed through another handle.
void refreshSize(Slot* s) {
    // Memory files have no descriptor to ask, and a mapped file keeps the length of its view: a
    // larger size would let reads run past the mapping.
    if (s->fd < 0 || s->mapping > 0) return;
    struct stat st;
    if (fstat(s->fd, &st) == 0) s->size = clampSize(st.st_size);
}

// Claims the first free slot and returns its index, or -1 when there is no table or it is full.
// Each field is reset here because releaseView and freeSlot leave most of the old values behind.
int32_t takeSlot() {
    if (!gSlots) return -1;
    MUTEX_lock(&gSlotMutex);
    int32_t found = -1;
    for (int32_t i = 0; i < gSlotCount; ++i) {
        Slot& s = gSlots[i];
        if (s.inuse.load(std::memory_order_relaxed) != SLOT_FREE) continue;
        s.drive = 0;
        s.transfer.store(0);
        s.spare = 0;
        s.fd = -1;
        s.flags = 0;
        s.piece = kDefaultPiece;
        s.mapping = -1;
        s.address = nullptr;
        s.position = 0;
        s.size = 0;
        s.parent = -1;
        s.members = 0;
        // Stored last with release order, so a thread that sees the slot open through slotOf also
        // sees the reset fields.
        s.inuse.store(SLOT_OPEN, std::memory_order_release);
        found = i;
        break;
    }
    MUTEX_unlock(&gSlotMutex);
    return found;
}

// Gives back a slot whose open failed before any view was made; it closes no descriptor, so the
// caller does that first.
void freeSlot(Slot* s) {
    MUTEX_lock(&gSlotMutex);
    s->inuse.store(SLOT_FREE, std::memory_order_release);
    MUTEX_unlock(&gSlotMutex);
}

// Under the slot mutex: gives back a slot's view and the slot.
void releaseView(Slot* s) {
    if (s->mapping > 0 && s->address) munmap(s->address, size_t(s->mapping));
    s->mapping = -1;
    s->address = nullptr;
    s->inuse.store(SLOT_FREE, std::memory_order_release);
}

// Under the slot mutex: the mapped slot whose view holds [address, address + size).
int32_t viewHolding(int32_t self, const uint8_t* address, int32_t size) {
    for (int32_t i = 0; i < gSlotCount; ++i) {
        const Slot& p = gSlots[i];
        if (i == self || p.inuse.load(std::memory_order_relaxed) == SLOT_FREE || p.mapping <= 0 || !p.address)
            continue;
        // Comparing the size first keeps mapping - size from going negative. With a view of 1000
        // bytes and a block of 200, offsets 0 to 800 are accepted and 801 is not.
        if (address >= p.address && size <= p.mapping && address - p.address <= p.mapping - size) return i;
    }
    return -1;
}

// One pread or pwrite, tried again while the system asks for that; -1 with
// errno on a real failure.
template <typename Io>
ssize_t retried(Io io) {
    for (;;) {
        const ssize_t r = io();
        if (r >= 0) return r;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return -1;
        THREAD_sleep(1);
    }
}

// Moves count bytes between `data` and the file at its position, in pieces
// of the slot's size; a short piece ends it. A read stops between pieces
// once its transfer flag is cleared; a write cannot be stopped.
int32_t movePieces(FILEHANDLE file, Slot* s, uint8_t* data, int32_t count, bool writing) {
    int32_t done = 0;
    // The flag is raised for reads only, which is why FILEW32_cancel reports nothing to stop
    // during a write.
    if (!writing) s->transfer.store(1);
    while (count > 0 && (writing || s->transfer.load())) {
        // With a piece of 2048, a request for 5000 bytes moves 2048, 2048 and then 904.
        const int32_t want = count < s->piece ? count : s->piece;
        int32_t moved = want;
        if (s->address) {
            if (writing)
                memcpy(s->address + s->position, data + done, size_t(want));
            else
                memcpy(data + done, s->address + s->position, size_t(want));
            // Lets another thread run between pieces of a memory copy, for instance one that wants
            // to cancel the read.
            sched_yield();
        } else {
            const ssize_t r = retried([&] {
                // pread and pwrite take the offset explicitly, so the slot's position is the only
                // one that counts and the descriptor's own offset is never relied on.
                return writing ? pwrite(s->fd, data + done, size_t(want), s->position)
                               : pread(s->fd, data + done, size_t(want), s->position);
            });
            if (r < 0) {
                tLastError = uint32_t(errno);
                s->transfer.store(0);
                return 0;
            }
            moved = int32_t(r);
        }
        s->position += moved;
        done += moved;
        count -= moved;
        // A write past the old end grows the known size at once, so a following read or seek need
        // not ask the system.
        if (writing && s->position > s->size) s->size = s->position;
        if (!writing && FILEW32_piecehook) FILEW32_piecehook(file, done);
        if (moved < want) break;
    }
    s->transfer.store(0);
    return done;
}

// ---------------------------------------------------------- folder listings

struct Listing {
    std::unordered_set<std::string> exact;
    std::unordered_map<std::string, std::string> folded;  // lower case -> real spelling
};

// When this many folders are cached, lookupName drops them all before adding another; they are
// read again as needed.
constexpr size_t kMaxListings = 256;
std::mutex gListMutex;
std::unordered_map<std::string, Listing> gListings;

// Lowers ASCII letters only and leaves other bytes alone, so UTF-8 names pass through intact and
// the result does not depend on the locale.
std::string fold(const std::string& s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

bool readListing(const std::string& dir, Listing& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string f = fold(n);
        auto it = out.folded.find(f);
        // Several spellings of one name: the choice must not depend on the
        // order the folder happens to list them in.
        if (it == out.folded.end() || n < it->second) out.folded[f] = n;
        out.exact.insert(std::move(n));
    }
    closedir(d);
    return true;
}

// The real spelling of `name` in folder `dir`; a miss re-reads the folder once.
bool lookupName(const std::string& dir, const std::string& name, std::string& real) {
    std::lock_guard<std::mutex> lk(gListMutex);
    auto it = gListings.find(dir);
    bool fresh = false;
    if (it == gListings.end()) {
        Listing l;
        if (!readListing(dir, l)) return false;
        if (gListings.size() >= kMaxListings) gListings.clear();
        it = gListings.emplace(dir, std::move(l)).first;
        fresh = true;
    }
    for (;;) {
        const Listing& l = it->second;
        if (l.exact.count(name)) {
            real = name;
            return true;
        }
        auto f = l.folded.find(fold(name));
        if (f != l.folded.end()) {
            real = f->second;
            return true;
        }
        // A listing read during this call has already given the current answer, so a miss is final
        // and the loop runs at most twice.
        if (fresh) return false;
        Listing again;
        // The folder can no longer be read, so its old listing must not answer later lookups.
        if (!readListing(dir, again)) {
            gListings.erase(it);
            return false;
        }
        it->second = std::move(again);
        fresh = true;
    }
}

void forgetListing(const std::string& dir) {
    std::lock_guard<std::mutex> lk(gListMutex);
    gListings.erase(dir);
}

// Adds one new name to a cached listing instead of dropping it. The same smallest-spelling rule as
// in readListing applies, so the folded choice matches what a fresh read would give. An uncached
// folder needs nothing, since its first lookup reads it whole.
void noteCreated(const std::string& dir, const std::string& leaf) {
    std::lock_guard<std::mutex> lk(gListMutex);
    auto it = gListings.find(dir);
    if (it == gListings.end()) return;
    Listing& l = it->second;
    l.exact.insert(leaf);
    std::string f = fold(leaf);
    auto e = l.folded.find(f);
    if (e == l.folded.end() || leaf < e->second) l.folded[f] = leaf;
}

// The check for a closing slash keeps a name in the root folder as /name rather than //name, which
// would also be a different key in the listing cache.
std::string joinPath(const std::string& dir, const std::string& leaf) {
    if (dir.empty()) return leaf;
    if (dir.back() == '/') return dir + leaf;
    return dir + "/" + leaf;
}

struct Resolved {
    std::string path;                 // what to hand to the system
    std::string parent;               // absolute folder of the last component
    std::string leaf;                 // the last component as found (or as given)
    bool found = false;               // the last component exists per the listings
    std::vector<std::string> folders; // absolute folders whose listings were used
};

// Splits the name at either slash, drops empty and "." parts, and replaces each remaining part
// with its real spelling. It fails only for a null or empty name or when the current folder is
// unknown; a missing file is not a failure but gives found = false. For example, Art\.\HERO.BIN in
// a folder holding art/hero.bin gives the path art/hero.bin and the leaf hero.bin.
bool resolve(const char* name, Resolved& r) {
    std::string p(name ? name : "");
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.empty()) return false;
    const bool absolute = p[0] == '/';
    std::string dir;
    if (absolute) {
        dir = "/";
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return false;
        // Listings are keyed by absolute folder even for a relative name, so a change of the
        // current folder cannot make a cached listing answer for another place.
        dir = cwd;
    }
    std::vector<std::string> parts;
    for (size_t i = 0; i < p.size();) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        i = j + 1;
    }
    r.path = absolute ? "/" : "";
    r.parent = dir;
    r.leaf.clear();
    r.found = true;
    r.folders.clear();
    if (parts.empty()) {
        if (!absolute) r.path = ".";
        return true;
    }
    bool searching = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string real = part;
        // A ".." is passed on as it stands and left to the system, because folding it into the
        // text would go wrong across symbolic links.
        if (part != ".." && searching) {
            r.folders.push_back(dir);
            if (!lookupName(dir, part, real)) {
                // After the first part that is not found, the remaining parts keep the spelling
                // given: there is no existing folder left to search in.
                searching = false;
                real = part;
            }
        }
        if (i + 1 == parts.size()) {
            r.parent = dir;
            r.leaf = real;
            r.found = searching;
        }
        r.path = r.path.empty() ? real : joinPath(r.path, real);
        dir = joinPath(dir, real);
    }
    return true;
}

void forgetFolders(const Resolved& r) {
    for (const std::string& f : r.folders) forgetListing(f);
}

// Opens through the listings; a cached name that no longer exists is looked
// up once more with fresh listings.
int openResolved(const char* name, int oflags, std::string* parentOut = nullptr) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Resolved r;
        if (!resolve(name, r)) {
            errno = ENOENT;
            return -1;
        }
        int fd = open(r.path.c_str(), oflags | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // A created file that the listings did not know is added at once, so the next lookup
            // in another letter case finds it without reading the folder again.
            if ((oflags & O_CREAT) && !r.found) noteCreated(r.parent, r.leaf);
            if (parentOut) *parentOut = r.parent;
            return fd;
        }
        int err = errno;
        if (attempt == 0 && (err == ENOENT || err == ENOTDIR) && r.found && !r.folders.empty()) {
            forgetFolders(r);
            errno = err;
            continue;
        }
        errno = err;
        return -1;
    }
    return -1;
}

// Windows wildcards: '*' any run, '?' one character, letter case ignored.
bool wildMatch(const char* pat, const char* name) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pat == '*') {
            star = pat++;
            resume = name;
        } else if (*pat == '?' || (*pat && lower(*pat) == lower(*name))) {
            ++pat;
            ++name;
        } else if (star) {
            pat = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pat == '*') ++pat;
    return *pat == 0;
}

}  // namespace

bool FILEW32_wildmatch(const char* pattern, const char* name) {
    if (wildMatch(pattern, name)) return true;
    // "name.*" also finds "name", as "*.*" finds every file.
    size_t n = strlen(pattern);
    // With the last two characters removed, "*.*" is tried as "*", which accepts README although
    // it has no dot.
    if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*') {
        std::string shorter(pattern, n - 2);
        return wildMatch(shorter.c_str(), name);
    }
    return false;
}

uint32_t FILEW32_getlasterror() { return tLastError; }
void FILEW32_setlasterror(uint32_t error) { tLastError = error; }

// Bytes the caller must provide to FILEW32_init for the same slot count, rounded up to a multiple
// of 16: a total of 100 would become 112.
int32_t FILEW32_tablesize(int32_t slots) {
    if (slots <= 0) slots = kDefaultSlots;
    return int32_t((sizeof(Slot) * size_t(slots) + 15) & ~size_t(15));
}

// Closes any earlier table first, then builds a new one in the caller's memory, which must stay
// valid until FILEW32_shutdown. With null memory there is no table, and every open fails with
// EBADF.
void FILEW32_init(int32_t slots, void* memory) {
    FILEW32_shutdown();
    if (slots <= 0) slots = kDefaultSlots;
    if (!memory) return;
    memset(memory, 0, size_t(FILEW32_tablesize(slots)));
    gSlots = static_cast<Slot*>(memory);
    for (int32_t i = 0; i < slots; ++i) new (&gSlots[i]) Slot();
    gSlotCount = slots;
    MUTEX_init(&gSlotMutex);
}

void FILEW32_shutdown() {
    if (!gSlots) return;
    // Goes through FILEW32_close so that descriptors, views and member counts are released in the
    // usual way. That call takes the slot mutex itself, so this pass runs without holding it.
    for (int32_t i = 0; i < gSlotCount; ++i)
        if (gSlots[i].inuse.load() == SLOT_OPEN) FILEW32_close(~i);
    // Views still kept for members are gone with their members by now.
    MUTEX_lock(&gSlotMutex);
    for (int32_t i = 0; i < gSlotCount; ++i)
        if (gSlots[i].inuse.load() == SLOT_KEPT) releaseView(&gSlots[i]);
    MUTEX_unlock(&gSlotMutex);
    MUTEX_delete(&gSlotMutex);
    gSlots = nullptr;
    gSlotCount = 0;
}

// Takes a slot, opens the file and optionally maps it. A failed open gives 0 and a zero handle. A
// failed mapping also returns 0 but still hands out a valid handle to the unmapped file, which the
// caller may use and has to close.
int FILEW32_open(const char* name, uint32_t flags, FILEHANDLE* out) {
    tLastError = 0;
    if (out) *out = 0;
    int32_t index = takeSlot();
    if (index < 0) {
        // Every slot in use: the table's size is the limit.
        tLastError = gSlots ? EMFILE : EBADF;
        return 0;
    }
    Slot* s = &gSlots[index];

    int oflags = (flags & FILEOPEN_READONLY) ? O_RDONLY : O_RDWR;
    // Creating without truncating means the file must be new: O_EXCL makes the open fail with
    // EEXIST if it is already there. Truncating without creating needs an existing file.
    if (flags & FILEOPEN_CREATE)
        oflags |= (flags & FILEOPEN_TRUNCATE) ? (O_CREAT | O_TRUNC) : (O_CREAT | O_EXCL);
    else if (flags & FILEOPEN_TRUNCATE)
        oflags |= O_TRUNC;

    s->flags = flags;
    s->drive = uint8_t(FILEW32_drivedevice(name));
    const FILECACHELOOKUPFN lookup = FILEW32_cachelookuphook.load();
    if (!(flags & FILEOPEN_NOCACHE) && lookup && name) {
        char cached[kPathMax];
        cached[0] = 0;
        // A cached copy that cannot be opened is no error; the slot's fd stays negative and the
        // original name is tried next.
        if (lookup(name, cached, kPathMax) && cached[0]) {
            s->fd = openResolved(cached, oflags);
            if (s->fd >= 0) s->drive = uint8_t(FILEW32_drivedevice(cached));
        }
    }
    if (s->fd < 0) s->fd = openResolved(name, oflags);
    if (s->fd < 0) {
        tLastError = uint32_t(errno ? errno : ENOENT);
        freeSlot(s);
        return 0;
    }

    struct stat st;
    bool statted = fstat(s->fd, &st) == 0;
    // POSIX lets a folder be opened for reading, so the type has to be checked after the open.
    if (!statted || S_ISDIR(st.st_mode)) {
        // A folder is not a file the game can open.
        tLastError = statted ? EISDIR : uint32_t(errno);
        close(s->fd);
        freeSlot(s);
        return 0;
    }
    // A reported block size of 4096 is used as it is, 65536 is cut to 16384, and 0 falls back to
    // 2048.
    s->piece = st.st_blksize > 0 ? int32_t(st.st_blksize > kMemoryPiece ? kMemoryPiece : st.st_blksize)
                                 : kDefaultPiece;
    s->size = clampSize(st.st_size);
    if (flags & FILEOPEN_SEQUENTIAL) posix_fadvise(s->fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    int result = 1;
    if (flags & FILEOPEN_MAP) {
        void* view = MAP_FAILED;
        // mmap refuses a length of zero, so an empty file is not tried and reports EINVAL.
        if (s->size > 0) {
            int prot = (flags & FILEOPEN_READONLY) ? PROT_READ : (PROT_READ | PROT_WRITE);
            view = mmap(nullptr, size_t(s->size), prot, MAP_SHARED, s->fd, 0);
        }
        if (view == MAP_FAILED) {
            tLastError = s->size > 0 ? uint32_t(errno) : EINVAL;
            s->flags &= ~FILEOPEN_MAP;
            result = 0;
        } else {
            // Under the lock: other threads look for views their memory
            // files lie in.
            MUTEX_lock(&gSlotMutex);
            s->address = static_cast<uint8_t*>(view);
            s->mapping = s->size;
            MUTEX_unlock(&gSlotMutex);
        }
    }
    if (out) *out = ~index;
    return result;
}

// Opens a block of memory for reading. The block is not copied, so it must outlive the handle
// unless it lies inside a mapped file's view, which the member count keeps in place.
int FILEW32_openmemory(void* address, int32_t size, int drive, FILEHANDLE* out) {
    tLastError = 0;
    if (out) *out = 0;
    int32_t index = takeSlot();
    if (index < 0) {
        tLastError = gSlots ? EMFILE : EBADF;
        return 0;
    }
    Slot* s = &gSlots[index];
    s->drive = uint8_t(drive);
    s->fd = -1;
    s->flags = FILEOPEN_READONLY | FILEOPEN_MAP;
    s->piece = kMemoryPiece;
    s->address = static_cast<uint8_t*>(address);
    s->size = size < 0 ? 0 : size;
    s->position = 0;
    // A member of a mapped archive keeps the archive's view alive: the
    // archive may be closed while the member is still read.
    MUTEX_lock(&gSlotMutex);
    // Memory files are never found as a parent because their mapping is -1, so a member always
    // points straight at the slot that owns the view.
    s->parent = viewHolding(index, s->address, s->size);
    if (s->parent >= 0) gSlots[s->parent].members++;
    MUTEX_unlock(&gSlotMutex);
    if (out) *out = ~index;
    return 1;
}

// The handle is finished even when close reports an error: the result is 0, but the slot is
// released all the same.
int FILEW32_close(FILEHANDLE file) {
    Slot* s = slotOf(file);
    if (!s) return 0;
    int result = 1;
    if (s->fd >= 0 && close(s->fd) != 0) {
        tLastError = uint32_t(errno);
        result = 0;
    }
    // A slot kept for its members no longer has a descriptor, and its number may soon belong to
    // another file.
    s->fd = -1;
    MUTEX_lock(&gSlotMutex);
    if (s->members > 0) {
        // Members still read from the view: it goes with the last of them.
        s->inuse.store(SLOT_KEPT, std::memory_order_release);
    } else {
        if (s->parent >= 0) {
            Slot* p = &gSlots[s->parent];
            // The last member of an already closed archive unmaps the view and frees that slot
            // too. If the archive is still open, only the count drops and its own close does the
            // rest.
            if (--p->members == 0 && p->inuse.load(std::memory_order_relaxed) == SLOT_KEPT) releaseView(p);
            s->parent = -1;
            s->address = nullptr;  // the parent's view, not ours to unmap
        }
        releaseView(s);
    }
    MUTEX_unlock(&gSlotMutex);
    return result;
}

// Reads from the current position up to the size known to the slot. Growth through another handle
// becomes visible only after FILEW32_seek or FILEW32_getinfo has refreshed that size. At the end
// of the file, or for a count of zero or less, it returns 0 without setting an error.
int32_t FILEW32_read(FILEHANDLE file, void* buffer, int32_t count) {
    Slot* s = slotOf(file);
    if (!s) return 0;
    if (s->position > s->size) s->position = s->size;
    int32_t left = s->size - s->position;
    if (count < left) left = count;
    if (left <= 0 || !buffer) return 0;
    return movePieces(file, s, static_cast<uint8_t*>(buffer), left, false);
}

// Writes at the current position and returns the bytes written. A mapped file takes only what fits
// before its end: at position 900 of 1000, a request for 300 bytes writes 100.
int32_t FILEW32_write(FILEHANDLE file, const void* buffer, int32_t count) {
    Slot* s = slotOf(file);
    if (!s) return 0;
    if (s->flags & FILEOPEN_READONLY) {
        // A read-only file, a read-only view or a memory file (an archive
        // member): nothing may be written through it.
        tLastError = EBADF;
        return 0;
    }
    if (s->position > s->size) s->position = s->size;
    int32_t left = count;
    if (s->address) {
        // A mapped file cannot grow.
        if (left > s->size - s->position) left = s->size - s->position;
    } else if (left > INT32_MAX - s->position) {
        left = INT32_MAX - s->position;
    }
    if (left <= 0 || !buffer) return 0;
    if (s->fd < 0 && !s->address) return 0;
    return movePieces(file, s, static_cast<uint8_t*>(const_cast<void*>(buffer)), left, true);
}

// Positions count from the start and are held between 0 and the refreshed size, so a seek beyond
// the end lands on the end and leaves no gap for a later write.
int FILEW32_seek(FILEHANDLE file, int32_t position) {
    Slot* s = slotOf(file);
    if (!s) return 0;
    refreshSize(s);
    if (position > s->size) position = s->size;
    if (position < 0) position = 0;
    s->position = position;
    return 1;
}

int32_t FILEW32_tell(FILEHANDLE file) {
    Slot* s = slotOf(file);
    if (!s) return 0;
    return s->position < 0 ? 0 : s->position;
}

// Cuts or extends a disk file and leaves the position at the new end. Memory files and mapped
// files are refused, since their length is fixed by the block or view behind them.
int FILEW32_setsize(FILEHANDLE file, int32_t size) {
    Slot* s = slotOf(file);
    if (!s) return 0;
    if (s->fd < 0 || s->mapping > 0 || size < 0) {
        tLastError = EINVAL;
        return 0;
    }
    if (ftruncate(s->fd, size) != 0) {
        tLastError = uint32_t(errno);
        return 0;
    }
    s->size = size;
    s->position = size;
    return 1;
}

int FILEW32_getinfo(FILEHANDLE file, uint32_t* flags, int32_t* size) {
    Slot* s = slotOf(file);
    if (!s) return 0;
    refreshSize(s);
    // The map flag is reported from the actual address rather than from the flags given at
    // opening, so a memory file counts as mapped too.
    uint32_t f = s->flags & ~FILEOPEN_MAP;
    if (s->address) f |= FILEOPEN_MAP;
    if (flags) *flags = f;
    if (size) *size = s->size;
    return 1;
}

void* FILEW32_mappedaddress(FILEHANDLE file) {
    Slot* s = slotOf(file);
    return s ? s->address : nullptr;
}

// Returns 1 only if a read was under way. That read finishes its current piece and then returns
// the bytes it has moved.
int FILEW32_cancel(FILEHANDLE file) {
    Slot* s = slotOf(file);
    if (!s) return 0;
    return s->transfer.exchange(0) ? 1 : 0;
}

int FILEW32_handledrive(FILEHANDLE file) {
    Slot* s = slotOf(file);
    return s ? s->drive : 0;
}

bool FILEW32_ismemoryfile(FILEHANDLE file) {
    Slot* s = slotOf(file);
    return s && s->fd < 0;
}

int FILEW32_delete(const char* name) {
    tLastError = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Resolved r;
        if (!resolve(name, r)) {
            tLastError = ENOENT;
            return 0;
        }
        if (unlink(r.path.c_str()) == 0) {
            // The whole listing is dropped instead of one entry, because another spelling of the
            // same name may remain and would have to take over the folded entry.
            forgetListing(r.parent);
            return 1;
        }
        int err = errno;
        if (attempt == 0 && (err == ENOENT || err == ENOTDIR) && r.found && !r.folders.empty()) {
            forgetFolders(r);
            continue;
        }
        tLastError = uint32_t(err);
        return 0;
    }
    return 0;
}

int FILEW32_rename(const char* from, const char* to) {
    tLastError = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Resolved a, b;
        if (!resolve(from, a) || !resolve(to, b)) {
            tLastError = ENOENT;
            return 0;
        }
        if (rename(a.path.c_str(), b.path.c_str()) == 0) {
            forgetListing(a.parent);
            forgetListing(b.parent);
            return 1;
        }
        int err = errno;
        // The error does not say which of the two names was stale, so the folders of both are
        // forgotten before the second try.
        if (attempt == 0 && (err == ENOENT || err == ENOTDIR)) {
            forgetFolders(a);
            forgetFolders(b);
            continue;
        }
        tLastError = uint32_t(err);
        return 0;
    }
    return 0;
}

// Makes the folder and any missing parents, and succeeds if it already exists. An error part way
// leaves the parents already made in place.
int FILEW32_createfolder(const char* name) {
    tLastError = 0;
    Resolved r;
    if (!resolve(name, r)) {
        tLastError = ENOENT;
        return 0;
    }
    std::string path = r.path;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            tLastError = uint32_t(errno);
            return 0;
        }
        path = path == "." ? std::string(cwd) : joinPath(cwd, path);
    }
    // Down from the root: the folders that exist (spelled as found), then
    // the ones made, each noted in its parent's listing.
    for (size_t i = 1; i <= path.size();) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) {
            const std::string folder = path.substr(0, j);
            struct stat st;
            if (stat(folder.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) {
                    tLastError = ENOTDIR;
                    return 0;
                }
            } else if (errno != ENOENT || (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)) {
                tLastError = uint32_t(errno);
                return 0;
            } else {
                noteCreated(i > 1 ? path.substr(0, i - 1) : "/", path.substr(i, j - i));
            }
        }
        i = j + 1;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        tLastError = ENOTDIR;
        return 0;
    }
    return 1;
}

namespace {
// Whether the file at a system path holds exactly these bytes.
bool holdsExactly(const std::string& path, const void* data, int32_t size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == off_t(size);
    const uint8_t* want = static_cast<const uint8_t*>(data);
    uint8_t piece[4096];
    for (int32_t done = 0; same && done < size;) {
        const size_t n = size_t(size - done) < sizeof piece ? size_t(size - done) : sizeof piece;
        const ssize_t got = read(fd, piece, n);
        if (got < 0 && errno == EINTR) continue;
        same = got > 0 && memcmp(piece, want + done, size_t(got)) == 0;
        if (same) done += int32_t(got);
    }
    close(fd);
    return same;
}
}  // namespace

// Replaces a file as a whole: the data goes to a temporary file beside it, is flushed and closed,
// and only then renamed over the old one. Until the rename the old contents stay untouched, and a
// failure before that point removes the temporary. Returns 1 on success, or 0 with the error set.
int FILEW32_replace(const char* name, const void* data, int32_t size) {
    tLastError = 0;
    if (size < 0 || (size > 0 && !data)) {
        tLastError = EINVAL;
        return 0;
    }
    Resolved r;
    if (!resolve(name, r) || r.leaf.empty()) {
        tLastError = ENOENT;
        return 0;
    }
    // A file that already holds these bytes is left as it is: nothing to
    // lose, and no write that could fail half way.
    if (holdsExactly(r.path, data, size)) return 1;
    // Kept in the same folder because rename cannot move a file between file systems.
    const std::string temporary = r.path + ".tmp";
    FILEHANDLE f = 0;
    if (!FILEW32_open(temporary.c_str(), FILEOPEN_CREATE | FILEOPEN_TRUNCATE | FILEOPEN_NOCACHE, &f)) {
        const uint32_t err = tLastError;
        if (f) FILEW32_close(f);
        tLastError = err;
        return 0;
    }
    uint32_t err = 0;
    bool ok = FILEW32_write(f, data, size) == size;
    // A short write without an error code is reported as a full disk.
    if (!ok) err = tLastError ? tLastError : uint32_t(ENOSPC);
    // The data must reach the disk before the rename does; otherwise a power loss could leave the
    // name pointing at an incomplete file.
    if (ok && fsync(gSlots[~f].fd) != 0) {
        ok = false;
        err = uint32_t(errno);
    }
    if (!FILEW32_close(f) && ok) {
        ok = false;
        err = tLastError;
    }
    if (ok) {
        // Cleared so that a rename hook that fails without setting errno does not pass on an older
        // error.
        errno = 0;
        const bool moved = FILEW32_replacerenamehook
                               ? FILEW32_replacerenamehook(temporary.c_str(), r.path.c_str()) != 0
                               : rename(temporary.c_str(), r.path.c_str()) == 0;
        if (!moved) {
            ok = false;
            err = uint32_t(errno);
        }
    }
    if (!ok) unlink(temporary.c_str());
    // The temporary name came and went, and the file may be a new one.
    forgetListing(r.parent);
    if (!ok) {
        tLastError = err ? err : uint32_t(EIO);
        return 0;
    }
    // The folder's entry of the new file reaches the disk too.
    const int folder = open(r.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open or flush the folder does not change the result, since the new file is
    // already in place under its name.
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return 1;
}

bool FILEW32_getattributes(const char* name, uint32_t* attributes) {
    tLastError = 0;
    if (attributes) *attributes = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Resolved r;
        if (!resolve(name, r)) {
            tLastError = ENOENT;
            return false;
        }
        struct stat st;
        if (stat(r.path.c_str(), &st) == 0) {
            uint32_t a = 0;
            if (S_ISDIR(st.st_mode)) a |= FILEATTR_DIRECTORY;
            // The permission bits are tested as well as access, because access lets the superuser
            // write even where no write bit is set.
            if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) || access(r.path.c_str(), W_OK) != 0)
                a |= FILEATTR_READONLY;
            // The normal attribute is given only when no other applies, never combined with one.
            if (attributes) *attributes = a ? a : uint32_t(FILEATTR_NORMAL);
            return true;
        }
        const int err = errno;
        if (attempt == 0 && (err == ENOENT || err == ENOTDIR) && r.found && !r.folders.empty()) {
            forgetFolders(r);
            continue;
        }
        tLastError = uint32_t(err);
        return false;
    }
    return false;
}

bool FILEW32_executablepath(char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    buffer[0] = 0;
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminating zero and silently cuts a long path, so a completely filled
    // buffer is treated as too long, and the caller's buffer needs one byte more than the path.
    if (n <= 0 || size_t(n) >= sizeof path || size_t(n) >= size) return false;
    memcpy(buffer, path, size_t(n));
    buffer[n] = 0;
    return true;
}

// No drive letters here: every name is on device 0.
int FILEW32_drivedevice(const char*) { return 0; }

void FILEW32_root(const char*, char* buffer) {
    if (buffer) snprintf(buffer, kPathMax, "/");
}

// Writes the absolute path into a buffer of kPathMax bytes and returns 1. If the name cannot be
// resolved or the result needs more than 259 characters, the name is copied as given, cut to fit,
// and 0 is returned. Any ".." parts stay in the result.
int FILE_fullpath(const char* name, char* buffer) {
    if (!buffer) return 0;
    Resolved r;
    std::string full;
    if (resolve(name, r)) {
        if (r.path[0] == '/') {
            full = r.path;
        } else {
            char cwd[PATH_MAX];
            if (getcwd(cwd, sizeof cwd)) full = r.path == "." ? std::string(cwd) : joinPath(cwd, r.path);
        }
    }
    if (full.empty() || full.size() >= size_t(kPathMax)) {
        snprintf(buffer, kPathMax, "%s", name ? name : "");
        return 0;
    }
    memcpy(buffer, full.c_str(), full.size() + 1);
    return 1;
}

// Counts the blocks open to ordinary users, not those reserved for the superuser. A null or empty
// root means /, and 0 is returned on failure as well as for a full disk.
uint64_t FILEW32_freespace(const char* root) {
    char path[PATH_MAX];
    if (!FILEW32_posixpath(root && root[0] ? root : "/", path, sizeof path)) return 0;
    struct statvfs st;
    if (statvfs(path, &st) != 0) return 0;
    return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

int FILEW32_logicaldrive(const char*) { return 0; }

// Gives the path as it would be handed to the system, relative if the name was relative. The file
// need not exist. On failure, including a buffer too small for the path and its zero, the buffer
// holds an empty string.
bool FILEW32_posixpath(const char* name, char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    buffer[0] = 0;
    Resolved r;
    if (!resolve(name, r) || r.path.size() >= size) return false;
    memcpy(buffer, r.path.c_str(), r.path.size() + 1);
    return true;
}

const char* FILEW32_shownpath(const char* name, char* buffer, size_t size) {
    if (!buffer || size == 0) return buffer;
    char resolved[PATH_MAX];
    if (name && *name && FILEW32_posixpath(name, resolved, sizeof resolved)) {
        snprintf(buffer, size, "%s", resolved);
        return buffer;
    }
    const char* p = name ? name : "";
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    const bool absolute = separator(*p);
    std::string out = absolute ? "/" : "";
    bool parts = false;
    while (*p) {
        while (separator(*p)) ++p;
        const char* start = p;
        while (*p && !separator(*p)) ++p;
        const std::string part(start, size_t(p - start));
        if (part.empty() || part == ".") continue;
        if (parts) out += '/';
        out += part;
        parts = true;
    }
    // A folder keeps its closing separator.
    const size_t length = name ? strlen(name) : 0;
    if (parts && length && separator(name[length - 1])) out += '/';
    if (out.empty()) out = length ? "." : "";
    snprintf(buffer, size, "%s", out.c_str());
    return buffer;
}

// Makes later lookups read their folders afresh. This matters after changes made outside these
// calls: a new file whose exact spelling is not yet listed could otherwise lose to a cached
// variant in another letter case.
void FILEW32_forgetlistings() {
    std::lock_guard<std::mutex> lk(gListMutex);
    gListings.clear();
}
