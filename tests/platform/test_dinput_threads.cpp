// The SDL back end's pads across threads: pads plugged in, pulled out and
// plugged back in on one thread while the game lists, opens and reads them on
// another and the back end's pad thread looks at them between.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/dinput/dinputext.h"
#include "tests/support/VirtualPads.h"

namespace dinput_threads {

using namespace dinput;

// The kinds of pad plugged in: each is set to one stick position and one
// pressed button, and a read shows them in its own place.
struct PadKind {
    const char* what;
    SDL_JoystickType type;
    int axes, buttons, hats;
    int button;                       // SDL's button pressed on pad n is button + n % 4
    std::function<int(int)> readsAt;  // ... and shows in rgbButtons[readsAt(that button)]
};

const PadKind kKinds[] = {
    {"joystick", SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1, 0, [](int b) { return b; }},
    // A, B, X and Y: the first four the back end lays out.
    {"game controller", SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0,
     SDL_CONTROLLER_BUTTON_A, [](int b) { return b - SDL_CONTROLLER_BUTTON_A; }},
};

// One pad as plugged in: what it is set to, whether a read may look for
// that (set and not yet being pulled out), and whether the game lists and
// reads the pads once whole before the next is plugged in or out.
struct Plugged {
    const PadKind* kind;
    Sint16 stick;
    int button;
    bool settled;
    int plugs = 1;  // how often it was plugged in
    bool set = false;
    bool leaving = false;
};

std::string Key(const GUID& g) { return std::string(reinterpret_cast<const char*>(&g), sizeof g); }

// Pads plugged in and pulled out as fast as SDL takes them (up to three at
// once, the one pulled out taken from anywhere in SDL's list, so the others
// are renumbered; every game controller's mapping set again on the way, as a
// mapping update does) while the game lists the pads, opens each new one and
// reads them all: each name is listed under one instance only and each
// instance under one name (a pad opened by an index that meanwhile named
// another shows as the other), and a pad that stays plugged in across a read
// reads as it was set. Every fourth pad waits for the game to list and read
// them all once. Every fifth pad is the one pulled out last, plugged back in:
// it comes back as the pad the game holds, under the same instance, and reads
// as it is set now. SDL's virtual pads take no lock of their own: the plugging
// thread holds SDL's joystick lock as a driver's hot-plug detection does.
TEST(DInputSDLThreads, PadsPluggedInAndOutWhileTheGameReadsThemAreNeverMixedUp) {
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    UseSDL();
    IDirectInput7* di = nullptr;
    ASSERT_EQ(DI_OK, DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput7, reinterpret_cast<void**>(&di),
                                         nullptr));

    std::mutex lock;
    std::map<std::string, Plugged> plugged;  // by name
    std::atomic<int> passes{0};
    std::atomic<bool> done{false};
    int remapped = 0, controllersPlugged = 0;
    const int kRounds = 400;
    std::thread plugger([&] {
        struct Live {
            SDL_Joystick* handle;
            std::string name;
        };
        std::vector<Live> live;
        std::vector<std::string> pulled;  // the last pulled out last
        auto unplug = [&](size_t which) {
            pulled.push_back(live[which].name);
            {
                std::lock_guard<std::mutex> g(lock);
                plugged[live[which].name].leaving = true;
            }
            testsupport::PullVirtualPad(live[which].handle);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(which));
        };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int n = 0; n < kRounds; ++n) {
            if (live.size() == 3) unplug(static_cast<size_t>(n) % live.size());
            const bool again = n % 5 == 4 && !pulled.empty();
            const std::string name = again ? pulled.back() : "pad " + std::to_string(n);
            if (again) pulled.pop_back();
            Plugged pad{&kKinds[n % 2], static_cast<Sint16>((n * 7919) % 60001 - 30000), 0, n % 4 == 3};
            {
                std::lock_guard<std::mutex> g(lock);
                if (again) {
                    pad.kind = plugged[name].kind;  // the same pad
                    pad.plugs = plugged[name].plugs + 1;
                }
                pad.button = pad.kind->button + n % 4;
                plugged[name] = pad;
            }
            const PadKind& kind = *pad.kind;
            SDL_VirtualJoystickDesc desc;
            SDL_zero(desc);
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = static_cast<Uint16>(kind.type);
            desc.naxes = static_cast<Uint16>(kind.axes);
            desc.nbuttons = static_cast<Uint16>(kind.buttons);
            desc.nhats = static_cast<Uint16>(kind.hats);
            desc.name = name.c_str();
            SDL_LockJoysticks();
            const int index = SDL_JoystickAttachVirtualEx(&desc);
            Live now{index >= 0 ? SDL_JoystickOpen(index) : nullptr, name};
            if (now.handle) {
                SDL_JoystickSetVirtualAxis(now.handle, 0, pad.stick);
                SDL_JoystickSetVirtualButton(now.handle, pad.button, 1);
            }
            if (kind.type == SDL_JOYSTICK_TYPE_GAMECONTROLLER && now.handle) {
                ++controllersPlugged;
                char* mapping = SDL_GameControllerMappingForDeviceIndex(index);
                if (mapping && SDL_GameControllerAddMapping(mapping) >= 0) ++remapped;
                SDL_free(mapping);
            }
            SDL_UnlockJoysticks();
            if (!now.handle) {
                ADD_FAILURE() << name << " was not plugged in: " << SDL_GetError();
                break;
            }
            live.push_back(now);
            SDL_JoystickUpdate();  // the pad reports its state
            {
                std::lock_guard<std::mutex> g(lock);
                plugged[name].set = true;
            }
            if (!pad.settled) continue;
            const int seen = passes.load();
            while (passes.load() < seen + 2 && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        while (!live.empty())
            unplug(0);
        done = true;
    });

    std::map<std::string, std::string> nameOf, instanceOf;  // instance to name, name to instance
    std::map<std::string, IDirectInputDevice7*> open;       // by instance
    std::set<std::string> checked, mixedUp;  // names
    while (!done) {
        SDL_PumpEvents();  // as the game's loop does
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        std::vector<DIDEVICEINSTANCE> listed;
        di->EnumDevices(
            DIDEVTYPE_JOYSTICK,
            [](const DIDEVICEINSTANCE* inst, void* ref) -> BOOL {
                static_cast<std::vector<DIDEVICEINSTANCE>*>(ref)->push_back(*inst);
                return DIENUM_CONTINUE;
            },
            &listed, DIEDFL_ATTACHEDONLY);
        for (const DIDEVICEINSTANCE& inst : listed) {
            const std::string key = Key(inst.guidInstance), name = inst.tszInstanceName;
            {
                std::lock_guard<std::mutex> g(lock);
                if (!plugged.count(name)) {
                    ADD_FAILURE() << "a pad nobody plugged in: " << name;
                    continue;
                }
            }
            const std::string& listedBefore = nameOf.emplace(key, name).first->second;
            const bool twice = instanceOf.emplace(name, key).first->second != key;
            if (listedBefore != name || twice) {
                if (mixedUp.insert(name).second)
                    ADD_FAILURE() << name << (twice ? " listed under two instances" : " listed under the instance of ")
                                  << (twice ? "" : listedBefore);
                continue;
            }
            IDirectInputDevice7*& dev = open[key];
            if (!dev) {
                if (di->CreateDevice(inst.guidInstance, &dev, nullptr) != DI_OK) {
                    dev = nullptr;
                    continue;  // pulled out since it was listed
                }
                EXPECT_EQ(DI_OK, dev->SetDataFormat(&c_dfDIJoystick));
                EXPECT_EQ(DI_OK, dev->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
                DIDEVICEINSTANCE info;
                info.dwSize = sizeof info;
                EXPECT_EQ(DI_OK, dev->GetDeviceInfo(&info));
                EXPECT_EQ(name, info.tszInstanceName) << "the pad opened is the one listed";
            }
            Plugged before;
            {
                std::lock_guard<std::mutex> g(lock);
                before = plugged[name];
            }
            DIJOYSTATE state;
            if (dev->Acquire() < 0 || dev->Poll() < 0 || dev->GetDeviceState(sizeof state, &state) != DI_OK) continue;
            bool stayed;
            {
                std::lock_guard<std::mutex> g(lock);
                stayed = !plugged[name].leaving && plugged[name].plugs == before.plugs;
            }
            if (!before.set || before.leaving || !stayed) continue;
            SCOPED_TRACE(name + ", a " + before.kind->what);
            EXPECT_EQ(AxisFromSDL(before.stick), state.lX);
            const int pressed = before.kind->readsAt(before.button);
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(b == pressed ? 0x80 : 0, state.rgbButtons[b]) << "button " << b;
            checked.insert(name);
            checked.insert(name + " plugged in " + std::to_string(before.plugs) + " times");
        }
        passes.fetch_add(1);
    }
    plugger.join();
    for (const auto& p : plugged)
        if (p.second.settled) {
            EXPECT_TRUE(instanceOf.count(p.first)) << p.first << " was never listed";
            EXPECT_TRUE(checked.count(p.first)) << p.first << " was never read while it stayed plugged in";
            const std::string again = p.first + " plugged in " + std::to_string(p.second.plugs) + " times";
            EXPECT_TRUE(p.second.plugs == 1 || checked.count(again)) << again << ": never read since";
        }
    EXPECT_EQ(controllersPlugged, remapped) << "every game controller's mapping set again";
    for (auto& d : open)
        if (d.second) d.second->Release();
    di->Release();
    UseScripted();
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, nullptr);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    EXPECT_EQ(0, LiveObjects());
}

}  // namespace dinput_threads
