/*
 * Turns a fixed table of effects settings into INI text and writes it to a folder. WriteDemoLodIni
 * passes the rows of DemoLodSections to MakeLodIni, which builds the whole text in memory before
 * the file is written. The rows are positional, so the table, LodSection and the key list in
 * MakeLodIni have to change together.
 */
#include "tools/writers/lodini.h"

#include <cstdio>

#include "tools/writers/bytes.h"

// Built on the first call and kept afterwards, so the returned reference stays valid. In "low",
// 0.3f lands in skidMinForce and 0.7f in burnoutForce.
const std::vector<LodSection>& DemoLodSections() {
    // Each level up draws more and farther; "high" is the game's own defaults.
    static const std::vector<LodSection> sections = {
        {"off", 0, 0, 0, 0, 0.1f, 0, 0, 0, 0.5f, 0, 4.0f, 0.5f, 1.0f, 100.0f, 125.0f},
        {"low", 1, 0, 1, 1, 0.3f, 1, 0, 1, 0.7f, 1, 2.0f, 0.75f, 1.0f, 150.0f, 175.0f},
        {"med", 1, 0, 1, 1, 0.2f, 1, 1, 1, 0.6f, 1, 1.5f, 1.0f, 1.0f, 200.0f, 225.0f},
        {"high", 1, 1, 1, 1, 0.1f, 1, 1, 1, 0.5f, 1, 1.0f, 1.0f, 1.0f, 300.0f, 325.0f},
        {"max", 1, 1, 1, 1, 0.05f, 1, 1, 1, 0.4f, 1, 0.75f, 1.25f, 1.0f, 400.0f, 425.0f},
    };
    return sections;
}

std::string MakeLodIni(const std::vector<LodSection>& sections) {
    std::string text;
    // Both lambdas overwrite this buffer and append it at once. A line past 95 characters would be
    // cut and lose its CR LF.
    char line[96];
    const auto integer = [&](const char* key, int v) {
        snprintf(line, sizeof line, "%s=%d\r\n", key, v);
        text += line;
    };
    // %g rounds to six significant digits and drops trailing zeros: 4.0f gives "4", 0.05f gives
    // "0.05".
    const auto real = [&](const char* key, float v) {
        snprintf(line, sizeof line, "%s=%g\r\n", key, double(v));
        text += line;
    };
    for (const LodSection& s : sections) {
        text += "[" + s.name + "]\r\n";
        integer("sun.doRender", s.sun);
        integer("shadows.allowStencil", s.stencilShadows);
        integer("shadows.allowSplat", s.splatShadows);
        integer("skids.doGenerate", s.skidsGenerate);
        real("skids.minForce", s.skidMinForce);
        integer("skids.doRender", s.skidsRender);
        integer("carParticle.doGenerateFull", s.particlesFull);
        integer("carParticle.doGenerateHalf", s.particlesHalf);
        real("carParticle.burnoutForce", s.burnoutForce);
        integer("carParticle.doRender", s.particlesRender);
        real("worldParticle.periodFactor", s.period);
        real("worldParticle.lifetimeFactor", s.lifetime);
        real("worldParticle.scaleFactor", s.scale);
        real("worldParticle.farFadeIn", s.farFadeIn);
        real("worldParticle.farFadeOut", s.farFadeOut);
        text += "\r\n";
    }
    return text;
}

bool WriteDemoLodIni(const std::string& folder, std::string* error) {
    const std::string text = MakeLodIni(DemoLodSections());
    const std::string path = folder + "/LOD.ini";
    if (WriteBytesToFile(path, Bytes(text.begin(), text.end()))) return true;
    if (error) *error = "cannot write " + path;
    return false;
}
