// mkdemo OUTDIR [EXEDIR]: builds the demo data tree in OUTDIR (the game's
// current folder) and the controller files in EXEDIR/Controllers, the folder
// the game reads beside its executable (EXEDIR defaults to OUTDIR). The
// steps, in the table below, generate the binaries (textures, fonts, models,
// the track, sounds, speech) and pack the hand-written text files of
// content/ of the sources: the GUI layouts and lists (content/gui), the
// texts (content/text) and the ini files of cars, cameras, AI, detail
// levels, volumes, music (content/demo) and controllers (content/exe).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "Source/Core/TextKeys.h"
#include "tools/demo/democarini.h"
#include "tools/demo/demoengine.h"
#include "tools/demo/demofigure.h"
#include "tools/demo/demomovie.h"
#include "tools/demo/demoparticles.h"
#include "tools/demo/demoshapes.h"
#include "tools/demo/demosounds.h"
#include "tools/demo/demospeech.h"
#include "tools/demo/demotexts.h"
#include "tools/formats/anim.h"
#include "tools/formats/initext.h"
#include "tools/demo/democontent.h"
#include "tools/demo/arrestscene.h"
#include "tools/demo/demoactor.h"
#include "tools/demo/demofonts.h"
#include "tools/demo/democar.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demotrack.h"
#include "tools/formats/enginesound.h"
#include "tools/demo/gamesounds.h"
#include "tools/demo/guiart.h"
#include "tools/demo/guilayouts.h"
#include "tools/demo/carfx.h"
#include "tools/formats/particlempb.h"
#include "tools/formats/mad.h"
#include "tools/formats/shape.h"
#include "tools/formats/sound.h"
#include "tools/formats/speech.h"
#include "tools/formats/texttable.h"

namespace {
bool makeDir(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    *error = "cannot make the folder " + path;
    return false;
}

bool makeDirs(const std::string& root, std::initializer_list<const char*> folders, std::string* error) {
    for (const char* folder : folders)
        if (!makeDir(root + "/" + folder, error)) return false;
    return true;
}

bool writeTexts(const std::string& dir, std::string* error) {
    const std::string folder = dir + "/TEXT";
    if (!makeDir(folder, error)) return false;
    const std::vector<std::string> texts = MakeEnglishDemoTexts(TextKeyTable, kTextKeyCount, nullptr, error);
    if (texts.empty()) return false;
    for (int language = 0; language < 7; ++language)
        for (bool wide : {true, false})
            if (!WriteTextTableFile(folder, language, texts, wide, error)) return false;
    return true;
}

bool writeFigure(const std::string& dir, std::string* error) {
    const std::string folder = dir + "/ACTORS/DEMO";
    if (!makeDirs(dir, {"ACTORS", "ACTORS/DEMO"}, error)) return false;
    if (WriteBytesToFile(folder + "/skeleton.o", animwriter::BuildDemoSkeleton()) &&
        WriteBytesToFile(folder + "/animbank.o", animwriter::BuildDemoBank()))
        return true;
    *error = "cannot write the figure in " + folder;
    return false;
}

// Where the steps write: the data folder and the folder beside the executable.
struct Folders {
    std::string out, exe;
    std::string track() const { return out + "/TRACKS/" + kDemoTrackName; }
};

// Every step of the demo tree in the order it is made (later steps may
// replace what earlier ones wrote, and use the folders they made).
struct Step {
    const char* what;
    bool (*make)(const Folders& f, std::string* error);
};

const Step kSteps[] = {
    {"data folder", [](const Folders& f, std::string* e) { return makeDir(f.out, e); }},
    {"ini files", [](const Folders& f, std::string* e) { return democontent::PackDemoFiles(f.out, e); }},
    {"texts", [](const Folders& f, std::string* e) { return writeTexts(f.out, e); }},
    {"figure", [](const Folders& f, std::string* e) { return writeFigure(f.out, e); }},
    {"textures", [](const Folders& f, std::string* e) { return WriteDemoShapes(f.out, e); }},
    {"GUI art", [](const Folders& f, std::string* e) { return guiart::WriteDemoGuiArt(f.out, e); }},
    {"fonts", [](const Folders& f, std::string* e) { return demofonts::WriteDemoFonts(f.out, e); }},
    {"GUI archive", [](const Folders& f, std::string* e) { return guilayouts::WriteDemoGuiArchive(f.out, e); }},
    {"model", [](const Folders& f, std::string* e) { return demomodel::WriteDemoModel(f.out, e); }},
    {"actors", [](const Folders& f, std::string* e) { return demoactor::WriteDemoActors(f.out, e); }},
    {"arrest scenes", [](const Folders& f, std::string* e) { return arrestscene::WriteArrestScenes(f.out, e); }},
    {"audio folders",
     [](const Folders& f, std::string* e) { return makeDirs(f.out, {"AUDIO", "AUDIO/SFX", "AUDIO/MUSIC"}, e); }},
    {"intro movie",
     [](const Folders& f, std::string* e) { return makeDir(f.out + "/MOVIES", e) && WriteDemoIntroMovie(f.out, e); }},
    {"sounds", [](const Folders& f, std::string* e) { return WriteDemoSounds(f.out, e); }},
    {"engine sounds", [](const Folders& f, std::string* e) { return WriteDemoEngineSounds(f.out, DemoCarNames(), e); }},
    {"speech", [](const Folders& f, std::string* e) { return WriteDemoSpeech(f.out, e); }},
    {"executable's folder", [](const Folders& f, std::string* e) { return makeDir(f.exe, e); }},
    {"track", [](const Folders& f, std::string* e) { return WriteDemoTrack(f.out + "/TRACKS", e); }},
    {"environment map", [](const Folders& f, std::string* e) { return democar::WriteStaticEnvMap(f.track(), e); }},
    {"track particles", [](const Folders& f, std::string* e) { return WriteDemoParticles(f.track() + "/level00", e); }},
    {"car data", [](const Folders& f, std::string* e) { return democar::WriteDemoCarData(f.out + "/CARS", e); }},
    {"game sounds",
     [](const Folders& f, std::string* e) {
         return WriteDemoGameSounds(f.out, int(DemoCarNames().size()), f.track(), e);
     }},
    {"car effects", [](const Folders& f, std::string* e) { return WriteDemoCarFx(f.out, e); }},
    {"controllers", [](const Folders& f, std::string* e) { return democontent::PackExeFiles(f.exe, e); }},
};
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: mkdemo OUTDIR [EXEDIR]\n");
        return 2;
    }
    const Folders folders{argv[1], argc == 3 ? argv[2] : argv[1]};
    std::string error;
    for (const Step& step : kSteps)
        if (!step.make(folders, &error)) {
            fprintf(stderr, "mkdemo: %s: %s\n", step.what, error.empty() ? "failed" : error.c_str());
            return 1;
        }
    return 0;
}
