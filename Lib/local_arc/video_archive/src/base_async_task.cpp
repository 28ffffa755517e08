#include "video_archive/base_async_task.h"

#include <stdexcept>

namespace video_arch2 {
namespace details {

BaseAsyncTaskImpl::BaseAsyncTaskImpl(int64_t deadline) : state_(new TaskState(deadline)) {}

BaseAsyncTaskImpl::~BaseAsyncTaskImpl() {
    state_->state.store(TaskState::kCancelled);
    WaitImpl();
}

void BaseAsyncTaskImpl::Start(const boost::function<void()>& body) {
    if (result_) throw std::runtime_error("BaseAsyncTaskImpl::Start(): thread has already been started!");
    result_ = utils::InvokeAsyncTask(body);
}

void BaseAsyncTaskImpl::CancelImpl() {
    state_->state.exchange(TaskState::kCancelled);
    OnCancelled();
}

void BaseAsyncTaskImpl::WaitImpl() {
    if (result_) result_->Wait();
}

}  // namespace details
}  // namespace video_arch2
