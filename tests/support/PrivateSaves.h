// The game's save folder (profiles, lastprof.ini, TexConv.ini, playlist.ini)
// lives in the documents folder, $XDG_DOCUMENTS_DIR or else $HOME/Documents:
// a test that starts the game's path system without pointing it elsewhere
// reads the player's own profiles and writes its own beside them. While a
// PrivateSaves is in scope the documents folder is one the test chose.
#pragma once
#include <cstdlib>
#include <string>

#include "tests/support/SavedEnv.h"

namespace testsupport {

class PrivateSaves {
public:
    // The documents folder; the game makes it, and its save folder inside,
    // when its path system starts.
    explicit PrivateSaves(const std::string& documents) : mDocuments(documents) {
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    }
    PrivateSaves(const PrivateSaves&) = delete;
    PrivateSaves& operator=(const PrivateSaves&) = delete;
    const std::string& documents() const { return mDocuments; }

private:
    SavedEnv mSaved{"XDG_DOCUMENTS_DIR"};  // made before the folder is set
    std::string mDocuments;
};

}  // namespace testsupport
