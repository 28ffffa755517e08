#include "velmora/instance_ctl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "velmora/paths.h"

namespace velmora {

struct InstanceCtl::Private {
    int fd = -1;
    int status = kFailed;
    ~Private() {
        if (fd >= 0) ::close(fd);
    }
};

std::string InstanceCtl::LockFilePath() { return GetFileInWorkDirectory(std::string("KoravelServer") + ".lock"); }

InstanceCtl::InstanceCtl(const std::string&, const std::string& path) : d_(std::make_shared<Private>()) {
    const std::string file = path.empty() ? LockFilePath() : path;
    d_->fd = ::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (d_->fd < 0) return;
    if (::flock(d_->fd, LOCK_EX | LOCK_NB) != 0) {
        d_->status = errno == EWOULDBLOCK ? kHeldByOther : kFailed;
        return;
    }
    if (::ftruncate(d_->fd, 0) != 0) return;
    const std::string pid = std::to_string(::getpid());
    if (::write(d_->fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size())) d_->status = kHeld;
}

InstanceCtl::~InstanceCtl() = default;

int InstanceCtl::Status() const { return d_->status; }

}  // namespace velmora
