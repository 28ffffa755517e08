// Why the server cannot write in a local archive's folder, and what mends it.
#pragma once

#include <string>
#include <vector>

namespace cc_archive {

// What the systemd unit the server runs under lets it write: the unit, the
// folders of its ReadWritePaths= lines (of its file and its drop-ins) and
// the mount points this process sees, where each line that took effect is
// one (a "-" folder missing when the service started leaves none).
struct ServiceSandbox {
    std::string unit;  // "" when not under a service unit
    std::vector<std::string> readWritePaths;
    std::vector<std::string> mountPoints;
};
// This process's: the unit from /proc/self/cgroup (only with INVOCATION_ID
// set, as systemd sets it), its files in the system's unit folders.
ServiceSandbox OwnServiceSandbox();
// The ReadWritePaths= folders of a unit's file and drop-ins ("<unit>.d/*.conf")
// in the unit folders, the first folder holding the unit file first; the
// prefixes "-" and "+" left out, an empty line clearing the lines before it.
std::vector<std::string> UnitReadWritePaths(const std::string& unit, const std::vector<std::string>& unitDirs);

// Empty when the folder exists and the server may write in it. Otherwise one
// text with every cause that applies, each with its mend: a read-only mount
// first (the access check of a read-only bind mount reports the permission
// bits before it), then what the owner or mode of the folder, or of the
// nearest existing folder above a missing one, refuses. makeError is the
// error of the attempt to make a missing folder (0 when none was made).
// Under a service unit a read-only folder is named with what the unit's own
// ReadWritePaths= lines make of it, and a missing folder is to be made as
// it is, never its parent opened or given away.
std::string FolderCause(const std::string& path, int makeError = 0);
std::string FolderCause(const std::string& path, int makeError, const ServiceSandbox& sandbox);
// The mends of FolderCause alone (its causes after the error), "" when none.
std::string FolderMend(const std::string& path);
// The error FolderCause names first (0 when the server may write there): a
// read-only mount above a missing folder gives EROFS, not ENOENT.
int FolderError(const std::string& path);

}  // namespace cc_archive
