// A small tmpfs mounted for a test (by root, or by an ordinary user in a mount
// namespace of its own: see NamespaceRights), unmounted when the object goes:
// a disk that fills in a moment without touching the machine's.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "kvtest/namespace_rights.h"

namespace kvtest {

class SmallDisk {
public:
    SmallDisk(const std::string& path, const std::string& size) : path_(path) {
        ::mkdir(path.c_str(), 0770);
        why_ = NamespaceRights();
        mounted_ = why_.empty() && ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    // Why the disk is not mounted ("needs root: ..."), when the system said.
    const std::string& why() const { return why_; }

    int64_t FreeBytes() const {
        struct statvfs st {};
        if (::statvfs(path_.c_str(), &st) != 0) return -1;
        return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
    }
    // Another program's file `name` takes all but `leave` bytes (whole pages).
    bool FillLeaving(int64_t leave, const std::string& name = "filler") const {
        const int64_t free = FreeBytes();
        if (free < leave) return false;
        const int fd = ::open((path_ + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) return false;
        const bool ok = free == leave || ::posix_fallocate(fd, 0, free - leave) == 0;
        ::close(fd);
        return ok && FreeBytes() == leave;
    }

private:
    std::string path_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace kvtest
