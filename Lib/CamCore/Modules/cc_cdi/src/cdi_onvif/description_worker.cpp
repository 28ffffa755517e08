#include "cdi_onvif/description_worker.h"

#include <device_description/onvif.h>

#include "cdi_onvif/logger.h"

#define WORKER_LOG(sev, op) ORV_LOG(cdi_onvif, ::orvlog::sev) << op << ": "

namespace cdi_onvif {

int Worker::Priority(std::int32_t code) {
    switch (code) {
    case introspection::Ok:
        return 4;
    case introspection::MediaError:
        return 3;
    case introspection::AuthError:
        return 2;
    case introspection::ServiceUnavailable:
        return 1;
    default:
        return 0;
    }
}

void Worker::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    if (running_) {
        if (running_->camera) running_->camera->Cancel();
        if (running_->recorder) running_->recorder->Cancel();
    }
}

void Worker::Introspect(const boost::shared_ptr<WorkerParams>& params, WorkerResult& result) {
    result.code = introspection::Cancelled;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = params;
        if (cancelled_) {
            if (params->camera) params->camera->Cancel();
            if (params->recorder) params->recorder->Cancel();
        }
    }
    auto merge = [&result](std::int32_t r) {
        if (Priority(r) > Priority(result.code)) result.code = r;
    };
    if (params->camera) {
        WORKER_LOG(Debug, "UpdateCamera") << "is started";
        std::int32_t r = params->camera->Update(params->parameters);
        if (r == introspection::Ok) {
            const auto d = params->camera->GetDeviceInfo();
            if (!d.second) {
                WORKER_LOG(Error, "UpdateCamera") << "failed, no result";
                r = introspection::MediaError;
            } else {
                WORKER_LOG(Debug, "UpdateCamera") << "is success";
                result.channelParameter = params->camera->AvailableParameters().count("channel") > 0;
                result.camera = d.first;
            }
        } else {
            WORKER_LOG(Error, "UpdateCamera") << "failed with err: " << r;
        }
        merge(r);
    }
    // Both passes log in and read the media profiles the same way: the
    // recorder pass asks the device only for what the camera pass cannot
    // tell, the channels of a device with several video sources, and starts
    // from the camera pass's login. A camera with one source is described,
    // and a login the camera pass could not make fails the recorder pass
    // alike.
    const bool described = result.camera && !result.channelParameter;
    const bool unreachable = result.code == introspection::AuthError || result.code == introspection::ServiceUnavailable;
    if (params->recorder && (described || unreachable)) {
        WORKER_LOG(Debug, "UpdateDvr") << "skipped: the camera pass has told all";
    } else if (params->recorder) {
        WORKER_LOG(Debug, "UpdateDvr") << "is started";
        const auto* camera = dynamic_cast<const introspection::onvif::CameraUpdater*>(params->camera.get());
        auto* recorder = dynamic_cast<introspection::onvif::DvrUpdater*>(params->recorder.get());
        std::int32_t r = camera && recorder && result.camera ? recorder->UpdateFrom(*camera, params->parameters)
                                                             : params->recorder->Update(params->parameters);
        if (r != introspection::Ok) {
            WORKER_LOG(Error, "UpdateDvr") << "failed with err: " << r;
        } else {
            const auto dv = params->recorder->GetDeviceInfo();
            if (!dv.second) {
                WORKER_LOG(Error, "UpdateDvr") << "failed, no result";
                r = introspection::MediaError;
            } else {
                WorkerResult::Recorder recorder;
                recorder.description = dv.first;
                std::uint32_t count = 0;
                if (recorder.description.channels.empty()) {
                    WORKER_LOG(Warning, "UpdateDvr") << "no available channels";
                    WORKER_LOG(Warning, "UpdateDvr") << "zero count of channels";
                } else {
                    count = recorder.description.channels.front();
                    if (count == 0) WORKER_LOG(Warning, "UpdateDvr") << "zero count of channels";
                }
                const std::vector<std::string> ids = params->recorder->ChannelsId(count);
                if (ids.empty()) WORKER_LOG(Warning, "UpdateDvr") << "zero count of channels ids";
                const std::string archive = params->recorder->UpdateArchive({}).first;
                recorder.description.archive = archive;
                for (const std::string& id : ids) {
                    const auto c = params->recorder->UpdateChannel(id);
                    if (!c.second) {
                        WORKER_LOG(Error, "UpdateDvr") << "failed to get desc for ch: " << id;
                        continue;
                    }
                    introspection::CameraDescription channel = c.first;
                    channel.source_token = id;
                    if (!archive.empty() && channel.archive.empty()) channel.archive = archive;
                    recorder.channels.push_back(channel);
                }
                result.recorder = recorder;
                WORKER_LOG(Debug, "UpdateDvr") << "is success";
                r = introspection::Ok;
            }
        }
        merge(r);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    running_.reset();
}

Json::Value Worker::MakeChannelInfo(const introspection::CameraDescription& d, const std::string& hwId) {
    Json::Value info(Json::objectValue);
    info["hw_id"] = hwId;
    Json::Value video(Json::objectValue);
    if (!d.urls.video.empty()) video["primary"] = d.urls.video;
    if (!d.urls.video_medium.empty()) video["secondary"] = d.urls.video_medium;
    if (!d.urls.video_low.empty()) video["third"] = d.urls.video_low;
    if (!d.urls.video_preview.empty()) video["preview"] = d.urls.video_preview;
    switch (d.urls.transport) {
    case introspection::Auto:
        video["rtsp_transport"] = "auto";
        break;
    case introspection::Udp:
        video["rtsp_transport"] = "udp";
        break;
    case introspection::Tcp:
        video["rtsp_transport"] = "tcp";
        break;
    default:
        break;
    }
    info["video"] = video.empty() ? Json::Value() : video;
    if (!d.audio.empty()) info["audio"] = d.audio;
    if (!d.md.empty()) info["events"] = d.md;
    if (!d.ptz.empty()) info["ptz"] = d.ptz;
    if (!d.custom_device_info.empty()) info["config"] = d.custom_device_info;
    if (!d.archive.empty()) info["storage"] = d.archive;
    return info;
}

}  // namespace cdi_onvif
