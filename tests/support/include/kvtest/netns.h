// A network namespace made for one test: traffic sent inside it never leaves
// this machine. Needs root, or an ordinary user's namespace of its own (see
// NamespaceRights, which the first one made calls); construction throws with
// a clear message when the system refuses.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kvtest {

class NetNamespace {
public:
    NetNamespace();   // "kvtest-<pid>-<n>", loopback up
    ~NetNamespace();  // deletes the namespace and everything in it
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    const std::string& name() const { return name_; }
    // Runs `ip -n <name> <args...>`; throws with its output on failure.
    void Ip(const std::vector<std::string>& args) const;
    // argv prefixed with `ip netns exec <name>`, for kvtest::Process or Run.
    std::vector<std::string> Exec(const std::vector<std::string>& argv) const;
    // Moves the calling thread into the namespace for good; threads it
    // starts later are born there. Throws when the system refuses.
    void Enter() const;
    // Runs fn on a new thread that has entered the namespace; sockets it
    // creates live there. Rethrows what fn throws.
    void RunInside(const std::function<void()>& fn) const;

private:
    std::string name_;
};

// Joins two namespaces by a veth pair, as two hosts on one LAN: a's end gets
// addressA, b's end every address of addressesB (CIDR forms such as
// "10.77.0.2/24"); both ends are up. Throws when the system refuses.
void LinkNamespaces(const NetNamespace& a, const std::string& addressA, const NetNamespace& b,
                    const std::vector<std::string>& addressesB);

}  // namespace kvtest
