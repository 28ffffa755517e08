// The context kind the bus builds by default: its consumer is a worker thread
// of its own, started by the first message that reaches the context.
// Stop waits for the worker. Called from the worker itself (a handler removing
// its own context), it does not wait: the worker ends after the handler
// returns and the system context joins it.
#pragma once

#include <atomic>
#include <thread>

#include <boost/shared_ptr.hpp>

#include "utils/mbus/context.h"

namespace utils {
class AsyncTaskResult;

namespace mbus {
namespace detail {

class ThreadContext : public Context {
public:
    ThreadContext(const boost::string_view& name, const boost::string_view& fullName,
                  const ContextParams& params, MsgBus* bus);
    ~ThreadContext() override;

    // The worker's loop.
    void ProcessData();

protected:
    void OnStop() override;
    void OnResume() override;

private:
    boost::shared_ptr<utils::AsyncTaskResult> worker_;
    std::atomic<std::thread::id> workerThread_{};
};

}  // namespace detail
}  // namespace mbus
}  // namespace utils
