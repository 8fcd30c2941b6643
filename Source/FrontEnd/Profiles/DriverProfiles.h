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
class GMsgBox;
class GToggleButton;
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

// Like ReadLastProfileName, but tells a note that names nothing (the
// profile it named was deleted) from no note at all: false when there is no
// "lastprof.ini".
bool ReadLastProfileNote(GUIStr& name);

// What is on disk under a profile's file name. A damaged file (another size,
// an unknown version, a wrong checksum, unreadable) is never written over
// without the player's say; a read-only one never.
struct ProfileFileInfo {
    bool exists = false;
    bool readOnly = false;
    bool valid = false;  // a whole profile that loads
};
ProfileFileInfo InspectProfileFile(const char* fileName);

// Saves player 1's profile as "<its name>.sav"; asks first when the
// automatic-save option is off. False only when the save failed (reported).
// A damaged or read-only file under that name is not written over.
bool AutoSaveDriverProfile();
// Writes player 1's profile and the options under fileName, and its name into
// "lastprof.ini"; true when both were written. A read-only file is never
// replaced.
bool SaveProfileFile(const char* fileName);
// Reads fileName; a valid profile becomes player 1's and true is answered.
// Anything else leaves player 1's profile as it was.
bool LoadProfileFile(const char* fileName);
// Counts the save folder's plain files (read-only ones too) that match
// pattern (with "*" and "?") and whose names a profile can have, whatever
// they hold: a damaged profile is listed so that the player sees it. With a
// list widget (a list box or toggle button) each file's shown name becomes
// an item and item 0 is selected.
int ListProfileFiles(const char* pattern, GUI* list);
// Deletes the one profile file fileName (no wildcards) from the save folder;
// answers how many files went (0 or 1). A read-only file stays. The file of
// player 1's profile (by its tie or its name) gone, no profile is loaded
// (ProfileTie::kDeleted) until one is made, saved or loaded.
int DeleteProfileFiles(const char* fileName);

// The file player 1's profile belongs to, so that the options screen keeps
// what the player changed without ever writing a profile back that was
// deleted, or over a file it could not load.
enum class ProfileTie {
    kFirstRun,  // no note of a last profile: a new player
    kTied,      // loaded from, created as or saved to the file of that name
    kLoose,     // none: the last profile could not be loaded or was deleted
    kDeleted,   // none: its file was deleted since, so no profile is loaded
};
void TieProfile(const GUIStr& name);
void LoosenProfile();
void ResetProfileTie();  // as at start-up, before the last profile is looked at
ProfileTie GetProfileTie();

// The start-up's look at the last profile: loaded (and tied), none noted,
// or noted but not loadable (the name is given back to tell the player).
enum class LastProfileStart { kNone, kLoaded, kFailed };
LastProfileStart LoadLastProfileAtStart(GUIStr& name);

// The options screen's keeping of player 1's profile as it closes: the file
// the profile is tied to, while it is still a whole profile; a new player's
// profile under its name where no file of that name is. Nothing otherwise.
enum class QuietSave { kSaved, kNotNeeded, kFailed };
QuietSave SaveProfileQuietly();

// The profile chooser: "LoadProfile" of the dialogs' layouts with every
// profile file listed in its "<PROFILES>" toggle. Left and Right (the pad's
// stick) or a click on the toggle change the profile; Return (the pad's
// first button) on it or a press of the first button chooses; Escape (the
// pad's second button) or the second button cancels.
class ProfileChooser {
public:
    // title: the box's heading (the operation it chooses for).
    ProfileChooser(GUI* root, const GUIStr& title);
    ~ProfileChooser();
    ProfileChooser(const ProfileChooser&) = delete;
    ProfileChooser& operator=(const ProfileChooser&) = delete;

    // Profiles listed; 0 when none (or no chooser could be made).
    int GetCount() const;
    GToggleButton* GetList() const { return mList; }
    GMsgBox* GetBox() const { return mBox; }
    // Selects the profile of that name; false when it is not listed.
    bool Select(const GUIStr& name);
    // 2 when a profile was chosen; runs the box only with more than one
    // profile (and not in unattended runs).
    int Run();
    GUIStr GetChosen() const;

private:
    GMsgBox* mBox = nullptr;
    GToggleButton* mList = nullptr;
    uint32_t mBoxId = 0;
};

// The create prompt: asks for a name, refuses unusable ones and asks again,
// then makes the profile player 1's and saves it. outName takes the name.
// False when cancelled or not saved.
bool CreateDriverProfile(GUI* widget, GUIStr& outName);
// The load dialog: lists the profiles, loads the chosen one into player 1.
bool LoadDriverProfileDialog(GUI* widget);

// Tests: the folder the profile operations use instead of the save folder
// (null restores the save folder). Returns the previous override.
const char* SetProfileFolderOverride(const char* folder);
