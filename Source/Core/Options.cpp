/*
 * Turns command-line words and args.ini entries into flags and short text values, indexed by
 * option number. Both readers look a name up in kOptionTable without regard to case, set its flag,
 * store its value if there is one, and finish with applyImplications. Neither clears what the
 * options already hold, so where both give the same option a value, the reader that runs later
 * wins. Counting options stay text until OptionInt converts them, through the same readNumber that
 * the alerts use.
 */
#include "Source/Core/Options.h"

#include <strings.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Source/Core/IniLayer.h"
#include "nixa/print.h"

CommandLineOptions gOptions;

// The loops over this table stop at the negative number in the last row, so that row must stay
// last. A row's place is not its option number: 21, 27 and 28 have no row, and 49 stands before
// 48.
const OptionRow kOptionTable[] = {
    {0, "aiprint"}, {1, "accrecord"}, {2, "nosnd"}, {3, "aidebug"}, {4, "aidebugout"}, {5, "noreverb"},
    {6, "nomusic"}, {7, "nomovie"}, {8, "nofrontend"}, {9, "minfront"}, {10, "ghost"}, {11, "track"},
    {12, "car"}, {13, "qr"}, {14, "cop"}, {15, "fullscreen"}, {16, "specsdump"}, {17, "gedit"},
    {18, "reflectionoff"}, {19, "relectionsphere"}, {20, "relectioncube"}, {22, "server"}, {23, "nographics"},
    {24, "join"}, {25, "clientname"}, {26, "dedicated"}, {29, "password"}, {30, "gsbasequeryport"},
    {31, "gameport"}, {32, "nofrustration"}, {33, "savedata"}, {34, "dedsvrinstance"}, {35, "damagefx"},
    {36, "stats"}, {37, "screenshots"}, {38, "aicars"}, {39, "enableStdOut"}, {40, "noparticles"},
    {41, "aicops"}, {42, "aidraw"}, {43, "aimap"}, {44, "e3_demo"}, {45, "nomipmap"}, {46, "splitscreen"},
    {47, "aicopswin"}, {49, "playercop"}, {48, "aicarsnochase"}, {50, "editrender"}, {51, "skin"},
    {52, "graceperiod"}, {53, "aibest"}, {54, "texview"}, {55, "opentree"}, {56, "boxes"}, {57, "damage"},
    {58, "traffic"}, {59, "caminfo"}, {60, "testbed"}, {61, "nolangkey"}, {62, "money"}, {63, "aidumppaths"},
    {64, "uimem"}, {65, "recordBench"}, {66, "doBench"}, {67, "aidebugcops"}, {68, "maxdamage"},
    {69, "ignoreexitquads"}, {70, "helipaths"}, {71, "helicoptersOnly"}, {72, "debugfog"}, {73, "IMEDebug"},
    {74, "DisableFileCache"}, {75, "patchwork"}, {76, "nowin2khook"}, {-1, nullptr},
};

namespace {
// What the word after an option is to its readers.
enum class ValueKind { kNone, kName, kNumber };

// ParseCommandLine stores the word after an option whatever its kind. The kind decides whether
// that word is spared the unknown-option alert and whether it is checked as a number. After
// "-track 3" the 3 is stored and also reported as unknown, because track falls to the default.
ValueKind valueKindOf(int number) {
    switch (number) {
    case OPT_car: case OPT_skin: case OPT_savedata: case OPT_dedsvrinstance: return ValueKind::kName;
    case OPT_aicars: case OPT_aicops: case OPT_aicarsnochase: case OPT_money: return ValueKind::kNumber;
    default: return ValueKind::kNone;
    }
}

// The digits a value begins with, held to what a 32-bit count holds; `whole`
// tells whether the value was all number and `held` whether it had to be held.
int32_t readNumber(const char* value, bool* whole, bool* held) {
    char* end = nullptr;
    // strtol sets errno only on failure, so an old ERANGE would otherwise pass for an overflow in
    // this value.
    errno = 0;
    // "12abc" gives 12 with whole false, an empty value gives 0 with whole false, and "3000000000"
    // gives 2147483647 with held true. Where long is 64 bits wide it is the comparison with the
    // 32-bit limits that catches the last one.
    const long v = strtol(value, &end, 10);
    *whole = end != value && !*end;
    *held = errno == ERANGE || v < INT32_MIN || v > INT32_MAX;
    return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// A value that is not all number, or more than the game holds, is named with
// what the readers make of it.
void sayNumberFault(int number, const char* value) {
    const char* option = nullptr;
    for (const OptionRow* row = kOptionTable; row->number >= 0 && !option; ++row)
        if (row->number == number) option = row->name;
    if (!value[0]) {
        PRINT_printf(PRINTCH_ALERT, "qrz: -%s has no number after it\n", option);
        return;
    }
    bool whole = false, held = false;
    const int32_t v = readNumber(value, &whole, &held);
    // Range is tested before wholeness, so a value with both faults gets one alert, the one about
    // range.
    if (held)
        PRINT_printf(PRINTCH_ALERT, "qrz: -%s \"%s\" is out of range; the game reads %d\n", option, value, int(v));
    else if (!whole)
        PRINT_printf(PRINTCH_ALERT, "qrz: -%s \"%s\" is not a number; the game reads %d\n", option, value, int(v));
}

// Must run after all options are read, so that the order they were given in does not matter. The
// dedsvrinstance value replaces one given for savedata, even when it is empty.
void applyImplications(CommandLineOptions* o) {
    if (o->flags[OPT_nofrustration]) o->flags[OPT_nomovie] = 1;
    if (o->flags[OPT_dedsvrinstance]) {
        o->flags[OPT_dedicated] = 1;
        o->flags[OPT_server] = 1;
        o->flags[OPT_savedata] = 1;
        memcpy(o->values[OPT_savedata], o->values[OPT_dedsvrinstance], sizeof o->values[0]);
    }
}
}  // namespace

bool ParseCommandLine(CommandLineOptions* options, int argc, char** argv) {
    // Turns false at the first entry that matches no row. Entry 0 and the words taken as values
    // are looked up too, so they count towards the result although no alert names them.
    bool all = true;
    // The word an option took as its value is not an option of its own.
    int valueAt = -1;
    // Marks the options met in this call; flags that were set before it do not bring up a number
    // alert.
    bool given[OPT_COUNT] = {};
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        // The first character is the prefix, whatever it is.
        const OptionRow* match = nullptr;
        if (arg && arg[0]) {
            for (const OptionRow* row = kOptionTable; row->number >= 0; ++row)
                if (!strcasecmp(arg + 1, row->name)) { match = row; break; }
        }
        if (!match) {
            all = false;
            // Entry 0 is the program's path; an empty word is what an empty
            // command line splits into.
            if (i > 0 && i != valueAt && arg && arg[0])
                PRINT_printf(PRINTCH_ALERT, "qrz: unknown option \"%s\"; ignored\n", arg);
            continue;
        }
        options->flags[match->number] = 1;
        given[match->number] = true;
        const ValueKind kind = valueKindOf(match->number);
        // A word that starts with '-' is never taken as a value, so "-money -500" leaves the
        // stored value as it was.
        if (i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-') {
            char* value = options->values[match->number];
            // Values are cut to 23 characters, and strncpy does not end a cut one with a zero,
            // hence the next line.
            strncpy(value, argv[i + 1], sizeof options->values[0] - 1);
            value[sizeof options->values[0] - 1] = 0;
            if (kind != ValueKind::kNone) valueAt = i + 1;
        }
    }
    // A count is said once, by the value it is left with.
    for (int n = 0; n < OPT_COUNT; ++n)
        if (given[n] && valueKindOf(n) == ValueKind::kNumber) sayNumberFault(n, options->values[n]);
    // Comes after the number check, which looks only at options that were really given.
    applyImplications(options);
    return all;
}

// False means either that the file did not open or that some entry matched no option; the entries
// that did match are applied all the same.
bool ReadArgsIni(CommandLineOptions* options) {
    if (!ArgsFileOpen("args.ini")) return false;
    bool all = true;
    char key[64];
    char value[sizeof options->values[0]];
    bool isSection = false;
    while (ArgsFileReadEntry(key, sizeof key, value, sizeof value, &isSection)) {
        // Section headers only group the options.
        if (isSection) continue;
        const OptionRow* match = nullptr;
        for (const OptionRow* row = kOptionTable; row->number >= 0; ++row)
            if (key[0] && !strcasecmp(key, row->name)) { match = row; break; }
        if (!match) {
            all = false;
            continue;
        }
        options->flags[match->number] = 1;
        // An empty value sets the flag but keeps an earlier value. The local buffer has the size
        // of a slot, so the whole of it can be copied.
        if (value[0]) memcpy(options->values[match->number], value, sizeof value);
    }
    ArgsFileClose();
    applyImplications(options);
    return all;
}

// Collects words until two quote marks have been seen: "My and Name" become My Name. On return
// *index is the last word used, so a caller's loop goes on behind it. The destination needs 24
// bytes and stays untouched when there is no text between two quotes, though the result is still
// true.
bool JoinQuotedArgument(int argc, char** argv, int* index, char* destination) {
    if (*index + 1 >= argc || !argv[*index + 1] || argv[*index + 1][0] != '"') return false;
    char text[256] = "";
    size_t len = 0;
    int quotes = 0;
    while (*index + 1 < argc && quotes < 2) {
        ++*index;
        const char* a = argv[*index];
        for (const char* c = a; *c; ++c) quotes += *c == '"';
        size_t n = strlen(a);
        // The word that does not fit is already counted in *index, but its text is left out.
        if (len + n + 1 >= sizeof text) break;
        memcpy(text + len, a, n);
        len += n;
        text[len++] = ' ';
        text[len] = 0;
    }
    const char* first = strchr(text, '"');
    const char* second = first ? strchr(first + 1, '"') : nullptr;
    if (first && second && second > first + 1) {
        size_t n = size_t(second - first - 1);
        if (n > 23) n = 23;
        memcpy(destination, first + 1, n);
        destination[n] = 0;
    }
    return true;
}

// Converts the stored text anew on each call and drops both fault marks, so it never prints an
// alert.
int32_t OptionInt(int number) {
    bool whole = false, held = false;
    return readNumber(OptionValue(number), &whole, &held);
}

const char* GetOptionName(int number) {
    if (number < 0 || number >= OPT_COUNT) return nullptr;
    // Row by position in the table, as the table is laid out.
    int rows = 0;
    while (kOptionTable[rows].number >= 0) ++rows;
    // The argument is a row position here: 21 gives "server", whose option number is 22. To find a
    // name by option number, search the rows as sayNumberFault does.
    return number < rows ? kOptionTable[number].name : nullptr;
}
