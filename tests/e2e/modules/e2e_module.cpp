// An external module for the end-to-end tests, as a site would build one: it
// serves the camera scheme "extcam" (the built-in animation, played by the
// module's own protocol object), the archive kind "extarc" ("extarc://"
// followed by a folder: a local archive in that folder) and the event source
// "extev" (a "motion" event at start and then every second).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <device_db/animation/animation_source.h>
#include <device_db/event.h>
#include <device_db/service.h>
#include <server_plugins/ext_module_api.h>
#include <utils/url.h>
#include <video_archive/rec_store_settings.h>
#include <video_archive/video_arch2.h>

KV_EXT_MODULE_EXPORT_VERSION();

namespace {

class ExtCamProtocol : public device_db::MediaOnlyProtocol {
public:
    ExtCamProtocol() : device_db::MediaOnlyProtocol({"extcam"}) {}
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings& s) override {
        animation::MediaSource::Settings settings;
        settings.log_tag = "extcam " + s.log_tag;
        return boost::shared_ptr<device_db::media::Source>(new animation::MediaSource(settings));
    }
};

// Reports motion from its own thread until stopped; Stop waits for the sink.
class ExtEventSource : public device_db::event::Source {
public:
    ~ExtEventSource() override { Stop(); }
    void Start(const boost::function<void(device_db::event::Event&)>& sink) override {
        if (thread_.joinable()) throw std::runtime_error("extev: already running");
        stop_ = false;
        thread_ = std::thread([this, sink] {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!stop_) {
                lock.unlock();
                device_db::event::Event e("motion", std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::system_clock::now().time_since_epoch())
                                                        .count());
                sink(e);
                lock.lock();
                wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
            }
        });
    }
    void Stop() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

class ExtEventProtocol : public device_db::EventsOnlyProtocol {
public:
    ExtEventProtocol() : device_db::EventsOnlyProtocol({"extev"}) {}
    boost::shared_ptr<device_db::event::Source> GetEventSource(const device_db::event::SourceSettings&) override {
        return boost::shared_ptr<device_db::event::Source>(new ExtEventSource);
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int run_extev_protocol_query(
    const utils::PropertyMap&, boost::shared_ptr<device_db::Protocol>* out) {
    out->reset(new ExtEventProtocol);
    return 0;
}

extern "C" __attribute__((visibility("default"))) int run_extcam_protocol_query(
    const utils::PropertyMap&, boost::shared_ptr<device_db::Protocol>* out) {
    out->reset(new ExtCamProtocol);
    return 0;
}

extern "C" __attribute__((visibility("default"))) int run_extarc_async_archive_query(
    const utils::PropertyMap& params, boost::shared_ptr<video_arch2::AbstractRecStore>* out) {
    RecStoreSettings settings("", "", "", 0, 0, 0, 10, 100, 0, 0, 0, false, 60, 0, nullptr);
    ConvertPropMapToRss(params, &settings);
    utils::Url url;
    if (!url.Parse(settings.pathToArchive, false) || url.Path().empty()) return 2;
    const std::string folder = url.Path()[0] == '/' ? url.Path() : "/" + url.Path();
    settings.pathToArchive = folder;
    if (settings.pathToDb.empty() || settings.pathToDb.find("://") != std::string::npos) settings.pathToDb = folder;
    int error = 0;
    *out = video_arch2::CreateRecStoreInstance("async-sqlite", settings, &error);
    return *out ? 0 : 100 + error;
}
