/*
 * Does the file work of the tests: whole reads and writes, listings, removal, time stamps and a
 * temporary cap on file size, and makes spoilt copies of good data. Failures come back as false,
 * an empty result or a zero stamp, so a caller that must tell a missing file from an empty one has
 * to ask separately. Removal of a tree and emptying of a folder share one recursive helper.
 * Spoiling works on text in memory and touches no file: Damaged handles the general kinds itself
 * and passes those that need ini structure to damagedIni, which splits the text into lines,
 * changes or drops some and joins the rest.
 */
#include "tests/support/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open is at its end at once, which gives the empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string bytes = ReadFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Buffered bytes may reach the file only here, so the stream is tested after the close; tested
    // earlier, a full disk could go unnoticed.
    out.close();
    return bool(out);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool FileExists(const std::string& path) {
    struct stat st;
    // stat follows links and accepts folders: a folder counts as existing, a link to nothing does
    // not.
    return stat(path.c_str(), &st) == 0;
}

namespace {

std::set<std::string> List(const std::string& path, bool hidden) {
    std::set<std::string> names;
    // A folder that cannot be opened gives the same empty set as an empty one.
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (hidden ? strcmp(e->d_name, ".") && strcmp(e->d_name, "..") : e->d_name[0] != '.')
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace

std::set<std::string> ListFolder(const std::string& path) { return List(path, true); }
std::set<std::string> ListVisible(const std::string& path) { return List(path, false); }

namespace {

// First gives the owner every right on each folder, so that read-only
// folders give up their entries.
bool RemovePath(const fs::path& path) {
    std::error_code ec;
    // The link itself is looked at, not its target, so a link to a folder is removed without
    // touching what the folder holds.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) return ec == std::errc::no_such_file_or_directory;
    bool ok = true;
    if (fs::is_directory(status)) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        std::vector<fs::path> entries;
        // The names are gathered before anything is removed, as removing entries during the walk
        // could change what it visits. The iterator also resets ec, so a failed change of
        // permissions counts only if the listing or a removal then fails.
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
        if (ec) ok = false;
        // The call stands before ok so that one failure does not stop the removal of the remaining
        // entries.
        for (const fs::path& entry : entries) ok = RemovePath(entry) && ok;
    }
    fs::remove(path, ec);
    return ok && !ec;
}

}  // namespace

bool RemoveTree(const std::string& path) { return RemovePath(path); }

bool EmptyFolder(const std::string& path) {
    bool ok = true;
    // Hidden names are included. A folder that cannot be listed has no names here and so gives
    // true.
    for (const std::string& name : ListFolder(path)) ok = RemovePath(fs::path(path) / name) && ok;
    return ok;
}

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return stamp;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.seconds = int64_t(st.st_mtim.tv_sec);
    stamp.nanoseconds = int64_t(st.st_mtim.tv_nsec);
    return stamp;
}

bool AgeFile(const std::string& path) {
    // 1 January 2001, 12:34:56.789.
    const struct timespec times[2] = {{978352496, 789000000}, {978352496, 789000000}};
    // The two times are those of last access and last modification, in that order; StampOf reads
    // the second.
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    struct rlimit old;
    if (getrlimit(RLIMIT_FSIZE, &old) != 0) return;
    mSoft = uint64_t(old.rlim_cur);
    mHard = uint64_t(old.rlim_max);
    // The signal is ignored before the limit drops, so no write in between can end the process.
    mOldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = old;
    // Only the soft limit is lowered: a process without privileges may raise it again up to the
    // hard limit, but could not restore a lowered hard limit. A size above the hard limit makes
    // setrlimit fail, and the object stays inactive.
    low.rlim_cur = rlim_t(bytes);
    mActive = setrlimit(RLIMIT_FSIZE, &low) == 0;
    if (!mActive) signal(SIGXFSZ, mOldHandler);
}

FileSizeLimit::~FileSizeLimit() {
    if (!mActive) return;
    struct rlimit old;
    old.rlim_cur = rlim_t(mSoft);
    old.rlim_max = rlim_t(mHard);
    // The limit is lifted before the old handler returns, the reverse of the constructor's order,
    // for the same reason.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, mOldHandler);
}

const char* DamageName(Damage damage) {
    // Indexed by the enumerator's value, so the names must keep the order of Damage.
    static const char* const kNames[] = {"missing",        "empty",       "cut",
                                         "garbage",        "cut at its last section",
                                         "cut before its last section", "cut mid-line",
                                         "a value emptied", "every value emptied"};
    return kNames[int(damage)];
}

namespace {

// The text's lines, each with its line end.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        // A last line without a line end is kept as it is: "a\nb" gives "a\n" and "b", and joining
        // all lines gives the text back exactly.
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, next - at));
        at = next;
    }
    return lines;
}
bool isHeader(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] == '[';
}
bool isKey(const std::string& line) { return !isHeader(line) && line.find('=') != std::string::npos; }
// The line without its value (the line end kept).
std::string emptied(const std::string& line) {
    const size_t end = line.find_first_of("\r\n");
    // "speed=5\r\n" becomes "speed=\r\n". The line must hold an '=', which isKey has checked for
    // the callers.
    return line.substr(0, line.find('=') + 1) + (end == std::string::npos ? "" : line.substr(end));
}
std::string joined(const std::vector<std::string>& lines, size_t count) {
    std::string out;
    for (size_t i = 0; i < count && i < lines.size(); ++i) out += lines[i];
    return out;
}

// An ini text spoilt in one of the ways only ini text can be.
std::string damagedIni(const std::string& good, Damage damage) {
    std::vector<std::string> lines = linesOf(good);
    // The line count stands for "none found"; joined stops at the last line, so without a header
    // both section cuts return the whole text.
    size_t lastHeader = lines.size(), lastKey = lines.size();
    std::vector<size_t> keys;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (isHeader(lines[i])) lastHeader = i;
        if (isKey(lines[i])) {
            lastKey = i;
            keys.push_back(i);
        }
    }
    switch (damage) {
        case Damage::kCutAtLastSection: return joined(lines, lastHeader + 1);
        case Damage::kCutBeforeLastSection: return joined(lines, lastHeader);
        case Damage::kCutMidLine: {
            if (lastKey == lines.size()) return good;
            const std::string& line = lines[lastKey];
            const size_t first = line.find_first_not_of(" \t");
            const size_t name = line.find('=') - first;
            // Half the name is kept, at least one character, and everything after it is dropped:
            // for "  speed=4" first is 2 and name is 5, which leaves "  sp".
            return joined(lines, lastKey) + line.substr(0, first + (name > 1 ? name / 2 : 1));
        }
        case Damage::kValueEmptied:
            // With three keys the second is emptied, with four the third; without keys the text
            // stays as it was.
            if (!keys.empty()) lines[keys[keys.size() / 2]] = emptied(lines[keys[keys.size() / 2]]);
            return joined(lines, lines.size());
        case Damage::kEveryValueEmptied:
            for (size_t k : keys) lines[k] = emptied(lines[k]);
            return joined(lines, lines.size());
        default: return good;
    }
}

}  // namespace

std::string Damaged(const std::string& good, Damage damage, bool ini) {
    switch (damage) {
        case Damage::kEmpty: return std::string();
        case Damage::kCut: return ini ? good.substr(0, good.find('\n') + 1) : good.substr(0, good.size() / 2);
        case Damage::kGarbage: {
            // At least 64 bytes, so even an empty or tiny original gives garbage to read.
            std::string bytes(good.size() < 64 ? 64 : good.size(), '\0');
            // The fixed start makes the garbage the same in every run; its first byte is 0xD3.
            uint32_t x = 12345;
            for (char& c : bytes) {
                x = x * 1103515245u + 12345u;
                c = char(x >> 24 | 0x80);  // never '[', '=' or a line end
            }
            return bytes;
        }
        case Damage::kMissing: break;
        default: return damagedIni(good, damage);
    }
    return std::string();
}

}  // namespace testsupport
