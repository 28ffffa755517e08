#include "utils/accept_backoff.h"

#include <cerrno>

#include "utils/time.h"

namespace utils {

bool IsAcceptResourceShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

unsigned AcceptBackoff::Failed() {
    const long long now = GetMonotonicTimeInMs();
    logThis_ = failures_ == 0 || now - lastLogMs_ >= 10000;
    if (logThis_) lastLogMs_ = now;
    ++failures_;
    delayMs_ = delayMs_ == 0 ? 100 : (delayMs_ * 2 > 500 ? 500 : delayMs_ * 2);
    return delayMs_;
}

uint32_t AcceptBackoff::Succeeded() {
    const uint32_t had = failures_;
    failures_ = 0;
    delayMs_ = 0;
    logThis_ = false;
    return had;
}

}  // namespace utils
