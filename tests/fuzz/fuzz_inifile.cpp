// INI parser over arbitrary bytes. The first byte picks the parse flags, the
// rest is the text. Whatever the bytes, the parsed model written by Save and
// parsed again (same flags) must give the same model, and every block and
// pooled name must be given back.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/INIFile.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"

namespace {

std::string gPath;

void Setup() {
    if (MEM_init(64 << 20) <= 0) abort();
    static const GUIHostCallbacks host = {nullptr, nullptr, nullptr, nullptr, nullptr};
    if (GUI_Init(&host, 16 << 20, nullptr, GUI_VERSION) != 0) abort();
    // mkdtemp rewrites the trailing X characters in place, so the template has to be a writable
    // array. The fresh folder keeps parallel fuzzing processes from overwriting each other's file.
    char folder[] = "/tmp/qrz_fuzz_ini_XXXXXX";
    if (!mkdtemp(folder)) abort();
    gPath = std::string(folder) + "/fuzz.ini";
}

// A null narrow pointer becomes an empty string, since building a std::string from null is
// undefined.
std::string Text(const GUIStr& s) { return s.GetNarrow() ? s.GetNarrow() : ""; }

// Flattens the model to text in index order, so comparing two models is one string comparison that
// also notices reordered or duplicated entries.
std::string Dump(const INIFile& f) {
    std::string out;
    for (uint32_t s = 0; s < f.GetSectionCount(); ++s) {
        const INISection* section = f.GetSection(s);
        out += "[" + Text(section->GetName()) + "]\n";
        for (uint32_t k = 0; k < section->GetKeyCount(); ++k) {
            const INIKey* key = section->GetKey(k);
            out += Text(key->GetName()) + "=" + Text(key->mValue) + "\n";
        }
    }
    return out;
}

// Binary mode and counted appends keep zero bytes and line endings exactly as saved. A file that
// can't be opened reads as empty.
std::string ReadBack(const std::string& path) {
    std::string bytes;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        fclose(f);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    if (size == 0) return 0;
    // Bit 0 goes to sections and bit 1 to keys: a first byte of 2 gives 0 and 1, and higher bits
    // are ignored.
    const uint32_t sectionFlags = data[0] & 1, keyFlags = (data[0] >> 1) & 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    // Taken before either INIFile exists; the inner scope destroys both, and the strings read from
    // them, before the heap is measured again.
    const int32_t freeBefore = MEM_totalfree(GUI_GetHeapPool());
    {
        INIFile first(nullptr, gPath.c_str());
        first.Parse(text, size - 1, sectionFlags, keyFlags);
        const std::string model = Dump(first);
        if (first.Save() != 1) {
            fprintf(stderr, "save failed\n");
            abort();
        }
        const std::string saved = ReadBack(gPath);
        INIFile second(nullptr, nullptr);
        // The length is passed explicitly because saved text may itself contain zero bytes.
        second.Parse(saved.data(), saved.size(), sectionFlags, keyFlags);
        if (Dump(second) != model) {
            fprintf(stderr, "round trip changed the model\n--- parsed\n%s--- reparsed\n%s", model.c_str(),
                    Dump(second).c_str());
            abort();
        }
    }
    if (GUI_GetPoolStringCount() != 0 || MEM_totalfree(GUI_GetHeapPool()) != freeBefore) {
        fprintf(stderr, "toolkit heap not given back\n");
        abort();
    }
    return 0;
}
