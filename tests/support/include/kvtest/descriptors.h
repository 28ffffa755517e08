// Running a process out of file descriptors, for tests of what a listener
// does when accept() fails with EMFILE. Run such a scenario in a child
// process of its own (a "threadsafe" death test): the whole process is
// starved, not only the code under test.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace kvtest {

// The environment of a starved child, set in the parent while the object
// lives (make it before the child starts; each test runs in a process of its
// own). UndefinedBehaviorSanitizer checks an object's vtable pointer the first
// time it meets it by writing that pointer into a pipe; with no descriptor
// left the pipe cannot be made, and it reports "invalid vptr" for a live
// object. The child's vptr check is therefore off (a suppression, read before
// the table is filled: see DescriptorHog); AddressSanitizer, which sees a
// destroyed object, and the other checks stay on.
class StarvedChildEnvironment {
public:
    StarvedChildEnvironment();
    ~StarvedChildEnvironment();
    StarvedChildEnvironment(const StarvedChildEnvironment&) = delete;
    StarvedChildEnvironment& operator=(const StarvedChildEnvironment&) = delete;

private:
    std::string suppressions_;
    std::string saved_;
    bool hadOptions_ = false;
    bool owner_ = false;  // false in a death test's child, which uses its parent's file
};

// Takes every descriptor the process has left below a lowered soft limit,
// and gives them (and the limit) back when released or destroyed. Make it
// while no other thread opens or closes descriptors (an accept that finds no
// connection holds one for the call): one held then is free afterwards.
class DescriptorHog {
public:
    // Lowers the soft limit to `limit` (enough for what is already open plus
    // what the scenario makes first) and fills the table up to it.
    explicit DescriptorHog(rlim_t limit = 256);
    ~DescriptorHog() { Release(); }
    DescriptorHog(const DescriptorHog&) = delete;
    DescriptorHog& operator=(const DescriptorHog&) = delete;

    void Release();

private:
    rlimit saved_{};
    bool lowered_ = false;
    std::vector<int> fds_;
};

}  // namespace kvtest
