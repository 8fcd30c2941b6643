// mkspeech: authoring of the phrase engine's data.
//   mkspeech events IN.txt OUT.evt
//       compiles an event description (the statements ParseSpeechEvents
//       reads: file, event, condition, valuemask, presence, follow, alt, item)
//   mkspeech bank OUT KEY [key2=N] [history=H] [unit=U] TEXT...
//       speaks each TEXT (espeak-ng, or tones without it) as one segment whose
//       parameter byte is its position, and writes OUT.hdr and OUT.dat
//   mkspeech demo OUTDIR
//       writes the demo's speech folder under OUTDIR/AUDIO/SPEECH/english
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/demo/demospeech.h"
#include "tools/formats/speech.h"

namespace {

// Exit status 2 stands for a wrong command line; failures to read, parse, build or write return 1.
int Usage() {
    fprintf(stderr,
            "usage: mkspeech events IN.txt OUT.evt\n"
            "       mkspeech bank OUT KEY [key2=N] [history=H] [unit=U] TEXT...\n"
            "       mkspeech demo OUTDIR\n");
    return 2;
}

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero, so "0x10" is 16 and "010"
// is 8. Empty text, trailing characters and values outside lo to hi are refused, and *out then
// keeps its value.
bool Number(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = strtol(s, &end, 0);
    if (!*s || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

int Events(const char* in, const char* out) {
    std::ifstream f(in, std::ios::binary);
    if (!f) {
        fprintf(stderr, "mkspeech: cannot read %s\n", in);
        return 1;
    }
    std::stringstream text;
    text << f.rdbuf();
    SpeechEventFileDesc desc;
    std::string error;
    if (!ParseSpeechEvents(text.str(), &desc, &error)) {
        fprintf(stderr, "mkspeech: %s: %s\n", in, error.c_str());
        return 1;
    }
    if (!WriteBytesToFile(out, BuildSpeechEvents(desc))) {
        fprintf(stderr, "mkspeech: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

int Bank(int argc, char** argv) {
    // The smallest valid call has five arguments: the program, "bank", OUT, KEY and one text.
    if (argc < 5) return Usage();
    const std::string out = argv[2];
    long key = 0;
    if (!Number(argv[3], -32768, 32767, &key)) return Usage();
    SpeechBankDesc desc;
    desc.key = int16_t(key);
    int at = 4;
    // Options must come before the texts. The first argument that is not a valid option ends the
    // loop and becomes the first text, so "history=300" is spoken, as is a "unit=3" placed after a
    // text.
    for (; at < argc; ++at) {
        long v = 0;
        if (!strncmp(argv[at], "key2=", 5) && Number(argv[at] + 5, 0, 0xFFFF, &v))
            desc.key2 = uint16_t(v);
        else if (!strncmp(argv[at], "history=", 8) && Number(argv[at] + 8, 0, 255, &v))
            desc.history = uint8_t(v);
        else if (!strncmp(argv[at], "unit=", 5) && Number(argv[at] + 5, 0, 255, &v))
            desc.unitCode = uint8_t(v);
        else
            break;
    }
    // The first half of the test catches a call that has options but no text.
    if (at >= argc || argc - at > 32) {
        fprintf(stderr, "mkspeech: a bank takes 1 to 32 texts\n");
        return 2;
    }
    for (int i = at; i < argc; ++i) {
        std::vector<int16_t> samples;
        int rate = 22050;
        if (!SpeakWithEspeak(argv[i], &samples, &rate)) {
            // The rate is set again in case the failed attempt changed it, so the tones and the
            // segment data use the same value.
            rate = 22050;
            samples = SpeechToneFor(argv[i], rate);
        }
        SpeechSegmentDesc s;
        // The position counts from the first text, not from the first argument: with two options
        // the texts start at argument 6, and argument 8 gets parameter 2.
        s.params = {uint8_t(i - at)};
        s.data = SpeechSegmentData(samples, rate);
        desc.segments.push_back(s);
    }
    SpeechBankFiles files;
    std::string error;
    if (!BuildSpeechBank(desc, &files, &error)) {
        fprintf(stderr, "mkspeech: %s\n", error.c_str());
        return 1;
    }
    // Both names come from OUT with the ending appended. If the header cannot be written, the data
    // file is not attempted.
    if (!WriteBytesToFile(out + ".hdr", files.header) || !WriteBytesToFile(out + ".dat", files.data)) {
        fprintf(stderr, "mkspeech: cannot write %s.hdr / %s.dat\n", out.c_str(), out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    if (!strcmp(argv[1], "events") && argc == 4) return Events(argv[2], argv[3]);
    // Bank checks its own argument count because the number of texts varies; the other two
    // commands take a fixed number and otherwise fall through to the usage text.
    if (!strcmp(argv[1], "bank")) return Bank(argc, argv);
    if (!strcmp(argv[1], "demo") && argc == 3) {
        std::string error;
        if (!WriteDemoSpeech(argv[2], &error)) {
            fprintf(stderr, "mkspeech: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    return Usage();
}
