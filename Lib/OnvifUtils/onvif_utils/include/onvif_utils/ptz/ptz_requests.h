// Requests of the ONVIF PTZ service (version 2.0). Builders only build text;
// every value from outside is escaped, and a NaN or infinite coordinate is
// refused with std::invalid_argument. Any thread may call them.
#pragma once

#include <cstdint>
#include <string>

#include <boost/optional.hpp>

#include "onvif_utils/onvif_request.h"

namespace utils {
namespace maybe {
// An optional value.
template <class T>
using Maybe = boost::optional<T>;
}  // namespace maybe
}  // namespace utils

namespace onvif_utils {
namespace ptz {

struct PtzVector2D {
    double x = 0;
    double y = 0;
    std::string space;  // empty: the device's default space
};

struct PtzVector1D {
    double x = 0;
    std::string space;
};

struct PtzVector {
    utils::maybe::Maybe<PtzVector2D> panTilt;
    utils::maybe::Maybe<PtzVector1D> zoom;
};

namespace request {

OnvifRequest GetServiceCapabilities(const UserData& user);
OnvifRequest GetStatus(const UserData& user, const std::string& profileToken);
OnvifRequest GetNode(const UserData& user, const std::string& nodeToken);
OnvifRequest GetNodes(const UserData& user);
OnvifRequest RelativeMove(const UserData& user, const std::string& profileToken, const PtzVector& translation,
                          const utils::maybe::Maybe<PtzVector>& speed);
// No Timeout element when timeoutMs is 0.
OnvifRequest ContinuousMove(const UserData& user, const std::string& profileToken, const PtzVector& velocity,
                            uint32_t timeoutMs);
OnvifRequest Stop(const UserData& user, const std::string& profileToken, bool panTilt, bool zoom);
OnvifRequest GotoHomePosition(const UserData& user, const std::string& profileToken);

}  // namespace request
}  // namespace ptz
}  // namespace onvif_utils
