// Running an external program to completion with input, output and a
// time-out. A command that must go through "/bin/sh -c" is built with
// utils::FormatShellCommand (utils/format.h), never by pasting values in.
#pragma once

#include <string>
#include <vector>

#include "utils/error.h"

namespace utils {

// argv: the program path first (no PATH search, no shell), then its
// arguments. input is written to the child's standard input while its
// standard output is read, so neither side can fill a pipe and stall; output
// beyond outputLimit (0: no limit) is read and dropped. timeoutMs < 0: no
// time-out; otherwise the child is killed with SIGKILL when it runs longer.
// True when the child ended by a normal exit (its code in *status); false
// when it could not start (throws ResourceError "open process failed" with
// throwOnStartFailure), was killed, or could not be waited for. Blocks the
// calling thread; calls on different threads are independent.
bool ProcessOpen(const std::vector<std::string>& argv, const std::string& input, int* status, std::string* output,
                 unsigned long outputLimit, int timeoutMs, bool throwOnStartFailure);
bool ProcessOpen(const std::vector<std::string>& argv, int* status, std::string* output, unsigned long outputLimit,
                 int timeoutMs, bool throwOnStartFailure);

// The command line as it may be logged: passwords in URLs ("user:***@") and
// values of password, token, secret or key arguments ("--password ***",
// "pwd=***") are masked.
std::string MaskCommandLine(const std::vector<std::string>& argv);

}  // namespace utils
