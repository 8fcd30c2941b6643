// The phrase engine's free choice: the weighted order in which an event's
// alternatives are tried, the presence mask that admits an alternative by
// which request values are given, and the group memo that makes a later item
// follow the segment an earlier one picked (items marked 254 and 255).
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Source/Core/GameClock.h"
#include "nixa/math.h"
#include "tests/Source/Audio/Phrase/PhraseFixture.h"

namespace phrasetest {
namespace {

class PhraseChoice : public PhraseTest {
protected:
    // A fresh engine with this voice seed (its generator's seed), nothing registered.
    void Restart(int32_t voiceSeed) {
        SPEECH_shutdown();
        events.clear();
        headers.clear();
        gPlayed.clear();
        ASSERT_EQ(SPEECH_init(Record, voiceSeed, 4800), 1);
        SPEECH_hostops()->tick = Tick;
        SPEECH_setbanktable(450, table.data());
    }
    // Registers banks of one segment with keys 1..n; handle of each key.
    void OneSegmentBanks(int n) {
        for (int16_t key = 1; key <= n; ++key) {
            const int32_t handle = AddBank(Bank(key, 1));
            ASSERT_GE(handle, 0);
            keyOf[handle] = key;
        }
    }
    // Event 1 asked with value word 1 = `words`; the key of the bank played
    // (0 when nothing was played).
    int SayAndPlay(std::vector<int32_t> words) {
        if (Say(1, std::move(words)) != 1) return -1;
        const size_t before = gPlayed.size();
        const int32_t n = SPEECH_commit(0);
        if (n == 0) return 0;
        EXPECT_EQ(n, 1);
        EXPECT_EQ(gPlayed.size(), before + 1);
        return keyOf[gPlayed.back().bank];
    }
    std::map<int32_t, int> keyOf;
};

// Alternative a speaks bank a + 1 and builds only when bit a of value word 1
// is set (its value mask), so a request can leave some alternatives out.
SpeechEventDesc WeightedEvent(const std::vector<uint8_t>& weights) {
    SpeechEventDesc e;
    e.number = 1;
    e.priority = 10;
    e.valueMaskIndexes = {1};
    for (size_t a = 0; a < weights.size(); ++a) {
        SpeechAltDesc alt;
        alt.weight = weights[a];
        alt.items.push_back(Item(int16_t(a + 1)));
        alt.valueMasks = {1u << a};
        e.alts.push_back(alt);
    }
    return e;
}

TEST_F(PhraseChoice, AlternativesAreTriedInTheOrderTheirWeightsDraw) {
    struct Case {
        const char* what;
        std::vector<uint8_t> weights;  // the alternatives' weight bytes
        uint32_t buildable;            // bit a: alternative a can build
        std::vector<double> share;     // of the plays, per alternative
    };
    const Case cases[] = {
        {"equal weights", {0x01, 0x01}, 0x3, {0.5, 0.5}},
        {"one to three", {0x01, 0x03}, 0x3, {0.25, 0.75}},
        {"four as 1 x 4^1 and as 4", {0x21, 0x04}, 0x3, {0.5, 0.5}},
        {"16 as 1 x 4^2, 0 x 4^1 weighs nothing", {0x41, 0x20, 0x10}, 0x7, {0.5, 0.0, 0.5}},
        {"large weights", {0xC1, 0xE1}, 0x3, {0.2, 0.8}},
        {"two of three can build: their order among all three", {0x01, 0x02, 0x06}, 0x6, {0.0, 0.25, 0.75}},
        {"one of three weighs", {0x00, 0x05, 0x00}, 0x7, {0.0, 1.0, 0.0}},
        {"then the weightless in index order", {0x00, 0x05, 0x00}, 0x5, {1.0, 0.0, 0.0}},
        {"the last weightless", {0x00, 0x05, 0x00}, 0x4, {0.0, 0.0, 1.0}},
        {"none weighs", {0x00, 0x00}, 0x3, {1.0, 0.0}},
    };
    // Each play is the first of a fresh engine: the history of earlier draws,
    // which steers a draw away from values just drawn, leaves the weights as
    // they are. The voice seeds are spread over their whole range.
    constexpr int kPlays = 400;
    for (const Case& c : cases) {
        SpeechEventFileDesc file;
        file.events = {WeightedEvent(c.weights)};
        std::vector<int> count(c.weights.size());
        for (int i = 0; i < kPlays; ++i) {
            Restart(int32_t(uint32_t(i) * 0x9E3779B9u));
            ASSERT_TRUE(Register(file));
            OneSegmentBanks(int(c.weights.size()));
            const int key = SayAndPlay({int32_t(c.buildable)});
            ASSERT_GE(key, 1) << c.what;
            ++count[size_t(key - 1)];
        }
        for (size_t a = 0; a < c.weights.size(); ++a) {
            const double share = double(count[a]) / kPlays;
            if (c.share[a] == 0.0 || c.share[a] == 1.0)
                EXPECT_EQ(share, c.share[a]) << c.what << ": alternative " << a;
            else
                EXPECT_NEAR(share, c.share[a], 0.05) << c.what << ": alternative " << a;
        }
    }
}

// The draws come from the engine's own generator, started from the voice
// seed: the same seed repeats the same choices, and neither the game's
// generator (replays) nor the menus' and sounds' one is drawn from.
TEST_F(PhraseChoice, TheOrderIsDrawnFromTheEnginesOwnGenerator) {
    auto plays = [this](int32_t seed) {
        Restart(seed);
        SpeechEventFileDesc file;
        file.events = {WeightedEvent({0x01, 0x01, 0x01, 0x01})};
        EXPECT_TRUE(Register(file));
        OneSegmentBanks(4);
        std::vector<int> keys;
        for (int i = 0; i < 60; ++i) keys.push_back(SayAndPlay({0xF}));
        return keys;
    };
    MATH_seedrandom(12345);
    const uint32_t expectedMath = MATH_random();
    MATH_seedrandom(12345);
    const uint32_t gameDraws = GetGameRandomCount();

    const std::vector<int> first = plays(3);
    EXPECT_EQ(std::set<int>(first.begin(), first.end()).size(), 4u) << "every alternative comes first at times";
    EXPECT_EQ(plays(3), first);
    EXPECT_NE(plays(4), first);

    EXPECT_EQ(GetGameRandomCount(), gameDraws);
    EXPECT_EQ(MATH_random(), expectedMath);
}

TEST_F(PhraseChoice, ThePresenceMaskAdmitsTheAlternativeOfTheValuesGiven) {
    // Two bits per value word 1..16: 1 = given when non-zero, 2 = given
    // when not -1, 0 and 3 = never counted.
    SpeechEventDesc e;
    e.number = 1;
    e.priority = 10;
    e.hasPresence = true;
    e.presenceCode = 1u << 0 | 2u << 2 | 0u << 4 | 3u << 6 | 1u << 26 | 1u << 30;
    const uint16_t masks[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x8000, 0x8003, 0x2000};
    for (size_t a = 0; a < std::size(masks); ++a) {
        SpeechAltDesc alt;
        alt.presence = masks[a];
        alt.items.push_back(Item(int16_t(a + 1)));  // every alternative weighs 1: a random order
        e.alts.push_back(alt);
    }
    SpeechEventFileDesc file;
    file.events = {e};
    ASSERT_TRUE(Register(file));
    OneSegmentBanks(int(std::size(masks)));

    auto words = [](std::map<int, int32_t> given) {
        std::vector<int32_t> w(16, 0);
        for (const auto& [index, value] : given) w[size_t(index - 1)] = value;
        return w;
    };
    struct Case {
        const char* what;
        std::vector<int32_t> words;
        int key;  // the alternative's bank, 0: none fits
    };
    const Case cases[] = {
        {"all zero: word 2 is not -1", words({}), 3},
        {"word 2 is -1", words({{2, -1}}), 1},
        {"word 1 non-zero", words({{1, 5}, {2, -1}}), 2},
        {"word 1 is -1 (non-zero), word 2 is 7", words({{1, -1}, {2, 7}}), 4},
        {"words marked 0 and 3 never count", words({{2, -1}, {3, 9}, {4, 9}, {5, 1}}), 1},
        {"word 16", words({{2, -1}, {16, 4}}), 5},
        {"words 1, 2 and 16", words({{1, 3}, {2, 0}, {16, -1}}), 6},
        {"word 14", words({{2, -1}, {14, 2}}), 7},
        {"words 1 and 16: no alternative", words({{1, 5}, {2, -1}, {16, 1}}), 0},
        {"word 15 is not coded", words({{2, -1}, {15, 1}}), 1},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 8; ++i) EXPECT_EQ(SayAndPlay(c.words), c.key) << c.what << ", play " << i;
    }
}

// Memo banks: six segments of 256 bytes, two parameters each, group entries
// {group number, value}. `first` gives segment s the parameters
// {s, (s + 2) % 6}; otherwise {5 - s, s}, so a matching parameter is never
// the same segment index in both banks.
SpeechBankDesc MemoBank(int16_t key, bool first, std::vector<std::pair<uint8_t, uint16_t>> groups) {
    SpeechBankDesc b;
    b.key = key;
    b.paramCount = 2;
    b.groups = std::move(groups);
    for (int s = 0; s < 6; ++s) {
        SpeechSegmentDesc seg;
        seg.params = first ? std::vector<uint8_t>{uint8_t(s), uint8_t((s + 2) % 6)}
                           : std::vector<uint8_t>{uint8_t(5 - s), uint8_t(s)};
        seg.data = Bytes(256, uint8_t(s));
        b.segments.push_back(seg);
    }
    return b;
}

SpeechItemDesc Marked(int16_t key, std::vector<uint8_t> marks) {
    SpeechItemDesc i = Item(key);
    for (uint8_t m : marks) i.conditions.push_back(SpeechItemCondition{m, 255, 0xFFFFFFFFu});
    return i;
}

TEST_F(PhraseChoice, AFollowingItemTakesTheParameterTheChoosingItemPicked) {
    // Bank 1 (its groups: group 0 = 7, group 1 = 9) is chosen freely by the
    // first item; the second item, of bank 2, follows it.
    enum Expect { kFollows, kSilent, kFree };
    struct Case {
        const char* what;
        std::vector<uint8_t> chooser, follower;  // the items' condition marks
        std::vector<std::pair<uint8_t, uint16_t>> followerGroups;
        int parameter;  // the parameter compared (the marks' condition number)
        Expect expect;
    };
    const Case cases[] = {
        {"same group value", {254}, {255}, {{0, 7}}, 0, kFollows},
        {"another group value", {254}, {255}, {{0, 8}}, 0, kSilent},
        {"the group of the second condition", {0, 254}, {0, 255}, {{0, 3}, {1, 9}}, 1, kFollows},
        {"the second condition's group differs", {0, 254}, {0, 255}, {{0, 9}, {1, 3}}, 1, kSilent},
        {"no such group", {254}, {255}, {{1, 7}}, 0, kSilent},
        {"no match: a later free choice", {254}, {255, 254}, {{0, 8}}, 0, kFree},
        {"a match ends the item", {254}, {255, 254}, {{0, 7}}, 0, kFollows},
        {"nothing chosen before", {255}, {254}, {{0, 7}}, 0, kSilent},
    };
    for (const Case& c : cases) {
        Restart(0);
        SpeechEventDesc e = Event(1);
        e.alts[0].items = {Marked(1, c.chooser), Marked(2, c.follower)};
        SpeechEventFileDesc file;
        file.events = {e};
        ASSERT_TRUE(Register(file));
        const int32_t chooser = AddBank(MemoBank(1, true, {{0, 7}, {1, 9}}));
        const int32_t follower = AddBank(MemoBank(2, false, c.followerGroups));
        ASSERT_GE(chooser, 0);
        ASSERT_GE(follower, 0);
        // The compared parameter of a segment (MemoBank's layout).
        auto parameter = [&c](bool first, int32_t segment) {
            if (first) return c.parameter == 0 ? segment : (segment + 2) % 6;
            return c.parameter == 0 ? 5 - segment : segment;
        };
        std::set<int> chosen;
        int mismatches = 0;
        for (int i = 0; i < 24; ++i) {
            gPlayed.clear();
            ASSERT_EQ(Say(1), 1);
            const int32_t n = SPEECH_commit(0);
            if (c.expect == kSilent) {
                EXPECT_EQ(n, 0) << c.what;
                continue;
            }
            ASSERT_EQ(n, 2) << c.what;
            ASSERT_EQ(gPlayed[0].bank, chooser);
            ASSERT_EQ(gPlayed[1].bank, follower);
            const int first = parameter(true, gPlayed[0].offset / 256);
            const int second = parameter(false, gPlayed[1].offset / 256);
            chosen.insert(first);
            if (c.expect == kFollows) EXPECT_EQ(second, first) << c.what << ", play " << i;
            mismatches += second != first;
        }
        if (c.expect == kSilent) continue;
        EXPECT_GE(chosen.size(), 4u) << c.what << ": the first item's choice varies";
        if (c.expect == kFree) EXPECT_GT(mismatches, 6) << c.what << ": the second item chooses for itself";
    }
}

// The memo lives for one build: an item that follows finds nothing to follow
// in the next build, though the build before it chose.
TEST_F(PhraseChoice, TheMemoIsForgottenBetweenBuilds) {
    SpeechEventDesc choose = Event(1);
    choose.alts[0].items = {Marked(1, {254})};
    SpeechEventDesc follow = Event(2);
    follow.alts[0].items = {Marked(2, {255})};
    SpeechEventDesc both = Event(3);
    both.alts[0].items = {Marked(1, {254}), Marked(2, {255})};
    SpeechEventFileDesc file;
    file.events = {choose, follow, both};
    ASSERT_TRUE(Register(file));
    ASSERT_GE(AddBank(MemoBank(1, true, {{0, 7}})), 0);
    ASSERT_GE(AddBank(MemoBank(2, false, {{0, 7}})), 0);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(Say(1), 1);
        EXPECT_EQ(SPEECH_commit(0), 1);
        ASSERT_EQ(Say(2), 1);
        EXPECT_EQ(SPEECH_commit(0), 0) << "round " << i;
        ASSERT_EQ(Say(3), 1);
        EXPECT_EQ(SPEECH_commit(0), 2) << "round " << i;
    }
}

}  // namespace
}  // namespace phrasetest
