/*
 * Turns the sections of ZOLT/LOD.ini into LodSection records, in the order ReadIni gives them, and
 * packs the same source file into a folder. DemoLodSections parses on its first call and returns
 * the same vector from then on; WriteDemoLodIni does not depend on it.
 */
#include "tools/demo/demolod.h"

#include <cstdlib>

#include "tools/demo/democontent.h"

const std::vector<LodSection>& DemoLodSections() {
    static const std::vector<LodSection> sections = [] {
        std::vector<LodSection> parsed;
        for (const IniTextSection& s : democontent::ReadIni("ZOLT/LOD.ini")) {
            // All numbers start at zero, so a key the section lacks reads as 0.
            LodSection l{s.name, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            // The pointers aim into this section's l, so the table is built anew for each section.
            // Each key sets just one of the two pointers, which chooses the conversion.
            const struct {
                const char* key;
                int* integer;
                float* real;
            } kFields[] = {
                {"sun.doRender", &l.sun, nullptr},
                {"shadows.allowStencil", &l.stencilShadows, nullptr},
                {"shadows.allowSplat", &l.splatShadows, nullptr},
                {"skids.doGenerate", &l.skidsGenerate, nullptr},
                {"skids.minForce", nullptr, &l.skidMinForce},
                {"skids.doRender", &l.skidsRender, nullptr},
                {"carParticle.doGenerateFull", &l.particlesFull, nullptr},
                {"carParticle.doGenerateHalf", &l.particlesHalf, nullptr},
                {"carParticle.burnoutForce", nullptr, &l.burnoutForce},
                {"carParticle.doRender", &l.particlesRender, nullptr},
                {"worldParticle.periodFactor", nullptr, &l.period},
                {"worldParticle.lifetimeFactor", nullptr, &l.lifetime},
                {"worldParticle.scaleFactor", nullptr, &l.scale},
                {"worldParticle.farFadeIn", nullptr, &l.farFadeIn},
                {"worldParticle.farFadeOut", nullptr, &l.farFadeOut},
            };
            for (const auto& [key, value] : s.keys)
                for (const auto& f : kFields)
                    if (key == f.key) {
                        // Text that does not start with a number becomes 0, and no error is
                        // reported.
                        if (f.integer) *f.integer = std::atoi(value.c_str());
                        if (f.real) *f.real = std::strtof(value.c_str(), nullptr);
                    }
            parsed.push_back(l);
        }
        return parsed;
    }();
    return sections;
}

bool WriteDemoLodIni(const std::string& folder, std::string* error) {
    return democontent::PackAs("ZOLT/LOD.ini", folder + "/LOD.ini", error);
}
