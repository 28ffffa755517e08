// Reading a version text such as "3.10.1" or "3.10.0.7663": the text is
// split at "." (empty parts kept); each of the first `count` parts that is a
// plain decimal number fitting 32 bits gives its value, any other part and
// any missing part gives 0, further parts are ignored. Pure functions
// (ReadVersionParts here, the program's version in ProgramVersion.cpp).
#pragma once

#include <string>
#include <vector>

std::vector<unsigned> ReadVersionParts(const std::string& text, size_t count);

struct ProgramVersion {
    unsigned major = 0, minor = 0, bugfix = 0, build = 0;
};

// The program's own version, the one the server reports too.
ProgramVersion GetProgramVersion();
// "3.10.0 Build 7663".
std::string ProgramVersionText();
