// Drives the ONVIF camera and recorder updaters over one probe's parameters
// and keeps the most telling result of the two passes.
//
// Threads: Introspect runs on the ONVIF device service's context and blocks
// it until both passes end; Cancel may come from any thread and stops the
// pass in flight at its next exchange, and every later one.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <device_description/factory.h>

namespace cdi_onvif {

struct WorkerParams {
    utils::StringPairList parameters;
    boost::shared_ptr<introspection::CameraUpdater> camera;
    boost::shared_ptr<introspection::DvrUpdater> recorder;
};

struct WorkerResult {
    struct Recorder {
        introspection::DvrDescription description;
        std::vector<introspection::CameraDescription> channels;
    };
    bool channelParameter = false;
    boost::optional<introspection::CameraDescription> camera;
    boost::optional<Recorder> recorder;
    std::int32_t code = introspection::Cancelled;
};

class Worker {
public:
    void Introspect(const boost::shared_ptr<WorkerParams>& params, WorkerResult& result);
    void Cancel();
    // One channel entry of a probe reply.
    static Json::Value MakeChannelInfo(const introspection::CameraDescription& description, const std::string& hwId);
    // 4 for success down to 0 for "not run" and unknown codes.
    static int Priority(std::int32_t code);

private:
    std::mutex mutex_;
    bool cancelled_ = false;
    boost::shared_ptr<WorkerParams> running_;
};

}  // namespace cdi_onvif
