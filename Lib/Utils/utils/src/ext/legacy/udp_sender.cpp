#include "utils/legacy/udp_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utils/file_ops.h"
#include "utils/sockaddr.h"
#include "utils/string_pair_list.h"
#include "utils/system.h"
#include "utils/url.h"

namespace {

const char* const kUdpFacilities[24] = {"kern", "user",   "mail",   "daemon", "auth",   "syslog", "lpr",    "news",
                                        "uucp", nullptr,  "authpriv", nullptr, nullptr, nullptr,  nullptr,  "cron",
                                        "local0", "local1", "local2", "local3", "local4", "local5", "local6", "local7"};
const char* const kUdpSeverities[8] = {"emerg", "alert", "crit", "err", "warn", "notice", "info", "debug"};

unsigned long UdpNumericValue(const std::string& value, const char* const* names, int count, unsigned long dflt) {
    char* end = nullptr;
    unsigned long n = std::strtoul(value.c_str(), &end, 10);
    if (end != value.c_str() && !value.empty() && value[0] != '-') return n;
    for (int i = 0; i < count; ++i)
        if (names[i] && value == names[i]) return static_cast<unsigned long>(i);
    return dflt;
}

}  // namespace

bool UdpSender::Create(const char* address) {
    Close();
    if (!address) return false;
    utils::Url url;
    if (!url.Parse(address, true)) return false;
    const std::string host = url.Host();
    if (!utils::IsValidIp4Addr(host)) return false;
    const std::string scheme = url.Scheme();
    unsigned port = 0;
    std::string prefix;
    if (scheme == "udp") {
        port = url.Port(0u);
        if (port == 0) return false;
    } else if (scheme == "syslog-udp") {
        port = url.Port(514u);
        if (port == 0) return false;
        utils::StringPairList query;
        if (!url.DissectQuery(&query)) return false;
        std::string appname = utils::Basename(utils::GetProgramExeFullPath());
        std::string msgid = "-";
        unsigned long facility = 17, severity = 6;
        std::string v;
        if (query.Value("appname", &v, true)) appname = v;
        if (query.Value("msgid", &v, true)) msgid = v;
        if (query.Value("facility", &v, true)) facility = UdpNumericValue(v, kUdpFacilities, 24, 17);
        if (query.Value("severity", &v, true)) severity = UdpNumericValue(v, kUdpSeverities, 8, 6);
        char hostname[256] = {};
        if (gethostname(hostname, sizeof(hostname) - 1) != 0) {
            std::fprintf(stderr, "Failed to get host name: %s\n", std::strerror(errno));
            return false;
        }
        prefix = "<" + std::to_string(facility * 8 + severity) + ">1 - " + hostname + " " + appname + " " +
                 std::to_string(utils::GetProcessId()) + " " + msgid + " - ";
    } else {
        return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &peer.sin_addr) != 1 || peer.sin_addr.s_addr == 0) return false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
        ::close(fd);
        return false;
    }
    socket_ = fd;
    prefix_ = prefix;
    return true;
}

bool UdpSender::Send(const void* data, int length) {
    if (socket_ < 0 || length < 0) return false;
    iovec parts[2];
    parts[0].iov_base = const_cast<char*>(prefix_.data());
    parts[0].iov_len = prefix_.size();
    parts[1].iov_base = const_cast<void*>(data);
    parts[1].iov_len = static_cast<size_t>(length);
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = 2;
    return ::sendmsg(socket_, &msg, MSG_NOSIGNAL) >= 0;
}

void UdpSender::Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    prefix_.clear();
}
