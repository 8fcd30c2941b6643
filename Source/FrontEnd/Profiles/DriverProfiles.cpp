#include "Source/FrontEnd/Profiles/DriverProfiles.h"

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
#include "Source/FrontEnd/Hud/MMsgBox.h"
#include "gui/GListItem.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GListBox.h"
#include "nixa/disk.h"
#include "nixa/filesys.h"
#include "nixa/print.h"

namespace {

const char* gFolderOverride = nullptr;
constexpr size_t kPathMax = 520;
constexpr size_t kExtensionLength = 4;  // ".sav"

const char* profileFolder() { return gFolderOverride ? gFolderOverride : GetSaveFolder(); }

// folder + file; false when there is no folder or the path does not fit.
bool joinFolder(const char* file, char* out, size_t size) {
    const char* folder = profileFolder();
    if (!folder || !*folder) {
        PRINT_printf(PRINTCH_FILE, "Profiles: no save folder for %s\n", file);
        return false;
    }
    const size_t n = strlen(folder);
    const char* separator = (folder[n - 1] == '/' || folder[n - 1] == '\\') ? "" : "/";
    const int written = snprintf(out, size, "%s%s%s", folder, separator, file);
    return written > 0 && size_t(written) < size;
}

bool endsWithNoCase(const char* text, const char* tail) {
    const size_t a = strlen(text), b = strlen(tail);
    return a >= b && strcasecmp(text + a - b, tail) == 0;
}

// A text of the text tables with the first "%s" replaced by name. The text is
// data: it is never handed to a formatter.
GUIStr textWithName(const char* key, const GUIStr& name) {
    GUIStr text;
    text.SetTextKey(key);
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
    explicit ProfileRecord(const char* tag) : mRecord(new (tag, saveLoadClass()) DriverProfile()) {}
    ~ProfileRecord() {
        if (mRecord) GameFree(mRecord);
    }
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
    record->CopyFromGame(0);
    if (name) {
        record->SetName(*name);
        record->SetSecondName(*name);
        if (GameRules* rules = GetGameRules()) rules->SetDriverProfile(0, record->mProfile);
    }
    return record->Save(path);
}

GUIStr player1Name() {
    GameRules* rules = GetGameRules();
    const PlayerProfile* p = rules ? rules->GetDriverProfile(0) : nullptr;
    if (!p) return GUIStr();
    char name[kProfileNameSize];
    memcpy(name, p->mName, sizeof name);
    name[kProfileNameSize - 1] = 0;
    return GUIStr(name);
}

// "<name>.sav" for a narrow name; false for one that cannot be made narrow.
bool fileNameOf(const GUIStr& name, char* out, size_t size) {
    GUIStr narrow(name);
    if (!narrow.MakeNarrow()) return false;
    const char* text = narrow.GetNarrow();
    const int written = snprintf(out, size, "%s%s", text ? text : "", kProfileExtension);
    return written > 0 && size_t(written) < size;
}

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
    named->mProfile = *profile;
    named->SetName(name);
    named->SetSecondName(name);
    *profile = named->mProfile;
}

// A listed profile: a plain file of exactly a record's size whose name the
// profile operations would take again.
bool isProfileFile(const FINDDATA& find) {
    if (!(find.attributes & FILEATTR_NORMAL) || (find.attributes & FILEATTR_DIRECTORY)) return false;
    if (find.size != uint32_t(kProfileFileSize)) return false;
    char path[kPathMax];
    return MakeProfilePath(find.name, path, sizeof path);
}

}  // namespace

const char* SetProfileFolderOverride(const char* folder) {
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
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
        if (strchr("/\\:*?[]", c)) return false;
    }
    return true;
}

bool MakeProfilePath(const char* fileName, char* out, size_t size) {
    if (!out || !size) return false;
    *out = 0;
    if (!fileName) return false;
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

GUIStr ProfileNameOfFile(const char* fileName) {
    if (!fileName) return GUIStr();
    const size_t length = strlen(fileName);
    if (length <= kExtensionLength) return GUIStr();
    GUIStr name(fileName);
    GUIStr shown;
    name.Mid(0, int(length - kExtensionLength), shown);
    return shown;
}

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
    char path[kPathMax];
    if (!joinFolder(kLastProfileFile, path, sizeof path) || !FileExists(path)) return GUIStr();
    char name[80] = "";
    IniHandle ini(path, false);
    if (!ini.GetString(kLastProfileSection, kLastProfileKey, name, sizeof name)) return GUIStr();
    return GUIStr(name);
}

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
    if (!record->Load(path) || !record->ApplyToGame(0)) return false;
    WriteLastProfileName(ProfileNameOfFile(fileName));
    return true;
}

int ListProfileFiles(const char* pattern, GUI* list) {
    GListItemTable* table = listTable(list);
    if (!pattern || strpbrk(pattern, "/\\:")) return 0;
    char path[kPathMax];
    if (!joinFolder(pattern, path, sizeof path)) return 0;
    int count = 0;
    FINDDATA find;
    if (FILE_findfirst(path, &find)) {
        do {
            if (!isProfileFile(find)) continue;
            ++count;
            if (table) table->AddItem(GListItem(ProfileNameOfFile(find.name), count));
        } while (FILE_findnext(&find));
        FILE_findclose(&find);
    }
    if (table && table->GetRowCount() > 0) table->SelectItem(0, 1);
    return count;
}

int DeleteProfileFiles(const char* fileName) {
    char path[kPathMax];
    if (!MakeProfilePath(fileName, path, sizeof path)) return 0;
    return FILEW32_delete(path) ? 1 : 0;
}

bool AutoSaveDriverProfile() {
    GameRules* rules = GetGameRules();
    if (!rules) return false;
    if (rules->GetSetting(kSettingAutoSave) == 0 && showBox(textOfKey("kTxtSavProgress"), MSGBOX_YESNO) != 2)
        return true;
    const GUIStr name = player1Name();
    char fileName[kProfileNameSize + 8];
    const bool saved = fileNameOf(name, fileName, sizeof fileName) && saveAs("auto save profile", fileName, nullptr);
    if (saved) {
        showBox(textWithName("kTxtProfSaved", name), MSGBOX_OK);
        return true;
    }
    showBox(textWithName("kTxtUnabSavProf", name), MSGBOX_OK | MSGBOX_SOUND);
    return false;
}

bool CreateDriverProfile(GUI* widget, GUIStr& outName) {
    GUI* root = widget ? widget->GetRoot() : nullptr;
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
        if (!*text || written <= 0 || size_t(written) >= sizeof fileName || strcasecmp(fileName, "*.sav") == 0 ||
            strcmp(text, ".") == 0 || strcmp(text, "..") == 0 || strlen(text) > size_t(kProfileNameMax)) {
            showBox(textWithName("kTxtNameNotValid", name), MSGBOX_OK | MSGBOX_SOUND);
            // Nobody answers an unattended prompt: it would repeat for ever.
            if (MMsgBox::IsUnattended()) return false;
            continue;
        }
        if (!IsValidProfileName(text)) {
            showBox(textWithName("kTxtInvalidCharacters", name), MSGBOX_OK | MSGBOX_SOUND);
            if (MMsgBox::IsUnattended()) return false;
            continue;
        }
        GameRules* rules = GetGameRules();
        nameProfile(rules ? rules->GetDriverProfile(0) : nullptr, name);
        if (!saveAs("auto save new profile", fileName, &name)) {
            showBox(textWithName("kTxtUnabSavProf", name), MSGBOX_OK | MSGBOX_SOUND);
            return false;
        }
        showBox(textWithName("kTxtProfSaved", name), MSGBOX_OK);
        outName = name;
        WriteLastProfileName(name);
        return true;
    }
}

bool LoadDriverProfileDialog(GUI* widget) {
    GUI* root = widget ? widget->GetRoot() : nullptr;
    GMsgBox* box = GMsgBox::Create(GUIStr(kDialogLayouts), GUIStr("LoadProfile"), GUIStr("GMsgBox"), root,
                                   GUIStr("Load Profile"), GUIStr());
    if (!box) return false;
    GUI* list = box->FindChild("<PROFILES>");
    GListItemTable* table = listTable(list);
    if (!table || !list->IsKindOf("GToggleButton")) {
        PRINT_printf(PRINTCH_FILE, "Profiles: the load dialog has no profile list\n");
        GUI_DestroyWidget(box);
        return false;
    }
    table->Clear();
    const struct {
        const char* tag;
        const char* text;
        uint32_t value;
    } kButtons[] = {{"<B0>", "kTxtOK", 2}, {"<B1>", "kTxtCancel", 3}};
    for (const auto& b : kButtons)
        if (GUI* button = box->FindChild(b.tag)) {
            button->SetText(textOfKey(b.text));
            button->mUserData = b.value;
            button->AddHook(BEVENT_PRESSED, &MMsgBox::ExitWithButtonValue);
        }
    const GUIStr last = ReadLastProfileName();
    const int count = ListProfileFiles("*.sav", list);
    if (count == 0) {
        GUI_DestroyWidget(box);
        GUIStr created;
        if (showBox(textOfKey("kTxtNoDrivProfFound"), MSGBOX_CONTINUE) == 2) return CreateDriverProfile(widget, created);
        return false;
    }
    for (int row = 0; row < table->GetRowCount(); ++row)
        if (!last.IsEmpty() && table->GetItemText(row, 0) == last) {
            table->SelectItem(row, 1);
            break;
        }
    int answer = 2;
    if (table->GetRowCount() > 1 && !MMsgBox::IsUnattended()) {
        box->Enable(1);
        box->Show(1);
        answer = box->RunModal();
    }
    const int selected = table->GetFirstSelected();
    GUIStr name = selected >= 0 ? table->GetItemText(selected, 0) : GUIStr();
    if (GUI_GetWidget(box->GetId()) == box) GUI_DestroyWidget(box);
    if (answer != 2 || name.IsEmpty()) return false;

    char fileName[64];
    const bool loaded = fileNameOf(name, fileName, sizeof fileName) && LoadProfileFile(fileName);
    if (loaded) {
        GameRules* rules = GetGameRules();
        PlayerProfile* p = rules ? rules->GetDriverProfile(0) : nullptr;
        if (p && OptionSet(OPT_money)) {
            // The developer's money option tops a poor profile up.
            const int32_t money = int32_t(atoi(OptionValue(OPT_money)));
            if (money > 0 && p->mMoney < money) p->mMoney += money;
        }
        BuildPlayerControlMap();
        showBox(textWithName("kTxtProfLoad", name), MSGBOX_OK);
        nameProfile(p, name);
        return true;
    }
    if (showBox(textOfKey("kTxtUnableToLoadProfile"), MSGBOX_YESNO) == 2) {
        GUIStr created;
        return CreateDriverProfile(widget, created);
    }
    return false;
}
