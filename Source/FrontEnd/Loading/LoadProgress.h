// Loading progress: every loader opens a scope with its number of steps and
// steps it; scopes nest, so a loader called inside another's step fills
// exactly that step of the bar. Each counted step redraws the race's loading
// screen when it is the front end's current interface.
#pragma once

class LoadProgress {
public:
    // A negative count is taken as 0.
    explicit LoadProgress(int steps);
    // Scopes close in the reverse order of opening.
    ~LoadProgress();
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;

    // One step more; the new number of steps done. Steps past the count are
    // counted but draw nothing.
    int Step();
    // Steps done / step count of this scope; 0 for a scope of 0 steps.
    float GetFraction() const;
    // The bar's fraction of every open scope together, 0..1; 0 with none open.
    static float GetTotalFraction();

    // What the loaders asked of the bar since the tally was last cleared.
    struct Tally {
        int lastScopeSteps = 0;  // the steps the last scope opened with
        int stepsTaken = 0;      // every Step, counted or surplus
    };
    static Tally& GetTally();
    // Scopes open now.
    static int OpenScopes();

private:
    int mSteps;
    int mDone = 0;
    LoadProgress* mChild = nullptr;
    LoadProgress* mParent = nullptr;
};
