// Answers of the ONVIF PTZ service as records. Stateless; any thread may
// call them. GetStatusResponse lets XML and conversion errors through; the
// others log them and give their fallback.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "onvif_utils/ptz/ptz_requests.h"

namespace onvif_utils {
namespace ptz {

struct PtzRange {
    double min = 0;
    double max = 0;
};

struct PtzSpace2Dimension {
    std::string uri;
    PtzRange xRange;
    PtzRange yRange;
};

struct PtzSpace1Dimension {
    std::string uri;
    PtzRange xRange;
};

struct PtzSupportedSpaces {
    utils::maybe::Maybe<PtzSpace2Dimension> absolutePanTiltPositionSpace;
    utils::maybe::Maybe<PtzSpace1Dimension> absoluteZoomPositionSpace;
    utils::maybe::Maybe<PtzSpace2Dimension> relativePanTiltTranslationSpace;
    utils::maybe::Maybe<PtzSpace1Dimension> relativeZoomTranslationSpace;
    utils::maybe::Maybe<PtzSpace2Dimension> continuousPanTiltVelocitySpace;
    utils::maybe::Maybe<PtzSpace1Dimension> continuousZoomVelocitySpace;
    utils::maybe::Maybe<PtzSpace1Dimension> panTiltSpeedSpace;
    utils::maybe::Maybe<PtzSpace1Dimension> zoomSpeedSpace;
};

struct PtzNode {
    std::string token;
    bool fixedHomePosition = false;
    std::string name;
    PtzSupportedSpaces spaces;
    int32_t maximumNumberOfPresets = 0;
    bool homeSupported = false;

    // Nodes are one node when their tokens are equal.
    bool operator<(const PtzNode& other) const { return token < other.token; }
};

struct PtzServiceCapabilities {
    bool eFlip = false;
    bool reverse = false;
    bool getCompatibleConfigurations = false;
    bool moveStatus = false;
    bool statusPosition = false;
};

enum PtzMoveState : int32_t { Unknown = 0, Idle = 1, Moving = 2 };

struct PtzMoveStatus {
    utils::maybe::Maybe<PtzMoveState> panTilt;
    utils::maybe::Maybe<PtzMoveState> zoom;
};

struct PtzStatus {
    utils::maybe::Maybe<PtzVector> position;
    utils::maybe::Maybe<PtzMoveStatus> moveStatus;
    std::string error;
    std::string utcTime;
};

namespace parser {

PtzServiceCapabilities GetServiceCapabilitiesResponse(const std::string& answer);
utils::maybe::Maybe<PtzNode> GetNodeResponse(const std::string& answer);
std::set<PtzNode> GetNodesResponse(const std::string& answer);
// Throws std::runtime_error for malformed XML or a value that does not convert.
utils::maybe::Maybe<PtzStatus> GetStatusResponse(const std::string& answer);

}  // namespace parser
}  // namespace ptz
}  // namespace onvif_utils
