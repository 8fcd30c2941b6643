// Marks a printf-like function, or a pointer to one, so that the compiler
// checks every call's arguments against its format: QRZ_PRINTF(f, a) where
// parameter f is the format and a the first argument it formats (0 when the
// arguments come as a va_list).
#pragma once

#if defined(__GNUC__)
#define QRZ_PRINTF(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define QRZ_PRINTF(formatIndex, firstArg)
#endif
