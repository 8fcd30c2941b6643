// Sizes of the track's data that its tools share.
#pragma once

// The compartment check covers at most this many compartments.
constexpr int kCheckedCompartments = 9;
