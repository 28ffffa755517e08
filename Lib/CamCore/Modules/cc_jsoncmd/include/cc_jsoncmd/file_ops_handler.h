// The file commands "device.fs.ls", "device.fs.stat", "device.fs.space_info",
// "device.fs.mkdir", "device.fs.mv" and "device.fs.rm".
// They act only beneath the configured root folders (the archive folders):
// paths are resolved by the kernel beneath a root with no symbolic link
// followed and no ".." allowed, and only commands that came over the
// authenticated cloud link (response type "orv.conn.send.jsoncmd") are run.
// Commands run one at a time on the bus context "orv.fileops.ctx"; the
// destructor returns once no command runs any more.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_jsoncmd {

class FileOpsHandler {
public:
    // Throws std::runtime_error when the subscription cannot be made. Without
    // roots every command is refused with 403.
    FileOpsHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::vector<std::string>& roots = {});
    ~FileOpsHandler();
    FileOpsHandler(const FileOpsHandler&) = delete;
    FileOpsHandler& operator=(const FileOpsHandler&) = delete;

    class Private;

private:
    Private* d_;
};

// Opens a regular file for reading beneath one of the roots as the file
// commands resolve their paths (no symbolic link, no ".."); the descriptor,
// or -1 with the reply status (400, 403, 404) and its reason.
int OpenFileBeneathRoots(const std::vector<std::string>& roots, const std::string& path, int* status,
                         std::string* reason);

}  // namespace cc_jsoncmd
