#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>

#include "cc_archive/archive_manager.h"
#include "cc_archive/play_processor.h"
#include "finalizer.h"

namespace cc_archive {

class ArchivePlayer::AsyncPlayTask : public CamCore::AbstractAsyncTask,
                                     public boost::enable_shared_from_this<ArchivePlayer::AsyncPlayTask> {
public:
    bool Play(const boost::shared_ptr<video_arch2::AbstractRecStore>& archive, const ArchivePlayParams& params,
              const std::function<bool()>& callback) {
        return processor_.Play(params, archive, callback);
    }
    // Cancels at once and hands the task over to be stopped elsewhere.
    void AsyncStop() {
        uint8_t expected = 0;
        if (!stopping_.compare_exchange_strong(expected, 1)) return;
        processor_.Cancel();
        FinalizeTask(shared_from_this());
    }
    void Cancel() override { AsyncStop(); }
    int GetStopHint() const override { return static_cast<int>(processor_.GetPlayTaskStopHint()); }
    void Stop() override { processor_.Stop(); }
    ArchivePlayProcessor& Processor() { return processor_; }
    const ArchivePlayProcessor& Processor() const { return processor_; }

private:
    std::atomic<uint8_t> stopping_{0};
    ArchivePlayProcessor processor_;
};

ArchivePlayer::ArchivePlayer(ArchiveManager* manager) : manager_(manager) {}

ArchivePlayer::~ArchivePlayer() { Stop(); }

bool ArchivePlayer::Play(const ArchivePlayParams& params, const std::function<bool()>& requestCallback) {
    if (task_) {
        task_->AsyncStop();
        task_.reset();
    }
    if (!manager_) return false;
    task_ = boost::make_shared<AsyncPlayTask>();
    return task_->Play(manager_->GetRecStore(params.streamKey.stream), params, requestCallback);
}

void ArchivePlayer::Stop() {
    if (!task_) return;
    task_->AsyncStop();
    task_.reset();
}

void ArchivePlayer::Cancel() {
    if (!task_) return;
    task_->Cancel();
    task_.reset();
}

bool ArchivePlayer::PackNextFrame(ArchivePacket* packet, bool* endOfStream) {
    return task_ ? task_->Processor().PackNextFrame(packet, endOfStream) : false;
}

boost::optional<cc_stream::VideoOutputConvertedParams> ArchivePlayer::GetVideoParams() const {
    return task_ ? task_->Processor().GetVideoParams() : boost::none;
}

boost::optional<cc_stream::AudioOutputEncodedParams> ArchivePlayer::GetAudioParams() const {
    return task_ ? task_->Processor().GetAudioParams() : boost::none;
}

}  // namespace cc_archive
