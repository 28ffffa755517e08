#include "device_db/webcam_grabber/webcam_source.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include <utils/string_pair_list.h>
#include <utils/url.h>

#include "device_db/logger.h"

#define WEBCAM_LOG(sev, op) DEVDB_LOG(sev, "webcam_grabber") << op << ": "

namespace webcam_grabber {

// Hands the grabber's pictures to the handler. Deliveries and Deactivate
// exclude each other, so once Deactivate has returned nothing reaches the
// handler any more.
class MyWebcamGrabberCallback : public AbstractWebcamGrabberCallback {
public:
    MyWebcamGrabberCallback(const boost::shared_ptr<device_db::media::Handler>& handler,
                            const device_db::media::StreamParams& params, const std::string& name, bool flip)
        : handler_(handler), params_(params), name_(name), flip_(flip) {
        if (params.raw_video && params.raw_video->width > 0 && params.raw_video->height > 0 &&
            (params.raw_video->csp == 8 || params.raw_video->csp == 16)) {
            rows_ = uint32_t(params.raw_video->height);
            rowBytes_ = uint32_t(params.raw_video->width) * 3;
            packed_.assign(size_t(rows_) * rowBytes_, 0);
        }
    }

    bool ProcessFrame(const void* data, size_t size, bool key, int64_t time) override {
        std::lock_guard<std::mutex> l(deliver_);
        if (!active_) return false;
        if (firstFrame_) {
            firstFrame_ = false;
            handler_->SetStreamParams(params_);
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        if (rows_ && data) {
            const size_t tight = packed_.size();
            if (size < tight) {
                if (!shortReported_) {
                    shortReported_ = true;
                    WEBCAM_LOG(Warning, "ProcessFrame") << "picture of " << size << " bytes is shorter than "
                                                        << tight << "; dropped: " << name_;
                }
                return false;
            }
            // Rows may carry padding: the delivered size is stride x rows.
            const size_t stride = size / rows_;
            if (flip_ || stride != rowBytes_) {
                for (uint32_t i = 0; i < rows_; ++i) {
                    const uint32_t from = flip_ ? rows_ - 1 - i : i;
                    std::memcpy(packed_.data() + size_t(i) * rowBytes_, bytes + size_t(from) * stride, rowBytes_);
                }
                bytes = packed_.data();
            }
            size = tight;
        }
        const device_db::media::Packet packet(device_db::media::Packet::Video, bytes, size, time, key ? 1 : 0);
        handler_->WriteMedia(packet);
        return true;
    }

    void ReportStart() override {}
    void ReportStop() override {}

    void ReportError(const char* message) override {
        std::lock_guard<std::mutex> l(deliver_);
        if (!active_) return;
        device_db::media::SourceError error;
        error.code = device_db::media::SourceError::Other;
        error.message = message ? message : "";
        handler_->NotifyError(error);
        WEBCAM_LOG(Error, "ReportError") << "Webcam error: message=`" << error.message << "', name=`" << name_ << "'";
    }

    void Deactivate() {
        std::lock_guard<std::mutex> l(deliver_);
        active_ = false;
    }

private:
    boost::shared_ptr<device_db::media::Handler> handler_;
    device_db::media::StreamParams params_;
    std::string name_;
    bool flip_;
    std::vector<uint8_t> packed_;
    uint32_t rows_ = 0, rowBytes_ = 0;
    bool firstFrame_ = true;
    bool shortReported_ = false;
    bool active_ = true;
    std::mutex deliver_;
};

boost::shared_ptr<device_db::media::Source> Protocol::GetMediaSource(const device_db::media::SourceSettings& settings) {
    return boost::shared_ptr<device_db::media::Source>(new MediaSource(settings));
}

MediaSource::MediaSource(const device_db::media::SourceSettings& settings)
    : MediaSource(settings, FindWebcamGrabberFactory(nullptr)) {}

MediaSource::MediaSource(const device_db::media::SourceSettings& settings,
                         const boost::shared_ptr<AbstractWebcamGrabberFactory>& factory) {
    settings_.name = settings.log_tag;
    utils::Url url;
    utils::StringPairList query;
    if (!url.Parse(settings.url, true) || !url.DissectQuery(&query)) throw std::runtime_error("webcam invalid url");
    query.Value("id", &settings_.id);
    uint32_t width = 0, height = 0;
    utils::ValueOf(query, "width", &width);
    utils::ValueOf(query, "height", &height);
    if (width && height) {
        settings_.width = width;
        settings_.height = height;
    }
    utils::ValueOf(query, "doFlipFrame", &settings_.doFlipFrame);
    utils::ValueOf(query, "doCreateDummyIfNotFound", &settings_.doCreateDummyIfNotFound);
    factory_ = factory;
    if (!factory_) throw std::runtime_error("webcam factory not found");
}

MediaSource::~MediaSource() { Stop(); }

std::string MediaSource::FormatResolution(const Resolution& r) {
    return std::to_string(r.first) + "x" + std::to_string(r.second);
}

boost::shared_ptr<AbstractWebcamGrabber> MediaSource::CreateGrabber() {
    std::vector<boost::shared_ptr<AbstractWebcamGrabber>> list;
    if (factory_->EnumWebcams(&list))
        for (const auto& g : list)
            if (g && g->UniqueId() == settings_.id) return g;
    if (settings_.doCreateDummyIfNotFound)
        return boost::shared_ptr<AbstractWebcamGrabber>(new DummyWebcamGrabber(settings_.id, ""));
    throw std::runtime_error("failed to get webcam for: " + settings_.name + ", dev: " + settings_.id);
}

int MediaSource::GetCaps() {
    if (grabber_) throw std::runtime_error("webcam is running" + settings_.name);
    ThreadInitializerHelper init;
    const bool initialized = factory_->InitializeThread();
    if (!initialized) WEBCAM_LOG(Warning, "GetCaps") << "failed to init webcam factory for: " << settings_.name;
    init.Set(factory_, initialized);
    boost::shared_ptr<AbstractWebcamGrabber> grabber = CreateGrabber();
    if (grabber->GetColorspace() != 0) return 1;
    if (grabber->GetCodec() != -1) return 0;
    throw std::runtime_error("failed to get caps for: " + settings_.name);
}

bool MediaSource::SetupResolution(AbstractWebcamGrabber& grabber) {
    std::vector<Resolution> list;
    grabber.EnumResolutions(&list);
    if (list.empty()) {
        WEBCAM_LOG(Error, "SetupResolution") << "Empty resolution's list: name=`" << grabber.FriendlyName() << "'";
        return false;
    }
    std::sort(list.begin(), list.end());
    const Resolution target = settings_.width && settings_.height ? Resolution(settings_.width, settings_.height)
                                                                  : Resolution(640, 480);
    Resolution chosen = list.back();
    if (std::find(list.begin(), list.end(), target) != list.end()) {
        chosen = target;
    } else {
        for (const Resolution& r : list)
            if (r.first >= target.first) {
                chosen = r;
                break;
            }
    }
    std::string text = "[ ";
    for (const Resolution& r : list) text += FormatResolution(r) + " ";
    text += "]";
    if (chosen.first < 1 || chosen.first > 3000 || chosen.second < 1 || chosen.second > 3000) {
        WEBCAM_LOG(Error, "SetupResolution") << "Failed to setup webcam's resolution: name=`" << grabber.FriendlyName()
                                             << "', targetResolution=`" << FormatResolution(chosen) << "'";
        return false;
    }
    WEBCAM_LOG(Info, "SetupResolution") << "Setup webcam's resolution: name=`" << grabber.FriendlyName()
                                        << "', resolutionList=`" << text << "', targetResolution=`"
                                        << FormatResolution(chosen) << "'";
    resolution_ = chosen;
    return true;
}

void MediaSource::Start(const boost::shared_ptr<device_db::media::Handler>& handler) {
    if (grabber_) throw std::runtime_error("already in use: " + settings_.name);
    if (!handler) throw std::runtime_error("handler is null");
    if (!factory_->InitializeThread()) throw std::runtime_error("failed to init factory: " + settings_.name);
    // Finalizes the factory on every failure below.
    ThreadInitializerHelper init;
    init.Set(factory_, true);

    boost::shared_ptr<AbstractWebcamGrabber> grabber = CreateGrabber();
    if (!SetupResolution(*grabber)) throw std::runtime_error("failed to set resolution: " + settings_.name);
    device_db::media::StreamParams params;
    const int csp = grabber->GetColorspace();
    const int codec = grabber->GetCodec();
    if (csp != 0) {
        params.raw_video.emplace();
        params.raw_video->codec = 32000;
        params.raw_video->width = int32_t(resolution_.first);
        params.raw_video->height = int32_t(resolution_.second);
        params.raw_video->csp = uint32_t(csp);
    } else if (codec == -1) {
        throw std::runtime_error("failed to get webcam videoparams: " + settings_.name);
    } else {
        params.video.emplace(codec, int32_t(resolution_.first), int32_t(resolution_.second));
    }
    auto callback = boost::make_shared<MyWebcamGrabberCallback>(handler, params, settings_.name, settings_.doFlipFrame);
    if (!grabber->Start(callback.get(), resolution_)) throw std::runtime_error("failed to start webcam: " + settings_.name);

    init.Dismiss();  // the running source keeps the pairing
    threadInitializer_.Set(factory_, true);
    grabber_ = grabber;
    callback_ = callback;
    WEBCAM_LOG(Info, "Start") << "Stream is successfully started: name=`" << settings_.name << "'";
}

void MediaSource::Stop() {
    if (!grabber_) return;
    grabber_->Stop();
    callback_->Deactivate();
    grabber_.reset();
    callback_.reset();
    threadInitializer_.Reset();
}

}  // namespace webcam_grabber
