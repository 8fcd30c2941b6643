/*
 * Makes a uniquely named folder on disk, resolves names to paths under it and deletes the tree at
 * the end. Entering saves the process's current folder, and removal returns there before deleting.
 * Two flags track whether there is still a folder to leave or remove.
 */
#include "tests/support/TempDir.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tests/support/Files.h"

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir(const std::string& prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // mkdtemp fills in the six X's in place, so they must come last: "qrz" under /tmp becomes
    // "/tmp/qrz_" plus six characters.
    std::string pattern = (base / (prefix + "_XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    mPath = pattern;
}

TempDir::~TempDir() {
    if (!remove()) std::fprintf(stderr, "could not remove the scratch folder %s\n", mPath.c_str());
}

bool TempDir::write(const std::string& name, std::string_view bytes) const {
    const fs::path parent = fs::path(*this / name).parent_path();
    std::error_code ec;
    // The error code only stops a throw; the result is WriteFile's.
    fs::create_directories(parent, ec);
    return WriteFile(*this / name, bytes);
}

std::string TempDir::read(const std::string& name) const { return ReadFile(*this / name); }

bool TempDir::makeDir(const std::string& name) const {
    std::error_code ec;
    fs::create_directories(*this / name, ec);
    return !ec;
}

void TempDir::enter() {
    if (mEntered) return;
    std::error_code ec;
    mOldCurrent = fs::current_path(ec).string();
    if (ec) throw std::system_error(ec, "current folder");
    fs::current_path(mPath, ec);
    if (ec) throw std::system_error(ec, "entering " + mPath);
    // Set only once both steps succeed, so a failed enter leaves nothing to undo.
    mEntered = true;
}

bool TempDir::leave() {
    if (!mEntered) return true;
    // Cleared before the attempt: a failed return is not retried.
    mEntered = false;
    std::error_code ec;
    fs::current_path(mOldCurrent, ec);
    return !ec;
}

bool TempDir::remove() {
    if (mRemoved) return true;
    const bool left = leave();
    // Tried even when leaving failed; a failed removal can be retried.
    mRemoved = RemoveTree(mPath);
    return left && mRemoved;
}

}  // namespace testsupport
