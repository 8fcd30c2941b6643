#include "Source/FrontEnd/Profiles/DriverProfiles.h"

bool IsValidProfileName(const char*) { return false; }
bool MakeProfilePath(const char*, char* out, size_t size) {
    if (out && size) *out = 0;
    return false;
}
GUIStr ProfileNameOfFile(const char*) { return GUIStr(); }
bool WriteLastProfileName(const GUIStr&) { return false; }
GUIStr ReadLastProfileName() { return GUIStr(); }
bool AutoSaveDriverProfile() { return false; }
bool SaveProfileFile(const char*) { return false; }
bool LoadProfileFile(const char*) { return false; }
int ListProfileFiles(const char*, GUI*) { return 0; }
int DeleteProfileFiles(const char*) { return 0; }
bool CreateDriverProfile(GUI*, GUIStr&) { return false; }
bool LoadDriverProfileDialog(GUI*) { return false; }
const char* SetProfileFolderOverride(const char*) { return nullptr; }
