// Long device work off the GUI thread: one introspection update (a device
// queried for its description) run on a worker while a modal busy dialog
// keeps the window alive, and the helper both it and the recorder channel
// update use. The runs go to the desktop's worker pool (widgets/WorkerPool.h),
// whose threads an abandoned run holds only until its exchange ends.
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

#include <boost/shared_ptr.hpp>

#include "device_description/factory.h"
#include "utils/string_pair_list.h"
#include "widgets/BackgroundResult.h"
#include "widgets/WaitingWidget.h"

class QWidget;

// Runs work on the desktop's pool while a WaitingWidget made with parent runs its
// own event loop. True with *result when the work finished before the
// dialog was closed; false after an early close, once cancel has been
// called (the work's late result is then dropped). The work must own what
// it uses: it may outlive this call.
template <class R>
bool RunBehindBusyDialog(const std::function<R()>& work, const std::function<void()>& cancel, QWidget* parent,
                         R* result) {
    std::unique_ptr<WaitingWidget> busy(new WaitingWidget(parent));
    // The end comes to the dialog's event loop; once the dialog is gone, a
    // late end is dropped.
    auto ended = std::make_shared<bool>(false);
    WaitingWidget* dialog = busy.get();
    const BackgroundResult<R> run = RunInBackground<R>(work, dialog, [ended, dialog](const R&) {
        *ended = true;
        dialog->accept();
    });
    busy->exec();
    if (!*ended) {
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
