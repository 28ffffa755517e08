#include "velmora/local_view.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>

namespace velmora {

namespace {

// True when port (0: any) can be bound on loopback now; *bound is the port.
bool FreeOnLoopback(int port, int* bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof(addr);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ::close(fd);
    if (ok) *bound = ntohs(addr.sin_port);
    return ok;
}

}  // namespace

// A port from the system's ephemeral range may be taken by an outgoing
// connection or a listener of port 0 before the server listens.
int PickLocalViewPort() {
    int port = 0;
    if (FreeOnLoopback(8080, &port)) return port;
    int low = 32768;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d", &low) != 1) low = 32768;
        std::fclose(range);
    }
    const int first = 10000, last = low - 1;
    if (last - first >= 1000) {
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pick(first, last);
        for (int attempt = 0; attempt < 100; ++attempt)
            if (FreeOnLoopback(pick(random), &port)) return port;
    }
    return FreeOnLoopback(0, &port) ? port : 8080;
}

bool LocalViewPortFree(int port) {
    int bound = 0;
    return port > 0 && port <= 65535 && FreeOnLoopback(port, &bound);
}

std::string RandomToken() {
    unsigned char bytes[16] = {0};
    FILE* f = std::fopen("/dev/urandom", "rb");
    if (!f || std::fread(bytes, 1, sizeof(bytes), f) != sizeof(bytes)) {
        std::random_device rd;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(rd());
    }
    if (f) std::fclose(f);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    return std::string(hex, 32);
}

void TurnOnFirstStartLocalView(Json::Value* config) {
    if (!config->isObject()) *config = Json::Value(Json::objectValue);
    Json::Value& lv = (*config)["localView"];
    if (!lv.isObject()) lv = Json::Value(Json::objectValue);
    lv["useLocalView"] = true;
    lv["address"] = "127.0.0.1";
    lv["streamerPort"] = PickLocalViewPort();
    lv["passwordHash"] = RandomToken();
}

std::string LocalViewBaseUrl(const std::string& address, int port, bool tls) {
    std::string host = address.empty() ? std::string("127.0.0.1") : address;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return (tls ? "https://" : "http://") + host + ":" + std::to_string(port > 0 ? port : 8080);
}

}  // namespace velmora
