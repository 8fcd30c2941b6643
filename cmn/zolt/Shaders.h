// Vertex and pixel shader objects: own the device shader handles, count the
// objects sharing a handle, and delete/re-create every shader around a device
// reset. A fixed-function vertex-shader object holds an FVF code and owns
// nothing on the device. Declaration and function tokens belong to the effect;
// the objects only point at them. Game thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/d3d8/d3d8types.h"

namespace ZOLT {

class VertexShader {
public:
    // A programmable shader; created on the device at once.
    VertexShader(const DWORD* declaration, const DWORD* function);
    // Fixed-function processing with this FVF code.
    explicit VertexShader(DWORD fvf);
    // Unlinks when the owner forgot to.
    ~VertexShader();
    VertexShader(const VertexShader&) = delete;
    VertexShader& operator=(const VertexShader&) = delete;

    // "ZOLT::VertexShader new" through the library's hooks.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer, size_t size);

    // Drops this object's share; deletes the device shader when it was the
    // last; leaves the list. The owner frees the object afterwards.
    void Unlink();

    static void ReleaseAll();
    static void RecreateAll();
    static VertexShader* First();  // newest first

    // First word: the handle (the state cache reads it there).
    DWORD mHandle = 0;
    const DWORD* mpDeclaration = nullptr;
    const DWORD* mpFunction = nullptr;
    uint8_t mFVF = 0;
    int32_t mShareCount = 1;
    VertexShader* mpNext = nullptr;
    VertexShader* mpPrevious = nullptr;

private:
    void ShareAndLink();
    bool IsLinked() const;
};

class PixelShader {
public:
    // A null function means no pixel shader: handle 0, not linked.
    explicit PixelShader(const DWORD* function);
    ~PixelShader();
    PixelShader(const PixelShader&) = delete;
    PixelShader& operator=(const PixelShader&) = delete;

    // "ZOLT::PixelShader new" through the library's hooks.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer, size_t size);

    void Unlink();

    static void ReleaseAll();
    static void RecreateAll();
    static PixelShader* First();

    DWORD mHandle = 0;  // 0 = no pixel shader
    const DWORD* mpFunction = nullptr;
    int32_t mShareCount = 1;
    PixelShader* mpNext = nullptr;
    PixelShader* mpPrevious = nullptr;

private:
    void ShareAndLink();
    bool IsLinked() const;
};

}  // namespace ZOLT
