// Layout files from the GUI archive, read through the property store with
// every typed reader. The first byte picks the mode: 0 takes the rest as the
// whole archive image (a ".gui" member is looked up in it), anything else
// wraps the rest as the text of one member. Whatever the bytes, every reader
// stays inside them and every block and cache entry is given back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/GColor.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/GVariant.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "nixa/print.h"

namespace {

void Quiet(const char*, ...) {}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void Setup() {
    PRINT_messagehook = &Quiet;
    if (MEM_init(64 << 20) <= 0) abort();
    static const GUIHostCallbacks host = {nullptr, nullptr, nullptr, nullptr, nullptr};
    if (GUI_Init(&host, 16 << 20, nullptr, GUI_VERSION) != 0) abort();
    // Nothing on disk: a member the archive lacks is simply empty.
    GUI_SetDataPath("/nonexistent/qrz_fuzz/");
}

void PutBE(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
}

std::string Wrap(const uint8_t* data, size_t size) {
    const std::string name = "f.gui";
    const uint32_t directory = 16 + 8 + uint32_t(name.size()) + 1;
    std::string image = "BIGF";
    PutBE(image, directory + uint32_t(size));
    PutBE(image, 1);
    PutBE(image, directory);
    PutBE(image, directory);
    PutBE(image, uint32_t(size));
    image += name;
    image.push_back('\0');
    image.append(reinterpret_cast<const char*>(data), size);
    return image;
}

const GFlagEntry kTable[] = {{"A", 0, 1}, {"B", 0, 2}, {"AB", 0, 3}, {nullptr, 0, 0}};

void ReadEverything(GPropertyStore& store) {
    const uint32_t sections = store.GetSectionCount();
    for (uint32_t s = 0; s < sections && s < 64; ++s) {
        const GUIStr name(store.GetSectionName(s));
        if (!name.GetNarrow()) continue;
        store.SelectSection(name.GetNarrow());
        const uint32_t keys = store.GetKeyCount();
        for (uint32_t k = 0; k < keys && k < 64; ++k) {
            const GUIStr keyName(store.GetKeyName(k));
            const char* key = keyName.GetNarrow();
            if (!key) continue;
            int32_t i;
            uint32_t u;
            float f;
            store.ReadInt(key, i, 0);
            store.ReadUInt(key, u, 0);
            store.ReadHex(key, u, 0);
            store.ReadFloat(key, f, 0.0f);
            GColor color;
            Check(store.ReadColor(key, color, GColor()) <= 4);
            GPoint p;
            Check(store.ReadPos(key, p, GPoint()) <= 2);
            GRect r;
            Check(store.ReadRect(key, r, GRect()) <= 4);
            GSize z;
            store.ReadSize(key, z, GSize());
            GVector v;
            store.ReadVector(key, v, GVector());
            GQuat q;
            store.ReadQuat(key, q, GQuat());
            store.ReadFlags(key, u, kTable, 0);
            store.ReadEnum(key, u, kTable, 0);
            GUIStr text;
            store.ReadText(key, text, GUIStr());
            store.ReadString(key, text, GUIStr());
            char chars[8];
            Check(store.ReadChars(key, chars, sizeof chars, "d") <= int(sizeof chars));
            for (int type = GVT_NONE; type <= GVT_BLOCK; ++type) {
                GVariant out;
                store.ReadVariant(key, type, out, GUI_NullVariant());
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    if (size == 0) return 0;
    const std::string image = data[0] == 0 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                           : Wrap(data + 1, size - 1);
    // A block of exactly the image's size, so reading past it is caught.
    char* held = static_cast<char*>(malloc(image.size() ? image.size() : 1));
    memcpy(held, image.data(), image.size());
    GUI_SetArchive(held, image.size());
    {
        GPropertyStore store(GUIStr("f.gui"));
        ReadEverything(store);
        GUIStr whole;
        GUI_LoadTextFile(GUIStr("F.GUI"), whole);
    }
    Check(GUI_GetCacheCount() == 0);
    GUI_SetArchive(nullptr, 0);
    free(held);
    return 0;
}
