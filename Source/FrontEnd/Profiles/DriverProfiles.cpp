/*
 * Keeps player 1's profile in .sav files of the save folder and runs the dialogs that create, load
 * and save them. Profile files are reached through MakeProfilePath, which refuses names that could
 * lead out of the folder. A separate note file holds the last profile's name, from which
 * LoadLastProfileAtStart picks the one to load. The tie, shared by the whole file, tells whether
 * the running profile belongs to a file: saving and loading set it, deleting and loosening drop
 * it, and SaveProfileQuietly decides by it whether to write.
 */
#include "Source/FrontEnd/Profiles/DriverProfiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Source/Core/Game/Controllers.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/PlayerProfile.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "gui/GInputDevice.h"
#include "gui/GListItem.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GListBox.h"
#include "nixa/disk.h"
#include "nixa/filesys.h"
#include "nixa/print.h"

namespace {

// The pointer is kept, not a copy, so the caller's text must live as long as the override is set.
const char* gFolderOverride = nullptr;
// The tie and gTiedName change together: the name is filled only while the tie is kTied and is
// empty in the other states.
ProfileTie gTie = ProfileTie::kFirstRun;
char gTiedName[kProfileNameSize] = "";
constexpr size_t kPathMax = 520;
constexpr size_t kExtensionLength = 4;  // ".sav"

const char* profileFolder() { return gFolderOverride ? gFolderOverride : GetSaveFolder(); }

// folder + file; false when there is no folder or the path does not fit.
bool joinFolder(const char* file, char* out, size_t size) {
    const char* folder = profileFolder();
    // An empty folder has to be refused before the separator is chosen, as folder[n - 1] would
    // read in front of the text.
    if (!folder || !*folder) {
        PRINT_printf(PRINTCH_FILE, "Profiles: no save folder for %s\n", file);
        return false;
    }
    const size_t n = strlen(folder);
    const char* separator = (folder[n - 1] == '/' || folder[n - 1] == '\\') ? "" : "/";
    const int written = snprintf(out, size, "%s%s%s", folder, separator, file);
    // snprintf returns the length the whole path needs, so a result of size or more means it was
    // cut; a cut path would name another file.
    return written > 0 && size_t(written) < size;
}

bool endsWithNoCase(const char* text, const char* tail) {
    const size_t a = strlen(text), b = strlen(tail);
    // The length test comes first: with a tail longer than the text, text + a - b would point
    // before its start.
    return a >= b && strcasecmp(text + a - b, tail) == 0;
}

// A text of the text tables with the first "%s" replaced by name. The text is
// data: it is never handed to a formatter.
GUIStr textWithName(const char* key, const GUIStr& name) {
    GUIStr text;
    text.SetTextKey(key);
    // For "Saved %s." the marker is at 6: the head is "Saved " and the tail starts at 8, behind
    // the marker's two characters. A text without a marker comes back as it is, without the name.
    const int at = text.FindA("%s");
    if (at < 0) return text;
    GUIStr head, tail;
    text.Mid(0, at, head);
    text.Mid(at + 2, text.GetLength(), tail);
    head.Append(name);
    head.Append(tail);
    return head;
}

GUIStr textOfKey(const char* key) {
    GUIStr text;
    text.SetTextKey(key);
    return text;
}

// Two sentences in one box.
GUIStr joined(const GUIStr& first, const GUIStr& second) {
    GUIStr text(first);
    text.Append(GUIStr(" "));
    text.Append(second);
    return text;
}

// Waits for the player's answer; the callers take 2 as Yes.
int showBox(const GUIStr& text, uint32_t flags) {
    MMsgBox box(text, flags);
    return box.DoModal();
}

// The save/load class has no pool of its own in this build: its records
// then come from the front end's.
int32_t saveLoadClass() { return CLASS_SAVELOAD >= 0 ? CLASS_SAVELOAD : CLASS_UI; }

// A file record on the save/load heap, freed however the caller leaves.
class ProfileRecord {
public:
    // The allocation can come back null, so each user tests the record before reaching through it.
    explicit ProfileRecord(const char* tag) : mRecord(new (tag, saveLoadClass()) DriverProfile()) {}
    ~ProfileRecord() {
        if (mRecord) GameFree(mRecord);
    }
    // A copy would free the same memory a second time.
    ProfileRecord(const ProfileRecord&) = delete;
    ProfileRecord& operator=(const ProfileRecord&) = delete;
    DriverProfile* operator->() const { return mRecord; }
    explicit operator bool() const { return mRecord != nullptr; }

private:
    DriverProfile* mRecord;
};

// Player 1's profile and the options written as fileName by a record of tag.
bool saveAs(const char* tag, const char* fileName, const GUIStr* name) {
    char path[kPathMax];
    if (!MakeProfilePath(fileName, path, sizeof path)) return false;
    ProfileRecord record(tag);
    if (!record) {
        PRINT_printf(PRINTCH_FILE, "Profiles: no memory to save %s\n", fileName);
        return false;
    }
    // Renaming over a read-only file would succeed here: it is refused as
    // writing it would be.
    uint32_t attributes = 0;
    // A file whose attributes cannot be read, as one that does not exist yet, passes this test and
    // is created by the save.
    if (FILEW32_getattributes(path, &attributes) && (attributes & FILEATTR_READONLY)) {
        PRINT_printf(PRINTCH_FILE, "Profiles: %s is read-only; not written\n", fileName);
        return false;
    }
    record->CopyFromGame(0);
    if (name) {
        record->SetName(*name);
        record->SetSecondName(*name);
        // The renamed profile also goes back to the game, so that the one being played and the one
        // in the file carry the same name.
        if (GameRules* rules = GetGameRules()) rules->SetDriverProfile(0, record->mProfile);
    }
    if (!record->Save(path)) return false;
    // Reached only after a successful write; a failed save keeps the earlier tie.
    TieProfile(ProfileNameOfFile(fileName));
    return true;
}

GUIStr player1Name() {
    GameRules* rules = GetGameRules();
    const PlayerProfile* p = rules ? rules->GetDriverProfile(0) : nullptr;
    if (!p) return GUIStr();
    char name[kProfileNameSize];
    // The field is copied whole and its last byte zeroed, so a name that fills it without a
    // terminator still ends inside the buffer.
    memcpy(name, p->mName, sizeof name);
    name[kProfileNameSize - 1] = 0;
    return GUIStr(name);
}

// "<name>.sav" for a narrow name; false for one that cannot be made narrow.
bool fileNameOf(const GUIStr& name, char* out, size_t size) {
    // Narrowing works on a copy, as the caller's name is still needed for the messages.
    GUIStr narrow(name);
    if (!narrow.MakeNarrow()) return false;
    const char* text = narrow.GetNarrow();
    const int written = snprintf(out, size, "%s%s", text ? text : "", kProfileExtension);
    return written > 0 && size_t(written) < size;
}

// A toggle button is itself a table of rows, while a list box holds one. Other widgets give null,
// and ListProfileFiles then only counts.
GListItemTable* listTable(GUI* list) {
    if (!list) return nullptr;
    if (list->IsKindOf("GToggleButton")) return static_cast<GToggleButton*>(list);
    if (list->IsKindOf("GListBox")) return &static_cast<GListBox*>(list)->GetTable();
    return nullptr;
}

// Both name fields of a live profile take name.
void nameProfile(PlayerProfile* profile, const GUIStr& name) {
    if (!profile) return;
    ProfileRecord named("name driver profile");
    if (!named) return;
    // The setters belong to the file record, so the live profile is copied into one, named there
    // and copied back with its other fields unchanged. When no record can be had, the old name
    // stays.
    named->mProfile = *profile;
    named->SetName(name);
    named->SetSecondName(name);
    *profile = named->mProfile;
}

// A listed profile: a file (read-only or not) whose name the profile
// operations would take again, whatever it holds: a damaged one is shown so
// that the player learns of it, and is never written over unasked.
bool isProfileFile(const FINDDATA& find) {
    if (!(find.attributes & (FILEATTR_NORMAL | FILEATTR_READONLY)) || (find.attributes & FILEATTR_DIRECTORY))
        return false;
    char path[kPathMax];
    // The path itself is thrown away; only the check of the name matters here.
    return MakeProfilePath(find.name, path, sizeof path);
}

bool sameName(const GUIStr& a, const char* b) {
    GUIStr narrow(a);
    // Case is ignored, as it is for the extension, and a name that cannot be made narrow matches
    // nothing.
    return narrow.MakeNarrow() && narrow.GetNarrow() && b && strcasecmp(narrow.GetNarrow(), b) == 0;
}

// Return (or the pad's first button) on the chooser's list chooses; a click
// on it steps to the next profile as on any value button.
GResult chooseOnReturn(GUI* list, int event, GParam a, GParam) {
    if (event != BEVENT_PRESSED || a != GKEY_RETURN || !list) return 0;
    // This is the code the OK button carries, so Run's caller cannot tell the two ways of choosing
    // apart.
    if (GUI* box = list->GetParent()) box->Exit(GDIALOG_ACCEPTED, list->mId);
    return 1;
}

}  // namespace

const char* SetProfileFolderOverride(const char* folder) {
    // The old folder is returned so that a caller can put it back afterwards; null returns to the
    // normal save folder.
    const char* old = gFolderOverride;
    gFolderOverride = folder;
    return old;
}

bool IsValidProfileName(const char* name) {
    if (!name || !*name) return false;
    const size_t length = strlen(name);
    if (length > size_t(kProfileNameMax)) return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; ++p) {
        // Taken as unsigned, bytes from 0x80 up are not negative and so do not fall under the
        // control character test.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
        // Separators and the colon could lead to another folder or drive, and * and ? would turn
        // the name into a search pattern.
        if (strchr("/\\:*?[]", c)) return false;
    }
    return true;
}

// Checks the name and builds the path in one step. With a usable buffer, each failure leaves an
// empty string in it, so a caller that overlooks the result does not open a half-built path.
bool MakeProfilePath(const char* fileName, char* out, size_t size) {
    if (!out || !size) return false;
    *out = 0;
    if (!fileName) return false;
    // "Racer.sav" has 9 characters, so the name checked below is the first 5. A bare ".sav" has no
    // name and is refused, and the length limit counts the name without its extension.
    const size_t length = strlen(fileName);
    if (length <= kExtensionLength || !endsWithNoCase(fileName, kProfileExtension) ||
        length - kExtensionLength > size_t(kProfileNameMax)) {
        PRINT_printf(PRINTCH_FILE, "Profiles: \"%.40s\" is not a profile file name\n", fileName);
        return false;
    }
    char name[kProfileNameMax + 1];
    memcpy(name, fileName, length - kExtensionLength);
    name[length - kExtensionLength] = 0;
    if (!IsValidProfileName(name)) {
        PRINT_printf(PRINTCH_FILE, "Profiles: the name \"%s\" cannot name a file\n", name);
        return false;
    }
    if (!joinFolder(fileName, out, size)) {
        *out = 0;
        return false;
    }
    return true;
}

// Cuts the last four characters without looking at them, so the name must have passed
// MakeProfilePath before: "Racer.sav" gives "Racer". Names of four characters or fewer give an
// empty text.
GUIStr ProfileNameOfFile(const char* fileName) {
    if (!fileName) return GUIStr();
    const size_t length = strlen(fileName);
    if (length <= kExtensionLength) return GUIStr();
    GUIStr name(fileName);
    GUIStr shown;
    name.Mid(0, int(length - kExtensionLength), shown);
    return shown;
}

// An empty name is a valid value: it records that the last profile was deleted, which
// LoadLastProfileAtStart tells apart from a missing note.
bool WriteLastProfileName(const GUIStr& name) {
    char path[kPathMax];
    if (!joinFolder(kLastProfileFile, path, sizeof path)) return false;
    GUIStr narrow(name);
    if (!narrow.MakeNarrow()) return false;
    INIFile file(nullptr, path);
    INISection* section = file.FindOrAddSection(kLastProfileSection, INI_FINDEXISTING);
    if (!section || !section->SetKey(kLastProfileKey, narrow.GetNarrow() ? narrow.GetNarrow() : "", INI_FINDEXISTING))
        return false;
    return file.Save() == 1;
}

GUIStr ReadLastProfileName() {
    GUIStr name;
    ReadLastProfileNote(name);
    return name;
}

// True means that the note file exists, even when no name could be read from it; out is then
// empty. ReadLastProfileName drops this difference.
bool ReadLastProfileNote(GUIStr& out) {
    out = GUIStr();
    char path[kPathMax];
    if (!joinFolder(kLastProfileFile, path, sizeof path) || !FileExists(path)) return false;
    char name[80] = "";
    IniHandle ini(path, false);
    if (ini.GetString(kLastProfileSection, kLastProfileKey, name, sizeof name)) out = GUIStr(name);
    return true;
}

// Loads the file into a scratch record to see whether it is sound; nothing is applied to the game.
// A name that fails the check counts as not existing.
ProfileFileInfo InspectProfileFile(const char* fileName) {
    ProfileFileInfo info;
    char path[kPathMax];
    uint32_t attributes = 0;
    if (!MakeProfilePath(fileName, path, sizeof path) || !FILEW32_getattributes(path, &attributes)) return info;
    info.exists = true;
    info.readOnly = (attributes & FILEATTR_READONLY) != 0;
    // A folder under that name exists but is not valid, so callers treat it like a damaged file.
    if (attributes & FILEATTR_DIRECTORY) return info;
    ProfileRecord record("inspected profile");
    info.valid = record && record->Load(path);
    return info;
}

// A name that could not name a file leaves the earlier tie as it was.
void TieProfile(const GUIStr& name) {
    GUIStr narrow(name);
    if (!narrow.MakeNarrow() || !narrow.GetNarrow() || !IsValidProfileName(narrow.GetNarrow())) return;
    snprintf(gTiedName, sizeof gTiedName, "%s", narrow.GetNarrow());
    gTie = ProfileTie::kTied;
}

// While loose, the running profile belongs to no file and SaveProfileQuietly writes nothing.
void LoosenProfile() {
    gTie = ProfileTie::kLoose;
    gTiedName[0] = 0;
}

void ResetProfileTie() {
    gTie = ProfileTie::kFirstRun;
    gTiedName[0] = 0;
}

ProfileTie GetProfileTie() { return gTie; }

// Has three outcomes: nothing to load, loaded, or failed with the noted name left in name for the
// caller to report. The tie is reset first, so what an earlier load or save left behind has no
// effect.
LastProfileStart LoadLastProfileAtStart(GUIStr& name) {
    ResetProfileTie();
    name = GUIStr();
    GUIStr noted;
    char path[kPathMax];
    const bool named = joinFolder(kLastProfileFile, path, sizeof path);
    constexpr const char* kInstead = "the game starts with a new profile";
    if (!ReadLastProfileNote(noted)) {
        // Every profile made, saved or loaded in the profile screen is noted:
        // profiles without the note mean it was lost. The automatic save
        // after a race keeps a new player's profile under the default name
        // without one, so that profile tells nothing.
        const int profiles = named ? ListProfileFiles("*.sav", nullptr) : 0;
        char newPlayer[kProfileNameSize + 8] = "";
        const bool fallback = profiles > 0 &&
                              fileNameOf(textOfKey("kTxtDefaultPlayerName"), newPlayer, sizeof newPlayer) &&
                              InspectProfileFile(newPlayer).exists;
        // The new player's own file is allowed for: that file alone gives 1 > 1 and no report, the
        // same file beside another gives 2 > 1, and one other file alone gives 1 > 0.
        if (profiles > (fallback ? 1 : 0))
            PRINT_datafault(path, "missing, though the save folder holds profiles; %s", kInstead);
        // The tie stays at kFirstRun on this way out, so SaveProfileQuietly may still create a
        // file for the new player.
        return LastProfileStart::kNone;
    }
    // An empty note ("prof" with no name): the player deleted the last
    // profile. No note at all in the file is damage.
    if (noted.IsEmpty()) {
        IniHandle ini(path, false);
        if (!ini.FindSection(kLastProfileSection))
            PRINT_datafault(path, "has no [%s] (empty or damaged); %s", kLastProfileSection, kInstead);
        else if (!ini.FindKey(kLastProfileSection, kLastProfileKey))
            PRINT_datafault(path, "[%s] has no %s (cut short or damaged); %s", kLastProfileSection, kLastProfileKey,
                            kInstead);
        // A deleted profile and a damaged note end alike: without a tie, no quiet save creates a
        // file the player did not ask for.
        LoosenProfile();
        return LastProfileStart::kNone;
    }
    name = noted;
    char fileName[kProfileNameSize + 8];
    // LoadProfileFile sets the tie itself on success; after a failure it is loosened below, so
    // that the file that would not load is not overwritten quietly.
    if (fileNameOf(noted, fileName, sizeof fileName) && LoadProfileFile(fileName)) return LastProfileStart::kLoaded;
    LoosenProfile();
    return LastProfileStart::kFailed;
}

// Saves without asking, and therefore only where nothing of the player's can be lost: over the
// sound file the profile is tied to, or to a new file on the first run.
QuietSave SaveProfileQuietly() {
    char fileName[kProfileNameSize + 8];
    switch (gTie) {
    case ProfileTie::kLoose:
    case ProfileTie::kDeleted: return QuietSave::kNotNeeded;
    case ProfileTie::kTied: {
        if (!fileNameOf(GUIStr(gTiedName), fileName, sizeof fileName)) return QuietSave::kNotNeeded;
        // Gone or spoilt since: deleted, or changed by another hand.
        const ProfileFileInfo info = InspectProfileFile(fileName);
        // The file is inspected at each save, as it may have changed since the tie was made.
        if (!info.exists || !info.valid || info.readOnly) return QuietSave::kNotNeeded;
        break;
    }
    case ProfileTie::kFirstRun: {
        const GUIStr name = player1Name();
        GUIStr narrow(name);
        // The name comes from the live profile and was not checked as a file name, unlike
        // gTiedName, which passed TieProfile.
        if (!narrow.MakeNarrow() || !narrow.GetNarrow() || !IsValidProfileName(narrow.GetNarrow()) ||
            !fileNameOf(name, fileName, sizeof fileName))
            return QuietSave::kNotNeeded;
        // A file the player never chose is not ours to write.
        if (InspectProfileFile(fileName).exists) return QuietSave::kNotNeeded;
        break;
    }
    }
    // A first save also ties the profile to its new file, so the next quiet save takes the kTied
    // way.
    return SaveProfileFile(fileName) ? QuietSave::kSaved : QuietSave::kFailed;
}

// False can also mean that the profile was written but the note was not.
bool SaveProfileFile(const char* fileName) {
    if (!saveAs("save driver profile on name", fileName, nullptr)) return false;
    // Without the last profile's name the next start would not load it.
    return WriteLastProfileName(ProfileNameOfFile(fileName));
}

bool LoadProfileFile(const char* fileName) {
    char path[kPathMax];
    if (!MakeProfilePath(fileName, path, sizeof path)) return false;
    ProfileRecord record("loaded profile");
    if (!record) return false;
    // The file is read completely into the record before the game's state is touched, so a file
    // that does not load leaves the running profile as it was.
    if (!record->Load(path) || !record->ApplyToGame(0)) return false;
    // The result is not looked at: the profile is loaded and playable even when the note cannot be
    // written.
    WriteLastProfileName(ProfileNameOfFile(fileName));
    TieProfile(ProfileNameOfFile(fileName));
    return true;
}

// Counts the matching profiles and, when list is a widget with rows, adds a row for each. A null
// list is allowed and only counts, as the start-up check does.
int ListProfileFiles(const char* pattern, GUI* list) {
    GListItemTable* table = listTable(list);
    // The pattern may hold wildcards, so MakeProfilePath cannot check it; refusing separators and
    // the colon keeps the search in the save folder.
    if (!pattern || strpbrk(pattern, "/\\:")) return 0;
    char path[kPathMax];
    if (!joinFolder(pattern, path, sizeof path)) return 0;
    int count = 0;
    FINDDATA find;
    if (FILE_findfirst(path, &find)) {
        do {
            if (!isProfileFile(find)) continue;
            ++count;
            // The count is raised first, so the items are numbered from 1.
            if (table) table->AddItem(GListItem(ProfileNameOfFile(find.name), count));
        } while (FILE_findnext(&find));
        FILE_findclose(&find);
    }
    // The first row is selected at once, so a chooser accepted without being shown still has a
    // chosen profile.
    if (table && table->GetRowCount() > 0) table->SelectItem(0, 1);
    return count;
}

// Deletes one named file and returns 1, or 0 when nothing was deleted. The tie, the live name and
// the note are changed only after the file is gone.
int DeleteProfileFiles(const char* fileName) {
    char path[kPathMax];
    if (!MakeProfilePath(fileName, path, sizeof path)) return 0;
    uint32_t attributes = 0;
    if (FILEW32_getattributes(path, &attributes) && (attributes & (FILEATTR_READONLY | FILEATTR_DIRECTORY))) {
        PRINT_printf(PRINTCH_FILE, "Profiles: %s is read-only; not deleted\n", fileName);
        return 0;
    }
    if (!FILEW32_delete(path)) return 0;
    // Neither the options screen nor the next start brings it back, and the
    // profile player 1 plays, when it was this one, is no longer loaded.
    const GUIStr name = ProfileNameOfFile(fileName);
    GUIStr player1(player1Name());
    // Two signs count: the tie names this file, or player 1's profile bears its name without being
    // tied to it.
    if ((gTie == ProfileTie::kTied && sameName(name, gTiedName)) ||
        (player1.MakeNarrow() && sameName(name, player1.GetNarrow()))) {
        gTie = ProfileTie::kDeleted;
        gTiedName[0] = 0;
        // The races that follow name the player as a new one, not after
        // the profile just deleted.
        GameRules* rules = GetGameRules();
        nameProfile(rules ? rules->GetDriverProfile(0) : nullptr, textOfKey("kTxtDefaultPlayerName"));
    }
    GUIStr noted;
    GUIStr narrow(name);
    // The note is emptied rather than removed, as a missing note beside other profiles would be
    // reported as lost at the next start. A note naming another profile is kept.
    if (ReadLastProfileNote(noted) && narrow.MakeNarrow() && sameName(noted, narrow.GetNarrow()))
        WriteLastProfileName(GUIStr(""));
    return 1;
}

bool AutoSaveDriverProfile() {
    GameRules* rules = GetGameRules();
    if (!rules) return false;
    // At 0 the player is asked first; other values save without a question. Declining returns
    // true, because not saving was then the player's wish and not a failure.
    if (rules->GetSetting(kSettingAutoSave) == 0 && showBox(textOfKey("kTxtSavProgress"), MSGBOX_YESNO) != 2)
        return true;
    const GUIStr name = player1Name();
    char fileName[kProfileNameSize + 8];
    const bool named = fileNameOf(name, fileName, sizeof fileName);
    // A damaged profile under that name is the player's to replace, in the
    // profile screen; a read-only one is kept as it is.
    const ProfileFileInfo info = named ? InspectProfileFile(fileName) : ProfileFileInfo();
    // Here saveAs is called directly, so the last profile's note stays unwritten. It also refuses
    // a read-only file, which this condition lets through.
    const bool saved = named && (!info.exists || info.valid) && saveAs("auto save profile", fileName, nullptr);
    if (saved) {
        showBox(textWithName("kTxtProfSaved", name), MSGBOX_OK);
        return true;
    }
    GUIStr report = textWithName("kTxtUnabSavProf", name);
    // Read-only is tested first, so a file that is both read-only and damaged is reported as
    // read-only.
    if (info.readOnly) report = joined(textWithName("kTxtDrivProfNotSav", name), report);
    else if (info.exists && !info.valid) report = joined(textWithName("kTxtProfCorrupt", name), report);
    showBox(report, MSGBOX_OK | MSGBOX_SOUND);
    return false;
}

bool CreateDriverProfile(GUI* widget, GUIStr& outName) {
    GUI* root = widget ? widget->GetRoot() : nullptr;
    // A refused name or a No to replacing a file brings the prompt back. Cancelling, a failed save
    // or an unattended run leaves with false, and outName is set only on success.
    for (;;) {
        MMsgBoxInput input;
        input.parent = root;
        input.templateName = "CreateProfile";
        input.filter = FILTER_FORFILENAME;
        input.maxChars = uint32_t(kProfileNameInputMax);
        input.editText = textOfKey("kTxtDefaultPlayerName");
        input.text = textOfKey("kTxtEnterNameForNewDriverProfile");
        if (MMsgBox::RunInput(input) != 2) return false;
        GUIStr name(input.result);
        if (!name.MakeNarrow()) return false;
        const char* text = name.GetNarrow() ? name.GetNarrow() : "";
        char fileName[64];
        const int written = snprintf(fileName, sizeof fileName, "%s%s", text, kProfileExtension);
        // Empty, overlong and dot names get the general message, as does a lone "*", which would
        // make the pattern for every profile.
        if (!*text || written <= 0 || size_t(written) >= sizeof fileName || strcasecmp(fileName, "*.sav") == 0 ||
            strcmp(text, ".") == 0 || strcmp(text, "..") == 0 || strlen(text) > size_t(kProfileNameMax)) {
            showBox(textWithName("kTxtNameNotValid", name), MSGBOX_OK | MSGBOX_SOUND);
            // Nobody answers an unattended prompt: it would repeat for ever.
            if (MMsgBox::IsUnattended()) return false;
            continue;
        }
        // Emptiness, length and the dot names were ruled out above, so a name that fails here
        // holds a forbidden character.
        if (!IsValidProfileName(text)) {
            showBox(textWithName("kTxtInvalidCharacters", name), MSGBOX_OK | MSGBOX_SOUND);
            if (MMsgBox::IsUnattended()) return false;
            continue;
        }
        const ProfileFileInfo info = InspectProfileFile(fileName);
        if (info.readOnly) {
            showBox(textWithName("kTxtDrivProfNotSav", name), MSGBOX_OK | MSGBOX_SOUND);
            if (MMsgBox::IsUnattended()) return false;
            continue;
        }
        if (info.exists) {
            GUIStr question = textWithName("kTxtDrivProfExist", name);
            if (!info.valid) question = joined(textWithName("kTxtProfCorrupt", name), question);
            // Yes falls through to the save, which writes over the existing file, damaged or not.
            if (showBox(question, MSGBOX_YESNO) != 2) {
                if (MMsgBox::IsUnattended()) return false;
                continue;
            }
        }
        GameRules* rules = GetGameRules();
        // The live profile is renamed before saveAs copies it from the game into the record.
        nameProfile(rules ? rules->GetDriverProfile(0) : nullptr, name);
        if (!saveAs("auto save new profile", fileName, &name)) {
            showBox(textWithName("kTxtUnabSavProf", name), MSGBOX_OK | MSGBOX_SOUND);
            return false;
        }
        showBox(textWithName("kTxtProfSaved", name), MSGBOX_OK);
        outName = name;
        // Written here because saveAs leaves the note alone; without it the next start would not
        // load the new profile.
        WriteLastProfileName(name);
        return true;
    }
}

bool LoadDriverProfileDialog(GUI* widget) {
    GUI* root = widget ? widget->GetRoot() : nullptr;
    GUIStr name;
    // Stays 0 when there is no profile to choose from, which leads to the offer to create one.
    int answer = 0;
    {
        // The block ends the chooser's life, and with it its box, before the next message box
        // opens; the chosen name is copied out first.
        ProfileChooser chooser(root, textOfKey("kTxtLoadProfile"));
        if (!chooser.GetBox()) return false;
        if (chooser.GetCount() > 0) {
            chooser.Select(ReadLastProfileName());
            answer = chooser.Run();
            name = chooser.GetChosen();
        }
    }
    if (answer == 0) {
        GUIStr created;
        if (showBox(textOfKey("kTxtNoDrivProfFound"), MSGBOX_CONTINUE) == 2) return CreateDriverProfile(widget, created);
        return false;
    }
    if (answer != 2 || name.IsEmpty()) return false;

    char fileName[64];
    const bool named = fileNameOf(name, fileName, sizeof fileName);
    // Inspected before the load, because the notice has to mention a read-only file and the
    // failure message a damaged one.
    const ProfileFileInfo info = named ? InspectProfileFile(fileName) : ProfileFileInfo();
    const bool loaded = named && LoadProfileFile(fileName);
    if (loaded) {
        GameRules* rules = GetGameRules();
        PlayerProfile* p = rules ? rules->GetDriverProfile(0) : nullptr;
        if (p && OptionSet(OPT_money)) {
            // The developer's money option tops a poor profile up.
            const int32_t money = OptionInt(OPT_money);
            // With the option at 5000, a profile of 1200 goes to 6200 and one of 5000 stays. The
            // sum is made in 64 bits and capped, so it cannot overflow.
            if (money > 0 && p->mMoney < money)
                p->mMoney = int32_t(std::min<int64_t>(int64_t(p->mMoney) + money, INT32_MAX));
        }
        BuildPlayerControlMap();
        GUIStr notice = textWithName("kTxtProfLoad", name);
        if (info.readOnly) notice = joined(notice, textWithName("kTxtDrivProfNotSav", name));
        showBox(notice, MSGBOX_OK);
        // A file renamed outside the game may still hold its old name; the live profile takes the
        // name of the file it came from.
        nameProfile(p, name);
        return true;
    }
    GUIStr question = textOfKey("kTxtUnableToLoadProfile");
    if (info.exists) question = joined(textWithName("kTxtProfCorrupt", name), question);
    if (showBox(question, MSGBOX_YESNO) == 2) {
        GUIStr created;
        return CreateDriverProfile(widget, created);
    }
    return false;
}

// ---------------------------------------------------------------- chooser

ProfileChooser::ProfileChooser(GUI* root, const GUIStr& title) {
    mBox = MMsgBox::CreateTemplate(GUIStr("LoadProfile"), GMsgBox::StaticClassName(), root, GUIStr("Load Profile"),
                                   title);
    if (!mBox) {
        PRINT_datafault(kDialogLayouts, "no LoadProfile box; profiles cannot be chosen");
        return;
    }
    // The id is kept beside the pointer: looking it up later shows whether the box still exists,
    // which the pointer alone cannot tell.
    mBoxId = mBox->mId;
    GUI* list = mBox->FindChild("<PROFILES>");
    // A list box would pass listTable as well, but mList is a GToggleButton, so the cast below
    // needs the second test.
    if (!listTable(list) || !list->IsKindOf("GToggleButton")) {
        PRINT_printf(PRINTCH_FILE, "Profiles: the profile chooser has no profile list\n");
        GUI_DestroyWidget(mBox);
        mBox = nullptr;
        mBoxId = 0;
        return;
    }
    mList = static_cast<GToggleButton*>(list);
    // Rows from the layout are removed, so that only real profiles are counted and chosen.
    mList->Clear();
    const struct {
        const char* tag;
        const char* text;
        uint32_t value;
    } kButtons[] = {{"<B0>", "kTxtOK", GDIALOG_ACCEPTED}, {"<B1>", "kTxtCancel", GDIALOG_CANCELLED}};
    for (const auto& b : kButtons)
        if (GUI* button = mBox->FindChild(b.tag)) {
            button->SetText(textOfKey(b.text));
            button->mUserData = b.value;
            button->AddHook(BEVENT_PRESSED, &MMsgBox::ExitWithButtonValue);
        }
    mList->AddHook(BEVENT_PRESSED, &chooseOnReturn);
    ListProfileFiles("*.sav", mList);
}

ProfileChooser::~ProfileChooser() {
    // The box may have been destroyed while it ran; only one still registered under its id is
    // destroyed here.
    if (mBox && GUI_GetWidget(mBoxId) == mBox) GUI_DestroyWidget(mBox);
}

int ProfileChooser::GetCount() const { return mList ? mList->GetRowCount() : 0; }

// Returns false when no row has the name; the earlier selection, at first the top row, then stays.
bool ProfileChooser::Select(const GUIStr& name) {
    if (!mList || name.IsEmpty()) return false;
    for (int row = 0; row < mList->GetRowCount(); ++row)
        if (mList->GetItemText(row, 0) == name) {
            mList->SelectItem(row, 1);
            return true;
        }
    return false;
}

int ProfileChooser::Run() {
    if (GetCount() == 0) return GDIALOG_CANCELLED;
    // With one profile, or nobody to answer, the box is never shown and GetChosen returns the row
    // already selected.
    if (GetCount() == 1 || MMsgBox::IsUnattended()) return GDIALOG_ACCEPTED;
    mBox->Enable(1);
    mBox->Show(1);
    const int answer = mBox->RunModal();
    // A quit request may have ended everything.
    if (GUI_GetWidget(mBoxId) != mBox) {
        // With both pointers cleared, GetCount gives 0, GetChosen an empty name, and the
        // destructor has nothing left to destroy.
        mBox = nullptr;
        mList = nullptr;
        return GDIALOG_CANCELLED;
    }
    return answer;
}

GUIStr ProfileChooser::GetChosen() const {
    // No list and no selected row both give -1 and so an empty name, which LoadDriverProfileDialog
    // takes as nothing chosen.
    const int row = mList ? mList->GetFirstSelected() : -1;
    return row >= 0 ? mList->GetItemText(row, 0) : GUIStr();
}
