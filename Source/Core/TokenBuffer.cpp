/*
 * Packs delimited pieces of bytes into one 128-byte buffer and hands them back in order. Put
 * appends at the write position and closes each piece with the delimiter; GetToken and GetChar
 * move a separate read position towards it, and the number and string getters reach GetToken
 * through NextText. Neither position goes back, so a buffer is filled and read once. TokenText
 * holds one such piece, or a value printed as text.
 */
#include "Source/Core/TokenBuffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nixa/cpu.h"

TokenText::TokenText() { Empty(); }

TokenText::TokenText(char c) {
    memset(mText, 0, sizeof mText);
    mText[0] = c;
    mLength = 1;
}

// Copying stops at the first zero byte, so the length can be smaller than count: 'a', 'b', 0, 'c'
// with count 4 gives 2.
TokenText::TokenText(const char* text, int32_t count) {
    memset(mText, 0, sizeof mText);
    mLength = 0;
    if (!text || count <= 0) return;
    const int32_t bound = count < kTokenBytes ? count : kTokenBytes;
    strncpy(mText, text, size_t(bound));
    mLength = int32_t(strnlen(mText, size_t(bound)));
}

TokenText::TokenText(int value) { Format("%d", value); }
TokenText::TokenText(long value) { Format("%ld", value); }
TokenText::TokenText(double value) { Format("%g", value); }
TokenText::TokenText(const char* text) { Format("%s", text ? text : ""); }

// A text too long for the 128 bytes keeps its first 128 characters (the
// closing byte behind them ends it) and that count.
void TokenText::Format(const char* format, ...) {
    char wide[kTokenBytes + 1];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(wide, sizeof wide, format, args);
    va_end(args);
    memset(mText, 0, sizeof mText);
    mLength = n < 0 ? 0 : (n > kTokenBytes ? kTokenBytes : n);
    memcpy(mText, wide, size_t(mLength));
}

void TokenText::Empty() {
    memset(mText, 0, sizeof mText);
    mLength = 0;
}

bool TokenText::Push(char c) {
    if (mLength >= kTokenBytes) return false;
    mText[mLength++] = c;
    return true;
}

TokenBuffer::TokenBuffer(char delimiter) : mWrite(0), mRead(0), mDelimiter(delimiter) {
    memset(mBuffer, 0, sizeof mBuffer);
}

// A piece costs its length plus one. 127 bytes fit an empty buffer and move mWrite to 128; the
// room is then -1 and even an empty piece is refused.
bool TokenBuffer::Put(const void* bytes, int32_t* length) {
    const int32_t n = *length;
    // Compared with the room left rather than n + 1, which a length near
    // INT32_MAX wraps round into one that seems to fit.
    if (n < 0 || n > kTokenBytes - 1 - mWrite) {
        *length = kTokenBytes - 1 - mWrite;
        return false;
    }
    if (n > 0) MEM_copy(mBuffer + mWrite, bytes, size_t(n));
    mBuffer[mWrite + n] = mDelimiter;
    mWrite += n + 1;
    return true;
}

// The delimiter is consumed but not counted. With ',' and "12,,7," the counts are 2, 0, 1 and then
// 0 at the end of the data, so 0 means an empty piece or no more data.
int TokenBuffer::GetToken(TokenText* target) {
    target->Empty();
    int count = 0;
    while (mRead < mWrite) {
        const char c = mBuffer[mRead++];
        if (c == mDelimiter) break;
        ++count;
        target->Push(c);
    }
    target->Push('\0');
    return count;
}

bool TokenBuffer::GetChar(char* out) {
    if (mRead >= mWrite) return false;
    *out = mBuffer[mRead++];
    return true;
}

// An empty piece is used up although the answer is false; the getters then leave their output
// untouched.
bool TokenBuffer::NextText(char (&text)[kTokenBytes + 1]) {
    TokenText token;
    const int count = GetToken(&token);
    memcpy(text, token.Text(), kTokenBytes);
    text[kTokenBytes] = '\0';
    return count > 0;
}

bool TokenBuffer::GetLong(long* out) {
    char text[kTokenBytes + 1];
    if (!NextText(text)) return false;
    *out = atol(text);
    return true;
}

bool TokenBuffer::GetInt(int* out) {
    char text[kTokenBytes + 1];
    if (!NextText(text)) return false;
    *out = atoi(text);
    return true;
}

bool TokenBuffer::GetDouble(double* out) {
    char text[kTokenBytes + 1];
    if (!NextText(text)) return false;
    *out = atof(text);
    return true;
}

bool TokenBuffer::GetString(char* out, int32_t size) {
    char text[kTokenBytes + 1];
    if (!NextText(text)) return false;
    if (size > 0) strncpy(out, text, size_t(size));
    return true;
}
