// mktext OUTDIR [--all-languages]: writes the demo's English text tables
// ("unicodeText.ENG" and "text.ENG") into OUTDIR: the hand-written texts of
// content/text, the others made from their key names. With --all-languages
// the same texts also go out under the other six languages' names, so the
// demo reads in any locale.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/TextKeys.h"
#include "tools/demo/demotexts.h"
#include "tools/formats/texttable.h"

int main(int argc, char** argv) {
    bool allLanguages = false;
    const char* dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--all-languages")) allLanguages = true;
        else if (!dir) dir = argv[i];
        else dir = nullptr, argc = 0;
    }
    if (!dir) {
        fprintf(stderr, "usage: mktext OUTDIR [--all-languages]\n");
        return 2;
    }
    std::string why;
    std::vector<std::string> texts = MakeEnglishDemoTexts(TextKeyTable, kTextKeyCount, nullptr, &why);
    if (texts.empty()) {
        fprintf(stderr, "mktext: %s\n", why.c_str());
        return 1;
    }
    for (int language = 0; language < (allLanguages ? 7 : 1); ++language) {
        for (bool wide : {true, false}) {
            std::string error;
            if (!WriteTextTableFile(dir, language, texts, wide, &error)) {
                fprintf(stderr, "mktext: %s\n", error.c_str());
                return 1;
            }
        }
    }
    return 0;
}
