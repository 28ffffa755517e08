// The running process and its host: executable path, home directory, process
// id, descriptor limit, environment, disk space, working directory. The
// environment, working directory and descriptor limit are process-wide and
// unlocked: callers that change them while other threads read them coordinate
// themselves.
#pragma once

#include <cstdint>
#include <string>

namespace utils {

// As the system reports it (may hold links); empty when it cannot be read.
std::string GetProgramExeFullPath();
// The executable's directory, ending with "/".
std::string GetProgramExeDir();
// From the password database for the real user id (HOME is not consulted).
std::string GetHomeDirectory();
int GetProcessId();
// Soft limit on open descriptors, clamped to INT_MAX; 1024 when unknown.
int GetMaxOpenFdNumber();
bool SetMaxOpenFdNumber(int count);
void SetEnv(const std::string& name, const std::string& value);
// True when the variable exists, even with an empty value.
bool GetEnv(const std::string& name, std::string* value);
// Sets name to value when both are non-empty and the variable is missing or empty.
void InitEnvIfNotSetOrEmpty(const std::string& name, const std::string& value);
// Always empty on this platform.
std::string GetMacAddress(const std::string& interfaceName);
// Bytes of the file system holding path; any output may be null.
bool GetDiskSpaceInfo(const std::string& path, int64_t* total, int64_t* available, int64_t* free);
// Empty when it cannot be read (or is 1024 bytes or longer).
std::string GetCurrentDir();
bool SetCurrentDir(const std::string& path);
// The program's work directory, recorded once at start-up (before other
// threads run) so that libraries place their files there whatever the
// current directory becomes; empty when the program has not recorded one.
void SetWorkDirectory(const std::string& path);
std::string GetWorkDirectory();
char GetPathSeparator();
bool IsPathSeparator(char c);

}  // namespace utils
