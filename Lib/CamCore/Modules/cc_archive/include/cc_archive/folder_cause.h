// Why the server cannot write in a local archive's folder, and what mends it.
#pragma once

#include <string>

namespace cc_archive {

// Empty when the folder exists and the server may write in it. Otherwise one
// text with every cause that applies, each with its mend: a read-only mount
// first (the access check of a read-only bind mount reports the permission
// bits before it), then what the owner or mode of the folder, or of the
// nearest existing folder above a missing one, refuses. makeError is the
// error of the attempt to make a missing folder (0 when none was made).
std::string FolderCause(const std::string& path, int makeError = 0);
// The error FolderCause names first (0 when the server may write there): a
// read-only mount above a missing folder gives EROFS, not ENOENT.
int FolderError(const std::string& path);

}  // namespace cc_archive
