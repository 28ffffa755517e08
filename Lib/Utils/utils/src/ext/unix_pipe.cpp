#include "utils/unix_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include "utils/error.h"

namespace utils {

UnixPipe::UnixPipe(bool nonBlocking) {
    // Close-on-exec: a child started by any thread must not keep our ends
    // open (it would hold the other side's end-of-stream back). Both flags
    // come with the pipe itself, in one call.
    if (::pipe2(fds_, O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)) != 0) {
        fds_[0] = fds_[1] = -1;
        throw Error("pipe() failed");
    }
}

UnixPipe::~UnixPipe() { Close(); }

void UnixPipe::CloseRead() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
}

void UnixPipe::CloseWrite() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
}

}  // namespace utils
