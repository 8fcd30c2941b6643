/*
 * Builds the demo level's particle data in memory and writes it to the level folder as two files.
 * The description holds effects (how a particle looks and moves) and emitters (where particles
 * come from), and the second file holds the textures. Two links tie them together: an emitter
 * picks its effects by their position in the effects list, and an effect picks its texture by a
 * four-letter shape name. Nothing is random or kept between calls, so the contents are the same
 * each time.
 */
#include "tools/demo/demoparticles.h"

#include <cmath>
#include <cstdint>

#include "tools/formats/shape.h"

MpbFile DemoParticleMpb() {
    MpbFile f;
    MpbEffect smoke;
    smoke.lifeMode = 2, smoke.life = 4.0f, smoke.lifeSpread = 1.0f;
    smoke.width[0] = 2.0f, smoke.width[1] = 3.0f, smoke.height[0] = 2.0f, smoke.height[1] = 3.0f;
    smoke.endScale[0] = 3.0f, smoke.endScale[1] = 4.0f;
    smoke.rotation[0] = -180.0f, smoke.rotation[1] = 180.0f, smoke.spin[0] = -30.0f, smoke.spin[1] = 30.0f;
    smoke.colourA = 0xC0707070u, smoke.colourB = 0x80909090u, smoke.colourC = 0x00B0B0B0u;
    smoke.gravity[1] = 0.5f, smoke.airFriction = 0.6f;
    // Must match a shape name given in BuildDemoParticleShapes, as must "sprk" below.
    smoke.texture = "smok";
    f.effects.push_back(smoke);

    MpbEffect sparks;
    sparks.life = 0.8f, sparks.phaseMode = 2;
    sparks.onTime[0] = sparks.onTime[1] = 1.5f, sparks.offTime[0] = 2.0f, sparks.offTime[1] = 3.0f;
    sparks.width[0] = sparks.width[1] = 0.3f, sparks.height[0] = sparks.height[1] = 0.3f;
    sparks.endScale[0] = sparks.endScale[1] = 0.2f;
    sparks.colourA = 0xFFFFFFC0u, sparks.colourB = 0xFFFFB040u, sparks.colourC = 0x00FF4000u;
    sparks.gravity[1] = -9.8f, sparks.airFriction = 0.3f;
    sparks.texture = "sprk";
    f.effects.push_back(sparks);

    MpbEffect steam;
    steam.life = 2.0f;
    steam.width[0] = steam.width[1] = 1.0f, steam.height[0] = steam.height[1] = 1.0f;
    steam.endScale[0] = 2.0f, steam.endScale[1] = 2.5f;
    steam.colourA = 0x90FFFFFFu, steam.colourB = 0x60FFFFFFu, steam.colourC = 0x00FFFFFFu;
    steam.gravity[1] = 1.0f, steam.airFriction = 1.0f;
    f.effects.push_back(steam);  // untextured

    // Beside the start of the loop (the road's centre line runs at radius
    // 200 round the origin; positions are in the drawing frame).
    MpbEmitter chimney;
    chimney.name = "chimney";
    chimney.position[0] = 220.0f, chimney.position[1] = 2.0f, chimney.position[2] = -20.0f;
    chimney.rate = 12.0f, chimney.coneSize = 0.1f, chimney.speedCentre = 3.0f, chimney.speedWidth = 1.0f;
    // An index into f.effects, in the order of the push_backs above: 0 smoke, 1 sparks, 2 steam.
    // An effect inserted earlier in the list shifts these numbers.
    chimney.effects = {0};
    f.emitters.push_back(chimney);

    MpbEmitter fountain;
    fountain.name = "sparkfountain";
    // Inside the loop: the distance from the origin is sqrt(180² + 30²), about 182, against the
    // road's 200. The chimney (about 221) and the vent (about 225) stand outside it.
    fountain.position[0] = 180.0f, fountain.position[1] = 1.0f, fountain.position[2] = -30.0f;
    fountain.rate = 40.0f, fountain.coneSize = 0.2f, fountain.speedCentre = 9.0f, fountain.speedWidth = 3.0f;
    fountain.effects = {1};
    f.emitters.push_back(fountain);

    MpbEmitter vent;
    vent.name = "steamvent";
    vent.position[0] = 224.0f, vent.position[1] = 0.5f, vent.position[2] = 25.0f;
    vent.directionMode = 1, vent.rate = 8.0f, vent.radius[1] = 0.5f, vent.speedCentre = 0.8f;
    vent.effects = {2};
    f.emitters.push_back(vent);
    return f;
}

Bytes BuildDemoParticleShapes() {
    constexpr int kSize = 16;
    ShapeFileContents contents;
    for (int t = 0; t < 2; ++t) {
        Bytes pixels;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Samples at pixel centres, so the image is symmetric: x = 0 gives -0.9375 and x =
                // 15 gives 0.9375.
                const float dx = (x + 0.5f) / kSize * 2.0f - 1.0f, dy = (y + 0.5f) / kSize * 2.0f - 1.0f;
                const float d = std::sqrt(dx * dx + dy * dy);
                // The puff fades out smoothly; the spark is a hard bright dot.
                const float a = t == 0 ? std::fmax(0.0f, 1.0f - d) : (d < 0.5f ? 1.0f : 0.0f);
                // The clamp above matters here: in a corner d is about 1.33, and converting a
                // negative float to unsigned is undefined. The puff's four middle pixels have d of
                // about 0.088, hence alpha 232.
                const uint32_t alpha = uint32_t(a * 255.0f);
                // The colour is white even where alpha is 0; only alpha carries the shape.
                PutU32LE(pixels, alpha << 24 | 0x00FFFFFFu);
            }
        contents.shapes.push_back({t == 0 ? "smok" : "sprk", {MakeShapeImage(0x7D, kSize, kSize, 0, pixels)}});
    }
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

bool WriteDemoParticles(const std::string& levelFolder, std::string* error) {
    // The || stops at the first failure, so particle.fsh is not tried if particle.mpb can't be
    // written.
    if (!WriteBytesToFile(levelFolder + "/particle.mpb", BuildParticleMpb(DemoParticleMpb())) ||
        !WriteBytesToFile(levelFolder + "/particle.fsh", BuildDemoParticleShapes())) {
        if (error) *error = "cannot write the particle files in " + levelFolder;
        return false;
    }
    return true;
}
