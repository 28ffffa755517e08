// The context kind the bus builds by default: its consumer is a worker thread
// of its own, started by the first message that reaches the context.
// Stop waits for the worker, so it must not be called from that worker.
#pragma once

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
};

}  // namespace detail
}  // namespace mbus
}  // namespace utils
