// The null back end's call log and the serial numbers it names objects by.
#include <cstring>
#include <string>

#include "platform/d3d8/device.h"

std::string D3D8Call::Text() const {
    std::string text = name;
    text += '(';
    for (int i = 0; i < argCount; ++i) {
        if (i) text += ',';
        text += std::to_string(args[i]);
    }
    text += ')';
    return text;
}

bool D3D8Call::Is(const char* callName) const { return std::strcmp(name, callName) == 0; }

void D3D8CallLog::Add(const char* name, std::initializer_list<uint32_t> args) {
    D3D8Call call;
    // Keeps the pointer, not a copy of the characters, so the name has to outlive the log entry,
    // as a string literal does.
    call.name = name;
    for (uint32_t arg : args) {
        // The entry has eight argument slots; a ninth and later arguments are dropped.
        if (call.argCount == 8) break;
        call.args[call.argCount++] = arg;
    }
    mCalls.push_back(call);
}

void D3D8CallLog::AttachData(const void* bytes, size_t size) {
    // Bytes go to whichever entry was added last, so call this right after its Add. A second call
    // replaces the first one's bytes.
    if (mCalls.empty() || !bytes) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    mCalls.back().data.assign(p, p + size);
}

size_t D3D8CallLog::Count(const char* name) const {
    size_t n = 0;
    for (const D3D8Call& call : mCalls)
        if (call.Is(name)) ++n;
    return n;
}

std::vector<D3D8Call> D3D8CallLog::Filter(const char* name) const {
    std::vector<D3D8Call> out;
    for (const D3D8Call& call : mCalls)
        if (call.Is(name)) out.push_back(call);
    return out;
}

std::vector<std::string> D3D8CallLog::Texts() const {
    std::vector<std::string> out;
    for (const D3D8Call& call : mCalls) out.push_back(call.Text());
    return out;
}

std::vector<std::string> D3D8CallLog::Texts(const char* name) const {
    std::vector<std::string> out;
    for (const D3D8Call& call : mCalls)
        if (call.Is(name)) out.push_back(call.Text());
    return out;
}

D3D8CallLog& D3D8_CallLog() {
    // Built on the first call and kept until the program exits.
    static D3D8CallLog log;
    return log;
}

uint32_t D3D8_ObjectId(IUnknown8* object) {
    using namespace d3d8impl;
    if (!object) return 0;
    // IUnknown8 carries no serial number, so the concrete class has to be found first.
    if (auto* t = dynamic_cast<Texture*>(object)) return t->mId;
    if (auto* s = dynamic_cast<Surface*>(object)) return s->mId;
    if (auto* v = dynamic_cast<VertexBuffer*>(object)) return v->mId;
    if (auto* i = dynamic_cast<IndexBuffer*>(object)) return i->mId;
    if (auto* d = dynamic_cast<Direct3D*>(object)) return d->Id();
    if (auto* device = dynamic_cast<Device*>(object)) return device->Id();
    // An object of another class gets the same 0 as null.
    return 0;
}
