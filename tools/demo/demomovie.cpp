#include "tools/demo/demomovie.h"

#include <algorithm>
#include <cmath>
#include <utility>

MadMovieSpec DemoIntroMovieSpec() {
    MadMovieSpec spec;
    const int w = spec.width, h = spec.height, frames = 45;
    // Backdrops of the three seconds: blue, green, red.
    const int backdrop[3][3] = {{30, 60, 200}, {40, 170, 60}, {200, 50, 40}};
    for (int f = 0; f < frames; ++f) {
        MadPicture p = MadPicture::Blank(w, h);
        const int* c = backdrop[f / 15];
        const int sx = 8 + f * 2, sy = 40;  // the square moves right two pixels a frame
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool square = x >= sx && x < sx + 32 && y >= sy && y < sy + 32;
                const int shade = y / 2;
                if (square) p.SetRgb(x, y, 240, 230, 60);
                else p.SetRgb(x, y, std::min(255, c[0] + shade / 2), std::min(255, c[1] + shade / 2), std::min(255, c[2] + shade / 2));
            }
        spec.pictures.push_back(std::move(p));
    }
    const int samples = spec.rate * frames / 15;
    spec.sound.resize(size_t(samples));
    for (int i = 0; i < samples; ++i)
        spec.sound[size_t(i)] = int16_t(6000 * std::sin(2 * 3.14159265358979 * (330.0 + 110.0 * (i * 3 / samples)) * i / spec.rate));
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
