/*
 * Keeps the open loading scopes as one chain from gRoot down and turns it into a bar position. A
 * new scope joins the end, a closing one is unlinked, and each step within the count redraws the
 * loading screen.
 */
#include "Source/FrontEnd/Loading/LoadProgress.h"

#include "Source/FrontEnd/Screens/LoadingScreen.h"

namespace {

LoadProgress* gRoot = nullptr;

}  // namespace

LoadProgress::Tally& LoadProgress::GetTally() {
    static Tally tally;
    return tally;
}

LoadProgress::LoadProgress(int steps) : mSteps(steps < 0 ? 0 : steps) {
    GetTally().lastScopeSteps = mSteps;
    if (!gRoot) {
        gRoot = this;
        return;
    }
    LoadProgress* last = gRoot;
    while (last->mChild) last = last->mChild;
    last->mChild = this;
    mParent = last;
}

LoadProgress::~LoadProgress() {
    if (mParent) {
        mParent->mChild = mChild;
        if (mChild) mChild->mParent = mParent;
        mParent = nullptr;
        mChild = nullptr;
    } else if (gRoot == this) {
        gRoot = mChild;
        if (mChild) mChild->mParent = nullptr;
    }
}

int LoadProgress::OpenScopes() {
    int n = 0;
    for (const LoadProgress* p = gRoot; p; p = p->mChild) ++n;
    return n;
}

float LoadProgress::GetFraction() const { return mSteps == 0 ? 0.0f : float(mDone) / float(mSteps); }

float LoadProgress::GetTotalFraction() {
    float sum = 0.0f;
    float share = 1.0f;
    for (const LoadProgress* p = gRoot; p; p = p->mChild) {
        // Each level fills one step of the level above: 2 of 4 done, then 1 of 5 in the child,
        // gives 0.5 + 0.25 * 0.2 = 0.55.
        sum += share * p->GetFraction();
        // A scope of no steps divides nothing: its child keeps its share.
        if (p->mSteps > 0) share /= float(p->mSteps);
    }
    // Surplus steps can push the sum past 1.
    return sum < 0.0f ? 0.0f : (sum > 1.0f ? 1.0f : sum);
}

int LoadProgress::Step() {
    ++GetTally().stepsTaken;
    ++mDone;
    if (mDone > mSteps) return mDone;
    RedrawRaceLoadingScreen();
    return mDone;
}
