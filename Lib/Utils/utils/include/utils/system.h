// The running process and its host: executable path, home directory, process
// id, descriptor limit, environment, disk space, working directory. The
// environment, working directory and descriptor limit are process-wide and
// unlocked: callers that change them while other threads read them coordinate
// themselves.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

namespace utils {

class AsyncTimerCtl;

// As the system reports it (may hold links); empty when it cannot be read.
std::string GetProgramExeFullPath();
// The executable's directory, ending with "/".
std::string GetProgramExeDir();
// The program's shipped data files (model lists, translations): the folder
// "Resources" beside the executable, or <prefix>/share/koravel-server/Resources
// when only that one exists. Without "/" at the end.
std::string GetProgramResourceDir();
// From the password database for the real user id (HOME is not consulted).
std::string GetHomeDirectory();
// The names of a user and a group from the system's databases; the number
// as text when it has no name there.
std::string UserName(unsigned uid);
std::string GroupName(unsigned gid);
int GetProcessId();
// Gives the heap's free memory back to the system (every malloc arena's
// free pages): after something large went, so that the process's resident
// size follows what it holds. Takes a few milliseconds; any thread.
void ReleaseFreeMemory();
// Calls ReleaseFreeMemory every periodMs on a timer thread of its own until
// the returned timer goes. With a malloc arena for each thread, every arena
// keeps the free space its thread's busiest moment left in it (a viewer's
// burst, a fragment's index), and these add up to a resident size that
// wanders with the load while the memory in use stays flat. Start it after
// the signal mask is set: the thread inherits it.
boost::shared_ptr<AsyncTimerCtl> StartFreeMemoryRelease(unsigned periodMs);
// Soft limit on open descriptors, clamped to INT_MAX; 1024 when unknown.
int GetMaxOpenFdNumber();
bool SetMaxOpenFdNumber(int count);
void SetEnv(const std::string& name, const std::string& value);
// True when the variable exists, even with an empty value.
bool GetEnv(const std::string& name, std::string* value);
// Sets name to value when both are non-empty and the variable is missing or empty.
void InitEnvIfNotSetOrEmpty(const std::string& name, const std::string& value);
// "xx:xx:xx:xx:xx:xx" of a network interface, read from /sys/class/net;
// empty for an unknown interface, a name that is not one path component, or
// an all-zero address.
std::string GetMacAddress(const std::string& interfaceName);
// Reads a line from standard input with the terminal's echo and line mode
// off, optionally echoing "*" per character; backspace and delete remove the
// last one. Empty when input ends (or Ctrl-D) before a line end.
std::string PromptForPasswordFromStdin(bool showAsterisks);
std::string PromptForPasswordFromStdinDefault();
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
