#include "utils/mbus/thread_context.h"

#include <boost/bind/bind.hpp>

#include "mbus_log.h"
#include "utils/async_task.h"
#include "utils/mbus/msg.h"
#include "sys_context.h"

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
    try {
        worker_ = utils::InvokeAsyncTask(boost::bind(&ThreadContext::ProcessData, this));
    } catch (const std::exception& e) {
        MBUS_LOG_ERROR << "OnResume" << ": " << "<" << GetLogTag() << "> " << "Failed to start the thread: "
                       << e.what();
        ResumeFailed();
        return;
    }
    MBUS_LOG_DEBUG << "OnResume" << ": " << "<" << GetLogTag() << "> " << " started";
}

void ThreadContext::OnStop() {
    boost::shared_ptr<utils::AsyncTaskResult> worker;
    {
        // OnResume sets the handle under the wait lock.
        utils::UniqueLock<utils::Mutex> lock(WaitLock());
        worker = worker_;
    }
    if (!worker) return;
    if (std::this_thread::get_id() == workerThread_.load()) {
        // A handler stopped its own context: the worker cannot wait for
        // itself. It ends once the handler returns; the system context joins it.
        if (GetSysContext()) {
            {
                utils::UniqueLock<utils::Mutex> lock(WaitLock());
                worker_.reset();
            }
            GetSysContext()->Post([worker] { worker->Wait(); });
        }
        return;
    }
    worker->Wait();
    worker_.reset();
    MBUS_LOG_DEBUG << "OnStop" << ": " << "<" << GetLogTag() << "> " << " stopped";
}

void ThreadContext::ProcessData() {
    workerThread_.store(std::this_thread::get_id());
    ExecData item;
    // Held while handlers run, so that a handler removing this context does
    // not destroy it under the loop; released as the very last step.
    boost::shared_ptr<Context> self;
    while (!IsCancelled()) {
        if (GetData(item, kWaitForData) == Error::kStopped) break;
        self = weak_from_this().lock();
        if (!self) break;
        for (const boost::weak_ptr<Sbs>& sbs : item.subscribers) {
            if (IsCancelled()) break;
            RunHandler(sbs, item.msg);
        }
        item.Invalidate();
        if (IsCancelled()) break;
        self.reset();
    }
    item.Invalidate();
    self.reset();
}

}  // namespace detail
}  // namespace mbus
}  // namespace utils
