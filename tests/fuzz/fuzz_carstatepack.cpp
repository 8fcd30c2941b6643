// Arbitrary bytes as packed messages and as a ban list file. The first byte
// picks the reading: each message reader over the rest, a run of reads of
// widths taken from the input, or the list file with a key from the input.
// Every read stays inside the stream, a refused message leaves its record as
// it was, and a message read back and written again gives the same bits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Source/Core/Game/CarStatePack.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void Messages(const uint8_t* data, size_t size) {
    BitStream r;
    const bool fits = r.StartRead(data, size);
    check(fits == (size <= size_t(kBitStreamBytes)));
    if (!fits) {
        check(r.Read(1) == 0 && r.Overrun());
        return;
    }
    NetPlayerRecord player{-1, 0, 0};
    uint16_t v16 = 0;
    if (ReadPlayerMessage16(&r, &v16, &player)) {
        check(player.type == NETREC_PLAYER && r.Bits() >= 63);
        BitStream w;
        WritePlayerMessage16(&w, v16, player);
        check(memcmp(w.Data(), data, 7) == 0 && (w.Data()[7] & 0xFE) == (data[7] & 0xFE));
    } else {
        check(player.type == -1);
    }
    r.StartRead(data, size);
    uint8_t v8 = 0;
    player = NetPlayerRecord{-1, 0, 0};
    if (ReadPlayerMessage8(&r, &v8, &player)) check(player.type == NETREC_PLAYER && r.Bits() >= 55);
    else check(player.type == -1);
    r.StartRead(data, size);
    NetCarPosition pos{-1, 0, 0, 0, 0};
    if (ReadCarPositionMessage(&r, &v8, &pos)) {
        check(pos.type == NETREC_CAR_POSITION && r.Bits() >= 120);
        for (float f : {pos.x, pos.y, pos.z}) check(f >= -8192.0f && f <= 8192.01f);
        BitStream w;
        WriteCarPositionMessage(&w, v8, pos);
        // Positions near the ends are finer than a float there; the header bits repeat.
        check(memcmp(w.Data(), data, 6) == 0);
    } else {
        check(pos.type == -1);
    }
}

void Widths(const uint8_t* data, size_t size) {
    BitStream r;
    if (!r.StartRead(data, size)) return;
    // The widths come from the same bytes: 0 and above 32 are refused.
    int taken = 0;
    for (size_t i = 0; i < size && i < 400; ++i) {
        const int n = data[i] % 40;
        const bool ok = n >= 1 && n <= 32 && taken + n <= r.Bits();
        const uint32_t v = r.Read(n);
        if (ok) taken += n;
        else check(v == 0 && r.Overrun());
    }
}

void List(const uint8_t* data, size_t size) {
    // One folder for the run, gone when it ends.
    struct Folder {
        std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("qrz_fuzz_lists_" + std::to_string(getpid()));
        Folder() { std::filesystem::create_directories(dir); }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    };
    static const Folder made;
    const std::string folder = made.dir.string();
    char key[NetNameList::kKeyLength + 1] = {};
    for (int i = 0; i < NetNameList::kKeyLength; ++i) key[i] = size ? char(data[size_t(i) % size] | 1) : 'k';
    FILE* f = fopen((folder + "/banlist.txt").c_str(), "wb");
    check(f != nullptr);
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    NetNameList list("banlist.txt", folder);
    const bool found = list.Contains(key);
    const bool has = size >= size_t(NetNameList::kKeyLength) && memmem(data, size, key, NetNameList::kKeyLength);
    if (found) check(has);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 3) {
    case 0: Messages(data + 1, size - 1); break;
    case 1: Widths(data + 1, size - 1); break;
    default: List(data + 1, size - 1); break;
    }
    return 0;
}
