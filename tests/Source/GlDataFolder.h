// A gl test's data folder: the test runs in it on the gl back end, with a
// back buffer that can be read; Leave puts back what Enter changed.
#pragma once
#include <unistd.h>

#include <string>

#include "Source/Core/Options.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/GlTestEnv.h"

namespace gltestenv {

class DataFolder {
public:
    // Starts the game heap and the gl driver and enters the folder; false
    // when the folder cannot be entered.
    bool Enter(const std::string& path) {
        EnsureGameHeap();
        KeepGlDriverLoaded();
        if (!getcwd(mSavedDir, sizeof mSavedDir) || chdir(path.c_str()) != 0) return false;
        mEntered = true;
        D3D8_SetBackend(D3D8Backend::GL);
        SetRenderCapsFolder("");
        mSavedScreenshots = gOptions.flags[OPT_screenshots];
        gOptions.flags[OPT_screenshots] = 1;  // a back buffer that can be read
        return true;
    }
    // After the graphics are shut down; false when the old folder cannot be
    // entered again.
    bool Leave() {
        if (!mEntered) return true;
        mEntered = false;
        SetRenderCapsFolder(nullptr);
        gOptions.flags[OPT_screenshots] = mSavedScreenshots;
        return chdir(mSavedDir) == 0;
    }

private:
    char mSavedDir[4096] = {};
    int mSavedScreenshots = 0;
    bool mEntered = false;
};

}  // namespace gltestenv
