// Shared inside the runner: camera labels and the
// event-source collection of the configuration pass.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "CamCore/module_places.h"
#include "velmora/application.h"

namespace velmora {

inline std::string EntityText(const utils::EntityId& id) {
    std::ostringstream os;
    os << id;
    return os.str();
}

inline std::string CameraLabel(const Settings::Camera& c) { return "name=`" + c.name + "', " + EntityText(c.id); }

typedef std::map<std::string, std::pair<CamCore::EventSourceSettings, CamCore::EventSourceOut>> EventSourceMap;

void CollectEventSourceParams(EventSourceMap& map, const Settings::Camera& camera, const DvrChAddrMap& addresses);

}  // namespace velmora
