// Writer for "LOD.ini", the effects' detail levels: one section per effects
// detail setting ("off", "low", "med", "high", "max").
#pragma once
#include <string>
#include <vector>

struct LodSection {
    std::string name;
    int sun, stencilShadows, splatShadows, skidsGenerate;
    float skidMinForce;
    int skidsRender, particlesFull, particlesHalf;
    float burnoutForce;
    int particlesRender;
    float period, lifetime, scale, farFadeIn, farFadeOut;
};

// The file's text (CR LF line ends).
std::string MakeLodIni(const std::vector<LodSection>& sections);
