// Whole-file reads and writes for tests and benchmarks (library
// qrz_test_support). Paths are used as given: no case folding, no '\'.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The file's bytes; empty when it cannot be read (see FileExists).
std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);

// Replaces the file with exactly these bytes; false when it cannot be written.
bool WriteFile(const std::string& path, std::string_view bytes);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

bool FileExists(const std::string& path);

// The names in a folder exactly as stored, without "." and "..".
std::set<std::string> ListFolder(const std::string& path);
// The same without hidden names (those starting with '.').
std::set<std::string> ListVisible(const std::string& path);

// Removes a file or a whole folder, read-only entries too; true when it is
// gone (or was never there).
bool RemoveTree(const std::string& path);
// Removes everything inside a folder, keeping the folder.
bool EmptyFolder(const std::string& path);

// The ways a data file is spoilt in the loaders' tests.
enum class Damage {
    kMissing, kEmpty, kCut, kGarbage,
    // Ini text only: cut just after the header of its last section, or just
    // before it; cut in the middle of the name of its last key; the value of
    // the key in the middle of the file emptied; every value emptied.
    kCutAtLastSection, kCutBeforeLastSection, kCutMidLine, kValueEmptied, kEveryValueEmptied,
};
inline constexpr Damage kEveryDamage[] = {Damage::kMissing, Damage::kEmpty, Damage::kCut, Damage::kGarbage};
// What a file whose every section and key counts can suffer besides (cut
// before its last section, a file may be whole with fewer sections).
inline constexpr Damage kIniRecordDamage[] = {Damage::kCutAtLastSection, Damage::kCutMidLine, Damage::kValueEmptied,
                                              Damage::kEveryValueEmptied};
const char* DamageName(Damage damage);
// A good file's bytes spoilt so (empty for kMissing: the test removes the
// file). Cut short: an ini file keeps its first line (its first header),
// anything else its first half. Garbage: bytes that are no ini text and no
// record.
std::string Damaged(const std::string& good, Damage damage, bool ini);

// A file's identity and last change, to tell whether it was written again.
struct FileStamp {
    uint64_t device = 0, inode = 0;
    int64_t seconds = 0, nanoseconds = 0;  // modification time
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && seconds == o.seconds && nanoseconds == o.nanoseconds;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
// The file's stamp; all zero when it does not exist.
FileStamp StampOf(const std::string& path);
// Sets the file's modification time far into the past (so any write, however
// soon, changes it); false when it cannot.
bool AgeFile(const std::string& path);

// While alive, no file this process writes may grow past `bytes` (the
// file-size limit, as on a full disk): such writes fail with EFBIG instead of
// raising SIGXFSZ. The limit and the signal's handling come back at the end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Active() const { return mActive; }

private:
    bool mActive = false;
    uint64_t mSoft = 0, mHard = 0;
    void (*mOldHandler)(int) = nullptr;
};

}  // namespace testsupport
