// The connection dictionary the General page hands to every introspection
// update (the updaters fill their URL templates from it): the fields of the
// page as plain values in, the ordered key/value pairs out. No state.
#pragma once

#include <string>

#include "utils/entity_id.h"
#include "utils/string_pair_list.h"

struct ConnectionFields {
    int kind = 0;  // 0 IP camera, 1 webcam, 2 DVR/NVR, -1 not known yet
    std::string host;
    std::string user;
    std::string password;
    utils::EntityId id;
    unsigned httpPort = 80;
    bool https = false;
    bool usePort = false;
    std::string port;
    std::string channel;
};

// Empty for a webcam. Otherwise "host" (an IPv6 address in brackets),
// "authbasic" (Base64 of user:password, empty without a user), "username"
// and "password" (URL-escaped), "device_id", "http_port",
// "specific_use_https", "port" (only when used) and "channel" (IP camera).
utils::StringPairList MakeConnectionDictionary(const ConnectionFields& fields);
