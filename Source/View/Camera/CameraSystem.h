// The camera system: one camera director per player view, made and
// destroyed with the level and with the menus.
#pragma once
#include "Source/Core/Subsystem.h"

class CameraSystem : public Subsystem {
public:
    void Init() override {}
    void DeInit() override {}
    // Makes and builds a director per view; the stacks stay empty until
    // the first level reset.
    void LevelInit() override;
    void LevelDeInit() override;
    // Empties every stack, chooses each view's car and shows its driving
    // camera.
    void LevelReset() override;
    // Director 0 with the menus' orbit around the world origin.
    void FrontEndInit() override;
    void FrontEndDeInit() override;
};
