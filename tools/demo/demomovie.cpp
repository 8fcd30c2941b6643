#include "tools/demo/demomovie.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "tools/demo/menuart.h"
#include "tools/formats/sound.h"

namespace {

constexpr double kPi = 3.14159265358979;

float Smooth(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

struct Rgb {
    float r, g, b;
};

// The logo laid over the picture, scaled by `scale` of its final width and
// centred at (cx, cy), sampled bilinearly, `alpha` its cover.
void OverLogo(std::vector<Rgb>& picture, int w, int h, const std::vector<uint32_t>& logo, int lw, int lh, float cx,
              float cy, float width, float alpha) {
    if (logo.empty() || width < 1.0f || alpha <= 0.0f) return;
    const float height = width * float(lh) / float(lw);
    const int x0 = std::max(0, int(std::floor(cx - width / 2))), x1 = std::min(w - 1, int(std::ceil(cx + width / 2)));
    const int y0 = std::max(0, int(std::floor(cy - height / 2))), y1 = std::min(h - 1, int(std::ceil(cy + height / 2)));
    auto texel = [&](int x, int y, int k) {
        x = std::clamp(x, 0, lw - 1);
        y = std::clamp(y, 0, lh - 1);
        return float((logo[size_t(y) * size_t(lw) + size_t(x)] >> (24 - 8 * k)) & 0xFF) / 255.0f;
    };
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float u = (float(x) + 0.5f - (cx - width / 2)) / width * float(lw) - 0.5f;
            const float v = (float(y) + 0.5f - (cy - height / 2)) / height * float(lh) - 0.5f;
            if (u < -0.5f || v < -0.5f || u > float(lw) - 0.5f || v > float(lh) - 0.5f) continue;
            const int iu = int(std::floor(u)), iv = int(std::floor(v));
            const float fu = u - float(iu), fv = v - float(iv);
            float c[4];
            for (int k = 0; k < 4; ++k)
                c[k] = (texel(iu, iv, k) * (1 - fu) + texel(iu + 1, iv, k) * fu) * (1 - fv) +
                       (texel(iu, iv + 1, k) * (1 - fu) + texel(iu + 1, iv + 1, k) * fu) * fv;
            // Premultiplied by the sampling: the colours weighed by cover.
            const float a = c[0] * alpha;
            Rgb& p = picture[size_t(y) * size_t(w) + size_t(x)];
            p.r = p.r * (1 - a) + c[1] * a;
            p.g = p.g * (1 - a) + c[2] * a;
            p.b = p.b * (1 - a) + c[3] * a;
        }
}

// A soft round light added at (cx, cy).
void Glow(std::vector<Rgb>& picture, int w, int h, float cx, float cy, float radius, Rgb colour, float amount) {
    if (amount <= 0.0f) return;
    for (int y = std::max(0, int(cy - radius)); y <= std::min(h - 1, int(cy + radius)); ++y)
        for (int x = std::max(0, int(cx - radius)); x <= std::min(w - 1, int(cx + radius)); ++x) {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) / radius;
            if (d >= 1.0f) continue;
            const float k = amount * (1.0f - d) * (1.0f - d);
            Rgb& p = picture[size_t(y) * size_t(w) + size_t(x)];
            p.r += colour.r * k;
            p.g += colour.g * k;
            p.b += colour.b * k;
        }
}

// The sound: a car's engine coming up through its gears under the rush of
// passing traffic, and the police's two-tone whoop as the name lands.
std::vector<int16_t> IntroSound(int rate, double seconds, double landing) {
    const int n = int(std::lround(rate * seconds));
    std::vector<int16_t> out(static_cast<size_t>(n));
    uint32_t noise = 12345u;
    double phase = 0.0, siren = 0.0, hiss = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The engine: a rough low note climbing through two gears.
        const double gear = t < 1.6 ? t / 1.6 : (t - 1.6) / 2.4;
        const double hz = (t < 1.6 ? 55.0 : 70.0) + 60.0 * gear;
        phase += hz / rate;
        phase -= std::floor(phase);
        const double engine = 0.55 * std::sin(2 * kPi * phase) + 0.25 * std::sin(4 * kPi * phase) +
                              0.12 * std::sin(6 * kPi * phase + 0.5);
        const double engineLevel = std::min(1.0, t / 0.6) * (t < 3.4 ? 1.0 : std::max(0.0, (4.0 - t) / 0.6));
        // Traffic rushing by: noise, darkened, swelling twice.
        noise = noise * 1664525u + 1013904223u;
        const double white = double(int32_t(noise >> 8) - (1 << 23)) / double(1 << 23);
        hiss += (white - hiss) * 0.08;
        const double rush = std::exp(-std::pow((t - 1.0) / 0.25, 2)) + std::exp(-std::pow((t - 1.9) / 0.3, 2));
        // The whoop: up and down twice in 0.8 s after the landing.
        double whoop = 0.0;
        if (t >= landing && t < landing + 0.8) {
            const double s = std::fmod(t - landing, 0.4) / 0.4;
            siren += (650.0 + 550.0 * std::sin(kPi * s)) / rate;
            siren -= std::floor(siren);
            whoop = 0.5 * std::sin(2 * kPi * siren) * std::sin(kPi * (t - landing) / 0.8);
        }
        const double v = 0.30 * engine * engineLevel + 0.9 * hiss * rush + whoop;
        out[size_t(i)] = int16_t(std::clamp(std::lround(v * 14000.0), -32000L, 32000L));
    }
    return out;
}

}  // namespace

MadMovieSpec DemoIntroMovieSpec() {
    MadMovieSpec spec;
    spec.width = 256;
    spec.height = 192;
    spec.fps = 15.0;
    spec.keyInterval = 30;
    spec.quantiser = 9;
    const int w = spec.width, h = spec.height, frames = 60;
    const float landing = 2.6f;  // seconds: the name arrives at its place
    int lw = 0, lh = 0;
    const std::vector<uint32_t> logo = menuart::LogoPixels(&lw, &lh);
    // Where the name comes from (the road's vanishing point) and where it
    // stays (above the city, as on the title).
    const float fromX = w * 0.5f, fromY = h * 300.0f / 480.0f, toX = w * 0.5f, toY = h * 0.3f, finalWidth = w * 0.82f;
    // The night and the dusk of the title's backdrop; each frame mixes them.
    const std::vector<uint32_t> night = menuart::RoadScenePixels(w, h, 0.0f), dusk = menuart::RoadScenePixels(w, h, 1.0f);
    for (int f = 0; f < frames; ++f) {
        const float t = float(f) / float(spec.fps);
        // The night lifts into dusk while the traffic streams by.
        const int light = int(Smooth(0.2f, 2.4f, t) * 256.0f + 0.5f);
        std::vector<uint32_t> sky(night.size());
        for (size_t i = 0; i < sky.size(); ++i) {
            uint32_t mixed = 0xFF000000u;
            for (int shift : {16, 8, 0}) {
                const int a = int((night[i] >> shift) & 0xFF), b = int((dusk[i] >> shift) & 0xFF);
                mixed |= uint32_t(a + (((b - a) * light + 128) >> 8)) << shift;
            }
            sky[i] = mixed;
        }
        const std::vector<uint32_t> scene = menuart::WithRoadTraffic(sky, w, h, 0.8f * t);
        std::vector<Rgb> picture(scene.size());
        const float fade = Smooth(0.0f, 0.8f, t);
        for (size_t i = 0; i < scene.size(); ++i)
            picture[i] = {float((scene[i] >> 16) & 0xFF) / 255.0f * fade, float((scene[i] >> 8) & 0xFF) / 255.0f * fade,
                          float(scene[i] & 0xFF) / 255.0f * fade};
        // The name flies up the road from the horizon to its place.
        const float a = std::clamp((t - 1.4f) / (landing - 1.4f), 0.0f, 1.0f);
        const float e = 1.0f - (1.0f - a) * (1.0f - a) * (1.0f - a);
        if (a > 0.0f)
            OverLogo(picture, w, h, logo, lw, lh, fromX + (toX - fromX) * e, fromY + (toY - fromY) * e,
                     finalWidth * (0.08f + 0.92f * e), std::min(1.0f, a * 3.0f));
        // Landed: the light bar under it flashes red and blue, and the
        // whole picture flares for a moment.
        const float since = t - landing;
        if (since >= 0.0f && since < 0.8f) {
            const bool redTurn = (f / 2) % 2 == 0;
            const float barY = toY + finalWidth * float(lh) / float(lw) * 0.2f;
            Glow(picture, w, h, toX - finalWidth * 0.25f, barY, w * 0.22f, {1.0f, 0.15f, 0.1f},
                 (redTurn ? 0.9f : 0.25f) * (1.0f - since / 0.8f));
            Glow(picture, w, h, toX + finalWidth * 0.25f, barY, w * 0.22f, {0.15f, 0.3f, 1.0f},
                 (redTurn ? 0.25f : 0.9f) * (1.0f - since / 0.8f));
        }
        const float flare = since >= 0.0f ? 0.45f * std::max(0.0f, 1.0f - since / 0.3f) : 0.0f;
        MadPicture p = MadPicture::Blank(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb& c = picture[size_t(y) * size_t(w) + size_t(x)];
                auto byte = [&](float v) { return int(std::clamp(v + flare, 0.0f, 1.0f) * 255.0f + 0.5f); };
                p.SetRgb(x, y, byte(c.r), byte(c.g), byte(c.b));
            }
        spec.pictures.push_back(std::move(p));
    }
    spec.sound = IntroSound(spec.rate, double(frames) / spec.fps, landing);
    spec.soundCodec = SNDCODEC_XA;
    return spec;
}

bool WriteDemoIntroMovie(const std::string& outDir, std::string* error) {
    const Bytes movie = BuildMadMovie(DemoIntroMovieSpec());
    const std::string path = outDir + "/MOVIES/logoE.MAD";
    if (!WriteBytesToFile(path, movie)) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}
