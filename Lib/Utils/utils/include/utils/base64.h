// Base64 (RFC 4648, standard alphabet, no line breaks) and MD5 digests over
// strings, memory and streams. No shared state: safe from any thread.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace utils {

// Replaces *out by the Base64 text of the bytes; false for a null out.
bool Base64Encode(const void* data, size_t size, std::string* out);
// Strict: characters outside the alphabet and blanks fail (out untouched);
// CR and LF are skipped.
bool Base64Decode(const std::string& text, std::string* out);

void Md5Hash(const void* data, int size, unsigned char digest[16]);
// Reads the stream to its end.
void Md5Hash(std::istream* is, unsigned char digest[16]);
// hex: 32 lower-case hex digits; otherwise the 16 raw digest bytes.
std::string Md5Hash(const void* data, int size, bool hex);
std::string Md5Hash(const std::string& data, bool hex);
// 32 lower-case hex digits of everything read from the stream.
std::string Md5Hash(std::istream* is);
std::string Md5HashToString(const unsigned char digest[16]);

}  // namespace utils
