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

// The encoder's forms. b64_encode and b64_encode2 use the fastest one the
// processor runs (chosen once); the others are there to be compared with it.
enum { B64_ENCODER_SCALAR = 0, B64_ENCODER_SSSE3 = 1, B64_ENCODER_AVX2 = 2 };
// Non-zero when this processor runs the form.
int b64_encoder_available(int form);
// As b64_encode, in the given form; 0 when the processor does not run it.
size_t b64_encode_with(int form, const void* src, size_t srcSize, char* dest, size_t destLen);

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
