#include "preview/AsyncPreviewCtl.h"

#include <limits>

#include "CamCore/main_app.h"
#include "cc_streams/preview_stream.h"
#include "preview/PreviewStreamCallback.h"
#include "startup/Log.h"
#include "utils/string_pair_list.h"
#include "utils/url.h"
#include "velmora/application.h"

namespace {

const unsigned kRgb24 = 16;

std::vector<CMainApp::Rectangle> CoreZones(const std::vector<device_db::motion_detector::Rectangle>& zones) {
    std::vector<CMainApp::Rectangle> out;
    for (const auto& z : zones) out.push_back(CMainApp::Rectangle{z.left, z.top, z.right, z.bottom});
    return out;
}

velmora::Settings::Camera::SubStreamSettings RunnerStream(const ApplicationSettings::IpCamera::Stream& s) {
    velmora::Settings::Camera::SubStreamSettings out;
    out.url = s.url.toStdString();
    out.bufferLimitSec = s.bufferLimitSec != 0 ? s.bufferLimitSec : s.videoBufferLenSec;
    if (s.bufferLimitKiB != 0) {
        out.bufferLimitKiB = s.bufferLimitKiB;
    } else {
        // Seconds times kbit/s over 8 in 64 bits, held to what the field takes.
        const uint64_t kib = static_cast<uint64_t>(out.bufferLimitSec) * s.videoBitrateKbps / 8;
        out.bufferLimitKiB = static_cast<uint32_t>(std::min<uint64_t>(kib, std::numeric_limits<uint32_t>::max()));
    }
    return out;
}

}  // namespace

// ------------------------------------------------------------------ session

CamCoreSessionPreview::CamCoreSessionPreview() = default;

boost::shared_ptr<CamCoreSessionPreview> CamCoreSessionPreview::Create() {
    CMainApp* current = CamCore::MainApp();
    if (current && (current->IsCreated() || current->IsStarted())) {
        // The facade is the running server's (or another preview's): the
        // runner made below would take its place.
        QNORVIK_LOG(Warning) << "Preview: the server core is in use; no preview while it runs";
        return boost::shared_ptr<CamCoreSessionPreview>();
    }
    boost::shared_ptr<CamCoreSessionPreview> session(new CamCoreSessionPreview);
    session->application_.reset(velmora::Application::CreateDummyApplication());
    // Without the server's configuration pass the media-file source has no
    // folder to read from and refuses every file: the preview takes the
    // server's default one.
    session->application_->ApplyMediaRoot();
    CMainApp* app = CamCore::MainApp();
    app->Configure(CamCore::Settings(), boost::shared_ptr<utils::JsonPersistentStorage>());
    if (!app->InitOnlyStreams()) return boost::shared_ptr<CamCoreSessionPreview>();
    app->MotionZoneDeleteAll();
    return session;
}

CamCoreSessionPreview::~CamCoreSessionPreview() {
    if (application_) application_->MainApp().StopOnlyStreams();
    velmora::DisableAwayMode();
}

void CamCoreSessionPreview::StopAndDestroy() {
    if (application_) application_->MainApp().StopOnlyStreams();
    velmora::DisableAwayMode();
}

velmora::Settings::Camera CamCoreSessionPreview::MakeRunnerCamera(const ApplicationSettings::IpCamera& camera,
                                                                  StreamQuality quality, bool preview) {
    velmora::Settings::Camera c;
    c.id = camera.id;
    c.useCamera = true;
    c.name = camera.name.toStdString();
    const ApplicationSettings::IpCamera::Stream* chosen = nullptr;
    if (preview) {
        if (quality == STREAM_QUALITY_HIGH) chosen = &camera.streamPreview;
    } else if (quality == STREAM_QUALITY_LOW) {
        chosen = &camera.streamLow;
    } else if (quality == STREAM_QUALITY_MEDIUM) {
        chosen = &camera.streamMedium;
    } else if (quality == STREAM_QUALITY_HIGH) {
        chosen = &camera.streamHigh;
    }
    if (chosen) c.high = RunnerStream(*chosen);
    c.high.videoMaxFrameSize = c.high.audioMaxFrameSize = 0;
    c.useSound = camera.useSound;
    if (camera.useAudioInput) {
        utils::StringPairList query;
        if (!camera.audioInputName.isEmpty()) query.AddValue("name", camera.audioInputName.toStdString());
        if (camera.audioInputIndex >= 0) utils::AddValueTo(&query, "index", camera.audioInputIndex);
        c.audioUrl = query.Size() ? "audio-input://?" + utils::BuildQueryString(query) : std::string();
    } else {
        c.audioUrl = camera.audioUrl.toStdString();
    }
    const bool server = camera.useSoftwareMotionDetector;
    c.useMotionDetector = c.useCameraMotionDetector = !server;
    c.mdType = camera.motionDetector.mdType;
    c.mdSensitivity = static_cast<uint32_t>(camera.motionDetector.mdSensitivity);
    for (const auto& z : camera.motionDetector.mdExcludedZoneList) {
        velmora::ZoneRectangle r;
        r.left = static_cast<int32_t>(z.left);
        r.top = static_cast<int32_t>(z.top);
        r.right = static_cast<int32_t>(z.right);
        r.bottom = static_cast<int32_t>(z.bottom);
        c.mdExcludedZoneList.push_back(r);
    }
    c.onvif = camera.onvif;
    const QString transport = camera.rtspTransport.toLower();
    c.rtspTransport = transport == QLatin1String("tcp") ? 2 : transport == QLatin1String("udp") ? 1 : 0;
    c.ptzUrl = camera.ptzUrl.toStdString();
    c.usePtz = !c.ptzUrl.empty();
    c.eventUrl = camera.eventUrl.toStdString();
    c.recordType = "disable";
    c.recordState = "on";
    c.useSoundDetector = camera.motionDetector.useSoundDetector;
    c.soundDetectorThreshold = camera.motionDetector.soundDetectorThreshold;
    c.user = camera.user.toStdString();
    c.password = camera.password.toStdString();
    return c;
}

cc_stream::PreviewStream* CamCoreSessionPreview::Start(const utils::StreamId& stream,
                                                       const ApplicationSettings::IpCamera& camera,
                                                       StreamQuality quality, bool preview,
                                                       const std::shared_ptr<PreviewStreamCallback>& callback) {
    velmora::EnableAwayMode();
    velmora::Settings::Camera record = MakeRunnerCamera(camera, quality, preview);
    const bool server = camera.useSoftwareMotionDetector;
    if (callback) callback->setServerMotionDetection(server);
    CMainApp& app = application_->MainApp();
    app.SetDetectorCachedPeriod(1000);
    const std::string label =
        "\"" + record.name + "\" (" + utils::PrepareUrlForLogging(record.high.url) + ")";
    if (!application_->AddCameraWithEvents(record)) {
        QNORVIK_LOG(Warning) << "Preview of " << label << ": the camera cannot be added";
        return nullptr;
    }
    if (!app.StartOnlyStreams()) {
        QNORVIK_LOG(Warning) << "Preview of " << label << ": the streams do not start";
        return nullptr;
    }
    const AUDIO_FORMAT format{8000, 1, 2};
    cc_stream::PreviewStream* reader =
        app.StartPreview(stream, STREAM_QUALITY_HIGH, false, kRgb24, &format, callback.get());
    if (!reader) {
        QNORVIK_LOG(Warning) << "Preview of " << label << ": no preview stream";
        return nullptr;
    }
    if (server || camera.hasMotionDetector() || !camera.motionDetector.mdType.empty()) {
        application_->StartCameraDetectors(record, false);
        app.SetupSoundDetector(stream, static_cast<int>(record.soundDetectorThreshold), callback);
        app.MotionDetectorStart(stream);
        app.StartSoundDetector(stream);
    }
    return reader;
}

void CamCoreSessionPreview::UpdateMotionDetectorSensitivity(const utils::StreamId& stream, int sensitivity) {
    application_->MainApp().UpdateMotionDetectorSensitivity(stream, sensitivity);
}

void CamCoreSessionPreview::UpdateMotionDetectorExcludeZone(
    const utils::StreamId& stream, const std::vector<device_db::motion_detector::Rectangle>& zones) {
    application_->MainApp().UpdateMotionDetectorExculudeZone(stream, CoreZones(zones));
}

bool CamCoreSessionPreview::UpdateAudioDetector(const utils::StreamId& stream, int threshold,
                                                const std::shared_ptr<PreviewStreamCallback>& callback) {
    return application_->MainApp().UpdateSoundDetector(stream, threshold, callback);
}

std::string CamCoreSessionPreview::SourceFailure(const utils::StreamId& stream) {
    bool playing = false;
    std::string failure;
    if (!application_ || !application_->MainApp().GetStreamPlayState(stream, &playing, &failure)) return std::string();
    return failure;
}

bool CamCoreSessionPreview::RunPtzCommand(const REQUEST_PTZ_CONTROL& command) {
    // The pad names the camera by its "cam_id" (id << 16); the core keeps
    // the PTZ device under the camera's stream.
    REQUEST_PTZ_CONTROL forCamera = command;
    forCamera.stream = utils::RequestedCameraStream(command.stream.AsInt());
    return application_ && application_->MainApp().RunPtzCommand(forCamera);
}

// ------------------------------------------------------------------ control

AsyncPreviewCtl::AsyncPreviewCtl(const std::shared_ptr<PreviewStreamCallback>& callback) : callback_(callback) {}

AsyncPreviewCtl::~AsyncPreviewCtl() {
    Release();
    DoStop();
}

void AsyncPreviewCtl::Start(const ApplicationSettings::IpCamera& camera, StreamQuality quality, bool preview) {
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        camera_ = camera;
        quality_ = quality;
        preview_ = preview;
    }
    Execute(kStart);
}

void AsyncPreviewCtl::Stop() { Execute(kStop); }

void AsyncPreviewCtl::UpdateSensitivity(int sensitivity) {
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        sensitivity_ = sensitivity;
    }
    Execute(kSensitivity);
}

void AsyncPreviewCtl::UpdateAudioSensitivity(int threshold) {
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        if (threshold < 0) threshold = static_cast<int>(camera_.motionDetector.soundDetectorThreshold);
        camera_.motionDetector.soundDetectorThreshold = static_cast<unsigned>(threshold);
        soundThreshold_ = threshold;
    }
    Execute(kAudioSensitivity);
}

void AsyncPreviewCtl::UpdateExcludeMotionZones(const std::vector<device_db::motion_detector::Rectangle>& zones) {
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        zones_ = zones;
    }
    Execute(kExcludeZones);
}

bool AsyncPreviewCtl::IsStarted() const { return static_cast<bool>(Session()); }

boost::shared_ptr<CamCoreSessionPreview> AsyncPreviewCtl::Session() const {
    utils::LockGuard<utils::ThreadMutex> lock(sessionLock_);
    return session_;
}

int AsyncPreviewCtl::ExecuteImpl(int operation) {
    switch (operation) {
    case kStart:
        return DoStart();
    case kStop:
        return DoStop();
    case kSensitivity:
    case kAudioSensitivity:
    case kExcludeZones:
        break;
    default:
        return -1;
    }
    if (!session_) return -1;
    int sensitivity = 0, threshold = 0;
    std::vector<device_db::motion_detector::Rectangle> zones;
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        sensitivity = sensitivity_;
        threshold = soundThreshold_;
        zones = zones_;
    }
    if (operation == kSensitivity)
        session_->UpdateMotionDetectorSensitivity(streamId_, sensitivity);
    else if (operation == kAudioSensitivity)
        session_->UpdateAudioDetector(streamId_, threshold, callback_);
    else
        session_->UpdateMotionDetectorExcludeZone(streamId_, zones);
    return 0;
}

int AsyncPreviewCtl::DoStart() {
    DoStop();
    ApplicationSettings::IpCamera camera;
    StreamQuality quality = STREAM_QUALITY_HIGH;
    bool preview = false;
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        camera = camera_;
        quality = quality_;
        preview = preview_;
    }
    if (callback_) callback_->BeginSession();
    if (!camera.id.IsValid()) camera.id = utils::EntityId::FromInt(0);
    const utils::StreamId stream = utils::CameraStreamId(camera.id);
    boost::shared_ptr<CamCoreSessionPreview> session = CamCoreSessionPreview::Create();
    if (!session) return -1;
    cc_stream::PreviewStream* reader = session->Start(stream, camera, quality, preview, callback_);
    if (!reader) return -1;
    {
        utils::LockGuard<utils::ThreadMutex> lock(sessionLock_);
        session_ = session;
    }
    delete stream_;
    stream_ = reader;
    streamId_ = stream;
    return 0;
}

int AsyncPreviewCtl::DoStop() {
    if (!session_) return 0;
    if (stream_) {
        stream_->Stop();
        delete stream_;
        stream_ = nullptr;
    }
    streamId_ = utils::StreamId();
    boost::shared_ptr<CamCoreSessionPreview> last;
    {
        utils::LockGuard<utils::ThreadMutex> lock(sessionLock_);
        last.swap(session_);
    }
    // Stopped here unless a PTZ command still holds it; then it stops when
    // that command has been queued.
    last.reset();
    return 0;
}
