/*
 * Renders one constant-level bank sample and checks that it reaches both output channels equally.
 */
#include "tests/nixa/SoundFixture.h"

TEST_F(SoundEngineTest, PlaysABankSampleIntoTheMix) {
    Open();
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Constant(2000, 10000))}}});
    ASSERT_GE(slot, 0);
    const int32_t h = Play(slot, 0);
    ASSERT_GE(h, 0);
    std::vector<int16_t> out = Render(512);
    EXPECT_NE(0, out[400]);
    // Output interleaves left and right, so 400 and 401 are the two sides of frame 200.
    EXPECT_EQ(out[400], out[401]);
}
