// The names the administrator gave the cameras, for the log: the core notes
// a camera's name when it adds or renames the camera's stream (before the
// stream is made, so a camera whose stream cannot be made or opened has it
// too), and the lines of its recording and of its viewers name it by it.
// Any thread.
#pragma once

#include <string>

#include <utils/entity_id.h>

namespace cc_stream {

// An empty name forgets the camera's.
void SetCameraName(const utils::StreamId& camera, const std::string& name);
// `camera "Porch"`, or `camera 7` for a camera without a name.
std::string CameraText(const utils::StreamId& camera);
// `camera "Porch"` for the name "Porch".
std::string NamedCamera(const std::string& name);

}  // namespace cc_stream
