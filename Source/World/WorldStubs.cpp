// Stubs of the world services: thin until the world subsystem exists.
#include "Source/World/World.h"
#include "Source/World/StubJournal.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/memory.h"

namespace {
StubJournal::Sink gJournal = nullptr;
}  // namespace

StubJournal::Sink StubJournal::SetSink(Sink sink) {
    Sink old = gJournal;
    gJournal = sink;
    return old;
}

void StubJournal::Note(const char* step) {
    if (gJournal) gJournal(step);
}




void TrackRenderHook(int) {}
