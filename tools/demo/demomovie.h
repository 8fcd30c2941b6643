#pragma once
#include <string>

#include "tools/formats/mad.h"

// The demo's intro movie, the title's art in motion: 4 seconds at 15 frames
// a second, 256 x 192. Out of the dark the night over the city lifts into
// dusk, the road's dashes run towards the viewer and the traffic's lights
// stream along the lanes; the game's name flies up the road from the horizon
// to its place above the city, where the light bar under it flashes red and
// blue. Under it a car's engine climbs through two gears, the traffic rushes
// by and the police's whoop greets the name. Same bytes on every run.
MadMovieSpec DemoIntroMovieSpec();
// Writes OUTDIR/MOVIES/logoE.MAD.
bool WriteDemoIntroMovie(const std::string& outDir, std::string* error);
