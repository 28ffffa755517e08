// A disk of the test's own for the server's archive: a tmpfs in a mount
// namespace that only the test's processes see, so that filling it, making
// it read-only or taking its folders' write bits never reaches the machine.
// Needs root, or an ordinary user's namespaces (kvtest::NamespaceRights) for
// unshare and nsenter; Ready says whether it came up, Why why not.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"
#include "kvtest/namespace_rights.h"

namespace e2e {

// A tmpfs of `size` at `at` in a mount namespace held by a process of its
// own for as long as the object lives; the server runs in it (Prefix), and
// commands run in it (Run) remount it.
class PrivateDisk {
public:
    PrivateDisk(const std::string& at, const std::string& size, const std::string& log) : at_(at) {
        ::mkdir(at.c_str(), 0755);
        why_ = kvtest::NamespaceRights();
        if (!why_.empty()) return;
        holder_ = std::make_unique<kvtest::Process>(
            std::vector<std::string>{kvtest::FindProgram("unshare"), "-m", "--propagation", "private", "sh", "-c",
                                     "mount -t tmpfs -o size=" + size +
                                         " tmpfs \"$0\" && touch \"$0/.mounted\" && exec tail -f /dev/null",
                                     at},
            log);
        ready_ = kvtest::WaitUntil([&] { return Run({"test", "-e", at + "/.mounted"}) == 0; }, std::chrono::seconds(20));
    }
    bool Ready() const { return ready_; }
    const std::string& Why() const { return why_; }
    const std::string& Path() const { return at_; }
    std::vector<std::string> Prefix() const {
        return {kvtest::FindProgram("nsenter"), "-t", std::to_string(holder_->pid()), "-m", "--"};
    }
    int Run(const std::vector<std::string>& command, std::string* output = nullptr) const {
        std::vector<std::string> argv = Prefix();
        argv.insert(argv.end(), command.begin(), command.end());
        return kvtest::Run(argv, output);
    }
    // Another program's file takes all but `leftMiB` of the disk.
    int FillLeaving(int leftMiB) const {
        return Run({"sh", "-c",
                    "avail=$(df -k --output=avail \"$0\" | tail -1); fallocate -l $(( (avail - " +
                        std::to_string(leftMiB * 1024) + ") * 1024 )) \"$0/filler\"",
                    at_});
    }

private:
    std::string at_;
    std::unique_ptr<kvtest::Process> holder_;
    std::string why_;
    bool ready_ = false;
};

}  // namespace e2e
