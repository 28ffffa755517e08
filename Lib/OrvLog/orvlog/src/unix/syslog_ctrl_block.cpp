// The system-log client. It speaks the local syslog datagram protocol
// itself (what syslog(3) sends to /dev/log) so that the socket path can be
// changed, and so that a missing system log is noticed and reported.
#include "../report.h"

#include <orvlog/syslogappender.h>

#include <utils/mutex.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvlog {

namespace {

const int kFacilityUser = 1 << 3;  // LOG_USER
const std::size_t kMaxIdentity = 32;

char appIdentity[kMaxIdentity + 1];

// Created while the library loads, before any appender opens the log.
SyslogCtrlBlock* syslogForceCreate = &SyslogCtrlBlock::GetSyslogCtrlBlock();

}  // namespace

bool SyslogCtrlBlock::destroyed_ = false;

struct SyslogCtrlBlock::Private {
    utils::ThreadMutex lock;
    bool opened = false;
    std::string socketPath = "/dev/log";
    int socket = -1;
    internal::FailureReporter reporter;

    void CloseSocket() {
        if (socket >= 0) ::close(socket);
        socket = -1;
    }

    bool Connect() {
        CloseSocket();
        sockaddr_un address;
        std::memset(&address, 0, sizeof(address));
        address.sun_family = AF_UNIX;
        if (socketPath.size() >= sizeof(address.sun_path)) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
        const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            const int err = errno;
            ::close(s);
            errno = err;
            return false;
        }
        socket = s;
        return true;
    }
};

SyslogCtrlBlock::SyslogCtrlBlock() : d_(new Private) {}

SyslogCtrlBlock::~SyslogCtrlBlock() {
    d_->CloseSocket();
    delete d_;
    d_ = nullptr;
    destroyed_ = true;
}

SyslogCtrlBlock& SyslogCtrlBlock::GetSyslogCtrlBlock() {
    assert(!SyslogCtrlBlock::destroyed_ && "!SyslogCtrlBlock::destroyed_");
    static SyslogCtrlBlock ctrlBlock;
    return ctrlBlock;
}

void SyslogCtrlBlock::Open(const std::string& ident) {
    utils::LockGuard<utils::ThreadMutex> guard(d_->lock);
    if (d_->opened) return;
    const std::string name = ident.empty() ? std::string(program_invocation_short_name) : ident;
    const std::size_t n = std::min(name.size(), kMaxIdentity);
    std::memcpy(appIdentity, name.data(), n);
    appIdentity[n] = '\0';
    d_->opened = true;
}

void SyslogCtrlBlock::SetSocketPath(const std::string& path) {
    SyslogCtrlBlock& block = GetSyslogCtrlBlock();
    utils::LockGuard<utils::ThreadMutex> guard(block.d_->lock);
    block.d_->socketPath = path;
    block.d_->CloseSocket();
    block.d_->reporter.Succeeded();
}

std::string SyslogCtrlBlock::GetSocketPath() {
    SyslogCtrlBlock& block = GetSyslogCtrlBlock();
    utils::LockGuard<utils::ThreadMutex> guard(block.d_->lock);
    return block.d_->socketPath;
}

void SyslogCtrlBlock::Send(int priority, const char* header, const char* message) {
    // "<PRI>Mmm dd hh:mm:ss ident[pid]: text", as syslog(3) writes it; the
    // stamp is local wall-clock time.
    char stamp[32] = "";
    const time_t now = ::time(nullptr);
    std::tm local;
    if (::localtime_r(&now, &local)) std::strftime(stamp, sizeof(stamp), "%h %e %T ", &local);
    std::string line;
    line.reserve(128 + std::strlen(header) + std::strlen(message));
    line += "<" + std::to_string(kFacilityUser | (priority & 7)) + ">";
    line += stamp;
    utils::LockGuard<utils::ThreadMutex> guard(d_->lock);
    if (!d_->opened) {
        // Like syslog(3) without openlog: the program name.
        line += program_invocation_short_name;
    } else {
        line += appIdentity;
    }
    line += "[" + std::to_string(::getpid()) + "]: ";
    line += header;
    line += message;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (d_->socket < 0 && !d_->Connect()) break;
        if (::send(d_->socket, line.data(), line.size(), MSG_NOSIGNAL) >= 0) {
            d_->reporter.Succeeded();
            return;
        }
        // The system log may have restarted: one fresh connection, then give up.
        d_->CloseSocket();
    }
    d_->reporter.Failed("cannot reach the system log at \"" + d_->socketPath + "\": " + internal::ErrnoText(errno) +
                        "; its lines are dropped until it answers");
}

}  // namespace orvlog
