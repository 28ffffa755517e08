#include "kvtest/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include "kvtest/kvtest.h"
#include "kvtest/namespace_rights.h"

namespace kvtest {

NetNamespace::NetNamespace() {
    static std::atomic<int> counter{0};
    if (FindProgram("ip").empty()) throw std::runtime_error("NetNamespace: the ip program (iproute2) is missing");
    const std::string rights = NamespaceRights();
    if (!rights.empty()) throw std::runtime_error("NetNamespace: " + rights);
    // A test that was killed leaves its namespaces behind, and a later test
    // may get the same process id: a name already taken is one of those, so
    // the next number is tried instead.
    std::string out;
    for (int tries = 0;; ++tries) {
        name_ = "kvtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        out.clear();
        if (Run({"ip", "netns", "add", name_}, &out) == 0) break;
        if (out.find("File exists") == std::string::npos || tries == 100)
            throw std::runtime_error("NetNamespace: cannot create network namespace " + name_ +
                                     " (needs root): " + out);
    }
    Ip({"link", "set", "lo", "up"});
}

NetNamespace::~NetNamespace() { Run({"ip", "netns", "del", name_}); }

void NetNamespace::Ip(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"ip", "-n", name_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (Run(argv, &out) != 0) {
        std::string cmd;
        for (auto& a : argv) cmd += a + " ";
        throw std::runtime_error("NetNamespace: `" + cmd + "` failed: " + out);
    }
}

std::vector<std::string> NetNamespace::Exec(const std::vector<std::string>& argv) const {
    std::vector<std::string> out = {FindProgram("ip"), "netns", "exec", name_};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

void NetNamespace::Enter() const {
    std::string path = "/run/netns/" + name_;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("NetNamespace: cannot open " + path + ": " + std::strerror(errno));
    int rc = ::setns(fd, CLONE_NEWNET);
    int err = errno;
    ::close(fd);
    if (rc != 0) throw std::runtime_error("NetNamespace: setns failed: " + std::string(std::strerror(err)));
}

void NetNamespace::RunInside(const std::function<void()>& fn) const {
    std::exception_ptr error;
    std::thread t([&] {
        try {
            Enter();
            fn();
        } catch (...) {
            error = std::current_exception();
        }
    });
    t.join();
    if (error) std::rethrow_exception(error);
}

void LinkNamespaces(const NetNamespace& a, const std::string& addressA, const NetNamespace& b,
                    const std::vector<std::string>& addressesB) {
    // Interface names have at most 15 characters. The pair is made in a,
    // its other end in b: it never exists in the machine's own namespace.
    static std::atomic<int> counter{0};
    const std::string base = "kv" + std::to_string(::getpid() % 1000000) + "-" + std::to_string(counter++ % 100);
    const std::string endA = base + "a", endB = base + "b";
    std::string out;
    if (Run({"ip", "-n", a.name(), "link", "add", endA, "type", "veth", "peer", "name", endB, "netns", b.name()},
            &out) != 0)
        throw std::runtime_error("LinkNamespaces: cannot make a veth pair between " + a.name() + " and " + b.name() +
                                 ": " + out);
    a.Ip({"addr", "add", addressA, "brd", "+", "dev", endA});
    a.Ip({"link", "set", endA, "up"});
    for (const std::string& address : addressesB) b.Ip({"addr", "add", address, "brd", "+", "dev", endB});
    b.Ip({"link", "set", endB, "up"});
}

}  // namespace kvtest
