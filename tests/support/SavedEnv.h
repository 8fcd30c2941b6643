#pragma once
// Restores an environment variable, set or not, on leaving the scope.
#include <cstdlib>
#include <string>

namespace testsupport {

class SavedEnv {
public:
    explicit SavedEnv(const char* name) : mName(name) {
        const char* v = getenv(name);
        mHad = v != nullptr;
        if (v) mValue = v;
    }
    ~SavedEnv() {
        if (mHad) setenv(mName, mValue.c_str(), 1);
        else unsetenv(mName);
    }
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;

private:
    const char* mName;
    bool mHad = false;
    std::string mValue;
};

}  // namespace testsupport
