#include "CamCore/async_task_finalizer.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>

#include <boost/make_shared.hpp>
#include <orvlog/logger.h>
#include <utils/async_task.h>
#include <utils/logging.h>

#define FIN_LOG(sev) ORV_LOG(utils, ::orvlog::sev) << "<task_finalizer> "

namespace CamCore {
namespace {

void DoSafeStop(const boost::shared_ptr<AbstractAsyncTask>& task) {
    try {
        task->Stop();
    } catch (const std::exception& e) {
        FIN_LOG(Error) << "Fatal: got the exception from stopping task: " << e.what();
        std::abort();
    } catch (...) {
        FIN_LOG(Error) << "Fatal: got an unknown exception from stopping task";
        std::abort();
    }
}

// A task that may take long to stop, being stopped on a thread of its own.
class AsyncStopperTask : public AbstractAsyncTask {
public:
    explicit AsyncStopperTask(const boost::shared_ptr<AbstractAsyncTask>& target) : target_(target) {}
    void Start(const boost::shared_ptr<AsyncStopperTask>& self) {
        thread_ = utils::InvokeAsyncTask([self] { self->StopTargetTask(); });
    }
    void StopTargetTask() {
        DoSafeStop(target_);
        target_.reset();
    }
    void Stop() override {
        if (thread_) thread_->Wait();
    }

private:
    boost::shared_ptr<AbstractAsyncTask> target_;
    boost::shared_ptr<utils::AsyncTaskResult> thread_;
};

}  // namespace

class AsyncTaskFinalizer::Private {
public:
    Private() { worker = utils::InvokeAsyncTask([this] { ProcessTasks(); }); }

    void Add(const std::vector<boost::shared_ptr<AbstractAsyncTask>>& tasks) {
        std::lock_guard<std::mutex> l(lock);
        if (stopped) {
            FIN_LOG(Error) << "Fatal: attempt to add non-finalized tasks after the finalizer stopped";
            std::abort();
        }
        for (const auto& task : tasks) {
            if (!task) continue;
            if (task->GetStopHint() == 1) {
                auto stopper = boost::make_shared<AsyncStopperTask>(task);
                stopper->Start(stopper);
                pending.push_back(stopper);
            } else {
                pending.push_back(task);
            }
        }
        wake.notify_one();
    }

    void ProcessTasks() {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            wake.wait(l, [this] { return stopped || !pending.empty(); });
            if (pending.empty()) return;
            std::deque<boost::shared_ptr<AbstractAsyncTask>> batch;
            batch.swap(pending);
            busy = true;
            l.unlock();
            for (const auto& task : batch) DoSafeStop(task);
            FIN_LOG(Debug) << "Tasks stopped: " << batch.size();
            batch.clear();
            l.lock();
            busy = false;
            idle.notify_all();
        }
    }

    bool stopped = false;
    bool busy = false;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<boost::shared_ptr<AbstractAsyncTask>> pending;
    boost::shared_ptr<utils::AsyncTaskResult> worker;
};

AsyncTaskFinalizer::AsyncTaskFinalizer() : d_(new Private()) {}

AsyncTaskFinalizer::~AsyncTaskFinalizer() { Stop(); }

void AsyncTaskFinalizer::Add(const boost::shared_ptr<AbstractAsyncTask>& task) {
    d_->Add(std::vector<boost::shared_ptr<AbstractAsyncTask>>{task});
}

void AsyncTaskFinalizer::Add(const std::vector<boost::shared_ptr<AbstractAsyncTask>>& tasks) { d_->Add(tasks); }

void AsyncTaskFinalizer::Stop() {
    {
        std::lock_guard<std::mutex> l(d_->lock);
        d_->stopped = true;
        d_->wake.notify_one();
    }
    if (d_->worker) d_->worker->Wait();
}

bool AsyncTaskFinalizer::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(d_->lock);
    return d_->idle.wait_for(l, timeout, [this] { return d_->pending.empty() && !d_->busy; });
}

}  // namespace CamCore
