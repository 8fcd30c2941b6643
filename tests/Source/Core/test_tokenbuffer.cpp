// The token buffer: pieces put with their delimiter and read back as tokens,
// bytes and numbers; and the bounded token text.
#include "Source/Core/TokenBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Put takes the length by pointer and may overwrite it, so the helper passes a copy and hands back
// what Put left there.
bool PutText(TokenBuffer& b, const std::string& s, int32_t* reported = nullptr) {
    int32_t n = int32_t(s.size());
    const bool ok = b.Put(s.data(), &n);
    if (reported) *reported = n;
    return ok;
}

// A piece goes in only if its delimiter fits as well, so 128 bytes hold at most 127 characters. A
// refused Put writes nothing and sets the length to the longest piece that would still have
// fitted.
TEST(TokenBuffer, PutKeepsRoomForTheDelimiter) {
    struct Case {
        int already;  // bytes of pieces put before (each plus a delimiter)
        int piece;
        bool accepted;
        int reported;  // length afterwards
        int written;
    };
    // With 99 put before, 100 bytes are used and 28 are left: a piece of 27 and its delimiter fill
    // them exactly, while 28 is refused and 27 reported. After 127 the buffer is full, and the
    // report is 128 - 128 - 1 = -1, so even an empty piece is refused.
    const Case cases[] = {
        {0, 127, true, 127, 128},  {0, 128, false, 127, 0},  {0, 0, true, 0, 1},
        {127, 0, false, -1, 128},  {127, 5, false, -1, 128}, {99, 27, true, 27, 128},
        {99, 28, false, 27, 100},  {9, 0, true, 0, 11},
    };
    for (const Case& c : cases) {
        TokenBuffer b(',');
        // Zero means that nothing was put before. Putting an empty piece instead would already
        // take one byte for its delimiter.
        if (c.already > 0) ASSERT_TRUE(PutText(b, std::string(size_t(c.already), 'x')));
        int32_t n = 0;
        EXPECT_EQ(PutText(b, std::string(size_t(c.piece), 'y'), &n), c.accepted) << c.already << "+" << c.piece;
        EXPECT_EQ(n, c.reported) << c.already << "+" << c.piece;
        EXPECT_EQ(b.WritePosition(), c.written);
    }
}

// A length near the top of int32_t is refused like any piece too long, never
// wrapped round into one that seems to fit: nothing is read from the bytes.
TEST(TokenBuffer, PutRefusesLengthsBeyondAnyRoom) {
    const char few[4] = {'a', 'b', 'c', 'd'};
    struct Case {
        int already;
        int32_t length;
        int reported;
    };
    // Adding 1 to INT32_MAX, or 128 to INT32_MAX - 127, passes the top of int32_t. A negative
    // length is refused in the same way, with the same report of the room left.
    const Case cases[] = {
        {0, INT32_MAX, 127},  {0, INT32_MAX - 1, 127}, {0, INT32_MAX - 127, 127},
        {99, INT32_MAX, 27},  {127, INT32_MAX, -1},    {0, INT32_MIN, 127},
    };
    for (const Case& c : cases) {
        TokenBuffer b(',');
        if (c.already > 0) ASSERT_TRUE(PutText(b, std::string(size_t(c.already), 'x')));
        int32_t n = c.length;
        EXPECT_FALSE(b.Put(few, &n)) << c.already << "+" << c.length;
        EXPECT_EQ(n, c.reported) << c.already << "+" << c.length;
        // The refused piece leaves the write position where the first piece and its delimiter put
        // it.
        EXPECT_EQ(b.WritePosition(), c.already == 0 ? 0 : c.already + 1);
    }
}

TEST(TokenBuffer, NumbersAndEmptyTokens) {
    TokenBuffer b(',');
    ASSERT_TRUE(PutText(b, "12"));
    ASSERT_TRUE(PutText(b, ""));
    int value = -1;
    EXPECT_TRUE(b.GetInt(&value));
    EXPECT_EQ(value, 12);
    value = -1;
    // An empty token gives false and leaves the caller's value alone, but it is still used up, so
    // the next read starts behind it: "12," is three bytes and the lone delimiter the fourth.
    EXPECT_FALSE(b.GetInt(&value));
    EXPECT_EQ(value, -1);
    EXPECT_EQ(b.ReadPosition(), 4);  // the empty token's delimiter is consumed
    TokenText t("zz");
    EXPECT_EQ(b.GetToken(&t), 0);
    // After GetToken the length counts the closing zero, so an empty text has length 1. The
    // constructors do not count it: TokenText("words") has length 5.
    EXPECT_EQ(t.Length(), 1);
    EXPECT_STREQ(t.Text(), "");
}

TEST(TokenBuffer, ConversionsOfEachKind) {
    TokenBuffer b(';');
    for (const char* piece : {"  -42xyz", "2147483647", "3.5e2", "abc", "hello"}) ASSERT_TRUE(PutText(b, piece));
    long l = 0;
    int i = 0;
    double d = 0;
    // Leading blanks are skipped and the number ends at the first character that cannot belong to
    // it, so "  -42xyz" reads as -42.
    EXPECT_TRUE(b.GetLong(&l));
    EXPECT_EQ(l, -42);
    EXPECT_TRUE(b.GetInt(&i));
    EXPECT_EQ(i, 2147483647);
    EXPECT_TRUE(b.GetDouble(&d));
    EXPECT_DOUBLE_EQ(d, 350.0);
    // True says that a token with characters was there, not that it held a number: "abc" gives
    // true and 0, where an empty token gives false.
    EXPECT_TRUE(b.GetInt(&i));
    EXPECT_EQ(i, 0);  // nothing numeric
    char out[8];
    memset(out, 'Q', sizeof out);
    EXPECT_TRUE(b.GetString(out, 8));
    // Compares all eight bytes: the rest of the output is filled with zeros up to the given size,
    // so no Q may be left.
    EXPECT_EQ(std::string(out, 8), std::string("hello\0\0\0", 8));
    EXPECT_FALSE(b.GetString(out, 8));
}

TEST(TokenBuffer, StringOfTheFullSizeIsNotTerminated) {
    TokenBuffer b(',');
    ASSERT_TRUE(PutText(b, "abcdef"));
    // The array is one byte longer than the size passed to GetString. The 5 must survive, which
    // shows that no closing zero is written past the four characters copied.
    char out[5] = {'1', '2', '3', '4', '5'};
    EXPECT_TRUE(b.GetString(out, 4));
    EXPECT_EQ(std::string(out, 5), "abcd5");
}

TEST(TokenBuffer, GetCharReturnsDelimitersAsBytes) {
    TokenBuffer b('|');
    ASSERT_TRUE(PutText(b, "a"));
    ASSERT_TRUE(PutText(b, ""));
    std::string got;
    char c;
    while (b.GetChar(&c)) got += c;
    // The empty piece shows up as a second delimiter, so GetChar gives back the raw bytes as they
    // were put.
    EXPECT_EQ(got, "a||");
    EXPECT_FALSE(b.GetChar(&c));
}

TEST(TokenBuffer, LongestTokenFillsTheText) {
    // 127 characters and the delimiter fill the buffer; the token's text then
    // holds them and the closing zero: 128 counted.
    TokenBuffer b('\0');
    ASSERT_TRUE(PutText(b, std::string(127, 'a')));
    TokenText t;
    EXPECT_EQ(b.GetToken(&t), 127);
    EXPECT_EQ(t.Length(), 128);
    EXPECT_EQ(std::string(t.Text()), std::string(127, 'a'));
    EXPECT_EQ(b.ReadPosition(), 128);
    EXPECT_EQ(b.GetToken(&t), 0);
}

TEST(TokenBuffer, TokensComeBackInOrder) {
    TokenBuffer b(',');
    const char* pieces[] = {"one", "", "three", "4"};
    for (const char* p : pieces) ASSERT_TRUE(PutText(b, p));
    TokenText t;
    for (const char* p : pieces) {
        EXPECT_EQ(b.GetToken(&t), int(strlen(p)));
        EXPECT_STREQ(t.Text(), p);
    }
    // An empty token also gives 0, as the second piece did, so the return value cannot tell the
    // end of the buffer. Equal read and write positions can.
    EXPECT_EQ(b.GetToken(&t), 0);
    EXPECT_EQ(b.ReadPosition(), b.WritePosition());
}

TEST(TokenText, Constructors) {
    struct Case {
        TokenText text;
        const char* expect;
        int length;
    };
    // A given length is an upper bound: "abc" with 10 stops at its closing zero and has length 3,
    // with 2 it is cut to "ab".
    const Case cases[] = {
        {TokenText('x'), "x", 1},
        {TokenText("abc", 10), "abc", 3},
        {TokenText("abc", 2), "ab", 2},
        {TokenText("abc", 0), "", 0},
        {TokenText(-17), "-17", 3},
        {TokenText(1234567890L), "1234567890", 10},
        {TokenText(0.25), "0.25", 4},
        {TokenText("words"), "words", 5},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.text.Text(), c.expect);
        EXPECT_EQ(c.text.Length(), c.length) << c.expect;
    }
}

TEST(TokenText, LongTextsStopAt128) {
    const std::string longText(200, 'k');
    TokenText a(longText.c_str());
    EXPECT_EQ(a.Length(), 128);
    EXPECT_EQ(std::string(a.Text()), std::string(128, 'k'));
    TokenText b(longText.c_str(), 500);
    EXPECT_EQ(b.Length(), 128);
    // All 128 characters are followed by a closing zero, so the text needs room for 129 bytes.
    EXPECT_EQ(strlen(b.Text()), 128u);
    TokenText c;
    for (int i = 0; i < 128; ++i) EXPECT_TRUE(c.Push('m'));
    // A full text refuses the character and keeps its length, so a caller has to look at the
    // result of Push to notice the loss.
    EXPECT_FALSE(c.Push('m'));
    EXPECT_EQ(c.Length(), 128);
}

}  // namespace
