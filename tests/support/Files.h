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

}  // namespace testsupport
