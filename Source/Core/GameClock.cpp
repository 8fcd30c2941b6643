// The game clock advanced by the 120 Hz timer, the simulation's counters, the
// deterministic random numbers and the per-tick listener list.
#include "Source/Core/GameClock.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/Core/EventManager.h"
#include "Source/Core/GameClockTestSeam.h"
#include "nixa/file.h"
#include "nixa/random.h"
#include "nixa/timer.h"

std::atomic<float> GameClockSeconds{0.0f};
std::atomic<float> TimeScale{1.0f};
std::atomic<bool> SimulationPaused{false};
int SimTick = 0;
float SimulationTime = 0.0f;
int RaceStartDelay = 300;
int RaceStartTick = 0;
bool RaceStarted = false;
int RaceTicks = 0;
EventListener* TickListeners[kMaxTickListeners];
int TickListenerCount = 0;

namespace {
std::atomic<uint32_t> gClockCalls{0};
RAND6 gRandom;
uint32_t gRandomCount = 0, gRandomFloatCount = 0, gRandomLast = 0;
std::atomic<TimeStampSource> gTimeStampSource{nullptr};
}  // namespace

uint32_t ReadTimeStampLow() {
    if (const TimeStampSource source = gTimeStampSource.load()) return source();
    return static_cast<uint32_t>(__rdtsc());
}
void SetTimeStampSource(TimeStampSource source) { gTimeStampSource.store(source); }

namespace {
// The clock counts in exact units of 1/65536 tick; the seconds are shown
// from them. Seconds added up as floats would gain or lose ticks (a slowed
// clock of 1/120 s steps most of all), so the simulation would not run 60
// ticks per second of game time. A value stored in the seconds by anyone
// else (a level reset) is taken up as the new count.
constexpr double kUnitsPerTick = 65536.0;
std::atomic<uint64_t> gClockUnits{0};
std::atomic<float> gClockShown{0.0f};

uint64_t unitsOfSeconds(float seconds) {
    return seconds > 0.0f ? uint64_t(std::llround(double(seconds) * 60.0 * kUnitsPerTick)) : 0u;
}
}  // namespace

void AdvanceGameClock() {
    uint32_t calls = ++gClockCalls;
    if (!(calls & 1) || SimulationPaused.load(std::memory_order_relaxed)) return;
    const float scale = TimeScale.load(std::memory_order_relaxed);
    const uint64_t step = scale > 0.0f ? uint64_t(std::llround(double(scale) * kUnitsPerTick)) : 0u;
    // One read-modify-write: a reset stored between the read and the write
    // makes the exchange fail and the step starts again from the reset value.
    float now = GameClockSeconds.load();
    for (;;) {
        const uint64_t units = (now == gClockShown.load()) ? gClockUnits.load() : unitsOfSeconds(now);
        const uint64_t next = units + step;
        const float shown = float(double(next) / (60.0 * kUnitsPerTick));
        if (GameClockSeconds.compare_exchange_weak(now, shown)) {
            gClockUnits.store(next);
            gClockShown.store(shown);
            return;
        }
    }
}

int GameClockTicks() {
    const float now = GameClockSeconds.load();
    if (now == gClockShown.load()) return int(gClockUnits.load() / uint64_t(kUnitsPerTick));
    return int(now * 60.0f);
}
uint32_t GameClockCallCount() { return gClockCalls; }

void StartGameClock() { TIMER_addcallback(AdvanceGameClock); }
void StopGameClock() { TIMER_removecallback(AdvanceGameClock); }

uint32_t GameRandom() {
    ++gRandomCount;
    gRandomLast = RAND6_next(&gRandom);
    return gRandomLast;
}

float GameRandomFloat() {
    ++gRandomFloatCount;
    gRandomLast = RAND6_next(&gRandom);
    return float(gRandomLast & 0xFFFF) / 65536.0f;
}

void SeedGameRandom(uint32_t seed) {
    RAND6_seed(&gRandom, seed);
    gRandomCount = gRandomFloatCount = 0;
}
void ResetGameRandom() {
    gRandom = RAND6{};
    gRandomCount = gRandomFloatCount = gRandomLast = 0;
}
uint32_t GetGameRandomLast() { return gRandomLast; }
uint32_t GetGameRandomCount() { return gRandomCount; }
uint32_t GetGameRandomFloatCount() { return gRandomFloatCount; }

void ClearTickListeners() {
    TickListenerCount = 0;
    memset(TickListeners, 0, sizeof TickListeners);
}

void AddTickListener(EventListener* listener) {
    if (TickListenerCount >= kMaxTickListeners) return;  // never overrun the table
    TickListeners[TickListenerCount++] = listener;
    listener->AddRef();
}

void RemoveTickListener(EventListener* listener) {
    if (!listener) return;
    for (int i = 0; i < TickListenerCount; ++i) {
        if (TickListeners[i] != listener) continue;
        TickListeners[i] = TickListeners[TickListenerCount - 1];
        TickListeners[TickListenerCount - 1] = nullptr;
        --TickListenerCount;
        listener->Release();
        return;
    }
}

bool IsStaggeredTick(int n, int divisor) {
    if (divisor <= 0 || divisor > 32) return true;
    return (n + SimTick / 2) % (32 / divisor) != 0;
}

void FindFreeScreenshotName(char* name, int size) {
    snprintf(name, size_t(size), "testimage_0000.tga");
    for (int n = 1; FILE_exists(name) && n < 10000; ++n) snprintf(name, size_t(size), "testimage_%04d.tga", n);
}

void SwapPixelFields5551(uint16_t* pixels, int count) {
    for (int i = 0; i < count; ++i) {
        uint16_t v = pixels[i];
        uint16_t low = (v >> 1) & 0x1F, high = (v >> 11) & 0x1F;
        pixels[i] = uint16_t((v & ~((0x1F << 1) | (0x1F << 11))) | (low << 11) | (high << 1));
    }
}
