// Base of every game subsystem held in the System Manager's slots.
#pragma once
#include "Source/Core/Memory.h"

class Subsystem : public MemObject {
public:
    virtual ~Subsystem() = default;
    // Start-up; a failure is reported by setting InitErrorCode while it is 0.
    virtual void Init() = 0;
    virtual void DeInit() = 0;
    virtual void LevelInit() = 0;
    virtual void LevelDeInit() = 0;
    virtual void LevelReset() = 0;
    virtual void FrontEndInit() {}
    virtual void FrontEndDeInit() {}
    virtual void PostInit() {}
};

// A subsystem whose five required operations do nothing.
class EmptySubsystem : public Subsystem {
public:
    void Init() override {}
    void DeInit() override {}
    void LevelInit() override {}
    void LevelDeInit() override {}
    void LevelReset() override {}
};
