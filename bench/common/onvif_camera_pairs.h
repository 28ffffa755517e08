// The connection pairs of the simulated ONVIF camera (login admin / secret)
// on a loopback port, as the device dialog hands them to the ONVIF code.
#pragma once

#include <string>

#include "utils/string_pair_list.h"

namespace bench {

inline utils::StringPairList OnvifCameraPairs(int port) {
    utils::StringPairList p;
    p.AddValue("host", "127.0.0.1");
    p.AddValue("http_port", std::to_string(port));
    p.AddValue("username", "admin");
    p.AddValue("password", "secret");
    return p;
}

}  // namespace bench
