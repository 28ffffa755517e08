// "/plugin/mdctl": GET reads a camera's software motion detector (its
// sensitivity, record flag and rectangular exclusion zones), POST changes
// them. A POST body is checked whole before anything changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "cc_http/core_hooks.h"
#include "cc_http/request_handler.h"

namespace cc_http_backend {

// What a POST body asks for. Zones are [left, top, right, bottom] in
// 1/10000 of the picture; those that are not a proper rectangle within the
// picture are dropped (they were read, and do not fail the request).
struct MdCtlChange {
    bool replaceZones = false;
    std::vector<std::array<uint32_t, 4>> zones;
    boost::optional<unsigned> sensitivity;
    boost::optional<bool> record;
};

// Throws http_backend::HttpException 400 naming the member for a body that
// is not a JSON object, a zone that is not four integers, or an
// "mdSensitivity" outside 0..100.
MdCtlChange ReadMdCtlBody(const std::string& body);

class MotionDetectorHandler : public RequestHandler {
public:
    MotionDetectorHandler(http_backend::HttpSession& session, std::shared_ptr<const CoreHooks> hooks);
    void HandleRequest() override;
    bool IsSupportedHttpMethod(boost::beast::http::verb method) const override;

private:
    void Get(const utils::StreamId& camera);
    void Post(const utils::StreamId& camera);
    std::shared_ptr<const CoreHooks> hooks_;
};

}  // namespace cc_http_backend
