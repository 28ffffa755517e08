#include "device_db/animation/animation_source.h"

#include <stdexcept>

#include <utils/url.h>

namespace animation {

boost::shared_ptr<device_db::media::Source> Protocol::GetMediaSource(const device_db::media::SourceSettings& settings) {
    MediaSource::Settings s;
    s.log_tag = settings.log_tag;
    // Our URL helper gives the path without its leading "/"; a URL that
    // names no file at all plays the built-in scene.
    s.path = utils::UrlToFilePath(settings.url, true);
    if (s.path == "/") s.path.clear();
    return boost::shared_ptr<device_db::media::Source>(new MediaSource(s));
}

MediaSource::~MediaSource() { Stop(); }

void MediaSource::Start(const boost::shared_ptr<device_db::media::Handler>& handler) {
    if (task_) throw std::runtime_error("animation: already running");
    if (!handler) throw std::runtime_error("animation: handler is null");
    if (settings_.path.empty()) scene_.LoadFromText(DefaultSceneText());
    else scene_.LoadFromFile(settings_.path);
    if (scene_.Width() == 0 || scene_.Height() == 0) throw std::runtime_error("animation: invalid scene size");
    stop_.Reset();
    AnimationScene* scene = &scene_;
    const utils::ManualResetEvent* stop = &stop_;
    task_ = utils::InvokeAsyncTask([handler, scene, stop] {
        device_db::media::StreamParams params;
        params.raw_video.emplace();
        params.raw_video->codec = 32000;
        params.raw_video->width = scene->Width();
        params.raw_video->height = scene->Height();
        params.raw_video->csp = 16;  // RGB24
        handler->SetStreamParams(params);
        scene->Run(
            [&handler](const uint8_t* data, size_t size, int64_t time_ms) {
                handler->WriteMedia(device_db::media::Packet(device_db::media::Packet::Video, data, size, time_ms, 0));
            },
            *stop);
    });
}

void MediaSource::Stop() {
    if (!task_) return;
    stop_.Set();
    task_->Wait();
    task_.reset();
}

}  // namespace animation
