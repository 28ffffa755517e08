// The right to make network namespaces and mounts, for a test run by an
// ordinary user as well as by root.
#pragma once

#include <string>

namespace kvtest {

// Root has the right already. An ordinary user's process moves, once, into a
// user namespace of its own (its user and group mapped to themselves, so its
// files and permissions look as before; other users' files, root's among
// them, look as nobody's) with a mount namespace of its own, a
// private /run/netns, and a network namespace of its own whose loopback
// interface serves the test and the peers it starts. It keeps only the
// capabilities to make namespaces and mounts and to bind ports under 1024 in
// them (CAP_SYS_ADMIN, CAP_NET_ADMIN, CAP_SYS_CHROOT, CAP_NET_BIND_SERVICE),
// and the programs it starts inherit them. Needs a process of one thread:
// call it before any thread starts. Returns "" when the right is there,
// otherwise one line beginning "needs root: " that says why not.
std::string NamespaceRights();

}  // namespace kvtest
