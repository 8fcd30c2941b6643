// The police helicopters of a level.
//
// Stand-in until the pursuits exist: the level start asks for them, and a
// level has none yet.
#pragma once

namespace AI {

struct Helicopter {
    // Makes the level's helicopters for that many human race cars; how many
    // were made (none yet).
    static int Load(int humanRaceCars) {
        (void)humanRaceCars;
        return 0;
    }
};

}  // namespace AI
