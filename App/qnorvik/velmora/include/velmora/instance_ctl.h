// The single-instance lock: an exclusive flock on "KoravelServer.lock" in the
// work directory, held from construction to destruction, with the holder's
// process id in the file. Used by main on its own thread only.
#pragma once

#include <memory>
#include <string>

namespace velmora {

class InstanceCtl {
public:
    enum Status_t { kHeldByOther = 0, kHeld = 1, kFailed = 2 };
    enum Control_t { kShow = 0 };

    // The name is not used: the lock file name is fixed. An empty path means
    // the work directory's lock file.
    explicit InstanceCtl(const std::string& name, const std::string& path = std::string());
    ~InstanceCtl();
    int Status() const;
    void SendCtlMessage(Control_t) {}
    static int GetCtlWinMessage() { return 0; }
    static std::string LockFilePath();

private:
    struct Private;
    std::shared_ptr<Private> d_;
};

}  // namespace velmora
