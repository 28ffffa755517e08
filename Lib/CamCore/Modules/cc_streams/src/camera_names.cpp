#include "cc_streams/camera_names.h"

#include <map>
#include <mutex>

namespace cc_stream {
namespace {

struct Names {
    std::mutex lock;
    std::map<utils::StreamId, std::string> byCamera;
};

// Never destroyed: a thread still ending while the process exits may log.
Names& TheNames() {
    static Names* names = new Names;
    return *names;
}

}  // namespace

void SetCameraName(const utils::StreamId& camera, const std::string& name) {
    Names& n = TheNames();
    std::lock_guard<std::mutex> l(n.lock);
    if (name.empty())
        n.byCamera.erase(camera);
    else
        n.byCamera[camera] = name;
}

std::string CameraText(const utils::StreamId& camera) {
    Names& n = TheNames();
    {
        std::lock_guard<std::mutex> l(n.lock);
        auto it = n.byCamera.find(camera);
        if (it != n.byCamera.end()) return NamedCamera(it->second);
    }
    return "camera " + std::to_string(camera.AsInt());
}

std::string NamedCamera(const std::string& name) { return "camera \"" + name + "\""; }

}  // namespace cc_stream
