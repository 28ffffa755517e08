#include "preview/CameraPreviewManager.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <boost/variant.hpp>
#include <QImage>
#include <QTimer>

#include "preview/AsyncPreviewCtl.h"
#include "preview/PreviewStreamCallback.h"
#include "preview/VideoOutputWidget.h"
#include "roster/RosterTree.h"
#include "startup/Log.h"
#include "utils/threadsafe_queue.h"
#include "widgets/BackgroundResult.h"
#include "window/RosterWindow.h"

namespace {
std::atomic<int> g_videoTimeoutMs{0};
typedef utils::ThreadsafeData<PreviewFrameData>::Lock RecordLock;
}  // namespace

class CameraPreviewManager::Private {
public:
    struct AudioFrame {
        std::vector<uint8_t> data;
    };
    struct VideoFrame {
        VideoFrame() = default;
        VideoFrame(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height,
                   const MotionDetectionZones& zones, unsigned long epoch)
            : motion(zones), epoch(epoch) {
            if (width > 0 && height > 0 && width % 4 == 0) {
                image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB888);
                const size_t line = static_cast<size_t>(width) * 3;
                for (uint32_t y = 0; y < height; ++y)
                    std::copy_n(picture.data() + y * line, line, image.scanLine(static_cast<int>(y)));
            }
        }
        QImage image;
        MotionDetectionZones motion;
        unsigned long epoch = 0;
    };
    typedef boost::variant<AudioFrame, VideoFrame> Element;
    typedef utils::tsq::ThreadsafeQueue<Element> Queue;

    Private() : queue(10, false, true) {}

    // The consumer: takes the queue's elements until taking is switched off.
    void Run(CameraPreviewManager* owner) {
        for (;;) {
            Element e;
            if (queue.PopFront(&e, utils::tsq::UnderflowPolicy::kWait, 0) != utils::tsq::Error::kOk) return;
            if (VideoFrame* v = boost::get<VideoFrame>(&e)) {
                if (v->epoch != epoch.load()) continue;
                bool post = false;
                {
                    std::lock_guard<std::mutex> lock(handOver);
                    latest = std::move(*v);
                    hasLatest = true;
                    post = !picturePosted;
                    picturePosted = true;
                }
                if (post) QMetaObject::invokeMethod(owner, "DeliverPicture", Qt::QueuedConnection);
            } else {
                AddPcm(owner, boost::get<AudioFrame>(e).data.data(), boost::get<AudioFrame>(e).data.size());
            }
        }
    }

    void AddPcm(CameraPreviewManager* owner, const uint8_t* data, size_t size) {
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(handOver);
            if (pcm.size() + size > kMaxPendingPcm) return;
            pcm.insert(pcm.end(), data, data + size);
            post = !soundPosted;
            soundPosted = true;
        }
        if (post) QMetaObject::invokeMethod(owner, "DeliverSound", Qt::QueuedConnection);
    }

    void StopConsumer() {
        {
            Queue::Lock lock(queue);
            lock.SetPopEnabled(false);
        }
        run.Wait();
    }

    Queue queue;
    BackgroundResult<bool> run;  // the consumer's run on the desktop's pool
    AudioOutputWidget* audio = nullptr;
    std::unique_ptr<AsyncPreviewCtl> control;
    std::shared_ptr<PreviewStreamCallback> callback;
    std::atomic<uint32_t> width{0}, height{0};
    QTimer* timer = nullptr;
    QTimer* failureTimer = nullptr;  // follows the source for the whole of a start
    utils::StreamId stream;          // the previewed camera's
    QString shownFailure;
    QString url;                     // the previewed camera's address
    utils::ThreadsafeData<VideoOutputWidget*> video;
    bool firstFrame = true;
    // The count of starts: what a stream info of an earlier start announces,
    // and the pictures of it, are not shown.
    std::atomic<unsigned long> epoch{0};

    std::mutex handOver;
    VideoFrame latest;
    bool hasLatest = false;
    bool picturePosted = false;
    std::vector<uint8_t> pcm;
    bool soundPosted = false;
};

void CameraPreviewManager::SetVideoTimeoutMs(int ms) { g_videoTimeoutMs = ms; }

boost::shared_ptr<CamCoreSessionPreview> CameraPreviewManager::Session() const {
    return d_->control ? d_->control->Session() : boost::shared_ptr<CamCoreSessionPreview>();
}

CameraPreviewManager::CameraPreviewManager(VideoOutputWidget* video, AudioOutputWidget* audio, QObject* parent)
    : QObject(parent), d_(new Private) {
    d_->callback = std::make_shared<PreviewStreamCallback>();
    d_->control.reset(new AsyncPreviewCtl(d_->callback));
    d_->video.data = video;
    d_->audio = audio;
    d_->timer = new QTimer(this);
    d_->timer->setSingleShot(true);
    d_->timer->setInterval(g_videoTimeoutMs > 0 ? g_videoTimeoutMs.load() : kDefaultVideoTimeoutMs);
    connect(d_->control.get(), &AsyncPreviewCtl::Completed, this, &CameraPreviewManager::OnCompleteAsyncOperation);
    connect(d_->callback.get(), &PreviewStreamCallback::NewStreamInfo, this, &CameraPreviewManager::OnStreamInfo);
    connect(d_->callback.get(), &PreviewStreamCallback::NewVideoFrame, this, &CameraPreviewManager::OnNewVideoFrame,
            Qt::DirectConnection);
    connect(d_->callback.get(), &PreviewStreamCallback::NewAudioFrame, this, &CameraPreviewManager::OnNewAudioFrame,
            Qt::DirectConnection);
    connect(d_->callback.get(), &PreviewStreamCallback::NewAudioDetectionInfo, this,
            &CameraPreviewManager::OnNewAudioDetectionInfo);
    connect(d_->timer, &QTimer::timeout, this, &CameraPreviewManager::OnGetVideoFrameInfoTimeout);
    d_->failureTimer = new QTimer(this);
    d_->failureTimer->setInterval(kFailurePollMs);
    connect(d_->failureTimer, &QTimer::timeout, this, &CameraPreviewManager::ShowSourceFailure);
}

CameraPreviewManager::~CameraPreviewManager() {
    d_->StopConsumer();
    d_->control->Stop();
    d_->control->Release();
    d_->control.reset();
    disconnect(d_->callback.get(), nullptr, this, nullptr);
}

void CameraPreviewManager::Start(const ApplicationSettings::IpCamera& camera, StreamQuality quality, bool preview) {
    d_->StopConsumer();
    ++d_->epoch;
    d_->width = d_->height = 0;
    d_->queue.Clear();
    {
        std::lock_guard<std::mutex> lock(d_->handOver);
        d_->hasLatest = false;
        d_->latest = Private::VideoFrame();
        d_->pcm.clear();
    }
    {
        Private::Queue::Lock lock(d_->queue);
        lock.SetPopEnabled(true);
    }
    d_->run = RunInBackground<bool>([this] {
        d_->Run(this);
        return true;
    });
    d_->timer->start();
    d_->stream = utils::CameraStreamId(camera.id.IsValid() ? camera.id : utils::EntityId::FromInt(0));
    d_->shownFailure.clear();
    d_->url = camera.streamHigh.url;
    d_->failureTimer->start();
    {
        utils::ThreadsafeData<VideoOutputWidget*>::Lock lock(d_->video);
        if (VideoOutputWidget* v = d_->video.data) {
            v->SetErrorText(QString());
            v->ResetVideoFrame();
            v->StartWaitAnimation();
            v->update();
        }
    }
    d_->callback->SetCameraName(camera.name.toStdString());
    RosterWindow* window = RosterWindow::GetInstance();
    if (window && window->GetServerState() != RosterWindow::ServerStopped) {
        QNORVIK_LOG(Warning) << "Preview of \"" << camera.name.toStdString()
                             << "\": not while the server runs in this program";
        // Still through the control, so that Started and Stopped come as
        // for any failed start.
        ApplicationSettings::IpCamera none;
        d_->control->Start(none, StreamQuality(0), false);
        return;
    }
    d_->control->Start(camera, quality, preview);
}

void CameraPreviewManager::Stop() {
    d_->failureTimer->stop();
    d_->StopConsumer();
    d_->control->Stop();
}

void CameraPreviewManager::UpdateSensitivity(int sensitivity) { d_->control->UpdateSensitivity(sensitivity); }

void CameraPreviewManager::UpdateAudioSensitivity(int threshold) { d_->control->UpdateAudioSensitivity(threshold); }

void CameraPreviewManager::UpdateExcludeMotionZones(const std::vector<device_db::motion_detector::Rectangle>& zones) {
    d_->control->UpdateExcludeMotionZones(zones);
}

void CameraPreviewManager::SetVideoOutput(VideoOutputWidget* video) {
    utils::ThreadsafeData<VideoOutputWidget*>::Lock lock(d_->video);
    d_->video.data = video;
}

void CameraPreviewManager::OnStreamInfo() {
    uint32_t width = 0, height = 0;
    unsigned long session = 0;
    AUDIO_FORMAT format{};
    cc_stream::VideoParams videoParams;
    cc_stream::AudioParams audioParams;
    {
        RecordLock lock(d_->callback->FrameData());
        const PreviewFrameData& r = d_->callback->FrameData().data;
        width = r.width;
        height = r.height;
        format = r.audioFormat;
        videoParams = r.videoParams;
        audioParams = r.audioParams;
        session = r.session;
    }
    // A stream info queued by an earlier preview.
    if (session != d_->epoch) return;
    d_->timer->stop();
    {
        utils::ThreadsafeData<VideoOutputWidget*>::Lock lock(d_->video);
        if (VideoOutputWidget* v = d_->video.data) {
            v->StopWaitAnimation();
            v->SetSourceStreamParams(videoParams, audioParams);
        }
    }
    if (d_->audio) {
        d_->audio->ReinitializeAudioOutput(format);
    } else {
        utils::ThreadsafeData<VideoOutputWidget*>::Lock lock(d_->video);
        if (VideoOutputWidget* v = d_->video.data) v->ReinitializeAudioOutput(format);
    }
    if (width != 0 && height != 0) {
        d_->width = width;
        d_->height = height;
        d_->firstFrame = true;
    }
    d_->control->UpdateAudioSensitivity(-1);
}

void CameraPreviewManager::OnNewVideoFrame() {
    const uint32_t width = d_->width, height = d_->height;
    if (width == 0 || height == 0) return;
    Private::VideoFrame frame;
    {
        RecordLock lock(d_->callback->FrameData());
        const PreviewFrameData& r = d_->callback->FrameData().data;
        // A picture of another size than the one announced to the views
        // waits for its stream info.
        if (r.width != width || r.height != height || r.session != d_->epoch) return;
        frame = Private::VideoFrame(r.picture, width, height, r.motion, r.session);
    }
    d_->queue.TryPushBack(Private::Element(std::move(frame)));
}

void CameraPreviewManager::OnNewAudioFrame() {
    RecordLock lock(d_->callback->FrameData());
    const PreviewFrameData& r = d_->callback->FrameData().data;
    if (r.session != d_->epoch) return;
    if (d_->audio) {
        d_->AddPcm(this, r.audio.data(), r.audio.size());
        return;
    }
    Private::AudioFrame frame;
    frame.data = r.audio;
    d_->queue.TryPushBack(Private::Element(std::move(frame)));
}

void CameraPreviewManager::DeliverPicture() {
    Private::VideoFrame frame;
    {
        std::lock_guard<std::mutex> lock(d_->handOver);
        d_->picturePosted = false;
        if (!d_->hasLatest) return;
        frame = std::move(d_->latest);
        d_->hasLatest = false;
    }
    if (frame.epoch != d_->epoch) return;
    utils::ThreadsafeData<VideoOutputWidget*>::Lock lock(d_->video);
    VideoOutputWidget* v = d_->video.data;
    if (!v) return;
    v->SetVideoFrameDataRGB(std::move(frame.image));
    v->SetFrameMotionDetectionInfo(frame.motion);
    if (d_->firstFrame) {
        d_->firstFrame = false;
        v->StopWaitAnimation();
    }
    v->update();
}

void CameraPreviewManager::DeliverSound() {
    std::vector<uint8_t> pcm;
    {
        std::lock_guard<std::mutex> lock(d_->handOver);
        d_->soundPosted = false;
        pcm.swap(d_->pcm);
    }
    if (pcm.empty()) return;
    if (d_->audio) {
        d_->audio->SetAudioFrameDataPcm(pcm.data(), pcm.size());
        return;
    }
    utils::ThreadsafeData<VideoOutputWidget*>::Lock lock(d_->video);
    if (VideoOutputWidget* v = d_->video.data) v->SetAudioFrameDataPcm(pcm.data(), pcm.size());
}

void CameraPreviewManager::OnNewAudioDetectionInfo() {
    if (!d_->audio) return;
    int t = 0, l = 0;
    {
        RecordLock lock(d_->callback->FrameData());
        const PreviewFrameData& r = d_->callback->FrameData().data;
        t = std::max(0, std::min(100, static_cast<int>(std::max(-1.0, std::min(2.0, r.soundThreshold)) * 100)));
        l = std::max(0, std::min(100, static_cast<int>(std::max(-1.0, std::min(2.0, r.soundLevel)) * 100)));
    }
    d_->audio->AddSample(static_cast<unsigned>(t), static_cast<unsigned>(l));
    d_->audio->update();
}

void CameraPreviewManager::OnCompleteAsyncOperation(int operation, int result) {
    if (operation == AsyncPreviewCtl::kStop) {
        d_->failureTimer->stop();
        {
            utils::ThreadsafeData<VideoOutputWidget*>::Lock lock(d_->video);
            if (VideoOutputWidget* v = d_->video.data) {
                v->StopWaitAnimation();
                v->ResetVideoFrame();
                v->update();
            }
        }
        emit Stopped();
    } else if (operation == AsyncPreviewCtl::kStart) {
        if (result != 0) OnGetVideoFrameInfoTimeout();
        emit Started(result);
    }
}

void CameraPreviewManager::OnGetVideoFrameInfoTimeout() {
    const QString why = SourceFailure();
    d_->failureTimer->stop();
    d_->control->Stop();
    ShowNotAvailable(why);
}

QString CameraPreviewManager::SourceFailure() const {
    const boost::shared_ptr<CamCoreSessionPreview> session = d_->control->Session();
    // In the user's words, with the camera's address.
    return session ? RosterTree::CauseInWords(QString::fromStdString(session->SourceFailure(d_->stream)), d_->url)
                   : QString();
}

// A source that fails, before its first picture or after it played, says
// why in place of its pictures; one that comes back plays again.
void CameraPreviewManager::ShowSourceFailure() {
    const QString why = SourceFailure();
    if (why == d_->shownFailure) return;
    d_->shownFailure = why;
    if (!why.isEmpty()) {
        ShowNotAvailable(why);
        return;
    }
    utils::ThreadsafeData<VideoOutputWidget*>::Lock lock(d_->video);
    if (VideoOutputWidget* v = d_->video.data) {
        v->SetErrorText(QString());
        v->update();
    }
}

void CameraPreviewManager::ShowNotAvailable(const QString& why) {
    utils::ThreadsafeData<VideoOutputWidget*>::Lock lock(d_->video);
    if (VideoOutputWidget* v = d_->video.data) {
        v->StopWaitAnimation();
        v->ResetVideoFrame();
        if (why.isEmpty())
            v->SetErrorText(tr("Video not available"));
        else
            //: %1: why the camera gives no pictures.
            v->SetErrorText(tr("Video not available: %1").arg(why));
        v->update();
    }
}
