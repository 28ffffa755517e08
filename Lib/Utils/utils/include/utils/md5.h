// MD5 message digest (RFC 1321): init, append, finish over a caller-owned
// state. No global state, no allocation; reentrant.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char md5_byte_t;
typedef unsigned int md5_word_t;

typedef struct md5_state_s {
    md5_word_t count[2];  // message length in bits, low word first
    md5_word_t abcd[4];   // chaining value
    md5_byte_t buf[64];   // bytes of the incomplete block
} md5_state_t;

void md5_init(md5_state_t* state);
// A count of 0 or less does nothing.
void md5_append(md5_state_t* state, const md5_byte_t* data, int nbytes);
// Pads, writes the 16-byte digest; the state must be re-initialised to reuse it.
void md5_finish(md5_state_t* state, md5_byte_t digest[16]);

#ifdef __cplusplus
}
#endif
