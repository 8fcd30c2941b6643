// mkdemo OUTDIR [EXEDIR]: builds the demo data tree in OUTDIR (the game's
// current folder): the text tables of every language in TEXT, the demo
// textures in ZOLT/demo.fsh, the GUI art archive FRONTEND/gui/guiart.viv (a
// single-image and an atlas shape file), the GUI archive FRONTEND/gui/GUI.viv
// (the menus' text layouts, view space and value lists from content/gui), the palettes and font records in
// system/Palettes.gdc and system/fonts.gdc, the fonts and FRONTEND/fonts.ini, the game's sound banks, horn and opponent engine
// archives, volume settings and the props' "boomobj.ini" in AUDIO/SFX (and the
// track's bank, "traudio.ini" and "audiopts.ini" beside its level), two tunes and "music.ini" in AUDIO/MUSIC, the engine sound of each demo car (its
// engine archive, the shared engine tables in cartable.viv and the audio car
// table car.ini, all in AUDIO/SFX), the police radio's speech in
// AUDIO/SPEECH/english (events.evt, speechdr.viv, the bank archives,
// spchbnks.ini, location.ini), the render methods in ZOLT/zoltrm.o and the
// demo model in MODELS/demo.o, a small figure's skeleton and animation bank in
// ACTORS/DEMO, the characters "Driver" and "CopDriver" and their actor
// definitions in ACTORS, the track list and the demo track's folder in TRACKS (with the
// static environment map the cars reflect, and each compartment archive's
// own emitters and their textures), the car list, the cameras' tuning
// and the two demo cars' ini files in CARS with each car's archives
// ("car.viv", "skin.viv"), "geomdata.ini", the shared CARS/common.fsh and the skid marks' CARS/skidmarks.fsh, the
// demo level's particle emitters and textures (particle.mpb, particle.fsh)
// beside its level.dat, the cars' particles in Particle (carfx.ini, its
// images and defaults), and the
// controller files in EXEDIR/Controllers, the folder the game reads beside
// its executable (EXEDIR defaults to OUTDIR). The effects' detail levels go
// to ZOLT/LOD.ini. The AI's prototypes and tuning go to AI/AIRacers.ini and
// AI/racetune.ini.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "Source/Core/TextKeys.h"
#include "tools/writers/aiini.h"
#include "tools/writers/anim.h"
#include "tools/writers/camerasini.h"
#include "tools/writers/carini.h"
#include "tools/writers/controllers.h"
#include "tools/writers/arrestscene.h"
#include "tools/writers/demoactor.h"
#include "tools/writers/demofonts.h"
#include "tools/writers/democar.h"
#include "tools/writers/demomodel.h"
#include "tools/writers/demotrack.h"
#include "tools/writers/enginesound.h"
#include "tools/writers/gamesounds.h"
#include "tools/writers/guiart.h"
#include "tools/writers/guilayouts.h"
#include "tools/writers/lodini.h"
#include "tools/writers/carfx.h"
#include "tools/writers/particlempb.h"
#include "tools/writers/mad.h"
#include "tools/writers/shape.h"
#include "tools/writers/sound.h"
#include "tools/writers/speech.h"
#include "tools/writers/texttable.h"

namespace {
bool makeDir(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    fprintf(stderr, "mkdemo: cannot make the folder %s\n", path.c_str());
    return false;
}

bool writeTexts(const std::string& dir) {
    const std::string folder = dir + "/TEXT";
    if (!makeDir(folder)) return false;
    std::string why;
    const std::vector<std::string> texts = MakeEnglishDemoTexts(TextKeyTable, kTextKeyCount, nullptr, &why);
    if (texts.empty()) {
        fprintf(stderr, "mkdemo: %s\n", why.c_str());
        return false;
    }
    for (int language = 0; language < 7; ++language)
        for (bool wide : {true, false}) {
            std::string error;
            if (!WriteTextTableFile(folder, language, texts, wide, &error)) {
                fprintf(stderr, "mkdemo: %s\n", error.c_str());
                return false;
            }
        }
    return true;
}
bool writeFigure(const std::string& dir) {
    const std::string folder = dir + "/ACTORS/DEMO";
    if (!makeDir(dir + "/ACTORS") || !makeDir(folder)) return false;
    if (!WriteBytesToFile(folder + "/skeleton.o", animwriter::BuildDemoSkeleton()) ||
        !WriteBytesToFile(folder + "/animbank.o", animwriter::BuildDemoBank())) {
        fprintf(stderr, "mkdemo: cannot write the figure in %s\n", folder.c_str());
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: mkdemo OUTDIR [EXEDIR]\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::string exeDir = argc == 3 ? argv[2] : out;
    std::string error;
    if (!makeDir(out) || !writeTexts(out) || !writeFigure(out)) return 1;
    if (!WriteDemoShapes(out, &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!guiart::WriteDemoGuiArt(out, &error) || !demofonts::WriteDemoFonts(out, &error) ||
        !guilayouts::WriteDemoGuiArchive(out, &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!demomodel::WriteDemoModel(out, &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!demoactor::WriteDemoActors(out, &error) || !arrestscene::WriteArrestScenes(out, &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!WriteDemoLodIni(out + "/ZOLT", &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!makeDir(out + "/AUDIO") || !makeDir(out + "/AUDIO/SFX") || !makeDir(out + "/AUDIO/MUSIC")) return 1;
    if (!makeDir(out + "/MOVIES") || !WriteDemoIntroMovie(out, &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!WriteDemoSounds(out, &error) || !WriteDemoEngineSounds(out, DemoCarNames(), &error) ||
        !WriteDemoSpeech(out, &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!makeDir(exeDir)) return 1;
    if (!WriteDemoTrack(out + "/TRACKS", &error) ||
        !democar::WriteStaticEnvMap(out + "/TRACKS/" + kDemoTrackName, &error) ||
        !WriteDemoParticles(out + "/TRACKS/" + kDemoTrackName + "/level00", &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!WriteDemoCars(out + "/CARS", &error) || !democar::WriteDemoCarData(out + "/CARS", &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!WriteDemoGameSounds(out, int(DemoCarNames().size()), out + "/TRACKS/" + kDemoTrackName, &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!WriteDemoCarFx(out, &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!WriteDemoCamerasIni(out + "/CARS", &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!aiini::WriteDemoAIFiles(out + "/AI", &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!WriteDemoControllerFiles(exeDir, &error)) {
        fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
