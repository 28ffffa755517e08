// Base64 (RFC 4648 standard alphabet, "=" padding, CR LF line breaks) into
// caller buffers. No global state, no allocation: size the destination with a
// call that passes a null destination first. Reentrant.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result codes.
enum {
    B64_RC_OK = 0,
    B64_RC_INSUFFICIENT_BUFFER = 1,
    B64_RC_TRUNCATED_INPUT = 2,  // has a message text; nothing produces it
    B64_RC_DATA_ERROR = 3
};

// Encoding flags (low four bits: line length).
enum {
    B64_LINES_FROM_ARG = 0,  // lineLen < 0: 64, 0: no breaks, > 0: as given (multiple of 4)
    B64_LINES_NONE = 1,
    B64_LINES_64 = 2,
    B64_LINES_76 = 3
};

// Decoding flags.
enum {
    B64_STRICT_ALPHABET = 0x100,  // characters outside the alphabet (but CR, LF, blanks) fail
    B64_STRICT_BLANKS = 0x200     // backspace, tab, vertical tab and space fail
};

// Without line breaks. Null dest: characters needed. Otherwise characters
// written, or 0 when destLen is too small (nothing written).
size_t b64_encode(const void* src, size_t srcSize, char* dest, size_t destLen);
size_t b64_encode2(const void* src, size_t srcSize, char* dest, size_t destLen, unsigned flags,
                   int lineLen, int* rc);

// Null dest: largest possible decoded size. Otherwise bytes written; 0 when
// destSize is below the largest possible size or on a forbidden character
// (*badChar then points at it).
size_t b64_decode(const char* src, size_t srcLen, void* dest, size_t destSize);
size_t b64_decode2(const char* src, size_t srcLen, void* dest, size_t destSize, unsigned flags,
                   const char** badChar, int* rc);

const char* b64_getErrorString(int code);
size_t b64_getErrorStringLength(int code);

#ifdef __cplusplus
}
#endif
