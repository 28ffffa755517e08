#include "kvtest/descriptors.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

// Exported by UndefinedBehaviorSanitizer's runtime; null without it.
extern "C" __attribute__((weak)) unsigned long __ubsan_vptr_type_cache[];

namespace kvtest {

namespace {

struct WakeBase {
    virtual ~WakeBase() = default;
};
struct WakeDerived : WakeBase {};

// UndefinedBehaviorSanitizer reads its options and suppressions at its first
// report, which needs a descriptor. This gives it one report while some are
// left: a downcast to a type the object is not of, which the child's
// suppression hides (the pointer is never used).
__attribute__((noinline)) void WakeUndefinedBehaviorSanitizer() {
    if (!__ubsan_vptr_type_cache) return;
    WakeBase base;
    WakeBase* volatile p = &base;
    WakeDerived* volatile d = static_cast<WakeDerived*>(p);
    (void)d;
}

}  // namespace

// Names the suppressions file a parent made for its starved children. A
// "threadsafe" death test's child runs the test from its start again, so it
// meets this constructor too; it ends with std::exit, which runs no
// destructor, so a file of its own would be left behind. The child uses the
// parent's file instead, which the parent removes once the child has ended.
constexpr const char* kStarvedSuppressionsVariable = "KVTEST_STARVED_UBSAN_SUPPRESSIONS";

StarvedChildEnvironment::StarvedChildEnvironment() {
    if (const char* inherited = std::getenv(kStarvedSuppressionsVariable); inherited && *inherited) {
        // A child: the parent's environment already names the file.
        return;
    }
    owner_ = true;
    const char* base = std::getenv("TMPDIR");
    suppressions_ = std::string(base && *base ? base : "/tmp") + "/kvtest-starved-" + std::to_string(::getpid()) +
                    ".ubsan.supp";
    {
        std::ofstream out(suppressions_, std::ios::trunc);
        out << "vptr:*\n";
    }
    const char* old = std::getenv("UBSAN_OPTIONS");
    hadOptions_ = old != nullptr;
    saved_ = old ? old : "";
    const std::string options = (saved_.empty() ? "" : saved_ + ":") + "suppressions=" + suppressions_;
    ::setenv("UBSAN_OPTIONS", options.c_str(), 1);
    ::setenv(kStarvedSuppressionsVariable, suppressions_.c_str(), 1);
}

StarvedChildEnvironment::~StarvedChildEnvironment() {
    if (!owner_) return;
    if (hadOptions_)
        ::setenv("UBSAN_OPTIONS", saved_.c_str(), 1);
    else
        ::unsetenv("UBSAN_OPTIONS");
    ::unsetenv(kStarvedSuppressionsVariable);
    ::unlink(suppressions_.c_str());
}

DescriptorHog::DescriptorHog(rlim_t limit) {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    rlimit low = saved_;
    low.rlim_cur = limit < saved_.rlim_cur ? limit : saved_.rlim_cur;
    WakeUndefinedBehaviorSanitizer();
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
    lowered_ = true;
    for (;;) {
        const int fd = ::dup(STDERR_FILENO);
        if (fd < 0) break;
        fds_.push_back(fd);
    }
}

void DescriptorHog::Release() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    lowered_ = false;
}

}  // namespace kvtest
