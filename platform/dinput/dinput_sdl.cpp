// The SDL back end: the keyboard by scan code, the mouse from SDL's relative
// motion and a wheel watch, every joystick or game controller as a joystick
// record (every press and release of its buttons and hats reads in the order
// it was made, one change a read, however quick; the pads are looked at
// between the game's reads too), and force feedback through SDL haptics or, for controllers with
// only rumble motors, controller rumble. A pad pulled out and plugged back in
// comes back under its id, as the device the game already holds.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dinput/dinputext.h"
#include "platform/sdlstart.h"
#include "platform/window.h"

namespace dinput {
namespace {

const uint32_t kKeyboardId = 1;
const uint32_t kMouseId = 2;
const uint32_t kJoystickBase = 0x100;
const int32_t kWheelDelta = 120;  // one notch, as the Windows wheel message counts it

// Hat bits to hundredths of a degree clockwise from up.
DWORD HatAngle(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return DIJOY_POVCENTERED;
    }
}

// -32768..32767 to the joystick record's 0..65535.
LONG StickAxis(Sint16 v) { return static_cast<LONG>(v) + 32768; }
// Triggers rest at 0 and reach 32767.
LONG TriggerAxis(Sint16 v) { return v <= 0 ? 0 : static_cast<LONG>((static_cast<int64_t>(v) * 65535) / 32767); }

Sint16 Level(int64_t v, uint32_t gain)  // -10000..10000 scaled by gain/10000
{
    int64_t s = v * 32767 / DI_FFNOMINALMAX * static_cast<int64_t>(gain) / DI_FFNOMINALMAX;
    return static_cast<Sint16>(std::clamp<int64_t>(s, -32767, 32767));
}
Uint16 ULevel(int64_t v, uint32_t gain, int64_t top)  // 0..10000 to 0..top
{
    int64_t s = v * top / DI_FFNOMINALMAX * static_cast<int64_t>(gain) / DI_FFNOMINALMAX;
    return static_cast<Uint16>(std::clamp<int64_t>(s, 0, top));
}
Uint32 Millis(uint32_t micros) { return micros == INFINITE ? SDL_HAPTIC_INFINITY : micros / 1000; }
Uint16 Millis16(uint32_t micros) { return static_cast<Uint16>(std::min<uint32_t>(micros / 1000, 0xFFFF)); }

// SDL's joystick lock, held for a scope. The pad thread's SDL_JoystickUpdate
// writes the pads' state and renumbers them on hot-plug under it, while
// SDL's getters (GetButton, GetAxis, GetHat, GetAttached, the controller's
// too) take none. It is recursive: SDL calls made under it take it again.
// Lock order: SDL's before ours (the event watch runs under SDL's and takes
// changesLock_); neither of ours is held across an SDL call.
class JoysticksLocked {
public:
    JoysticksLocked() { SDL_LockJoysticks(); }
    ~JoysticksLocked() { SDL_UnlockJoysticks(); }
    JoysticksLocked(const JoysticksLocked&) = delete;
    JoysticksLocked& operator=(const JoysticksLocked&) = delete;
};

class SDLBackend final : public Backend {
public:
    SDLBackend() {
        events_ = SDLSTART_init(SDL_INIT_EVENTS) == 0;
        joysticks_ = SDLSTART_init(SDL_INIT_GAMECONTROLLER) == 0;  // brings the joystick subsystem
        haptics_ = SDLSTART_init(SDL_INIT_HAPTIC) == 0;
        if (events_) SDL_AddEventWatch(&SDLBackend::Watch, this);
    }
    ~SDLBackend() override {
        StopWatchingPads();
        // After SDL_Quit (the back end may outlive it at exit) SDL has closed
        // everything itself; the handles must not be touched again.
        if (events_ && SDL_WasInit(SDL_INIT_EVENTS)) SDL_DelEventWatch(&SDLBackend::Watch, this);
        if (joysticks_ && SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
            for (auto& p : pads_)
                Close(p.second);
            if (haptics_ && SDL_WasInit(SDL_INIT_HAPTIC)) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        }
        if (events_ && SDL_WasInit(SDL_INIT_EVENTS)) SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    const char* Name() const override { return "sdl"; }

    std::vector<uint32_t> Devices() override {
        std::vector<uint32_t> ids{kKeyboardId, kMouseId};
        if (!joysticks_) return ids;
        SDL_JoystickUpdate();
        // An index names a pad only until the next hot-plug: the count, each
        // index's instance and its opening are read in one go.
        JoysticksLocked sdl;
        ClaimReplugged();
        int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) {
            SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(i);
            if (instance < 0) continue;
            // A pad back in a place keeps the place's id; one seen the first
            // time is named after its instance.
            uint32_t id = IdOf(instance);
            if (!id) {
                id = kJoystickBase + static_cast<uint32_t>(instance);
                if (!OpenPad(i, instance, id)) continue;
            }
            if (pads_[id].joystick && SDL_JoystickGetAttached(pads_[id].joystick)) ids.push_back(id);
        }
        return ids;
    }

    uint32_t SystemDevice(uint32_t type) override {
        if (type == DIDEVTYPE_KEYBOARD) return kKeyboardId;
        if (type == DIDEVTYPE_MOUSE) return kMouseId;
        return 0;
    }

    bool Describe(uint32_t id, DeviceDesc* desc) override {
        if (id == kKeyboardId) {
            *desc = DeviceDesc();
            desc->type = DIDEVTYPE_KEYBOARD;
            desc->instanceName = desc->productName = "Keyboard";
            desc->buttons = 128;
            return true;
        }
        if (id == kMouseId) {
            *desc = DeviceDesc();
            desc->type = DIDEVTYPE_MOUSE;
            desc->instanceName = desc->productName = "Mouse";
            desc->axes = 7;
            desc->buttons = 4;
            return true;
        }
        Pad* p = FindPad(id);
        if (!p) return false;
        *desc = p->desc;
        return true;
    }

    bool Attached(uint32_t id) override {
        if (id == kKeyboardId || id == kMouseId) return true;
        Pad* p = FindPad(id);
        if (!p || !p->joystick) return false;
        JoysticksLocked sdl;
        if (SDL_JoystickGetAttached(p->joystick)) return true;
        // Gone: a pad of its kind plugged in since may have come back.
        ClaimReplugged();
        return SDL_JoystickGetAttached(p->joystick);
    }

    bool Open(uint32_t id) override { return Attached(id); }

    bool HasFocus() override {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
        if (SDL_GetKeyboardFocus() != nullptr) return true;
        // A video driver without a desktop (offscreen, dummy) never gives a
        // window the focus; where pads are to be read without it (SDL's
        // background hint), ours counts as having it.
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool noDesktop = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
        return noDesktop && SDL_GetHintBoolean(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, SDL_FALSE);
    }

    bool Poll(uint32_t id) override {
        if (!Attached(id)) return false;
        if (id >= kJoystickBase) {
            SDL_JoystickUpdate();
            if (Pad* p = FindPad(id)) RefreshRumble(*p, false);
        }
        return Attached(id);
    }

    bool Read(uint32_t id, StateKind kind, void* state) override {
        if (!Attached(id)) return false;
        switch (kind) {
            case StateKind::Keyboard: ReadKeyboard(id, static_cast<uint8_t*>(state)); return true;
            case StateKind::Mouse: ReadMouse(id, static_cast<DIMOUSESTATE*>(state)); return true;
            case StateKind::Joystick: return ReadJoystick(id, static_cast<DIJOYSTATE*>(state));
        }
        return false;
    }

    int CreateEffect(uint32_t id, const EffectSpec& spec) override {
        Pad* p = FindPad(id);
        if (!p || !p->desc.forceFeedback) return -1;
        if (p->haptic) {
            SDL_HapticEffect e;
            if (!ToHaptic(spec, &e, p->gain)) return -1;
            int sdlId = SDL_HapticNewEffect(p->haptic, &e);
            if (sdlId < 0) return -1;
            int handle = p->nextHandle++;
            p->effects[handle] = Played{spec, sdlId, false, 0};
            return handle;
        }
        if (RumbleStrength(spec) < 0) return -1;  // rumble motors cannot play it
        int handle = p->nextHandle++;
        p->effects[handle] = Played{spec, -1, false, 0};
        return handle;
    }

    bool UpdateEffect(uint32_t id, int handle, const EffectSpec& spec) override {
        Played* e = FindEffect(id, handle);
        if (!e) return false;
        Pad& p = *FindPad(id);
        e->spec = spec;
        if (p.haptic) {
            SDL_HapticEffect he;
            if (!ToHaptic(spec, &he, p.gain)) return false;
            return SDL_HapticUpdateEffect(p.haptic, e->sdlId, &he) == 0;
        }
        RefreshRumble(p, true);
        return true;
    }

    bool StartEffect(uint32_t id, int handle, uint32_t iterations) override {
        Played* e = FindEffect(id, handle);
        if (!e) return false;
        Pad& p = *FindPad(id);
        e->playing = true;
        e->started = SDL_GetTicks();
        e->iterations = iterations;
        if (p.haptic)
            return SDL_HapticRunEffect(p.haptic, e->sdlId, iterations == INFINITE ? SDL_HAPTIC_INFINITY : iterations) ==
                   0;
        RefreshRumble(p, true);
        return true;
    }

    bool StopEffect(uint32_t id, int handle) override {
        Played* e = FindEffect(id, handle);
        if (!e) return false;
        Pad& p = *FindPad(id);
        e->playing = false;
        if (p.haptic) return SDL_HapticStopEffect(p.haptic, e->sdlId) == 0;
        RefreshRumble(p, true);
        return true;
    }

    void DestroyEffect(uint32_t id, int handle) override {
        Played* e = FindEffect(id, handle);
        if (!e) return;
        Pad& p = *FindPad(id);
        if (p.haptic) SDL_HapticDestroyEffect(p.haptic, e->sdlId);
        p.effects.erase(handle);
        if (!p.haptic) RefreshRumble(p, true);
    }

    int EffectPlaying(uint32_t id, int handle) override {
        Played* e = FindEffect(id, handle);
        if (!e) return 0;
        Pad& p = *FindPad(id);
        if (p.haptic && (SDL_HapticQuery(p.haptic) & SDL_HAPTIC_STATUS)) {
            int status = SDL_HapticGetEffectStatus(p.haptic, e->sdlId);
            if (status >= 0) return status;
        }
        return -1;
    }

    bool Command(uint32_t id, uint32_t command) override {
        Pad* p = FindPad(id);
        if (!p || !p->desc.forceFeedback) return false;
        switch (command) {
            case DISFFC_RESET:
                if (p->haptic) {
                    SDL_HapticStopAll(p->haptic);
                    for (auto& e : p->effects)
                        SDL_HapticDestroyEffect(p->haptic, e.second.sdlId);
                }
                p->effects.clear();
                break;
            case DISFFC_STOPALL:
                if (p->haptic) SDL_HapticStopAll(p->haptic);
                for (auto& e : p->effects)
                    e.second.playing = false;
                break;
            case DISFFC_PAUSE:
                if (p->haptic && (SDL_HapticQuery(p->haptic) & SDL_HAPTIC_PAUSE)) SDL_HapticPause(p->haptic);
                p->paused = true;
                break;
            case DISFFC_CONTINUE:
                if (p->haptic && (SDL_HapticQuery(p->haptic) & SDL_HAPTIC_PAUSE)) SDL_HapticUnpause(p->haptic);
                p->paused = false;
                break;
            case DISFFC_SETACTUATORSON:
                p->actuatorsOff = false;
                ApplyGain(*p);
                break;
            case DISFFC_SETACTUATORSOFF:
                p->actuatorsOff = true;
                ApplyGain(*p);
                break;
            default: return false;
        }
        if (!p->haptic) RefreshRumble(*p, true);
        return true;
    }

    bool SetGain(uint32_t id, uint32_t gain) override {
        Pad* p = FindPad(id);
        if (!p || !p->desc.forceFeedback) return false;
        p->gain = gain;
        ApplyGain(*p);
        return true;
    }

    bool SetAutocenter(uint32_t id, bool on) override {
        Pad* p = FindPad(id);
        if (!p || !p->desc.forceFeedback) return false;
        p->autocenter = on ? 1 : 0;
        if (p->haptic && (SDL_HapticQuery(p->haptic) & SDL_HAPTIC_AUTOCENTER))
            return SDL_HapticSetAutocenter(p->haptic, on ? 100 : 0) == 0;
        return true;
    }

    static bool ToHaptic(const EffectSpec& spec, SDL_HapticEffect* e, uint32_t);
    static int RumbleStrength(const EffectSpec& spec);

private:
    struct Played {
        EffectSpec spec;
        int sdlId = -1;
        bool playing = false;
        Uint32 started = 0;
        uint32_t iterations = 1;
    };
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_Joystick* joystick = nullptr;
        SDL_Haptic* haptic = nullptr;
        // Which pad it is: SDL's instance while plugged in; across a pull,
        // its kind (SDL's GUID) and the serial SDL reports for some pads.
        SDL_JoystickID instance = -1;
        SDL_JoystickGUID guid = {};
        std::string serial;
        DeviceDesc desc;
        std::map<int, Played> effects;
        int nextHandle = 0;
        uint32_t gain = DI_FFNOMINALMAX;
        bool paused = false;
        bool actuatorsOff = false;
        int autocenter = -1;  // as set last; -1 never set
        Uint32 rumbleIssued = 0;
        bool rumbling = false;
    };

    // What a pad's buttons and hats did since its state was last read, in
    // the order it did it, and what the reads have shown of each. A read
    // takes one change: a press let go again before the next read reads as
    // pressed, then as let go; one let go and pressed again, as let go, then
    // pressed; two buttons pressed between two reads, one after the other in
    // the order they went down. None is lost however long the game takes
    // between two reads, and each press can be acted on before the next.
    struct Changes {
        enum Kind : Uint8 { kController, kJoystick, kHat };
        struct Change {
            Kind kind;
            Uint8 index;
            Uint8 value;  // 1 pressed, 0 let go; a hat's SDL_HAT_ direction
        };
        static constexpr size_t kKept = 64;
        std::deque<Change> changes;
        Uint8 shown[3][32] = {};

        void Note(Kind kind, Uint8 index, Uint8 value) {
            // A pad nobody reads: what it did is forgotten, its state kept.
            if (changes.size() >= kKept) changes.clear();
            changes.push_back({kind, index, value});
        }
        bool Pending(Kind kind, Uint8 index) const {
            for (const Change& c : changes)
                if (c.kind == kind && c.index == index) return true;
            return false;
        }
        // A read: the oldest change that changes anything it shows is shown;
        // a button or hat with no change waiting shows what SDL holds now
        // (now[kind] holds SDL's state of each, count[kind] of them). A game
        // controller's press comes as a joystick button's too: the read that
        // shows the controller passes over that one, not spending a read on it.
        void Read(const Uint8* const now[3], const int count[3]) {
            while (!changes.empty()) {
                const Change c = changes.front();
                changes.pop_front();
                if (c.index >= count[c.kind] || shown[c.kind][c.index] == c.value) continue;
                shown[c.kind][c.index] = c.value;
                break;
            }
            for (int kind = 0; kind < 3; ++kind)
                for (int i = 0; i < count[kind] && i < 32; ++i)
                    if (!Pending(Kind(kind), Uint8(i))) shown[kind][i] = now[kind][i];
        }
    };

    static int SDLCALL Watch(void* self, SDL_Event* ev) {
        auto* me = static_cast<SDLBackend*>(self);
        switch (ev->type) {
            case SDL_MOUSEWHEEL: {
                int32_t y = ev->wheel.y;
                if (ev->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
                me->wheel_ += y * kWheelDelta;
                break;
            }
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                if (ev->cbutton.button < 32) {
                    std::lock_guard<std::mutex> lock(me->changesLock_);
                    me->changes_[ev->cbutton.which].Note(Changes::kController, ev->cbutton.button,
                                                         ev->type == SDL_CONTROLLERBUTTONDOWN ? 1 : 0);
                }
                break;
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP:
                if (ev->jbutton.button < 32) {
                    std::lock_guard<std::mutex> lock(me->changesLock_);
                    me->changes_[ev->jbutton.which].Note(Changes::kJoystick, ev->jbutton.button,
                                                         ev->type == SDL_JOYBUTTONDOWN ? 1 : 0);
                }
                break;
            case SDL_JOYHATMOTION:
                if (ev->jhat.hat < 4) {
                    std::lock_guard<std::mutex> lock(me->changesLock_);
                    me->changes_[ev->jhat.which].Note(Changes::kHat, ev->jhat.hat, ev->jhat.value);
                }
                break;
            // Pads plugged in and pulled out, in the order it happens (SDL
            // tells as it does it, under its joystick lock: the index is the
            // new pad's now). Pads are opened on the game's side, never here.
            case SDL_JOYDEVICEADDED: {
                const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(ev->jdevice.which);
                if (instance < 0) break;
                std::lock_guard<std::mutex> lock(me->changesLock_);
                // A game that never looks: the oldest are forgotten.
                if (me->pluggedIn_.size() >= kPlugsKept) me->pluggedIn_.erase(me->pluggedIn_.begin());
                me->pluggedIn_.push_back({instance, ++me->plugEvents_});
                break;
            }
            case SDL_JOYDEVICEREMOVED: {
                std::lock_guard<std::mutex> lock(me->changesLock_);
                if (me->pulledOut_.size() >= kPlugsKept) me->pulledOut_.erase(me->pulledOut_.begin());
                me->pulledOut_[ev->jdevice.which] = ++me->plugEvents_;
                me->changes_.erase(ev->jdevice.which);
                break;
            }
            default: break;
        }
        return 1;
    }

    // Looks at the pads every few milliseconds between the game's reads: SDL
    // takes a pad's changes only when asked, and a pad that keeps no queue of
    // its own (SDL's virtual one) would otherwise lose a press made and let
    // go while the game was busy elsewhere. Runs once a pad is open.
    void StartWatchingPads() {
        if (watcher_.joinable()) return;
        watcher_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(watcherLock_);
            while (!stopWatching_) {
                lock.unlock();
                if (SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_JoystickUpdate();
                lock.lock();
                watcherWake_.wait_for(lock, std::chrono::milliseconds(kWatchPeriodMs), [this] { return stopWatching_; });
            }
        });
    }
    void StopWatchingPads() {
        if (!watcher_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(watcherLock_);
            stopWatching_ = true;
        }
        watcherWake_.notify_all();
        watcher_.join();
    }

    // Opens the pad at index, which must still be instance (SDL's joystick
    // lock held across both), under id.
    bool OpenPad(int index, SDL_JoystickID instance, uint32_t id) {
        Pad p;
        if (!OpenAt(index, instance, &p)) return false;
        pads_[id] = std::move(p);
        StartWatchingPads();
        return true;
    }

    // Opens and describes the pad at index into *out.
    bool OpenAt(int index, SDL_JoystickID instance, Pad* out) {
        Pad& p = *out;
        if (SDL_IsGameController(index)) {
            p.controller = SDL_GameControllerOpen(index);
            if (p.controller) p.joystick = SDL_GameControllerGetJoystick(p.controller);
        } else {
            p.joystick = SDL_JoystickOpen(index);
        }
        if (!p.joystick) return false;
        if (SDL_JoystickInstanceID(p.joystick) != instance) {
            Close(p);
            return false;
        }
        p.instance = instance;
        p.guid = SDL_JoystickGetGUID(p.joystick);
        const char* serial = SDL_JoystickGetSerial(p.joystick);
        p.serial = serial ? serial : "";
        const char* name = p.controller ? SDL_GameControllerName(p.controller) : SDL_JoystickName(p.joystick);
        p.desc.instanceName = p.desc.productName = name ? name : "Joystick";
        uint32_t subtype = DIDEVTYPEJOYSTICK_UNKNOWN;
        switch (SDL_JoystickGetType(p.joystick)) {
            case SDL_JOYSTICK_TYPE_WHEEL: subtype = DIDEVTYPEJOYSTICK_WHEEL; break;
            case SDL_JOYSTICK_TYPE_FLIGHT_STICK: subtype = DIDEVTYPEJOYSTICK_FLIGHTSTICK; break;
            case SDL_JOYSTICK_TYPE_GAMECONTROLLER: subtype = DIDEVTYPEJOYSTICK_GAMEPAD; break;
            default: subtype = p.controller ? DIDEVTYPEJOYSTICK_GAMEPAD : DIDEVTYPEJOYSTICK_UNKNOWN; break;
        }
        p.desc.type = DIDEVTYPE_JOYSTICK | (subtype << 8) | DIDEVTYPE_HID;
        if (p.controller) {
            p.desc.axes = 0x3F;
            p.desc.buttons = 11;
            p.desc.povs = 1;
        } else {
            int axes = std::clamp(SDL_JoystickNumAxes(p.joystick), 0, 8);
            p.desc.axes = (1u << axes) - 1;
            p.desc.buttons = static_cast<uint32_t>(std::clamp(SDL_JoystickNumButtons(p.joystick), 0, 32));
            p.desc.povs = static_cast<uint32_t>(std::clamp(SDL_JoystickNumHats(p.joystick), 0, 4));
        }
        // What the pad reads with nothing held, laid out as ReadJoystick lays
        // its state: a controller's sticks centred and its triggers released
        // at 0; a joystick's axes where SDL first found them (a wheel's
        // pedals and a pad's analogue triggers at one end), else centred;
        // hats centred, no button.
        DIJOYSTATE& rest = p.desc.rest;
        std::memset(&rest, 0, sizeof rest);
        for (DWORD& pov : rest.rgdwPOV)
            pov = DIJOY_POVCENTERED;
        if (p.controller) {
            rest.lX = rest.lY = rest.lRx = rest.lRy = StickAxis(0);
        } else {
            LONG axes[8] = {};
            for (int a = 0; a < 8; ++a) {
                if (!(p.desc.axes >> a & 1)) continue;
                Sint16 first = 0;
                axes[a] = StickAxis(SDL_JoystickGetAxisInitialState(p.joystick, a, &first) ? first : 0);
            }
            std::memcpy(&rest, axes, sizeof axes);
        }
        if (haptics_ && SDL_JoystickIsHaptic(p.joystick) == SDL_TRUE) {
            p.haptic = SDL_HapticOpenFromJoystick(p.joystick);
            if (p.haptic && SDL_HapticQuery(p.haptic) == 0) {
                SDL_HapticClose(p.haptic);
                p.haptic = nullptr;
            }
        }
        p.desc.forceFeedback = p.haptic || (p.controller && SDL_GameControllerHasRumble(p.controller));
        return true;
    }

    void CloseHandles(Pad& p) {
        if (p.haptic && SDL_WasInit(SDL_INIT_HAPTIC)) SDL_HapticClose(p.haptic);
        if (p.controller) {
            SDL_GameControllerClose(p.controller);
        } else if (p.joystick) {
            SDL_JoystickClose(p.joystick);
        }
        p.haptic = nullptr;
        p.controller = nullptr;
        p.joystick = nullptr;
    }
    void Close(Pad& p) {
        CloseHandles(p);
        p = Pad();
    }

    // The id of the pad that is instance; 0 when none is.
    uint32_t IdOf(SDL_JoystickID instance) const {
        for (const auto& kv : pads_)
            if (kv.second.joystick && kv.second.instance == instance) return kv.first;
        return 0;
    }

    static bool SameKind(const Pad& a, const Pad& b) {
        return std::memcmp(&a.guid, &b.guid, sizeof a.guid) == 0 && !a.controller == !b.controller &&
               a.desc.type == b.desc.type && a.desc.axes == b.desc.axes && a.desc.buttons == b.desc.buttons &&
               a.desc.povs == b.desc.povs;
    }

    // A pad plugged in after a pad of its kind went away takes that one's
    // place: the id, and with it the game's device, reads the new pad, and
    // the effects made on the place play on it. Which place: the one whose
    // serial it has, where SDL reports serials; else, of the places of its
    // kind, the one that went away first. A place is taken once; a pad that
    // was plugged in before a place went away never takes it (the game lists
    // it as a pad of its own at its next listing). Runs on the game's side
    // under SDL's joystick lock (indexes and instances stay as read).
    void ClaimReplugged() {
        std::vector<std::pair<SDL_JoystickID, uint64_t>> plugged;
        std::map<SDL_JoystickID, uint64_t> pulled;
        {
            std::lock_guard<std::mutex> lock(changesLock_);
            if (pluggedIn_.empty()) return;
            plugged.swap(pluggedIn_);
            pulled = pulledOut_;
        }
        struct Place {
            Pad* pad;
            uint64_t pulled;
        };
        std::vector<Place> places;
        for (auto& kv : pads_) {
            Pad& p = kv.second;
            if (!p.joystick || SDL_JoystickGetAttached(p.joystick)) continue;
            auto it = pulled.find(p.instance);
            if (it != pulled.end()) places.push_back({&p, it->second});
        }
        std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.pulled < b.pulled; });
        const int n = SDL_NumJoysticks();
        for (const auto& added : plugged) {
            int index = -1;
            for (int i = 0; i < n && index < 0; ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == added.first) index = i;
            if (index < 0 || IdOf(added.first)) continue;  // gone again, or listed already
            // Opened only when a place of its kind is empty.
            const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
            const bool controller = SDL_IsGameController(index) == SDL_TRUE;
            bool any = false;
            for (const Place& place : places)
                any = any || (place.pad && place.pulled < added.second && !place.pad->controller == !controller &&
                              std::memcmp(&place.pad->guid, &guid, sizeof guid) == 0);
            if (!any) continue;
            Pad fresh;
            if (!OpenAt(index, added.first, &fresh)) continue;
            Place* taken = nullptr;
            for (int bySerial = 1; bySerial >= 0 && !taken; --bySerial)
                for (Place& place : places) {
                    if (!place.pad || place.pulled >= added.second || !SameKind(*place.pad, fresh)) continue;
                    const std::string& was = place.pad->serial;
                    if (bySerial ? (fresh.serial.empty() || was != fresh.serial)
                                 : (!fresh.serial.empty() && !was.empty() && was != fresh.serial))
                        continue;
                    taken = &place;
                    break;
                }
            if (!taken) {
                Close(fresh);
                continue;
            }
            TakePlace(*taken->pad, fresh);
            taken->pad = nullptr;
        }
        // What went away is remembered only for the places still empty.
        std::lock_guard<std::mutex> lock(changesLock_);
        for (auto it = pulledOut_.begin(); it != pulledOut_.end();) {
            bool empty = false;
            for (const Place& place : places)
                empty = empty || (place.pad && place.pad->instance == it->first);
            it = empty ? std::next(it) : pulledOut_.erase(it);
        }
    }

    // The pad plugged back in (fresh, open) in the place of p.
    void TakePlace(Pad& p, Pad& fresh) {
        const SDL_JoystickID gone = p.instance;
        CloseHandles(p);
        p.controller = fresh.controller;
        p.joystick = fresh.joystick;
        p.haptic = fresh.haptic;
        p.instance = fresh.instance;
        p.serial = fresh.serial;
        fresh.controller = nullptr;
        fresh.joystick = nullptr;
        fresh.haptic = nullptr;
        {
            std::lock_guard<std::mutex> lock(changesLock_);
            changes_.erase(gone);
        }
        // The effects made on the place, its gain and centring, on the new pad.
        const Uint32 now = SDL_GetTicks();
        for (auto& kv : p.effects) {
            Played& e = kv.second;
            e.sdlId = -1;
            SDL_HapticEffect he;
            if (!p.haptic || !ToHaptic(e.spec, &he, p.gain)) continue;
            e.sdlId = SDL_HapticNewEffect(p.haptic, &he);
            const bool endless = e.spec.duration == INFINITE || e.iterations == INFINITE;
            if (e.sdlId >= 0 && e.playing &&
                (endless || now - e.started < static_cast<uint64_t>(e.spec.duration / 1000) * e.iterations))
                SDL_HapticRunEffect(p.haptic, e.sdlId, e.iterations == INFINITE ? SDL_HAPTIC_INFINITY : e.iterations);
        }
        if (p.haptic) {
            const unsigned int can = SDL_HapticQuery(p.haptic);
            if (p.autocenter >= 0 && (can & SDL_HAPTIC_AUTOCENTER))
                SDL_HapticSetAutocenter(p.haptic, p.autocenter * 100);
            if (p.paused && (can & SDL_HAPTIC_PAUSE)) SDL_HapticPause(p.haptic);
        }
        p.rumbling = false;
        ApplyGain(p);  // and renews a controller's rumble
    }

    Pad* FindPad(uint32_t id) {
        auto it = pads_.find(id);
        return it == pads_.end() ? nullptr : &it->second;
    }
    Played* FindEffect(uint32_t id, int handle) {
        Pad* p = FindPad(id);
        if (!p) return nullptr;
        auto it = p->effects.find(handle);
        return it == p->effects.end() ? nullptr : &it->second;
    }

    // The keys as the window's key events have them: what SDL's table says
    // for keys typed on the window, and a key put on SDL's queue by other
    // means counts from when the window takes it, as a typed one does.
    void ReadKeyboard(uint32_t, uint8_t* keys) {
        std::memset(keys, 0, 256);
        uint8_t sdl[SDL_NUM_SCANCODES];
        WINDOW_sdlkeystate(sdl, SDL_NUM_SCANCODES);
        for (int i = 1; i < SDL_NUM_SCANCODES; ++i)
            if (sdl[i]) {
                uint8_t code = ScanCodeFromSDL(i);
                if (code) keys[code] = 0x80;
            }
    }

    void ReadMouse(uint32_t, DIMOUSESTATE* m) {
        int dx = 0, dy = 0;
        Uint32 buttons = 0;
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            buttons = SDL_GetRelativeMouseState(&dx, &dy);
        }
        mouse_[0] += dx;
        mouse_[1] += dy;
        std::memset(m, 0, sizeof *m);
        m->lX = mouse_[0];
        m->lY = mouse_[1];
        m->lZ = wheel_;
        m->rgbButtons[0] = (buttons & SDL_BUTTON_LMASK) ? 0x80 : 0;
        m->rgbButtons[1] = (buttons & SDL_BUTTON_RMASK) ? 0x80 : 0;
        m->rgbButtons[2] = (buttons & SDL_BUTTON_MMASK) ? 0x80 : 0;
        m->rgbButtons[3] = (buttons & SDL_BUTTON_X1MASK) ? 0x80 : 0;
    }

    // False when the pad went since it was asked after.
    bool ReadJoystick(uint32_t id, DIJOYSTATE* s) {
        std::memset(s, 0, sizeof *s);
        for (DWORD& pov : s->rgdwPOV)
            pov = DIJOY_POVCENTERED;
        Pad* p = FindPad(id);
        if (!p || !p->joystick) return false;
        // One read of the pad whole under SDL's lock: no update lands between
        // its buttons and axes. Ours is taken inside it, as the event watch
        // takes it.
        JoysticksLocked sdl;
        if (!SDL_JoystickGetAttached(p->joystick)) return false;
        if (p->controller) {
            SDL_GameController* c = p->controller;
            Uint8 now[SDL_CONTROLLER_BUTTON_MAX] = {};
            for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
                now[b] = SDL_GameControllerGetButton(c, SDL_GameControllerButton(b));
            const SDL_JoystickID instance = SDL_JoystickInstanceID(p->joystick);
            Uint8 shown[SDL_CONTROLLER_BUTTON_MAX] = {};
            {
                std::lock_guard<std::mutex> lock(changesLock_);
                Changes& changes = changes_[instance];
                const Uint8* const states[3] = {now, nullptr, nullptr};
                const int counts[3] = {SDL_CONTROLLER_BUTTON_MAX, 0, 0};
                changes.Read(states, counts);
                std::memcpy(shown, changes.shown[Changes::kController], sizeof shown);
            }
            auto down = [&](SDL_GameControllerButton b) { return shown[b] != 0; };
            s->lX = StickAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
            s->lY = StickAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
            s->lZ = TriggerAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
            s->lRx = StickAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX));
            s->lRy = StickAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
            s->lRz = TriggerAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
            static const SDL_GameControllerButton order[11] = {SDL_CONTROLLER_BUTTON_A,
                                                               SDL_CONTROLLER_BUTTON_B,
                                                               SDL_CONTROLLER_BUTTON_X,
                                                               SDL_CONTROLLER_BUTTON_Y,
                                                               SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                                               SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                                               SDL_CONTROLLER_BUTTON_BACK,
                                                               SDL_CONTROLLER_BUTTON_START,
                                                               SDL_CONTROLLER_BUTTON_LEFTSTICK,
                                                               SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                                                               SDL_CONTROLLER_BUTTON_GUIDE};
            for (int b = 0; b < 11; ++b)
                s->rgbButtons[b] = down(order[b]) ? 0x80 : 0;
            Uint8 hat = SDL_HAT_CENTERED;
            if (down(SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
            if (down(SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
            if (down(SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
            if (down(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
            s->rgdwPOV[0] = HatAngle(hat);
            return true;
        }
        SDL_Joystick* j = p->joystick;
        LONG axes[8];
        for (int a = 0; a < 8; ++a)
            axes[a] = (p->desc.axes >> a & 1) ? StickAxis(SDL_JoystickGetAxis(j, a)) : 0;
        std::memcpy(s, axes, sizeof axes);
        const uint32_t buttons = std::min<uint32_t>(p->desc.buttons, 32), hats = std::min<uint32_t>(p->desc.povs, 4);
        Uint8 buttonsNow[32] = {}, hatsNow[4] = {};
        for (uint32_t b = 0; b < buttons; ++b) buttonsNow[b] = SDL_JoystickGetButton(j, static_cast<int>(b));
        for (uint32_t h = 0; h < hats; ++h) hatsNow[h] = SDL_JoystickGetHat(j, static_cast<int>(h));
        const SDL_JoystickID instance = SDL_JoystickInstanceID(j);
        std::lock_guard<std::mutex> lock(changesLock_);
        Changes& changes = changes_[instance];
        const Uint8* const states[3] = {nullptr, buttonsNow, hatsNow};
        const int counts[3] = {0, int(buttons), int(hats)};
        changes.Read(states, counts);
        for (uint32_t b = 0; b < buttons; ++b) s->rgbButtons[b] = changes.shown[Changes::kJoystick][b] ? 0x80 : 0;
        for (uint32_t h = 0; h < hats; ++h) s->rgdwPOV[h] = HatAngle(changes.shown[Changes::kHat][h]);
        return true;
    }

    void ApplyGain(Pad& p);
    void RefreshRumble(Pad& p, bool changed);

    bool events_ = false;
    bool joysticks_ = false;
    bool haptics_ = false;
    std::map<uint32_t, Pad> pads_;
    // Filled by the event watch, which may run on another thread.
    std::mutex changesLock_;
    std::map<SDL_JoystickID, Changes> changes_;
    // Hot-plugging as the event watch sees it: each event numbered in turn;
    // when each pad went (by instance), and the pads plugged in since the
    // game last looked. Under changesLock_.
    static constexpr size_t kPlugsKept = 64;
    uint64_t plugEvents_ = 0;
    std::map<SDL_JoystickID, uint64_t> pulledOut_;
    std::vector<std::pair<SDL_JoystickID, uint64_t>> pluggedIn_;
    // The thread that looks at the pads between the game's reads.
    static constexpr int kWatchPeriodMs = 4;
    std::thread watcher_;
    std::mutex watcherLock_;
    std::condition_variable watcherWake_;
    bool stopWatching_ = false;
    int32_t mouse_[2] = {};
    int32_t wheel_ = 0;
};

bool SDLBackend::ToHaptic(const EffectSpec& spec, SDL_HapticEffect* e, uint32_t) {
    std::memset(e, 0, sizeof *e);
    SDL_HapticDirection dir{};
    dir.type = SDL_HAPTIC_POLAR;
    dir.dir[0] = spec.direction[0];
    Uint32 length = Millis(spec.duration);
    Uint16 delay = Millis16(spec.startDelay);
    uint32_t g = spec.gain;
    auto envelope = [&](Uint16& al, Uint16& at, Uint16& fl, Uint16& ft) {
        if (!spec.hasEnvelope) return;
        al = ULevel(spec.envelope.dwAttackLevel, DI_FFNOMINALMAX, 32767);
        at = Millis16(spec.envelope.dwAttackTime);
        fl = ULevel(spec.envelope.dwFadeLevel, DI_FFNOMINALMAX, 32767);
        ft = Millis16(spec.envelope.dwFadeTime);
    };
    switch (spec.kind) {
        case EffectKind::Constant: {
            DICONSTANTFORCE c;
            std::memcpy(&c, spec.params, sizeof c);
            e->type = SDL_HAPTIC_CONSTANT;
            e->constant.direction = dir;
            e->constant.length = length;
            e->constant.delay = delay;
            e->constant.level = Level(c.lMagnitude, g);
            envelope(e->constant.attack_level, e->constant.attack_length, e->constant.fade_level,
                     e->constant.fade_length);
            return true;
        }
        case EffectKind::Ramp: {
            DIRAMPFORCE r;
            std::memcpy(&r, spec.params, sizeof r);
            e->type = SDL_HAPTIC_RAMP;
            e->ramp.direction = dir;
            e->ramp.length = length == SDL_HAPTIC_INFINITY ? 0xFFFF : length;
            e->ramp.delay = delay;
            e->ramp.start = Level(r.lStart, g);
            e->ramp.end = Level(r.lEnd, g);
            envelope(e->ramp.attack_level, e->ramp.attack_length, e->ramp.fade_level, e->ramp.fade_length);
            return true;
        }
        case EffectKind::Square:
        case EffectKind::Sine:
        case EffectKind::Triangle:
        case EffectKind::SawtoothUp:
        case EffectKind::SawtoothDown: {
            DIPERIODIC pr;
            std::memcpy(&pr, spec.params, sizeof pr);
            // SDL has no square wave; a sine is the nearest.
            e->type = spec.kind == EffectKind::Triangle       ? SDL_HAPTIC_TRIANGLE
                      : spec.kind == EffectKind::SawtoothUp   ? SDL_HAPTIC_SAWTOOTHUP
                      : spec.kind == EffectKind::SawtoothDown ? SDL_HAPTIC_SAWTOOTHDOWN
                                                              : SDL_HAPTIC_SINE;
            e->periodic.direction = dir;
            e->periodic.length = length;
            e->periodic.delay = delay;
            e->periodic.period = Millis16(pr.dwPeriod);
            e->periodic.magnitude = Level(static_cast<int64_t>(std::min<DWORD>(pr.dwMagnitude, DI_FFNOMINALMAX)), g);
            e->periodic.offset = Level(pr.lOffset, DI_FFNOMINALMAX);
            e->periodic.phase = static_cast<Uint16>(pr.dwPhase % 36000);
            envelope(e->periodic.attack_level, e->periodic.attack_length, e->periodic.fade_level,
                     e->periodic.fade_length);
            return true;
        }
        case EffectKind::Spring:
        case EffectKind::Damper:
        case EffectKind::Inertia:
        case EffectKind::Friction: {
            e->type = spec.kind == EffectKind::Spring    ? SDL_HAPTIC_SPRING
                      : spec.kind == EffectKind::Damper  ? SDL_HAPTIC_DAMPER
                      : spec.kind == EffectKind::Inertia ? SDL_HAPTIC_INERTIA
                                                         : SDL_HAPTIC_FRICTION;
            e->condition.direction = dir;
            e->condition.length = length;
            e->condition.delay = delay;
            uint32_t n = spec.paramSize / sizeof(DICONDITION);
            for (uint32_t a = 0; a < 3; ++a) {
                DICONDITION c;
                std::memcpy(&c, spec.params + sizeof(DICONDITION) * std::min(a, n ? n - 1 : 0), sizeof c);
                if (a >= std::max<uint32_t>(spec.axisCount, 1)) break;
                e->condition.right_sat[a] = ULevel(c.dwPositiveSaturation, g, 65535);
                e->condition.left_sat[a] = ULevel(c.dwNegativeSaturation, g, 65535);
                e->condition.right_coeff[a] = Level(c.lPositiveCoefficient, g);
                e->condition.left_coeff[a] = Level(c.lNegativeCoefficient, g);
                e->condition.deadband[a] = ULevel(std::max<LONG>(c.lDeadBand, 0), DI_FFNOMINALMAX, 65535);
                e->condition.center[a] = Level(c.lOffset, DI_FFNOMINALMAX);
            }
            return true;
        }
        case EffectKind::Custom: return false;
    }
    return false;
}

void SDLBackend::ApplyGain(Pad& p) {
    if (p.haptic && (SDL_HapticQuery(p.haptic) & SDL_HAPTIC_GAIN))
        SDL_HapticSetGain(p.haptic, p.actuatorsOff ? 0 : static_cast<int>(p.gain / 100));
    if (!p.haptic) RefreshRumble(p, true);
}

// Rumble strength 0..10000 an effect asks for; -1 when the motors cannot play it.
int SDLBackend::RumbleStrength(const EffectSpec& spec) {
    int64_t m = 0;
    switch (spec.kind) {
        case EffectKind::Constant: {
            DICONSTANTFORCE c;
            std::memcpy(&c, spec.params, sizeof c);
            m = std::abs(static_cast<int64_t>(c.lMagnitude));
            break;
        }
        case EffectKind::Ramp: {
            DIRAMPFORCE r;
            std::memcpy(&r, spec.params, sizeof r);
            m = std::max(std::abs(static_cast<int64_t>(r.lStart)), std::abs(static_cast<int64_t>(r.lEnd)));
            break;
        }
        case EffectKind::Square:
        case EffectKind::Sine:
        case EffectKind::Triangle:
        case EffectKind::SawtoothUp:
        case EffectKind::SawtoothDown: {
            DIPERIODIC pr;
            std::memcpy(&pr, spec.params, sizeof pr);
            m = pr.dwMagnitude;
            break;
        }
        default: return -1;
    }
    m = std::min<int64_t>(m, DI_FFNOMINALMAX) * spec.gain / DI_FFNOMINALMAX;
    return static_cast<int>(m);
}

// The motors play the strongest effect that is running.
void SDLBackend::RefreshRumble(Pad& p, bool changed) {
    if (p.haptic || !p.controller) return;
    Uint32 now = SDL_GetTicks();
    int64_t strongest = 0;
    for (auto& kv : p.effects) {
        Played& e = kv.second;
        if (!e.playing) continue;
        if (e.spec.duration != INFINITE && e.iterations != INFINITE &&
            now - e.started >= static_cast<uint64_t>(e.spec.duration / 1000) * e.iterations) {
            e.playing = false;
            continue;
        }
        strongest = std::max<int64_t>(strongest, RumbleStrength(e.spec));
    }
    if (p.paused || p.actuatorsOff) strongest = 0;
    strongest = strongest * p.gain / DI_FFNOMINALMAX;
    bool on = strongest > 0;
    // Controller rumble runs for a limited time; keep renewing it.
    if (!changed && on == p.rumbling && (!on || now - p.rumbleIssued < 500)) return;
    Uint16 level = static_cast<Uint16>(strongest * 65535 / DI_FFNOMINALMAX);
    SDL_GameControllerRumble(p.controller, level, level, on ? 1000 : 0);
    p.rumbleIssued = now;
    p.rumbling = on;
}

}  // namespace

std::unique_ptr<Backend> MakeSDLBackend() { return std::make_unique<SDLBackend>(); }

int32_t AxisFromSDL(int16_t value) { return StickAxis(value); }
int32_t TriggerFromSDL(int16_t value) { return TriggerAxis(value); }
uint32_t PovFromSDLHat(uint8_t hat) { return HatAngle(hat); }
bool HapticFromSpec(const EffectSpec& spec, SDL_HapticEffect* out) { return SDLBackend::ToHaptic(spec, out, 0); }
int RumbleFromSpec(const EffectSpec& spec) { return SDLBackend::RumbleStrength(spec); }

}  // namespace dinput
