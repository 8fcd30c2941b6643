// printf-style formatting of toolkit strings, narrow and UTF-16, over one
// directive parser shared by the length estimate and the formatter, so both
// accept exactly the same formats and consume the arguments identically.
// Numbers go through snprintf with a rebuilt standard directive; strings and
// characters are copied here (the host C library knows nothing of char16_t).
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gui/GUIStr.h"

namespace {
// No format may ask for more characters than this.
constexpr long long kMaxFormatted = 1 << 24;

struct ArgList {
    va_list ap;
};

enum SizePrefix { SIZE_NONE, SIZE_SHORT, SIZE_LONG, SIZE_64 };

struct Directive {
    bool minus = false, plus = false, space = false, zero = false, hash = false;
    int width = 0;
    bool hasPrecision = false;
    int precision = 0;
    SizePrefix size = SIZE_NONE;
    unsigned conv = 0;
};

template <typename C>
bool ReadNumber(const C*& p, int& out) {
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > kMaxFormatted) return false;
        ++p;
    }
    out = int(v);
    return true;
}

// Parses the directive after "%" (p points just past it), taking "*"
// arguments. False for anything not supported.
template <typename C>
bool ParseDirective(const C*& p, Directive& d, ArgList& args) {
    for (;; ++p) {
        if (*p == '-') d.minus = true;
        else if (*p == '+') d.plus = true;
        else if (*p == ' ') d.space = true;
        else if (*p == '0') d.zero = true;
        else if (*p == '#') d.hash = true;
        else break;
    }
    if (*p == '*') {
        ++p;
        long long w = va_arg(args.ap, int);
        if (w < 0) {  // a negative width means left-justified
            d.minus = true;
            w = -w;
        }
        if (w > kMaxFormatted) return false;
        d.width = int(w);
    } else if (!ReadNumber(p, d.width)) {
        return false;
    }
    if (*p == '.') {
        ++p;
        d.hasPrecision = true;
        if (*p == '*') {
            ++p;
            const int prec = va_arg(args.ap, int);
            if (prec > kMaxFormatted) return false;
            if (prec < 0) {  // as if no precision was given
                d.hasPrecision = false;
                d.precision = 0;
            } else {
                d.precision = prec;
            }
        } else if (!ReadNumber(p, d.precision)) {
            return false;
        }
    }
    for (;;) {
        if (*p == 'I') {
            if (p[1] != '6' || p[2] != '4') return false;
            d.size = SIZE_64;
            p += 3;
        } else if (*p == 'l') {
            // "l" is 32 bits, as the game's callers pass it (an int); only
            // "ll" and "I64" take 64.
            d.size = (d.size == SIZE_LONG) ? SIZE_64 : SIZE_LONG;
            ++p;
        } else if (*p == 'h') {
            d.size = SIZE_SHORT;
            ++p;
        } else if (*p == 'F' || *p == 'L' || *p == 'N') {
            ++p;
        } else {
            break;
        }
    }
    d.conv = unsigned(*p);
    if (d.conv == 0) return false;
    ++p;
    switch (d.conv) {
        case 'c': case 'C': case 's': case 'S':
            return d.size != SIZE_64;
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p':
        case 'e': case 'g': case 'G': case 'f':
            return true;
        default:  // "n" (writes through a pointer), "E" and anything unknown
            return false;
    }
}

// Whether a string or character argument is narrow: "h" narrow, "l" wide,
// else "s"/"c" match the format's width and "S"/"C" are the other one.
template <typename C>
bool NarrowArgument(const Directive& d) {
    if (d.size == SIZE_SHORT) return true;
    if (d.size == SIZE_LONG) return false;
    const bool sameWidth = d.conv == 's' || d.conv == 'c';
    return sameWidth == (sizeof(C) == 1);
}

// Rebuilds a standard C directive for snprintf from a parsed one.
void StandardDirective(const Directive& d, char* out) {
    *out++ = '%';
    if (d.minus) *out++ = '-';
    if (d.plus) *out++ = '+';
    if (d.space) *out++ = ' ';
    if (d.zero) *out++ = '0';
    if (d.hash) *out++ = '#';
    *out++ = '*';
    if (d.hasPrecision) {
        *out++ = '.';
        *out++ = '*';
    }
    const bool integer = d.conv != 'e' && d.conv != 'g' && d.conv != 'G' && d.conv != 'f' && d.conv != 'p';
    if (integer) {
        if (d.size == SIZE_64) {
            *out++ = 'l';
            *out++ = 'l';
        } else if (d.size == SIZE_SHORT) {
            *out++ = 'h';
        }
    }
    *out++ = char(d.conv);
    *out = 0;
}

// One numeric argument, formatted by the C library.
struct Number {
    char kind = 0;  // 'i' int (also for "l"), 'q' long long, 'p' pointer, 'd' double
    long long i = 0;
    const void* ptr = nullptr;
    double f = 0.0;
};

Number TakeNumber(const Directive& d, ArgList& args) {
    Number n;
    switch (d.conv) {
        case 'e': case 'g': case 'G': case 'f':
            n.kind = 'd';
            n.f = va_arg(args.ap, double);
            break;
        case 'p':
            n.kind = 'p';
            n.ptr = va_arg(args.ap, const void*);
            break;
        default:
            if (d.size == SIZE_64) {
                n.kind = 'q';
                n.i = va_arg(args.ap, long long);
            } else {
                n.kind = 'i';
                n.i = va_arg(args.ap, int);
            }
            break;
    }
    return n;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// snprintf of one rebuilt directive: the characters it needs (not counting
// the terminator), writing at most size bytes.
int FormatNumber(char* out, size_t size, const char* directive, const Directive& d, const Number& n) {
    const int prec = d.precision;
    switch (n.kind) {
        case 'd':
            return d.hasPrecision ? snprintf(out, size, directive, d.width, prec, n.f)
                                  : snprintf(out, size, directive, d.width, n.f);
        case 'p':
            return d.hasPrecision ? snprintf(out, size, directive, d.width, prec, n.ptr)
                                  : snprintf(out, size, directive, d.width, n.ptr);
        case 'q':
            return d.hasPrecision ? snprintf(out, size, directive, d.width, prec, n.i)
                                  : snprintf(out, size, directive, d.width, n.i);
        default:
            return d.hasPrecision ? snprintf(out, size, directive, d.width, prec, int(n.i))
                                  : snprintf(out, size, directive, d.width, int(n.i));
    }
}
#pragma GCC diagnostic pop

size_t TextLength(const void* s, bool narrow) {
    if (narrow) return strlen(static_cast<const char*>(s));
    return size_t(GUI_WcsLen(static_cast<const char16_t*>(s)));
}

// The length estimate: a generous bound that also decides which formats are
// accepted. 0 means the format cannot be formatted.
template <typename C>
int EstimateLength(const C* format, va_list source) {
    if (!format || !*format) return 0;
    ArgList args;
    va_copy(args.ap, source);
    long long total = 0;
    bool ok = true;
    for (const C* p = format; *p && ok;) {
        if (*p != '%') {
            ++total;
            ++p;
            continue;
        }
        ++p;
        if (*p == '%') {
            ++total;
            ++p;
            continue;
        }
        Directive d;
        if (!ParseDirective(p, d, args)) {
            ok = false;
            break;
        }
        if (d.hash) total += 2;
        long long item = 0;
        switch (d.conv) {
            case 'c': case 'C':
                (void)va_arg(args.ap, int);
                item = 2;
                break;
            case 's': case 'S': {
                const void* s = va_arg(args.ap, const void*);
                item = s ? (long long)TextLength(s, NarrowArgument<C>(d)) : 6;
                if (item < 1) item = 1;
                break;
            }
            case 'f': {
                const Number n = TakeNumber(d, args);
                // Measured with six more decimals than asked for.
                total += snprintf(nullptr, 0, "%*.*f", d.width, d.precision + 6, n.f);
                continue;
            }
            case 'e': case 'g': case 'G':
                TakeNumber(d, args);
                total += (d.width + d.precision < 128) ? 128 : d.width + d.precision;
                continue;
            default:  // integers and pointers
                TakeNumber(d, args);
                total += (d.width + d.precision < 32) ? 32 : d.width + d.precision;
                continue;
        }
        if (d.hasPrecision && item >= d.precision) item = d.precision;
        total += item > d.width ? item : d.width;
        if (total > kMaxFormatted) ok = false;
    }
    va_end(args.ap);
    if (!ok || total <= 0 || total > kMaxFormatted) return 0;
    return int(total);
}

// Output that never writes past its capacity but counts everything.
template <typename C>
struct Output {
    C* buffer;
    long long capacity;  // characters, terminator excluded
    long long length = 0;

    void Put(unsigned c) {
        if (length < capacity) buffer[length] = C(c);
        ++length;
    }
    void Pad(int n) {
        for (int i = 0; i < n; ++i) Put(' ');
    }
};

// A character code written into output of width C: a wide character that
// has no 8-bit form becomes "?".
template <typename C>
unsigned OutputCode(unsigned code) {
    return (sizeof(C) == 1 && code > 0xFF) ? unsigned('?') : code;
}

// Formats into out; false for an unsupported format or when a scratch
// buffer cannot be had.
template <typename C>
bool FormatInto(const C* format, va_list source, Output<C>& out) {
    ArgList args;
    va_copy(args.ap, source);
    bool ok = true;
    for (const C* p = format; *p && ok;) {
        if (*p != '%') {
            out.Put(unsigned(*p++));
            continue;
        }
        ++p;
        if (*p == '%') {
            out.Put('%');
            ++p;
            continue;
        }
        Directive d;
        if (!ParseDirective(p, d, args)) {
            ok = false;
            break;
        }
        switch (d.conv) {
            case 'c': case 'C': {
                const int value = va_arg(args.ap, int);
                const unsigned code = NarrowArgument<C>(d) ? unsigned(static_cast<unsigned char>(value))
                                                           : unsigned(char16_t(value));
                if (!d.minus) out.Pad(d.width - 1);
                out.Put(OutputCode<C>(code));
                if (d.minus) out.Pad(d.width - 1);
                break;
            }
            case 's': case 'S': {
                const void* s = va_arg(args.ap, const void*);
                const bool narrow = s ? NarrowArgument<C>(d) : true;
                if (!s) s = "(null)";
                long long len = (long long)TextLength(s, narrow);
                if (d.hasPrecision && len > d.precision) len = d.precision;
                const int pad = d.width > len ? int(d.width - len) : 0;
                if (!d.minus) out.Pad(pad);
                for (long long i = 0; i < len; ++i) {
                    const unsigned code = narrow ? unsigned(static_cast<const unsigned char*>(s)[i])
                                                 : unsigned(static_cast<const char16_t*>(s)[i]);
                    out.Put(OutputCode<C>(code));
                }
                if (d.minus) out.Pad(pad);
                break;
            }
            default: {
                const Number n = TakeNumber(d, args);
                char directive[24];
                StandardDirective(d, directive);
                char local[128];
                int len = FormatNumber(local, sizeof local, directive, d, n);
                if (len < 0) {
                    ok = false;
                    break;
                }
                const char* text = local;
                char* scratch = nullptr;
                if (size_t(len) >= sizeof local) {
                    scratch = static_cast<char*>(GUI_NewFlags(size_t(len) + 1, GUI_MEM_SCRATCH));
                    if (!scratch) {
                        ok = false;
                        break;
                    }
                    FormatNumber(scratch, size_t(len) + 1, directive, d, n);
                    text = scratch;
                }
                for (int i = 0; i < len; ++i) out.Put(static_cast<unsigned char>(text[i]));
                GUI_Delete(scratch);
                break;
            }
        }
        if (out.length > kMaxFormatted) ok = false;
    }
    va_end(args.ap);
    return ok;
}

// Estimate, then format into a buffer of that size (grown once should the
// estimate fall short). Null and length 0 on any failure.
template <typename C>
C* FormatToBuffer(const C* format, va_list args, int& length) {
    length = 0;
    const int estimate = EstimateLength(format, args);
    if (estimate <= 0) return nullptr;
    long long capacity = estimate;
    for (int attempt = 0; attempt < 2; ++attempt) {
        C* buffer = static_cast<C*>(GUI_NewFlags(size_t(capacity + 1) * sizeof(C), GUI_MEM_SCRATCH));
        if (!buffer) return nullptr;
        Output<C> out{buffer, capacity};
        if (!FormatInto(format, args, out) || out.length <= 0) {
            GUI_Delete(buffer);
            return nullptr;
        }
        if (out.length <= capacity) {
            buffer[out.length] = 0;
            length = int(out.length);
            return buffer;
        }
        GUI_Delete(buffer);
        capacity = out.length;
    }
    return nullptr;
}
}  // namespace

int GUI_FormatLength(const char* format, va_list args) { return EstimateLength(format, args); }
int GUI_WideFormatLength(const char16_t* format, va_list args) { return EstimateLength(format, args); }

int GUIStr::FormatVA(const char* format, va_list args) {
    int length = 0;
    char* buffer = FormatToBuffer(format, args, length);
    if (!buffer) {
        Empty();
        return 0;
    }
    TakeBuffer(buffer, length, false);
    return length;
}

int GUIStr::FormatVW(const char16_t* format, va_list args) {
    int length = 0;
    char16_t* buffer = FormatToBuffer(format, args, length);
    if (!buffer) {
        Empty();
        return 0;
    }
    TakeBuffer(buffer, length, true);
    return length;
}

int GUIStr::FormatV(const GUIStr& format, va_list args) {
    if (format.IsEmpty()) return 0;
    // The format may be this very string: its characters stay valid until
    // the new buffer replaces them.
    if (const char16_t* wide = format.GetWide()) return FormatVW(wide, args);
    return FormatVA(format.GetNarrow(), args);
}

int GUIStr::FormatPtr(const GUIStr* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = FormatV(*format, args);
    va_end(args);
    return length;
}

int GUIStr::FormatA(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = FormatVA(format, args);
    va_end(args);
    return length;
}

int GUIStr::FormatW(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = FormatVW(format, args);
    va_end(args);
    return length;
}
