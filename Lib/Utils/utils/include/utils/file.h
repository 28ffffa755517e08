// Files, directories and "/"-separated paths of the utility library. The work
// is done by utils/file_ops.h (shared with the logging library); File,
// ReadFile and WriteFile here also trace through the "utils" logger. No
// internal locking: a File belongs to one thread at a time; the free functions
// share no state. Failures are reported by the result (false, -1, empty) with
// errno left as the failing system call set it; only File's opening
// constructor throws.
#pragma once

#include <string>
#include <vector>

#include "utils/file_ops.h"

namespace utils {

// A file_ops::File whose opens and closes are traced.
class File : public file_ops::File {
public:
    File();
    // Throws OpenFileError when the open fails.
    File(const std::string& path, unsigned mode);
};

// Whole file into the container; false for a missing file, a read error or a
// file of 2 GiB or more (the container is then untouched or emptied).
bool ReadFile(const std::string& path, std::vector<unsigned char>* data);
bool ReadFile(const std::string& path, std::vector<char>* data);
bool ReadFile(const std::string& path, std::string* data);
// Replaces the file's content in place (created without access for others).
bool WriteFile(const std::string& path, const std::string& data);

// A leading ":" stands for the running program's directory.
std::string ExpandPath(const std::string& path);
std::string NormalizePath(const std::string& path);

}  // namespace utils
