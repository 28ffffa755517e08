// Attach tasks (an attach retried with back-off on a thread of its own),
// snapshot tasks (a picture fetched about once a second for a QR code) and
// the collector that finishes given-up attach tasks off in the background.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "cc_attach_utils/personalizer.h"

namespace cc_attach_utils {

class AttachTask {
public:
    virtual ~AttachTask() {}
    virtual void Start(const boost::function<void(const Result&)>& onResult) = 0;
    virtual void Cancel() = 0;
    virtual Result Wait() = 0;
};

class HttpAttachTask : public AttachTask {
public:
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kMaxDelayMs = 256000;

    HttpAttachTask(const Settings& settings, const ServerSettings& serverSettings, int timeoutMs);
    ~HttpAttachTask() override;
    HttpAttachTask(const HttpAttachTask&) = delete;
    HttpAttachTask& operator=(const HttpAttachTask&) = delete;

    void Start(const boost::function<void(const Result&)>& onResult) override;
    void Cancel() override;
    Result Wait() override;

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

class QrTask {
public:
    struct Params {
        std::string snapshotUrl;
        size_t maxImageSize = 2097152;
    };
    typedef boost::function<bool(const void*, size_t)> DataCallback;
    virtual ~QrTask() {}
    virtual void Cancel() = 0;
    virtual void Wait() = 0;
};

class HttpQrTask : public QrTask {
public:
    HttpQrTask(const Params& params, const DataCallback& onData);
    ~HttpQrTask() override;
    HttpQrTask(const HttpQrTask&) = delete;
    HttpQrTask& operator=(const HttpQrTask&) = delete;

    void Cancel() override;
    void Wait() override;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

class TaskCollector {
public:
    TaskCollector();
    ~TaskCollector();
    TaskCollector(const TaskCollector&) = delete;
    TaskCollector& operator=(const TaskCollector&) = delete;

    void Collect(boost::shared_ptr<AttachTask>& task);
    size_t CurrentTasksCount() const;

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace cc_attach_utils
