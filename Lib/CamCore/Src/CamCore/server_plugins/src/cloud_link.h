// The reply types of commands that came over the cloud link: only those are
// served by the proxy commands, and they answer on the link's auxiliary
// channel.
#pragma once

#include <string>

namespace server_plugins {

const char* const kCloudReplyType = "orv.conn.send.jsoncmd";
const char* const kCloudAuxReplyType = "orv.conn.send.aux.jsoncmd";

inline bool IsCloudLink(const std::string& replyType) {
    return replyType == kCloudReplyType || replyType == kCloudAuxReplyType;
}

// The main channel's replies go to the auxiliary one.
inline std::string AuxChannel(const std::string& replyType) {
    return replyType == kCloudReplyType ? kCloudAuxReplyType : replyType;
}

}  // namespace server_plugins
