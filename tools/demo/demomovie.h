#pragma once
#include <string>

#include "tools/formats/mad.h"

// The demo's intro movie: 3 seconds at 15 frames per second, 160x128, a
// square crossing a backdrop whose colour changes each second, and a tone.
MadMovieSpec DemoIntroMovieSpec();
// Writes OUTDIR/MOVIES/logoE.MAD.
bool WriteDemoIntroMovie(const std::string& outDir, std::string* error);
