// Filling the URL templates of descriptions: "{prefix|name=default|suffix}"
// patterns with "\" as escape. Stateless; any thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "device_description/types.h"

#include "utils/entity_id.h"
#include "utils/string_pair_list.h"

namespace introspection {
namespace detail {

// The filled template; empty for an empty template or one left open.
std::string FillTemplate(const std::string& text, const utils::StringPairList& parameters);
// Adds the parameter names the template uses (nested ones included).
void CollectTemplateNames(const std::string& text, std::set<std::string>* names);
// The four stream templates filled; the transport copied.
VideoStreamUrls FillStreamTemplates(const VideoStreamUrls& templates, const utils::StringPairList& parameters);
// The text with the template symbols escaped, so that filling gives it back.
std::string EscapeTemplateText(const std::string& text);
// url + "?stream_map=" + "<stream>=<channel>;"... + "&"; url alone for an
// empty map. A camera's streams are named by its stream id.
std::string AppendStreamMap(const std::string& url, const std::map<utils::EntityId, std::string>& streams);

// Channel ids first_channel .. first_channel + count - 1 when the recorder
// allows that count; none otherwise.
std::vector<std::string> ChannelIds(const DvrDescription& recorder, std::uint32_t count);

}  // namespace detail
}  // namespace introspection
