#include "cc_http/ptz_handler.h"

#include <charconv>

#include <json/value.h>
#include <utils/entity_id.h>

#include "cc_http/handlers.h"
#include "cc_http/request_query.h"
#include "log.h"

namespace cc_http_backend {

namespace http = boost::beast::http;

int PtzMoveCode(const std::string& move) {
    static const char* const kMoves[] = {"left", "right", "up", "down", "home"};
    for (int i = 0; i < 5; ++i)
        if (move == kMoves[i]) return i;
    return -1;
}

PTZHandler::PTZHandler(http_backend::HttpSession& session, std::shared_ptr<const CoreHooks> hooks)
    : RequestHandler(session), hooks_(std::move(hooks)) {}

void PTZHandler::HandleRequest() {
    const PtzHooks* h = hooks_ ? &hooks_->ptz : nullptr;
    if (!h || !h->getInfo || !h->addCommand) ThrowNotFound(target);
    const RequestQuery query(session.GetRequest());
    const int value = query.GetValue<int>("camera");
    // A zoom that is missing or no number zooms nothing.
    int zoom = 0;
    std::string text;
    if (query.arguments.Value("rzoom", &text, false)) {
        const char* end = text.data() + text.size();
        const std::from_chars_result r = std::from_chars(text.data(), end, zoom);
        if (r.ec != std::errc() || r.ptr != end) zoom = 0;
    }
    if (hooks_->knowsCamera && !hooks_->knowsCamera(utils::RequestedCameraStream(value)))
        throw http_backend::HttpException(http::status::not_found,
                                          "camera " + query.GetValue<std::string>("camera") + " not found");
    const utils::StreamId camera = utils::StreamId::FromInt(value);
    const boost::optional<std::string> info = h->getInfo(camera);
    if (!info)
        throw http_backend::HttpException(http::status::bad_request,
                                          "Invalid PTZ device requested: " + std::to_string(value) + ".");
    API_LOG(Info, "HandleRequest") << "PTZ device info: " << *info;
    std::string move;
    query.arguments.Value("move", &move, false);
    const int code = PtzMoveCode(move);
    API_LOG_S(Info, session.GetName(), "HandleRequest")
        << "Processing PTZ request for " << camera << "; move = " << code << ", zoom = " << zoom;
    if (!h->addCommand(camera, code, zoom))
        throw http_backend::HttpException(http::status::service_unavailable, "Cannot add PTZ command to the queue");
    response->set(http::field::content_type, "application/json");
    response->body() = WriteCompactJson(Json::Value());
    session.Send(response, {});
}

}  // namespace cc_http_backend
