/*
 * Turns the hand-written text files of the content folder into the form the game reads, either in
 * memory or as files on disk. Both routes go through readPackedFile, which drops comment lines and
 * normalises line ends, so parsed text and packed files agree. Packing a tree walks the source
 * folders and sends each regular file through the single-file path, making one folder level at a
 * time. Failures come back as false with a reason, except in the ini readers, which return an
 * empty list.
 */
#include "tools/demo/democontent.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/formats/bytes.h"

namespace democontent {
namespace {

std::string contentRoot() { return QRZ_CONTENT_DIR; }

bool readPackedFile(const std::string& path, std::string* text, std::string* error) {
    // Binary mode keeps the platform from translating line ends, so the loop below sees the same
    // characters everywhere and handles CR itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    text->clear();
    std::string line;
    // Every kept line gets CR LF, even a last line that had no line end: "a=1\n;x\nb=2" becomes
    // "a=1\r\nb=2\r\n".
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only a ";" in the first column drops a line; one after spaces or after a value stays in
        // the text.
        if (!line.empty() && line[0] == ';') continue;
        *text += line + "\r\n";
    }
    return true;
}

// Makes one folder whose parent exists: a destination under a folder that
// is not there is refused, never made with its parents.
bool makeFolder(const std::string& path, std::string* error) {
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so the existence test has
    // to come first.
    if (std::filesystem::is_directory(path, ec) || std::filesystem::create_directory(path, ec)) return true;
    if (error) *error = "cannot make the folder " + path;
    return false;
}

bool packFile(const std::string& from, const std::string& to, std::string* error) {
    std::string text;
    // Reading comes before making the folder, so a missing source leaves nothing behind at the
    // destination.
    if (!readPackedFile(from, &text, error)) return false;
    if (!makeFolder(std::filesystem::path(to).parent_path().string(), error)) return false;
    if (WriteBytesToFile(to, Bytes(text.begin(), text.end()))) return true;
    if (error) *error = "cannot write " + to;
    return false;
}

bool packTree(const std::string& from, const std::string& to, std::string* error) {
    namespace fs = std::filesystem;
    const fs::path root = from;
    if (!makeFolder(to, error)) return false;
    std::error_code ec;
    // Folders come before what they hold.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(root).string();
        // A folder is made and a regular file is packed as text; an entry of another kind makes
        // both branches false and is passed over.
        if (it->is_directory() ? !makeFolder(to + "/" + rel, error)
                               : it->is_regular_file() && !packFile(it->path().string(), to + "/" + rel, error))
            return false;
    }
    // The loop ends both after the last entry and on a listing error, and ec tells the two apart.
    if (!ec) return true;
    if (error) *error = "cannot list " + from;
    return false;
}

}  // namespace

bool ReadPacked(const std::string& relPath, std::string* text, std::string* error) {
    return readPackedFile(contentRoot() + "/demo/" + relPath, text, error);
}

IniText ReadIni(const std::string& relPath) {
    std::string text;
    // The reason for a failed read is not passed on, so callers cannot tell an unreadable file
    // from one without sections.
    if (!ReadPacked(relPath, &text)) return {};
    return ParseIniText(text);
}

IniText ReadExeIni(const std::string& relPath) {
    std::string text;
    if (!readPackedFile(contentRoot() + "/exe/" + relPath, &text, nullptr)) return {};
    return ParseIniText(text);
}

bool PackAs(const std::string& relPath, const std::string& destPath, std::string* error) {
    return packFile(contentRoot() + "/demo/" + relPath, destPath, error);
}

bool PackDemoFiles(const std::string& outDir, std::string* error) {
    return packTree(contentRoot() + "/demo", outDir, error);
}

bool PackExeFiles(const std::string& exeDir, std::string* error) {
    return packTree(contentRoot() + "/exe", exeDir, error);
}

}  // namespace democontent
