#include "wizard/AsyncUpdater.h"

namespace {

template <class Updater>
std::function<introspection::UpdateResult()> UpdateWork(const boost::shared_ptr<Updater>& updater,
                                                        const utils::StringPairList& parameters) {
    // The run holds the updater and its own copy of the parameters.
    return [updater, parameters]() { return updater->Update(parameters); };
}

template <class Updater>
std::function<void()> CancelWork(const boost::shared_ptr<Updater>& updater) {
    return [updater]() { updater->Cancel(); };
}

}  // namespace

AsyncIntrospectionUpdater::AsyncIntrospectionUpdater(QWidget* parent) : parent_(parent) {}
AsyncIntrospectionUpdater::~AsyncIntrospectionUpdater() = default;

void AsyncIntrospectionUpdater::RunFunction(const boost::shared_ptr<introspection::CameraUpdater>& updater,
                                            const utils::StringPairList& parameters) {
    work_ = UpdateWork(updater, parameters);
    cancel_ = CancelWork(updater);
}

void AsyncIntrospectionUpdater::RunFunction(const boost::shared_ptr<introspection::DvrUpdater>& updater,
                                            const utils::StringPairList& parameters) {
    work_ = UpdateWork(updater, parameters);
    cancel_ = CancelWork(updater);
}

introspection::UpdateResult AsyncIntrospectionUpdater::RunAndWaitLoop() {
    if (!work_) return introspection::NotFinished;
    introspection::UpdateResult result = introspection::NotFinished;
    if (!RunBehindBusyDialog(work_, cancel_, parent_, &result)) return introspection::NotFinished;
    return result;
}

namespace {

template <class Updater>
introspection::UpdateResult RunOne(const boost::shared_ptr<Updater>& updater, const utils::StringPairList& parameters,
                                   QWidget* parent) {
    if (!updater) return introspection::NotFinished;
    AsyncIntrospectionUpdater run(parent);
    run.RunFunction(updater, parameters);
    return run.RunAndWaitLoop();
}

}  // namespace

namespace AsyncUpdater {

introspection::UpdateResult Run(const boost::shared_ptr<introspection::CameraUpdater>& updater,
                                const utils::StringPairList& parameters, QWidget* parent) {
    return RunOne(updater, parameters, parent);
}

introspection::UpdateResult Run(const boost::shared_ptr<introspection::DvrUpdater>& updater,
                                const utils::StringPairList& parameters, QWidget* parent) {
    return RunOne(updater, parameters, parent);
}

}  // namespace AsyncUpdater
