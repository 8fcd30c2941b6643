/*
 * Builds the demo characters in memory and saves them as a tree of small files. WriteDemoActors
 * drives it: for each entry of DemoCharacters it makes the folders, calls the builders and hands
 * their bytes to Write. The character's name ties the output together, as it names the folder, the
 * skeleton, the model and the definition.
 */
#include "tools/writers/demoactor.h"

#include <sys/stat.h>

#include <cerrno>

#include "tools/writers/anim.h"
#include "tools/writers/demomodel.h"
#include "tools/writers/elfobject.h"
#include "tools/writers/shape.h"

namespace demoactor {
namespace {

bool MakeDir(const std::string& path, std::string* error) {
    // A folder left by an earlier run counts as success. mkdir makes one level only, so the
    // parent, outDir included, must already exist.
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    if (error) *error = "cannot make the folder " + path;
    return false;
}

bool Write(const std::string& path, const Bytes& bytes, std::string* error) {
    // An empty buffer is how BuildCharacterTexture reports failure, so it is refused here and no
    // file is written.
    if (!bytes.empty() && WriteBytesToFile(path, bytes)) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

}  // namespace

const std::vector<Character>& DemoCharacters() {
    static const std::vector<Character> characters = {{"Driver", 0xFF3060C0}, {"CopDriver", 0xFF202040}};
    return characters;
}

Bytes BuildCharacterModel(const Character& c) {
    elfobj::ObjectWriter w;
    animwriter::EmitSkeleton(w, c.name, animwriter::DemoFigureBones());
    demomodel::EmitBoxModel(w, c.name, "body", c.colour, 0xFFFFFFFF);
    return w.Build();
}

Bytes BuildCharacterBank() {
    elfobj::ObjectWriter w;
    const uint32_t sway = animwriter::EmitRawChannel(w, 2, {0}, {{0.0f}, {0.1f}, {0.0f}});
    // The id 1 must agree with kIdleAnimation and with defaultAnimation in ActorDefinitionText.
    const uint32_t idle = animwriter::EmitComposite(w, 1, 30, {sway});
    const uint32_t events = animwriter::EmitEventTrack(w, 3, {{0, 15.0f}});
    w.SetPointer(w.Data(), events + 8, w.AddImport("event.step"), 0);
    animwriter::EmitBank(w, "CharacterBank", {{"t1_q", idle}, {"E_t1", events}});
    return w.Build();
}

Bytes BuildCharacterTexture(const Character& c) {
    Bytes pixels;
    // 64 pixels fill the 8 by 8 image below; 0xFF3060C0 is stored as the bytes C0 60 30 FF.
    for (int i = 0; i < 64; ++i) PutU32LE(pixels, c.colour);
    ShapeFileContents contents;
    // The shape's name must match the texture group given to EmitBoxModel.
    contents.shapes.push_back({"body", {MakeShapeImage(0x7D, 8, 8, 0, pixels)}});
    Bytes out;
    if (!BuildShapeFile(contents, &out)) return {};
    return out;
}

std::string ActorDefinitionText(const Character& c) {
    return "[actor]\nmodelNumber = 0\ntextureNumber = 0\nactorName = " + c.name +
           "\nfps = 20\ndefaultAnimation = 1\nscale = 1.0\n";
}

bool WriteDemoActors(const std::string& outDir, std::string* error) {
    const std::string actors = outDir + "/ACTORS";
    if (!MakeDir(actors, error) || !MakeDir(actors + "/ActorDef", error)) return false;
    for (const Character& c : DemoCharacters()) {
        const std::string folder = actors + "/" + c.name;
        const std::string text = ActorDefinitionText(c);
        // Folders come before the files in them, and the chain stops at the first failure, leaving
        // earlier files in place.
        if (!MakeDir(folder, error) || !MakeDir(folder + "/Model0", error) ||
            !Write(actors + "/ActorDef/" + c.name + ".adf", Bytes(text.begin(), text.end()), error) ||
            !Write(folder + "/animbank.o", BuildCharacterBank(), error) ||
            !Write(folder + "/Model0/model.o", BuildCharacterModel(c), error) ||
            !Write(folder + "/Model0/Tex0.fsh", BuildCharacterTexture(c), error))
            return false;
    }
    return true;
}

}  // namespace demoactor
