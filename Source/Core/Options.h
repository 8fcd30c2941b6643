// Command-line options: developer, test and dedicated-server switches.
#pragma once
#include <cstdint>

// Each value indexes both arrays of CommandLineOptions and must equal the number in that option's
// row of kOptionTable. A new option needs an entry in both places, and OPT_COUNT must stay above
// the highest number.
enum OptionNumber {
    OPT_aiprint = 0, OPT_accrecord = 1, OPT_nosnd = 2, OPT_aidebug = 3, OPT_aidebugout = 4, OPT_noreverb = 5,
    OPT_nomusic = 6, OPT_nomovie = 7, OPT_nofrontend = 8, OPT_minfront = 9, OPT_ghost = 10, OPT_track = 11,
    OPT_car = 12, OPT_qr = 13, OPT_cop = 14, OPT_fullscreen = 15, OPT_specsdump = 16, OPT_gedit = 17,
    OPT_reflectionoff = 18, OPT_relectionsphere = 19, OPT_relectioncube = 20, OPT_server = 22,
    OPT_nographics = 23, OPT_join = 24, OPT_clientname = 25, OPT_dedicated = 26, OPT_password = 29,
    OPT_gsbasequeryport = 30, OPT_gameport = 31, OPT_nofrustration = 32, OPT_savedata = 33,
    OPT_dedsvrinstance = 34, OPT_damagefx = 35, OPT_stats = 36, OPT_screenshots = 37, OPT_aicars = 38,
    OPT_enableStdOut = 39, OPT_noparticles = 40, OPT_aicops = 41, OPT_aidraw = 42, OPT_aimap = 43,
    OPT_e3_demo = 44, OPT_nomipmap = 45, OPT_splitscreen = 46, OPT_aicopswin = 47, OPT_aicarsnochase = 48,
    OPT_playercop = 49, OPT_editrender = 50, OPT_skin = 51, OPT_graceperiod = 52, OPT_aibest = 53,
    OPT_texview = 54, OPT_opentree = 55, OPT_boxes = 56, OPT_damage = 57, OPT_traffic = 58, OPT_caminfo = 59,
    OPT_testbed = 60, OPT_nolangkey = 61, OPT_money = 62, OPT_aidumppaths = 63, OPT_uimem = 64,
    OPT_recordBench = 65, OPT_doBench = 66, OPT_aidebugcops = 67, OPT_maxdamage = 68, OPT_ignoreexitquads = 69,
    OPT_helipaths = 70, OPT_helicoptersOnly = 71, OPT_debugfog = 72, OPT_IMEDebug = 73,
    OPT_DisableFileCache = 74, OPT_patchwork = 75, OPT_nowin2khook = 76,
    OPT_COUNT = 77,
};

// The two arrays run in parallel: flags[n] says that option n was given, values[n] holds its text,
// which may be empty even when the flag is set.
struct CommandLineOptions {
    int32_t flags[OPT_COUNT];
    // Room for 23 characters and the closing zero. JoinQuotedArgument cuts to the same length.
    char values[OPT_COUNT][24];
};
extern CommandLineOptions gOptions;

struct OptionRow {
    int32_t number;
    const char* name;
};
// Has no length here; walk it until a row with a negative number.
extern const OptionRow kOptionTable[];

bool ParseCommandLine(CommandLineOptions* options, int argc, char** argv);
bool ReadArgsIni(CommandLineOptions* options);
bool JoinQuotedArgument(int argc, char** argv, int* index, char* destination);
const char* GetOptionName(int number);

// Neither accessor checks its index, so pass an OptionNumber value. Both read gOptions, not an
// options object filled elsewhere.
inline bool OptionSet(int n) { return gOptions.flags[n] != 0; }
inline const char* OptionValue(int n) { return gOptions.values[n]; }
// A counting option's number: the digits its value begins with (0 when none),
// held to the 32-bit range every reader keeps it in.
int32_t OptionInt(int n);
