// Where the runner keeps its files: the per-user work directory
// ${XDG_DATA_HOME:-$HOME/.local/share}/KoravelServer, the program's folder
// and its "share" folder of shipped files, and small file helpers over them.
// Plain functions without shared state; the two that change process-wide
// state (SetupWorkDirectory, ConfigureCaBundleLocation) run once in main
// before any thread starts.
#pragma once

#include <string>

namespace utils {
class Url;
}

namespace velmora {

std::string GetExeDirectory();  // without a trailing "/"
std::string GetFileInExeDirectory(const std::string& name);
std::string GetWorkDirectory();
// The help texts' paragraph on where that directory is, up to its closing
// parenthesis: each program ends the sentence with what concerns it.
extern const char* const kWorkDirectoryHelp;
std::string GetFileInWorkDirectory(const std::string& name);
std::string GetDiskResourceDirectory();  // "share" beside the program
std::string GetFileInDiskResourceDirectory(const std::string& name);
std::string GetCaBundleLocation();
std::string GetConfigFile();
std::string GetMainSettingsFile();

// Raises the open-file soft limit to the hard limit (never lowers it), makes
// the work directory (0700, with its parents) and changes into it. True when
// it is the current directory afterwards; *error says why not.
bool SetupWorkDirectory(std::string* error = nullptr);
// What the start did to the open-file limit, for the log: "open files: up to
// N (raised from M at the start; hard limit H)".
std::string DescribeOpenFileLimit();
// A path as it was given on the command line: a relative one is taken from
// the directory the program was started in (before SetupWorkDirectory
// changed into the work directory); an absolute one, one beginning with
// "~" and the empty text stay as they are.
std::string FromStartDirectory(const std::string& path);
// Exports the shipped CA bundle as KORAVEL_OPENSSL_CA_FILE unless set.
void ConfigureCaBundleLocation();
// Moves or copies the file to path + ".yyyyMMddhhmmsszzz"; the copy's path,
// or empty when none was made (failures are not reported otherwise).
std::string BackupFileUnique(const std::string& path, bool move);
// The URL with its password shown as "*", percent-decoded, for display.
std::string ConvertToPreviewUrl(const std::string& url);
bool IsSupportedTimezoneFix(const utils::Url& url);

}  // namespace velmora

namespace utils {
// The nine permission bits equal mode exactly (logged when unreadable).
bool CheckFilePermission(const std::string& path, unsigned short mode);
// Makes the file 0600 unless its bits already equal mode.
bool SetFilePermission(const std::string& path, unsigned short mode);
}  // namespace utils
