#include <orvlog/signal_blocker.h>

#include <initializer_list>
#include <pthread.h>

namespace utils {

SignalBlocker::SignalBlocker() : saved_(new sigset_t) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&set, sig);
    if (pthread_sigmask(SIG_BLOCK, &set, saved_) != 0) {
        delete saved_;
        saved_ = nullptr;
    }
}

SignalBlocker::~SignalBlocker() {
    if (saved_) {
        pthread_sigmask(SIG_SETMASK, saved_, nullptr);
        delete saved_;
    }
}

}  // namespace utils
