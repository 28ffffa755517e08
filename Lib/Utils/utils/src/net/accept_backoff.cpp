#include "utils/accept_backoff.h"

#include <cerrno>

namespace utils {

bool IsAcceptResourceShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

unsigned AcceptBackoff::Failed() {
    logThis_ = lines_.Allow();
    ++failures_;
    delayMs_ = delayMs_ == 0 ? 100 : (delayMs_ * 2 > 500 ? 500 : delayMs_ * 2);
    return delayMs_;
}

uint32_t AcceptBackoff::Succeeded() {
    const uint32_t had = failures_;
    failures_ = 0;
    delayMs_ = 0;
    lines_.Restart();
    logThis_ = false;
    return had;
}

}  // namespace utils
