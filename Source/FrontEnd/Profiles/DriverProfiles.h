// Driver profiles in the save folder: "<name>.sav" files holding a whole
// DriverProfile record, the "lastprof.ini" note of the profile used last, and
// the operations that create, save, load, list and delete them. The front end
// always works on player 1's profile.
//
// A profile name turns into a file name only through MakeProfilePath, which
// refuses separators, wildcards, control characters, "." and ".." and names
// longer than a name field holds, so no name can reach outside the save
// folder or match more than its own file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/GUIStr.h"

class GUI;
struct DriverProfile;

// Longest profile name (a name field holds 25 characters and a terminator).
constexpr int kProfileNameMax = 25;
// What the create prompt lets the player type.
constexpr int kProfileNameInputMax = 12;
// The file of the last profile used and its one key.
constexpr const char* kLastProfileFile = "lastprof.ini";
constexpr const char* kLastProfileSection = "lastprof";
constexpr const char* kLastProfileKey = "prof";
constexpr const char* kProfileExtension = ".sav";

// Whether name may become a profile's file name: 1..25 characters, none a
// control character, a folder separator ("/", "\", ":") or a wildcard
// ("*", "?", "[", "]"), and neither "." nor "..".
bool IsValidProfileName(const char* name);
// The path of fileName ("<name>.sav") in the save folder; false (out emptied)
// when the name before ".sav" is not valid or the path does not fit.
bool MakeProfilePath(const char* fileName, char* out, size_t size);
// The name shown for a file: the file name less its last four characters.
GUIStr ProfileNameOfFile(const char* fileName);

// Sets "prof" in section "lastprof" of "lastprof.ini" in the save folder and
// writes the file (atomically). False when it could not be written.
bool WriteLastProfileName(const GUIStr& name);
// The name kept in "lastprof.ini" (at most 79 characters); empty when there
// is no file or no key.
GUIStr ReadLastProfileName();

// Saves player 1's profile as "<its name>.sav"; asks first when the
// automatic-save option is off. False only when the save failed (reported).
bool AutoSaveDriverProfile();
// Writes player 1's profile and the options under fileName, and its name into
// "lastprof.ini"; true when both were written.
bool SaveProfileFile(const char* fileName);
// Reads fileName; a valid profile becomes player 1's and true is answered.
// Anything else leaves player 1's profile as it was.
bool LoadProfileFile(const char* fileName);
// Counts the save folder's files that match pattern (with "*" and "?") and
// are plain files; with a list widget (a list box or toggle button) each
// file's shown name becomes an item and item 0 is selected.
int ListProfileFiles(const char* pattern, GUI* list);
// Deletes the one profile file fileName (no wildcards) from the save folder;
// answers how many files went (0 or 1).
int DeleteProfileFiles(const char* fileName);

// The create prompt: asks for a name, refuses unusable ones and asks again,
// then makes the profile player 1's and saves it. outName takes the name.
// False when cancelled or not saved.
bool CreateDriverProfile(GUI* widget, GUIStr& outName);
// The load dialog: lists the profiles, loads the chosen one into player 1.
bool LoadDriverProfileDialog(GUI* widget);

// Tests: the folder the profile operations use instead of the save folder
// (null restores the save folder). Returns the previous override.
const char* SetProfileFolderOverride(const char* folder);
