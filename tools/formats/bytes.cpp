#include "tools/formats/bytes.h"

#include <cstdio>

bool WriteBytesToFile(const std::string& path, const Bytes& b) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty vector may hand out a null pointer, which fwrite must not get.
    bool ok = b.empty() || fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}
