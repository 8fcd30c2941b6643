// The tick trace (see TickTrace.h).
#include "Source/World/TickTrace.h"

namespace {
TickTrace::Sink gSink = nullptr;
}  // namespace

TickTrace::Sink TickTrace::SetSink(Sink sink) {
    Sink old = gSink;
    gSink = sink;
    return old;
}

void TickTrace::Note(const char* step) {
    if (gSink) gSink(step);
}
