// Long device work off the GUI thread: one introspection update (a device
// queried for its description) run on a worker while a modal busy dialog
// keeps the window alive, and the helper both it and the recorder channel
// update use. The runs go to a thread pool of their own (RunnerPool), so an
// abandoned run never holds up Qt's global pool or a later run.
//
// Closing the busy dialog early (Escape) gives result 4 at once: the
// updater's Cancel() is called, the run keeps its own shared pointer to the
// updater and its own copy of the parameters until it ends (within one
// exchange with the device), and its late result is dropped.
//
// GUI thread only, except the work itself, which runs on the pool.
#pragma once

#include <functional>
#include <memory>

#include <QFutureWatcher>
#include <boost/shared_ptr.hpp>

#include "device_description/factory.h"
#include "utils/string_pair_list.h"
#include "widgets/BackgroundResult.h"
#include "widgets/WaitingWidget.h"

class QThreadPool;
class QWidget;

// The pool of the desktop's background runs (discovery, introspection).
QThreadPool* RunnerPool();

// Runs work on RunnerPool() while a WaitingWidget made with parent runs its
// own event loop. True with *result when the work finished before the
// dialog was closed; false after an early close, once cancel has been
// called (the work's late result is then dropped). The work must own what
// it uses: it may outlive this call.
template <class R>
bool RunBehindBusyDialog(const std::function<R()>& work, const std::function<void()>& cancel, QWidget* parent,
                         R* result) {
    QFutureWatcher<void> watcher;
    std::unique_ptr<WaitingWidget> busy(new WaitingWidget(parent));
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, busy.get(), &QDialog::accept, Qt::QueuedConnection);
    const BackgroundResult<R> run = RunInBackground<R>(RunnerPool(), work);
    watcher.setFuture(run.future);
    busy->exec();
    if (!run.future.isFinished()) {
        if (cancel) cancel();
        return false;
    }
    *result = run.result();
    return true;
}

// One update behind the busy dialog; lives for one run.
class AsyncIntrospectionUpdater {
public:
    explicit AsyncIntrospectionUpdater(QWidget* parent);
    ~AsyncIntrospectionUpdater();
    AsyncIntrospectionUpdater(const AsyncIntrospectionUpdater&) = delete;
    AsyncIntrospectionUpdater& operator=(const AsyncIntrospectionUpdater&) = delete;

    void RunFunction(const boost::shared_ptr<introspection::CameraUpdater>& updater,
                     const utils::StringPairList& parameters);
    void RunFunction(const boost::shared_ptr<introspection::DvrUpdater>& updater,
                     const utils::StringPairList& parameters);
    // The update's result, or 4 when the dialog closed first.
    introspection::UpdateResult RunAndWaitLoop();

private:
    QWidget* parent_;
    std::function<introspection::UpdateResult()> work_;
    std::function<void()> cancel_;
};

namespace AsyncUpdater {
// The update's result; 4 for a null updater or a run that did not finish
// while the busy dialog was open.
introspection::UpdateResult Run(const boost::shared_ptr<introspection::CameraUpdater>& updater,
                                const utils::StringPairList& parameters, QWidget* parent);
introspection::UpdateResult Run(const boost::shared_ptr<introspection::DvrUpdater>& updater,
                                const utils::StringPairList& parameters, QWidget* parent);
}  // namespace AsyncUpdater
