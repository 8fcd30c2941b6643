#include "tests/support/Files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string bytes = ReadFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

namespace {

std::set<std::string> List(const std::string& path, bool hidden) {
    std::set<std::string> names;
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
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) return ec == std::errc::no_such_file_or_directory;
    bool ok = true;
    if (fs::is_directory(status)) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
        if (ec) ok = false;
        for (const fs::path& entry : entries) ok = RemovePath(entry) && ok;
    }
    fs::remove(path, ec);
    return ok && !ec;
}

}  // namespace

bool RemoveTree(const std::string& path) { return RemovePath(path); }

bool EmptyFolder(const std::string& path) {
    bool ok = true;
    for (const std::string& name : ListFolder(path)) ok = RemovePath(fs::path(path) / name) && ok;
    return ok;
}

}  // namespace testsupport
