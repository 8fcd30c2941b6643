// The link through which a HUD widget finds its player's car, camera and
// settings, and the HUD's refresh event.
#pragma once
#include <cstdint>

class GUI;
class QVVehicle;
class VQCameraDirector;

// The HUD's refresh event: every HUD widget reads game state on it.
constexpr int HUDEVENT_UPDATE = 104;

class HudElement {
public:
    explicit HudElement(GUI* owner) : mOwner(owner) {}
    virtual ~HudElement() = default;
    HudElement(const HudElement&) = delete;
    HudElement& operator=(const HudElement&) = delete;

    // The car of the player whose view holds the owner; null outside a view.
    QVVehicle* GetCar() const;
    VQCameraDirector* GetCameraDirector() const;
    static int GetSetting(int n);

    GUI* mOwner;
};
