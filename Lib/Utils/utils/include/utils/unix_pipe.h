// An anonymous pipe that owns its two descriptors.
#pragma once

namespace utils {

// Owns the read and write ends of one pipe (-1 marks a closed end); both are
// closed when the object goes. Not copyable; one owner at a time.
class UnixPipe {
public:
    // Both ends close-on-exec, and non-blocking with nonBlocking. Throws
    // utils::Error "pipe() failed".
    explicit UnixPipe(bool nonBlocking);
    ~UnixPipe();
    UnixPipe(const UnixPipe&) = delete;
    UnixPipe& operator=(const UnixPipe&) = delete;

    int ReadFd() const { return fds_[0]; }
    int WriteFd() const { return fds_[1]; }
    void CloseRead();
    void CloseWrite();
    void Close() { CloseRead(); CloseWrite(); }

private:
    int fds_[2] = {-1, -1};
};

}  // namespace utils
