#include "cc_attach_utils/tasks.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

#include "utils/async_task.h"
#include "utils/http_request_helpers.h"
#include "utils/manual_reset_event.h"
#include "utils/mutex.h"
#include "utils/thread.h"
#include "utils/thread_join.h"
#include "utils/time.h"

namespace cc_attach_utils {

#define TASK_LOG(sev, op) ORV_LOG(attach, ::orvlog::sev) << op << ": "

// ---- HttpAttachTask

namespace {

class AttachWorker {
public:
    AttachWorker(const Settings& s, const ServerSettings& ss, int timeoutMs)
        : settings_(s), server_(ss), timeoutMs_(timeoutMs), remainingMs_(timeoutMs) {
        deadline_ = timeoutMs > 0 ? utils::GetMonotonicTimeInMs() + timeoutMs : -1;
    }

    void Run(const boost::function<void(const Result&)>& onResult) {
        try {
            DoRun();
        } catch (const std::exception& e) {
            TASK_LOG(Error, "DoRun") << "AttachTask: Unexpected exception: " << e.what();
        }
        if (onResult) onResult(GetResult());
    }

    void Cancel() {
        personalizer_.CancelAttach();
        cancel_.Set();
    }

    Result GetResult() {
        std::lock_guard<std::mutex> lock(m_);
        return result_;
    }

private:
    void SetResult(const Result& r) {
        std::lock_guard<std::mutex> lock(m_);
        result_ = r;
    }

    void DoRun() {
        for (;;) {
            if (!personalizer_.StartAttach(settings_, server_, Personalizer::Callback())) {
                if (personalizer_.IsCanceled()) SetResult(Result(3));
                return;
            }
            const Result r = personalizer_.WaitAttach();
            TASK_LOG(Info, "Attach") << "AttachTask: result: " << r.code << ", updated: " << (r.account ? 1 : 0);
            switch (r.code) {
                case 0: SetResult(r); return;
                case 1:
                case 2: SetResult(Result(1)); return;
                case 3: delayMs_ = HttpAttachTask::kFirstDelayMs; break;
                case 4: delayMs_ = std::min(delayMs_ * 2, HttpAttachTask::kMaxDelayMs); break;
                default: SetResult(Result(2)); return;
            }
            if (timeoutMs_ > 0) {
                bool giveUp = remainingMs_ <= 0;
                if (!giveUp) {
                    const long long left = deadline_ - utils::GetMonotonicTimeInMs();
                    remainingMs_ = left > 0 ? static_cast<int>(left) : 0;
                    giveUp = remainingMs_ == 0 || remainingMs_ < delayMs_;
                }
                if (giveUp) {
                    SetResult(Result(3));
                    TASK_LOG(Debug, "DoRun") << "AttachTask: attach task timeoutMs: " << timeoutMs_;
                    return;
                }
            }
            if (cancel_.WaitFor(delayMs_) == 0) {
                SetResult(Result(3));
                TASK_LOG(Debug, "DoRun") << "AttachTask: attach task canceled";
                return;
            }
        }
    }

    const Settings settings_;
    const ServerSettings server_;
    const int timeoutMs_;
    long long deadline_;
    int remainingMs_;
    Personalizer personalizer_;
    utils::ManualResetEvent cancel_;
    int delayMs_ = HttpAttachTask::kFirstDelayMs;
    std::mutex m_;
    Result result_ = Result(2);
};

}  // namespace

struct HttpAttachTask::Private {
    std::shared_ptr<AttachWorker> worker;
    std::unique_ptr<std::thread> thread;
    bool started = false;
    std::mutex m;
};

HttpAttachTask::HttpAttachTask(const Settings& settings, const ServerSettings& serverSettings, int timeoutMs)
    : d_(new Private) {
    d_->worker = std::make_shared<AttachWorker>(settings, serverSettings, timeoutMs);
}

HttpAttachTask::~HttpAttachTask() {
    if (d_->thread) {
        Cancel();
        utils::JoinThread(*d_->thread);
    }
}

void HttpAttachTask::Start(const boost::function<void(const Result&)>& onResult) {
    std::lock_guard<std::mutex> lock(d_->m);
    if (d_->started) return;
    d_->started = true;
    std::shared_ptr<AttachWorker> worker = d_->worker;
    d_->thread.reset(new std::thread([worker, onResult] { worker->Run(onResult); }));
}

void HttpAttachTask::Cancel() { d_->worker->Cancel(); }

Result HttpAttachTask::Wait() {
    {
        std::lock_guard<std::mutex> lock(d_->m);
        if (!d_->started) return Result(2);
    }
    if (d_->thread && d_->thread->joinable() && d_->thread->get_id() != std::this_thread::get_id())
        d_->thread->join();
    return d_->worker->GetResult();
}

// ---- HttpQrTask

class HttpQrTask::Private : public utils::AbstractSingleShotHttpRequestCallback {
public:
    Private(size_t max, const DataCallback& cb)
        : utils::AbstractSingleShotHttpRequestCallback(false), maxSize(max), callback(cb) {
        if (maxSize > 3) buffer.reserve(maxSize / 4);
    }

    bool OnData(const void* data, size_t size) override {
        if (buffer.size() + size <= maxSize) {
            buffer.append(static_cast<const char*>(data), size);
            return true;
        }
        overflow = true;
        return false;
    }

    CompletionAction OnMessageComplete(Error_t e) override {
        if (e == HttpCanceled) return CompletionAction{false, 0};
        completed = true;
        error = e;
        if (statusCode == 200 && e == HttpNoError && !buffer.empty() && !overflow && callback &&
            callback(buffer.data(), buffer.size()))
            return CompletionAction{false, 0};
        buffer.clear();
        overflow = false;
        statusCode = -1;
        completed = false;
        error = HttpOtherError;
        return CompletionAction{true, 1000};
    }

    size_t maxSize;
    DataCallback callback;
    std::string buffer;
    bool overflow = false;
    boost::shared_ptr<utils::AsyncHttpRequest> request;
};

HttpQrTask::HttpQrTask(const Params& params, const DataCallback& onData)
    : d_(new Private(params.maxImageSize, onData)) {
    utils::HttpRequestParams p;
    p.timeoutMs = 10000;
    d_->request = utils::AsyncHttpRequest::Invoke("GET", params.snapshotUrl, d_.get(), p);
    if (!d_->request) throw std::runtime_error("failed Invoke http");
}

HttpQrTask::~HttpQrTask() {
    if (d_->request) d_->request->CancelAndWait();
    d_->request.reset();
}

void HttpQrTask::Cancel() {
    if (d_->request) d_->request->Cancel();
}

void HttpQrTask::Wait() {
    if (d_->request) d_->request->Wait();
}

// ---- TaskCollector

struct TaskCollector::Private {
    std::deque<boost::shared_ptr<AttachTask>> queue;
    bool open = true;
    mutable std::mutex mutex;
    boost::shared_ptr<utils::AsyncTaskResult> stopper;

    void DoStop() {
        for (;;) {
            boost::shared_ptr<AttachTask> task;
            try {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!queue.empty()) {
                        task = queue.front();
                        queue.pop_front();
                    } else {
                        open = false;
                    }
                }
                if (!task) return;
                task->Wait();
            } catch (const std::exception& e) {
                TASK_LOG(Error, "DoStop") << "TaskCollector: exception: " << e.what();
            }
        }
    }
};

TaskCollector::TaskCollector() : d_(new Private) {}

TaskCollector::~TaskCollector() {
    if (d_->stopper) d_->stopper->Wait();
}

void TaskCollector::Collect(boost::shared_ptr<AttachTask>& task) {
    if (!task) return;
    task->Cancel();
    bool appended = false;
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        if (d_->open) {
            d_->queue.push_back(task);
            appended = true;
        }
    }
    if (!appended) {
        if (d_->stopper) d_->stopper->Wait();
        d_->stopper.reset();
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->open = true;
        d_->queue.clear();
        d_->queue.push_back(task);
    }
    if (!d_->stopper) {
        Private* p = d_.get();
        d_->stopper = utils::InvokeAsyncTask([p] { p->DoStop(); });
    }
    task.reset();
}

size_t TaskCollector::CurrentTasksCount() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->queue.size();
}

}  // namespace cc_attach_utils
