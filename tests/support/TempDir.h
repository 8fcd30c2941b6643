// A scratch folder for tests and benchmarks (library qrz_test_support): made
// fresh under the system's temporary folder, optionally the current folder
// while the test runs, and removed with everything in it at the end - even
// files and folders a test made read-only.
#pragma once
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
public:
    // A new, empty folder named after the prefix; throws std::system_error
    // when none can be made.
    explicit TempDir(const std::string& prefix = "qrz");
    ~TempDir();  // remove()
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    // The path of a name inside the folder.
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

    // Files relative to the folder (see Files.h); write makes missing folders.
    bool write(const std::string& name, std::string_view bytes) const;
    std::string read(const std::string& name) const;
    // Makes a folder (and its parents) inside this one.
    bool makeDir(const std::string& name) const;

    // Makes the folder the process's current folder until leave() or removal.
    void enter();
    // Back to the current folder enter() found (true when that worked, or
    // when not entered).
    bool leave();

    // Leaves, then removes the folder and its contents; true when all is gone.
    // Later calls do nothing and return true. The destructor reports a
    // failure on stderr; a test that wants to fail on it checks the result.
    bool remove();

private:
    std::string mPath;
    std::string mOldCurrent;
    bool mEntered = false;
    bool mRemoved = false;
};

}  // namespace testsupport
