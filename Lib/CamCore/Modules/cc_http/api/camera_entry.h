// A camera's entry in the configuration document.
#pragma once

#include <json/value.h>
#include <utils/entity_id.h>

namespace cc_http_backend {

// The element of the document's "cameras" whose "id" names the camera (the
// entity of its streams); null when there is none.
Json::Value* FindCameraEntry(Json::Value& root, const utils::StreamId& camera);

}  // namespace cc_http_backend
