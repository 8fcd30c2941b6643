// A 128-byte buffer of delimited text pieces, filled once and read back in
// order as tokens, bytes or numbers; and the bounded text a token lands in.
#pragma once
#include <cstdint>

#include "platform/printfcheck.h"

constexpr int kTokenBytes = 128;

class TokenText {
public:
    TokenText();
    explicit TokenText(char c);
    TokenText(const char* text, int32_t count);
    explicit TokenText(int value);
    explicit TokenText(long value);
    explicit TokenText(double value);
    explicit TokenText(const char* text);
    // Appends one byte (no closing zero); false once 128 bytes are held.
    bool Push(char c);
    void Empty();
    const char* Text() const { return mText; }
    int32_t Length() const { return mLength; }

private:
    void Format(const char* format, ...) QRZ_PRINTF(2, 3);
    char mText[kTokenBytes + 1];
    int32_t mLength;
};

class TokenBuffer {
public:
    explicit TokenBuffer(char delimiter);
    // Stores length bytes and the delimiter. When they do not fit, length
    // becomes the room left for a piece (-1 when full) and nothing is stored.
    bool Put(const void* bytes, int32_t* length);
    // The next token into target (closing zero counted in its length);
    // returns its character count.
    int GetToken(TokenText* target);
    bool GetChar(char* out);
    bool GetLong(long* out);
    bool GetInt(int* out);
    bool GetDouble(double* out);
    bool GetString(char* out, int32_t size);
    int32_t WritePosition() const { return mWrite; }
    int32_t ReadPosition() const { return mRead; }

private:
    // The next token as a zero-terminated text of at most 128 characters;
    // false for an empty one.
    bool NextText(char (&text)[kTokenBytes + 1]);
    char mBuffer[kTokenBytes + 1];
    int32_t mWrite;
    int32_t mRead;
    char mDelimiter;
};
