/*
 * Makes the cars' particle data: small images, a table of emitters with their effects, and an ini
 * text. WriteDemoCarFx runs the three builders and stores their output in one folder under the
 * data root. The parts are tied together only by names: an image's name is repeated as an effect's
 * texture and as an ini section's art, and the emitter names return as section names. Renaming one
 * therefore means changing it in the other places too.
 */
#include "tools/demo/carfx.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

#include "tools/formats/shape.h"

Bytes BuildCarFxShapes(const std::vector<std::string>& names) {
    constexpr int kSize = 16;
    // Out to 0.6 of the half-width: a billboard is raised by half its size
    // over the wheel, so a fresh puff clears the road it is thrown from.
    constexpr float kPuffRadius = 0.6f;
    ShapeFileContents contents;
    for (const std::string& name : names) {
        // Only the sparks are hard dots; smoke ("smok") and dirt are puffs.
        const bool hard = name == "sprk";
        Bytes pixels;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Samples at pixel centres, so the image is symmetric: x = 0 gives -0.9375 and x =
                // 15 gives 0.9375.
                const float dx = (x + 0.5f) / kSize * 2.0f - 1.0f, dy = (y + 0.5f) / kSize * 2.0f - 1.0f;
                const float d = std::sqrt(dx * dx + dy * dy);
                // A puff's alpha falls off steeply and is gone well inside
                // its square: the lower part of a billboard that dips into
                // the road then adds next to nothing where the road cuts it.
                const float soft = std::fmax(0.0f, 1.0f - d / kPuffRadius);
                // The dot is 8 pixels across at its widest (columns 4 to 11). A puff never reaches
                // full alpha: at pixel (7, 7) d is about 0.088, soft 0.853 and a 0.727, which is
                // stored as 185.
                const float a = hard ? (d < 0.5f ? 1.0f : 0.0f) : soft * soft;
                // Shape lives in the alpha alone. The colour stays white even where alpha is 0, so
                // smoothing between pixels brings in no dark fringe.
                PutU32LE(pixels, uint32_t(a * 255.0f) << 24 | 0x00FFFFFFu);
            }
        contents.shapes.push_back({name, {MakeShapeImage(0x7D, kSize, kSize, 0, pixels)}});
    }
    Bytes out;
    BuildShapeFile(contents, &out, nullptr);
    return out;
}

MpbFile DemoCarFxMpb() {
    MpbFile f;
    // Appends an effect and returns its index rather than a pointer, since the vector may move its
    // elements as it grows.
    auto effect = [&](const char* texture, float life, float width, float endScale, uint32_t a, uint32_t c,
                      float gravityY, float friction) {
        MpbEffect e;
        e.life = life;
        e.width[0] = e.width[1] = width;
        e.height[0] = e.height[1] = width;
        e.endScale[0] = e.endScale[1] = endScale;
        e.spin[0] = -90.0f, e.spin[1] = 90.0f;
        // Colours are 0xAARRGGBB. A and B share the first one and only C differs; a C such as
        // 0x00E0E0E0 has zero alpha, while the sparks keep 0x80.
        e.colourA = a, e.colourB = a, e.colourC = c;
        e.gravity[1] = gravityY, e.airFriction = friction;
        e.texture = texture;
        f.effects.push_back(e);
        return int32_t(f.effects.size() - 1);
    };
    // The nested effect() call finishes before this body runs, so fx already names a stored
    // effect. Emitter i thus uses effect i.
    auto emitter = [&](const char* name, int32_t fx, float rate, float cone, float up, float speed) {
        MpbEmitter m;
        m.name = name;
        m.rate = rate, m.coneSize = cone;
        // The axis is not unit length: up sets its slope against z, so 1.0 means 45 degrees and
        // 0.3 about 17.
        m.axis[0] = 0.0f, m.axis[1] = up, m.axis[2] = 1.0f;
        m.speedCentre = speed, m.speedWidth = speed * 0.5f;
        m.effects = {fx};
        f.emitters.push_back(m);
    };
    // A positive gravityY makes smoke rise; sparks, dirt and grass use negative values and fall.
    emitter("emitter_smoke", effect("smok", 1.5f, 2.0f, 3.0f, 0xA0C0C0C0u, 0x00E0E0E0u, 1.5f, 1.0f), 30.0f, 0.6f,
            0.3f, 2.0f);
    emitter("emitter_sparks", effect("sprk", 0.5f, 0.3f, 0.5f, 0xFFFFE080u, 0x80FF6000u, -9.8f, 0.2f), 90.0f, 0.8f,
            0.5f, 8.0f);
    emitter("emitter_dirt", effect("dirt", 1.0f, 0.8f, 2.0f, 0xC0705030u, 0x00806040u, -4.0f, 1.5f), 60.0f, 0.5f,
            0.6f, 4.0f);
    emitter("emitter_grass", effect("dirt", 0.8f, 0.5f, 1.0f, 0xC0408020u, 0x00306010u, -6.0f, 1.0f), 60.0f, 0.5f,
            0.8f, 3.0f);
    emitter("emitter_exhaust", effect("smok", 0.8f, 0.6f, 3.0f, 0x60404040u, 0x00808080u, 0.8f, 2.0f), 30.0f, 0.2f,
            0.1f, 1.0f);
    // The helicopter's barrels: a smoke trail, dust where one lands, the
    // blast and its sparks.
    emitter("emitter_smokebomb", effect("smok", 1.2f, 0.8f, 3.0f, 0x90A0A0A0u, 0x00C0C0C0u, 1.0f, 1.0f), 30.0f, 0.3f,
            0.2f, 1.0f);
    emitter("emitter_burst", effect("dirt", 1.0f, 1.2f, 2.5f, 0xC0806040u, 0x00907050u, -3.0f, 1.5f), 60.0f, 1.0f,
            1.0f, 5.0f);
    // The same colours appear in the ini as decimals: 0xFFFFA030 is c_start=[255,255,160,48] and
    // 0x00602010 is c_end=[0,96,32,16].
    emitter("emitter_explosion", effect("smok", 0.7f, 2.5f, 3.0f, 0xFFFFA030u, 0x00602010u, 2.0f, 2.0f), 60.0f, 1.0f,
            1.0f, 7.0f);
    emitter("emitter_bombsparks", effect("sprk", 0.6f, 0.3f, 0.5f, 0xFFFFE080u, 0x80FF6000u, -9.8f, 0.2f), 90.0f,
            1.0f, 1.0f, 12.0f);
    // Dust the helicopter's rotors blow off the road under it.
    emitter("emitter_wash", effect("dirt", 0.8f, 1.5f, 3.0f, 0x90BEAA8Cu, 0x00C8B9A0u, 0.5f, 1.5f), 30.0f, 1.0f,
            0.2f, 3.0f);
    return f;
}

std::string DemoCarFxIni() {
    return "; The cars' particles: one section per effect type.\r\n"
           "[emitter_dirt]\r\nart=dirt\r\nnumber=2\r\n\r\n"
           "[emitter_sparks]\r\nart=sprk\r\nnumber=6\r\nlife=12\r\nstreaky=1\r\nrenderDist=120\r\n\r\n"
           "[emitter_grass]\r\nart=dirt\r\nnumber=2\r\n\r\n"
           "[emitter_smoke]\r\nart=smok\r\nnumber=2\r\nlife=45\r\ngrowth=3.0\r\nspinV=0.05\r\nspinR=0.2\r\n"
           "drag=0.96\r\nc_variance=[40,20,20,20]\r\n\r\n"
           "[emitter_exhaust]\r\nart=smok\r\nnumber=1\r\n\r\n"
           "[emitter_smokebomb]\r\nart=smok\r\nnumber=1\r\nlife=40\r\ngrowth=2.0\r\n\r\n"
           "[emitter_burst]\r\nart=dirt\r\nnumber=4\r\nlife=30\r\n\r\n"
           "[emitter_explosion]\r\nart=smok\r\nnumber=6\r\nlife=24\r\ngrowth=3.0\r\n"
           "c_start=[255,255,160,48]\r\nc_end=[0,96,32,16]\r\n\r\n"
           "[emitter_bombsparks]\r\nart=sprk\r\nnumber=8\r\nlife=14\r\nstreaky=1\r\n\r\n"
           "[emitter_wash]\r\nart=dirt\r\nnumber=1\r\nlife=36\r\ngrowth=2.5\r\nspeedY=1.0\r\nspread=1.5\r\n"
           "drag=0.95\r\nc_start=[150,190,170,140]\r\nc_end=[0,200,185,160]\r\n\r\n"
           "[emitter_water]\r\nart=drop\r\nnumber=3\r\nlife=20\r\nspeedY=3.0\r\nspeedZ=2.0\r\nspread=0.5\r\n"
           "size=0.2\r\ngravity=-0.3\r\ndrag=0.98\r\nc_start=[160,150,180,255]\r\nc_end=[0,150,180,255]\r\n"
           "splatterArt=drop\r\nnumSplatters=2\r\nsplatterLife=60\r\nsplatterMaxSize=0.08\r\n"
           "splatterVariance=0.05\r\nsplatterARGB=[180,200,220,255]\r\nsplatterMaxPerPlayer=6\r\n";
}

namespace {
// errno is read only after mkdir fails, as success does not reset it. Only the last folder of the
// path is made, so its parent must exist.
bool makeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }
}  // namespace

bool WriteDemoCarFx(const std::string& dataRoot, std::string* error) {
    const std::string folder = dataRoot + "/Particle";
    const std::string ini = DemoCarFxIni();
    // The chain stops at the first failure, leaving files already written in place.
    if (!makeFolder(folder) || !WriteBytesToFile(folder + "/particle.fsh", BuildCarFxShapes({"smok", "sprk"})) ||
        !WriteBytesToFile(folder + "/carfx.fsh", BuildCarFxShapes({"dirt", "drop"})) ||
        !WriteBytesToFile(folder + "/particle.mpb", BuildParticleMpb(DemoCarFxMpb())) ||
        !WriteBytesToFile(folder + "/carfx.ini", Bytes(ini.begin(), ini.end()))) {
        if (error) *error = "cannot write the car particle files in " + folder;
        return false;
    }
    return true;
}
