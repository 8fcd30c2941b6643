// The AV layer: a movie streamed from memory or disk, frames due by the
// clock, late frames skipped, the clock's speed and its sound sync, and the
// sound chunks routed to the sound engine.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Source/Audio/Movie/AvMovie.h"
#include "Source/Audio/MadTables.h"
#include "cmn/zolt/DrawGouraud.h"
#include "nixa/filesys.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/system.h"
#include "platform/dsound/dsoundext.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZoltHeap.h"
#include "tools/formats/mad.h"

namespace {

uint32_t gNow = 0;
uint32_t fakeTime() { return gNow; }

// 32x32 frames at 15 per second: frame i's luma is 20 + 4 i everywhere; a
// key frame every 15.
MadMovieSpec SmallSpec(int frames, bool sound) {
    MadMovieSpec spec;
    spec.width = spec.height = 32;
    for (int i = 0; i < frames; ++i) spec.pictures.push_back(MadPicture::Blank(32, 32, uint8_t(20 + 4 * i)));
    if (sound) spec.sound.assign(size_t(spec.rate * frames / 15), 1000);
    return spec;
}

int FrameLuma(FRAME* f) { return static_cast<MAD_FRAME*>(f)->Y()[0]; }

class AvMovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        THREAD_init();
        FILESYS_init(0, 0, 0);
        AV::SetAllocator(&allocator);
        AV::SetTimeSource(fakeTime);
        gNow = 1000;
    }
    void TearDown() override {
        if (movie) {
            movie->Close();
            delete movie;
        }
        if (soundOpen) {
            SND_close();
            SNDTEST_manualmixer(0);
            dsound::UseSDL();
        }
        AV::SetTimeSource(nullptr);
        AV::ClearAllocator();
    }
    FRAME* Open(const Bytes& bytes, int silent = 1) {
        data = bytes;
        movie = new AV::Movie(reinterpret_cast<const char*>(data.data()), 0x40000, AV::MOVIE_MEMORY, silent,
                              int32_t(data.size()));
        return movie->Begin(1, 0);
    }
    void Release(FRAME* f) { movie->GetDecoder()->Codec()->ReleaseFrame(f); }
    // Takes every frame in turn from the first; how many there were.
    int ShowAll(FRAME* f) {
        int frames = 0;
        while (f) {
            EXPECT_EQ(20 + 4 * frames, FrameLuma(f));
            ++frames;
            Release(f);
            f = movie->GetFrame(float(frames));
        }
        return frames;
    }
    // The sound engine open on the null device, its mixer run by the test.
    void OpenSound() {
        dsound::UseNull();
        SNDTEST_manualmixer(1);
        workspace.assign(1 << 18, 0);
        ASSERT_GE(SND_open(workspace.data(), int32_t(workspace.size() * 8)), 0);
        soundOpen = true;
    }
    // Runs the sound engine 256 frames at a time; the movie sound's voice, or -1.
    int32_t RunSound(int passes) {
        std::vector<int16_t> out(256 * 8);
        for (int i = 0; i < passes; ++i) {
            SNDTEST_pump();
            SNDTEST_render(out.data(), 256);
        }
        const AV::AudioOutput* audio = movie->GetAudioOutput();
        return audio ? SNDTEST_streamvoice(audio->stream) : -1;
    }

    AV::Allocator allocator{};
    std::vector<uint64_t> workspace;
    bool soundOpen = false;
    Bytes data;
    AV::Movie* movie = nullptr;
};

TEST_F(AvMovieTest, FramesComeWhenTheClockSaysTheyAreDueAndTheMovieEnds) {
    FRAME* first = Open(BuildMadMovie(SmallSpec(20, true)));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(20, FrameLuma(first));
    Release(first);
    EXPECT_TRUE(movie->Silent());
    EXPECT_FALSE(movie->SoundSync()) << "sound off: the millisecond clock alone";
    // One chunk taken: the next frame is due at position 2.
    EXPECT_FALSE(movie->IsNextFrameDue());
    gNow += 130;
    EXPECT_FALSE(movie->IsNextFrameDue()) << "130 ms is 1.95 frames";
    gNow += 4;
    ASSERT_TRUE(movie->IsNextFrameDue());
    FRAME* f = movie->GetFrame(movie->NextFramePosition());
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(24, FrameLuma(f));
    Release(f);
    EXPECT_EQ(2, movie->CurrentFrameNumber());
    // In time to the end: every frame once, then none.
    int shown = 2;
    for (int i = 0; i < 40 && f; ++i) {
        gNow += 67;
        if (!movie->IsNextFrameDue()) continue;
        f = movie->GetFrame(movie->NextFramePosition());
        if (f) {
            EXPECT_EQ(20 + 4 * shown, FrameLuma(f));
            ++shown;
            Release(f);
        }
    }
    EXPECT_EQ(20, shown);
    EXPECT_EQ(nullptr, f);
}

TEST_F(AvMovieTest, ThreeFramesLateSkipsToTheNextKeyFrame) {
    FRAME* first = Open(BuildMadMovie(SmallSpec(20, false)));
    ASSERT_NE(nullptr, first);
    Release(first);
    gNow += 5 * 67;  // position 5: frame 1 is next, four frames late
    ASSERT_TRUE(movie->IsNextFrameDue());
    FRAME* f = movie->GetFrame(movie->NextFramePosition());
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(20 + 4 * 15, FrameLuma(f)) << "the key frame at 15";
    EXPECT_EQ(16, movie->CurrentFrameNumber());
    Release(f);
}

TEST_F(AvMovieTest, TheClockFollowsItsSpeedCappedAtFourTimes) {
    FRAME* first = Open(BuildMadMovie(SmallSpec(3, false)));
    ASSERT_NE(nullptr, first);
    Release(first);
    gNow += 100;
    EXPECT_EQ(100, movie->CurrentTime());
    movie->Pause();
    gNow += 500;
    EXPECT_EQ(100, movie->CurrentTime()) << "speed 0 freezes the clock";
    movie->SetSpeed(0x10000);
    EXPECT_EQ(0x4000, movie->GetClock().speed);
    gNow += 100;
    EXPECT_EQ(500, movie->CurrentTime());
    movie->Play();
    gNow += 10;
    EXPECT_EQ(510, movie->CurrentTime());
}

// The sound position a test sets.
struct FakeSound {
    int64_t ms = 0;
    bool valid = true;
};
bool readFake(void* user, int64_t* ms) {
    const FakeSound* s = static_cast<const FakeSound*>(user);
    *ms = s->ms;
    return s->valid;
}

TEST_F(AvMovieTest, SoundSyncMovesTheClockOnlyPast264MillisecondsOfDrift) {
    OpenSound();
    FRAME* first = Open(BuildMadMovie(SmallSpec(10, true)), 0);
    ASSERT_NE(nullptr, first);
    Release(first);
    EXPECT_FALSE(movie->Silent());
    ASSERT_TRUE(movie->SoundSync()) << "the movie's sound plays as an external stream";
    ASSERT_NE(nullptr, movie->GetAudioOutput());
    EXPECT_GE(movie->GetAudioOutput()->item, 0);
    FakeSound sound;
    movie->SetSoundPositionSource(readFake, &sound);
    // Drift accumulates as d - d/8 + (p - t).
    const struct {
        int advance;
        int64_t sound, expect, drift;
    } steps[] = {
        {100, 200, 100, 100},  // drift 100: the clock stays
        {0, 276, 100, 264},    // 100 - 12 + 176 = 264: still stays
        {0, 300, 153, 0},      // 264 - 33 + 200 = 431: the clock moves 431 / 8 = 53
        {0, 250, 153, 0},      // the sound behind its highest reading: nothing changes
    };
    int64_t t = 0;
    for (const auto& s : steps) {
        gNow += uint32_t(s.advance);
        sound.ms = s.sound;
        t = movie->CurrentTime();
        EXPECT_EQ(s.expect, t) << s.sound;
        EXPECT_EQ(s.drift, movie->Drift()) << s.sound;
    }
}

// The movie with its pictures' chunks renamed: nothing the codec takes.
Bytes WithoutPictures(Bytes bytes) {
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const uint32_t tag = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                             uint32_t(bytes[at + 3]) << 24;
        const uint32_t size = uint32_t(bytes[at + 4]) | uint32_t(bytes[at + 5]) << 8 | uint32_t(bytes[at + 6]) << 16;
        if (tag == mad::kTagKey || tag == mad::kTagPredicted || tag == mad::kTagUnreferenced) bytes[at + 1] ^= 0x20;
        if (size < 8) break;
        at += size;
    }
    return bytes;
}

TEST_F(AvMovieTest, TheSoundWaitsForTheFirstPicture) {
    OpenSound();
    for (bool pictures : {false, true}) {
        const Bytes bytes = BuildMadMovie(SmallSpec(10, true));
        FRAME* first = Open(pictures ? bytes : WithoutPictures(bytes), 0);
        ASSERT_NE(nullptr, movie->GetAudioOutput());
        ASSERT_GE(movie->GetAudioOutput()->item, 0);
        EXPECT_EQ(pictures, first != nullptr);
        if (first) Release(first);
        if (pictures) EXPECT_GE(RunSound(20), 0) << "released with the first picture";
        else EXPECT_EQ(-1, RunSound(20)) << "no picture: the sound stays held";
        movie->Close();
        delete movie;
        movie = nullptr;
    }
}

TEST_F(AvMovieTest, TheSoundsVolumeAndItsEnd) {
    OpenSound();
    FRAME* first = Open(BuildMadMovie(SmallSpec(6, true)), 0);
    ASSERT_NE(nullptr, first);
    Release(first);
    ASSERT_GE(RunSound(1), 0);
    const int32_t stream = movie->GetAudioOutput()->stream;
    const struct {
        float level;
        int32_t volume;
    } levels[] = {{0.5f, 64}, {1.0f, 127}, {0.0f, 0}, {2.0f, 127}, {-1.0f, 0}, {NAN, 0}, {0.25f, 32}};
    for (const auto& l : levels) {
        movie->SetVolume(l.level);
        EXPECT_EQ(l.volume, SND_streamstatus(stream)) << l.level;
    }
    EXPECT_EQ(0.25f, movie->GetAudioOutput()->volume);
    // 400 ms of sound: not finished at once, finished once it has played.
    EXPECT_FALSE(movie->IsSoundFinished());
    int passes = 0;
    while (!movie->IsSoundFinished() && passes < 2000) {
        RunSound(1);
        ++passes;
    }
    EXPECT_TRUE(movie->IsSoundFinished());
    EXPECT_GT(passes, 20);
    EXPECT_LT(passes, 2000);
}

TEST_F(AvMovieTest, WithoutSoundTheSoundIsFinishedAndHasNoVolume) {
    FRAME* first = Open(BuildMadMovie(SmallSpec(3, true)));
    ASSERT_NE(nullptr, first);
    Release(first);
    EXPECT_EQ(nullptr, movie->GetAudioOutput());
    movie->SetVolume(0.5f);
    EXPECT_TRUE(movie->IsSoundFinished());
}

TEST_F(AvMovieTest, AMissingFileGivesNoFirstFrame) {
    testsupport::WarningCapture warnings;
    testsupport::TempDir dir{"qrz_av"};
    movie = new AV::Movie((dir.path() + "/nothing.MAD").c_str(), 0x40000, AV::MOVIE_STREAM, 1);
    EXPECT_EQ(nullptr, movie->Begin(1, 33));
    EXPECT_TRUE(warnings.contains({"unable to open file"}));
}

TEST_F(AvMovieTest, AFileStreamsFromDisk) {
    testsupport::TempDir dir{"qrz_av"};
    const std::string path = dir.path() + "/movie.MAD";
    ASSERT_TRUE(WriteBytesToFile(path, BuildMadMovie(SmallSpec(5, true))));
    // Streamed, and loaded whole first (given back to the file system's allocator).
    for (int mode : {AV::MOVIE_STREAM, AV::MOVIE_LOADFIRST}) {
        movie = new AV::Movie(path.c_str(), 0x10000, mode, 1);
        FRAME* f = movie->Begin(1, 33);
        EXPECT_EQ(5, ShowAll(f)) << mode;
        movie->Close();
        delete movie;
        movie = nullptr;
    }
}

// Pictures from one file and the sound from another: from disk, loaded
// first and from memory, the sound file's pictures passed over.
TEST_F(AvMovieTest, TheSoundFromAFileOfItsOwn) {
    OpenSound();
    testsupport::TempDir dir{"qrz_av"};
    const Bytes pictures = BuildMadMovie(SmallSpec(6, false)), sound = BuildMadMovie(SmallSpec(6, true));
    const std::string picturePath = dir.path() + "/pictures.MAD", soundPath = dir.path() + "/sound.MAD";
    ASSERT_TRUE(WriteBytesToFile(picturePath, pictures));
    ASSERT_TRUE(WriteBytesToFile(soundPath, sound));
    for (int mode : {AV::MOVIE_STREAM, AV::MOVIE_LOADFIRST, AV::MOVIE_MEMORY}) {
        for (int silent : {0, 1}) {
            const bool memory = mode == AV::MOVIE_MEMORY;
            movie = new AV::Movie(memory ? reinterpret_cast<const char*>(pictures.data()) : picturePath.c_str(), 0x10000,
                                  memory ? reinterpret_cast<const char*>(sound.data()) : soundPath.c_str(), 0x10000,
                                  mode, silent, int32_t(pictures.size()), int32_t(sound.size()));
            EXPECT_TRUE(movie->SeparateSound());
            FRAME* f = movie->Begin(1, 0);
            EXPECT_EQ(!silent, movie->SoundSync()) << mode;
            // The sound file is read on the file thread: wait for it, however long that takes.
            int32_t voice = -1;
            for (int i = 0; i < 10000 && !silent && voice < 0; ++i) {
                voice = RunSound(1);
                if (voice < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!silent) EXPECT_GE(voice, 0) << "the sound file plays: " << mode;
            EXPECT_EQ(6, ShowAll(f)) << mode;
            // The rest of it too (ten seconds at the least).
            for (int i = 0; i < 10000 && !movie->IsSoundFinished(); ++i) {
                RunSound(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(movie->IsSoundFinished()) << mode;
            movie->Close();
            delete movie;
            movie = nullptr;
        }
    }
}

// The frame renderer converts into 32-bit, 1:5:5:5 or 5:6:5 textures; the
// packed YUV mode has no texture format to draw with and is refused.
TEST_F(AvMovieTest, TheFrameRendererTakesTheThreeRgbModesAndRefusesOthers) {
    testsupport::LowZoltHeap lowHeap;  // the textures keep 32-bit addresses
    FRAME* first = Open(BuildMadMovie(SmallSpec(2, false)));
    ASSERT_NE(nullptr, first);
    ZOLT::DrawGouraudTextured drawer;
    for (int mode : {1, 2, 3}) {
        AV::FrameRenderer* renderer = AV::CreateFrameRenderer(movie->GetDecoder(), first, nullptr, &drawer, mode);
        ASSERT_NE(nullptr, renderer) << "mode " << mode;
        renderer->~FrameRenderer();
        AV::Free(renderer);
    }
    for (int mode : {4, 0, 5}) {
        testsupport::WarningCapture warnings;
        EXPECT_EQ(nullptr, AV::CreateFrameRenderer(movie->GetDecoder(), first, nullptr, &drawer, mode)) << mode;
        EXPECT_TRUE(warnings.contains({"no frame renderer for output mode", std::to_string(mode)})) << mode;
    }
    Release(first);
}

TEST_F(AvMovieTest, WithoutAnAllocatorNothingIsMadeAndItIsReported) {
    AV::ClearAllocator();
    testsupport::WarningCapture warnings;
    movie = new AV::Movie(nullptr, 0x10000, AV::MOVIE_MEMORY, 1);
    EXPECT_EQ(nullptr, movie->Begin(1, 0));
    EXPECT_TRUE(warnings.contains({"no allocator"}));
}

}  // namespace
