#include "camera_entry.h"

namespace cc_http_backend {

Json::Value* FindCameraEntry(Json::Value& root, const utils::StreamId& camera) {
    const Json::Value& doc = root;  // reading members adds none
    if (!camera.IsValid() || !doc.isObject() || !doc["cameras"].isArray()) return nullptr;
    Json::Value& cameras = root["cameras"];
    for (Json::ArrayIndex i = 0; i < cameras.size(); ++i) {
        const Json::Value& id = cameras[i].isObject() ? cameras[i]["id"] : Json::Value::nullSingleton();
        // Camera N's streams are stream N.
        if (id.isIntegral() && id.isInt() && utils::CameraStreamId(utils::EntityId::FromInt(id.asInt())) == camera)
            return &cameras[i];
    }
    return nullptr;
}

}  // namespace cc_http_backend
