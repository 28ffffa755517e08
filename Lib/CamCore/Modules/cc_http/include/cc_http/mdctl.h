// "/plugin/mdctl": GET reads a camera's software motion detector (its
// sensitivity, record flag and rectangular exclusion zones), POST changes
// them. A camera the core does not have is 404, one whose events come from
// another source (its "mdType" in the configuration file) 400. A POST body is
// checked whole before anything changes; a change is written into the
// camera's entry of the configuration file (off the I/O thread) before the
// running detector takes it, and the reply carries the detector's state as
// GET does.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <utils/entity_id.h>

#include "cc_http/core_hooks.h"
#include "cc_http/request_handler.h"

namespace utils {
class AsyncTaskResult;
}

namespace cc_http_backend {

// What a POST body asks for. Zones are [left, top, right, bottom] in
// 1/10000 of the picture, each a proper rectangle within the picture.
struct MdCtlChange {
    bool replaceZones = false;
    std::vector<std::array<uint32_t, 4>> zones;
    boost::optional<unsigned> sensitivity;
    boost::optional<bool> record;
};

// Throws http_backend::HttpException 400 naming the member for a body that
// is not a JSON object, a zone that is not four integers making a rectangle
// within the picture, an "mdSensitivity" that is not an integer from 0 to
// 100 or a "recordState" other than "on" and "off".
MdCtlChange ReadMdCtlBody(const std::string& body);

class MotionDetectorHandler : public RequestHandler {
public:
    MotionDetectorHandler(http_backend::HttpSession& session, std::shared_ptr<const CoreHooks> hooks);
    ~MotionDetectorHandler() override;
    void HandleRequest() override;
    bool IsSupportedHttpMethod(boost::beast::http::verb method) const override;

private:
    // Off the I/O thread: whether the camera has the detector, then its
    // state (GET) or the change (POST).
    void Answer(const boost::optional<MdCtlChange>& change);
    bool UsesServerDetector();
    // The file, then the running detector, then the reply.
    void Apply(const MdCtlChange& change);
    std::shared_ptr<const CoreHooks> hooks_;
    utils::StreamId camera_;
    std::string cameraText_;  // as the request names it
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

}  // namespace cc_http_backend
