// The "animation" driver: a scene file (or the built-in scene when the URL
// names none) played as a live stream of raw RGB24 pictures.
//
// Threading: Start and Stop run on the owner's thread; the frames are drawn
// and handed to the handler on a task thread of the source's own. Stop
// returns after that thread has ended (within about one frame time plus
// 40 ms), so no handler call follows it.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include <utils/async_task.h>
#include <utils/manual_reset_event.h>

#include "device_db/animation/animation_scene.h"
#include "device_db/media.h"

namespace animation {

class Protocol : public device_db::MediaOnlyProtocol {
public:
    Protocol() : device_db::MediaOnlyProtocol({"animation"}) {}
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings& settings) override;
};

class MediaSource : public device_db::media::Source, public device_db::media::SourceWithCaps {
public:
    struct Settings {
        std::string log_tag;
        std::string path;  // scene file; empty: the built-in scene
    };

    explicit MediaSource(const Settings& settings) : settings_(settings) {}
    ~MediaSource() override;

    // Reloads the scene; throws "animation: already running",
    // "animation: handler is null", the scene's loading errors, and
    // "animation: invalid scene size".
    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) override;
    void Stop() override;
    int GetCaps() override { return 1; }

private:
    Settings settings_;
    utils::ManualResetEvent stop_;
    AnimationScene scene_;
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

}  // namespace animation
