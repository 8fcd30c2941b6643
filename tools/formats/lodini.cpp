/*
 * Formats each section's settings as "key=value" lines in a fixed order, with a blank line after
 * each section. Two small lambdas share one line buffer and append to the text, so each line is
 * copied out before the next overwrites it.
 */
#include "tools/formats/lodini.h"

#include <cstdio>

std::string MakeLodIni(const std::vector<LodSection>& sections) {
    std::string text;
    char line[96];
    const auto integer = [&](const char* key, int v) {
        snprintf(line, sizeof line, "%s=%d\r\n", key, v);
        text += line;
    };
    const auto real = [&](const char* key, float v) {
        // %g keeps six significant digits and drops trailing zeros: 1.0 is written as "1" and 0.1f
        // as "0.1".
        snprintf(line, sizeof line, "%s=%g\r\n", key, double(v));
        text += line;
    };
    for (const LodSection& s : sections) {
        // The name bypasses the line buffer, so its length is not limited by it.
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
