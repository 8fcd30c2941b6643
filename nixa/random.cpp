/*
 * Steps a caller-owned state of six words by chained additions, each passing its carry to the next
 * word, and returns the top word.
 */
#include "nixa/random.h"

void RAND6_seed(RAND6* r, uint32_t seed) {
    r->s[0] = seed + 0xF22D0E56u;
    r->s[1] = seed + 0x883126E9u;
    r->s[2] = seed + 0xC624DD2Fu;
    r->s[3] = seed + 0x0702C49Cu;
    r->s[4] = seed + 0x9E353F7Du;
    r->s[5] = seed + 0x6FDF3B64u;
}

uint32_t RAND6_next(RAND6* r) {
    uint32_t* s = r->s;
    uint32_t s4 = s[4] + s[5];
    // A wrapped unsigned sum is smaller than its addends, which reveals the carry.
    uint32_t c = (s4 < s[5] || s4 < s[4]) ? 1 : 0;
    uint32_t s3 = s[3] + s4 + c;
    c = s3 < s[3] ? 1 : 0;
    uint32_t s2 = s[2] + s3 + c;
    c = s2 < s[2] ? 1 : 0;
    uint32_t s1 = s[1] + s2 + c;
    c = s1 < s[1] ? 1 : 0;
    uint32_t s0 = s[0] + s1 + c;
    uint32_t s5 = s[5] + 1;
    if (s5 == 0) {
        // Carry the counter into the words above it.
        if (++s4 == 0 && ++s3 == 0 && ++s2 == 0 && ++s1 == 0) ++s0;
    }
    s[0] = s0; s[1] = s1; s[2] = s2; s[3] = s3; s[4] = s4; s[5] = s5;
    return s0;
}
