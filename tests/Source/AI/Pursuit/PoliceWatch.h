// What a race shows of the police chasing the player, looked at as the race
// runs: the level of each pursuit of the player, a roadblock with a strip set
// up for a pursuit (and how many cops stand at it), and the helicopter flying
// over one. For the whole-race tests, through the harness or the menus.
#pragma once
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Pursuit/Spikestrip.h"

namespace testsupport {

struct PoliceSeen {
    std::vector<unsigned> levels;  // the level of each pursuit of the player, in order
    bool stripRoadblock = false;   // a roadblock of two cars and a strip, set up for a pursuit
    int stripRoadblockCops = 0;    // the most cops seen standing at a roadblock with a strip
    int playerStripCops = 0;       // the same, at a roadblock set up for a pursuit of the player
    bool helicopter = false;       // the helicopter flying over a pursuit
};

class PoliceWatch {
public:
    // Looks at the running pursuits once; call it as often as the race
    // ticks (a roadblock stands and the helicopter flies for seconds, so a
    // look every few ticks sees them as well).
    void Look(AI::PursuitDirector* director, const AI::Entity* player) {
        for (int i = 0; director && i < AI::kPursuitRecords; ++i) {
            AI::Pursuit* p = director->GetPursuit(i);
            if (!p->IsRunning()) continue;
            if (p->mSerial != mSerial[i]) {
                mSerial[i] = p->mSerial;
                if (p->mSpeeder == player) mSeen.levels.push_back(p->mLevel);
            }
            AI::RoadblockLocation* at = director->mRoadblockLocations->Get(p->mRoadblockLocation);
            if (at && at->mStrip && at->mStrip->mPlaced && at->mStrip->IsActive()) {
                int standing = 0;
                for (int c = 0; c < at->mCopCount && c < AI::RoadblockLocation::kMaxCops; ++c)
                    if (at->mCops[c] && at->mCops[c]->GetState() == AI::kCopRoadblock) ++standing;
                if (standing > mSeen.stripRoadblockCops) mSeen.stripRoadblockCops = standing;
                if (p->mSpeeder == player && standing > mSeen.playerStripCops) mSeen.playerStripCops = standing;
                if (at->mCopCount == 2 && standing == 2) mSeen.stripRoadblock = true;
            }
            if (p->mHelicopter && p->mHelicopter->IsFlying()) mSeen.helicopter = true;
        }
    }
    const PoliceSeen& Seen() const { return mSeen; }

private:
    PoliceSeen mSeen;
    int mSerial[AI::kPursuitRecords] = {-1, -1};
};

}  // namespace testsupport
