// Writer for the track selection's pictures, drawn from the demo track's own
// loop road, members of the GUI art archive (square, power-of-two sizes: the
// menus draw only those):
//   "TRACKS.fsh"   one 128 x 128 picture per track index 0 .. 10 ("T00" ..
//                  "T10"): the demo track (index 10) seen from above, grey
//                  road on grass with the start line; every index the track
//                  list does not hold a dark "no track" card; then
//                  "LOCK", a 32 x 32 padlock shown over a direction the
//                  player does not own.
//   "TRACKDIR.fsh" four 64 x 64 pictures, one per direction ("D0" .. "D3":
//                  forward, backward, forward mirrored, backward mirrored):
//                  the loop's outline with an arrow the way it is raced.
#pragma once
#include "tools/formats/bytes.h"

namespace trackart {

constexpr const char* kTracksMember = "TRACKS.fsh";
constexpr const char* kDirectionsMember = "TRACKDIR.fsh";
constexpr int kTrackPictures = 11;
constexpr int kDemoTrackIndex = 10;

Bytes BuildTrackPictures();
Bytes BuildDirectionPictures();

}  // namespace trackart
