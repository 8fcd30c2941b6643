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

// The demo tree's detail levels, from "off" up to "max" (as
// content/demo/ZOLT/LOD.ini holds them).
const std::vector<LodSection>& DemoLodSections();
// The file's text (CR LF line ends).
std::string MakeLodIni(const std::vector<LodSection>& sections);
// Packs the demo's "LOD.ini" into the folder; false
// (with the reason) when it cannot.
bool WriteDemoLodIni(const std::string& folder, std::string* error);
