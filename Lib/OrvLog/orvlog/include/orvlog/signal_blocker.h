// Keeps process signals (SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1,
// SIGUSR2) away from threads started while it lives: it blocks them in the
// calling thread, whose new threads inherit the mask, and restores the
// previous mask when it goes. Use it on one thread, within one scope.
#pragma once

#include <signal.h>

namespace utils {

class SignalBlocker {
public:
    SignalBlocker();
    ~SignalBlocker();
    SignalBlocker(const SignalBlocker&) = delete;
    SignalBlocker& operator=(const SignalBlocker&) = delete;

private:
    sigset_t* saved_;  // null when nothing was saved
};

}  // namespace utils
