#include "utils/mbus/thread_context.h"

#include <boost/bind/bind.hpp>

#include "mbus_log.h"
#include "utils/async_task.h"
#include "utils/mbus/msg.h"

namespace utils {
namespace mbus {
namespace detail {

ThreadContext::ThreadContext(const boost::string_view& name, const boost::string_view& fullName,
                             const ContextParams& params, MsgBus* bus)
    : Context(name, fullName, params, bus) {}

ThreadContext::~ThreadContext() { worker_.reset(); }

void ThreadContext::OnResume() {
    if (worker_) {
        MBUS_LOG_ERROR << "OnResume" << ": " << "<" << GetLogTag() << "> " << "Unexpected resume of the thread";
        return;
    }
    // The worker refers to the context by plain pointer: Stop, which runs
    // before the context is destroyed, waits for it.
    worker_ = utils::InvokeAsyncTask(boost::bind(&ThreadContext::ProcessData, this));
    MBUS_LOG_INFO << "OnResume" << ": " << "<" << GetLogTag() << "> " << " started";
}

void ThreadContext::OnStop() {
    boost::shared_ptr<utils::AsyncTaskResult> worker;
    {
        // OnResume sets the handle under the wait lock.
        utils::UniqueLock<utils::Mutex> lock(WaitLock());
        worker = worker_;
    }
    if (!worker) return;
    worker->Wait();
    worker_.reset();
    MBUS_LOG_INFO << "OnStop" << ": " << "<" << GetLogTag() << "> " << " stopped";
}

void ThreadContext::ProcessData() {
    ExecData item;
    while (!IsCancelled()) {
        if (GetData(item, kWaitForData) == Error::kStopped) break;
        for (const boost::weak_ptr<Sbs>& sbs : item.subscribers) {
            if (IsCancelled()) break;
            RunHandler(sbs, item.msg);
        }
        item.Invalidate();
    }
}

}  // namespace detail
}  // namespace mbus
}  // namespace utils
