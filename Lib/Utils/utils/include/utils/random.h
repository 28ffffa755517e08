// Random numbers and random texts. Srand, Rand and RandPrintableString share
// the C library's generator without a lock; StrongRandPrintableString reads
// /dev/urandom and has no shared state (use it for nonces and secrets).
#pragma once

#include <cstddef>
#include <string>

namespace utils {

extern const char kPrintableSet[];
extern const char* const kPrintableSetEnd;
extern const char kAlphNumSet[];
extern const char* const kAlphNumSetEnd;

// A seed of 0 or more seeds the generator; a negative one seeds from the
// clock at most once per second.
void Srand(int seed);
int Rand();
// From min up to but excluding max; max when min is not below max.
int Rand(int min, int max);
std::string RandPrintableString(size_t length, bool alphanumeric);
// Throws std::runtime_error when /dev/urandom cannot be opened or read.
std::string StrongRandPrintableString(size_t length, bool alphanumeric);

}  // namespace utils
