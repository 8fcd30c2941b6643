/*
 * Makes the lamps' glow picture and the list of lamps for a set of points. Each lamp stores an
 * index into the file's two glows and a square of its own, so index, glow size and square must
 * agree.
 */
#include "tools/demo/demolamps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

ShapeBlock SoftGlowImage(int size) {
    Bytes pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distance from the centre, 1 at the inscribed circle.
            const float dx = (float(x) + 0.5f) / float(size) * 2.0f - 1.0f;
            const float dy = (float(y) + 0.5f) / float(size) * 2.0f - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            // Gone by nine tenths of the way out; the falloff's slope eases
            // to nothing there, so no ring shows either.
            const float t = std::clamp(1.0f - r / 0.9f, 0.0f, 1.0f);
            // At r = 0.45, t is 0.5 and the stored alpha about 128, half of full.
            const float alpha = t * t * (3.0f - 2.0f * t);
            PutU32LE(pixels, uint32_t(std::lround(alpha * 255.0f)) << 24 | 0xFFFFFFu);
        }
    return MakeShapeImage(0x7D, size, size, 0, pixels);
}

LightGlowDat DemoLightGlowDat(const std::vector<std::array<float, 3>>& lamps) {
    LightGlowDat file;
    LightGlowDatGlow warm;
    warm.red = 255, warm.green = 236, warm.blue = 190, warm.transparency = 0;
    warm.size = 2.0f;
    LightGlowDatGlow amber;
    amber.red = 255, amber.green = 160, amber.blue = 32, amber.transparency = 32;
    amber.blinkPeriod = 0.5f;
    amber.size = 1.5f;
    file.glows = {warm, amber};
    for (size_t k = 0; k < lamps.size(); ++k) {
        LightGlowDatLight light;
        // Lamps 3, 7, 11 and so on take glow 1, the amber one; the order in file.glows fixes these
        // indices.
        light.glow = k % 4 == 3 ? 1 : 0;
        for (int i = 0; i < 3; ++i) light.position[i] = lamps[k][size_t(i)];
        // These sizes repeat those of the amber and warm glows above and must change with them.
        LightGlowSquare(light.glow == 1 ? 1.5f : 2.0f, light.corners);
        file.lights.push_back(light);
    }
    return file;
}
