// Runs the host's renew handler after a change, on a thread of its own: the
// renew rebuilds the configuration and may stop and remove the very managers
// that asked for it, so it must not run on their bus context.
#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "cc_channel/config_state.h"
#include "utils/manual_reset_event.h"
#include "utils/thread_join.h"

namespace cc_channel {

class RenewRunner {
public:
    RenewRunner() = default;
    ~RenewRunner() { Stop(); }
    RenewRunner(const RenewRunner&) = delete;
    RenewRunner& operator=(const RenewRunner&) = delete;

    // Waits delayMs (cut short by Stop), then runs the state's renew handler.
    template <typename OnDone>
    void Start(const std::shared_ptr<ConfigState>& state, int delayMs, OnDone onDone) {
        std::lock_guard<std::mutex> l(m_);
        utils::JoinThread(thread_);  // the previous renew has ended: the state was not ready until then
        thread_ = std::thread([this, state, delayMs, onDone] {
            stop_.WaitFor(delayMs);
            onDone(state->HandleRenew());
        });
    }
    // Waits for the renew on its way, if any (not from the renew itself).
    void Wait() {
        std::lock_guard<std::mutex> l(m_);
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }
    // Ends a pending wait at once and waits for the renew thread.
    void Stop() {
        stop_.Set();
        std::lock_guard<std::mutex> l(m_);
        utils::JoinThread(thread_);  // from the renew itself (it destroys its manager): joined once it has ended
    }

private:
    std::mutex m_;
    utils::ManualResetEvent stop_;
    std::thread thread_;
};

}  // namespace cc_channel
