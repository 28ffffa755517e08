#include "cc_http/mdctl.h"

#include <cmath>
#include <sstream>

#include <json/reader.h>
#include <utils/entity_id.h>

#include "cc_http/handlers.h"
#include "cc_http/request_query.h"
#include "log.h"

namespace cc_http_backend {

namespace http = boost::beast::http;

namespace {

[[noreturn]] void Refuse(const std::string& text) { throw http_backend::HttpException(http::status::bad_request, text); }

bool ReadZone(const Json::Value& v, std::array<uint32_t, 4>* out, bool* inside) {
    if (!v.isArray() || v.size() != 4) return false;
    int64_t e[4];
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        if (!v[i].isIntegral() || !v[i].isInt64()) return false;
        e[i] = v[i].asInt64();
    }
    *inside = e[0] >= 0 && e[1] >= 0 && e[0] < e[2] && e[1] < e[3] && e[2] <= 10000 && e[3] <= 10000;
    if (*inside) *out = {uint32_t(e[0]), uint32_t(e[1]), uint32_t(e[2]), uint32_t(e[3])};
    return true;
}

}  // namespace

MdCtlChange ReadMdCtlBody(const std::string& body) {
    Json::Value root;
    std::string errors;
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    bool parsed = false;
    try {
        parsed = reader->parse(body.data(), body.data() + body.size(), &root, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
    }
    if (!parsed) Refuse(errors.empty() ? std::string("the body is not JSON") : errors);
    if (!root.isObject()) Refuse("the body must be a JSON object");
    MdCtlChange change;
    const Json::Value& doc = root;  // reading members adds none
    const Json::Value& zones = doc["mdExcludedZoneList"];
    if (root.isMember("mdExcludedZoneList") && zones.isArray()) {
        change.replaceZones = true;
        for (Json::ArrayIndex i = 0; i < zones.size(); ++i) {
            std::array<uint32_t, 4> z{};
            bool inside = false;
            if (!ReadZone(zones[i], &z, &inside))
                Refuse("\"mdExcludedZoneList\": element " + std::to_string(i) +
                       " is not an array of four integers [left, top, right, bottom]");
            if (inside) change.zones.push_back(z);
        }
    } else if (root.isMember("mdExcludedZoneList")) {
        Refuse("\"mdExcludedZoneList\" must be an array of [left, top, right, bottom]");
    }
    if (root.isMember("mdSensitivity")) {
        const Json::Value& s = doc["mdSensitivity"];
        if (s.isNumeric()) {
            if (!s.isIntegral() || !s.isInt64() || s.asInt64() < 0 || s.asInt64() > 100)
                Refuse("\"mdSensitivity\" must be an integer from 0 to 100");
            change.sensitivity = unsigned(s.asInt64());
        }
    }
    if (root.isMember("recordState")) {
        const Json::Value& r = doc["recordState"];
        change.record = r.isString() && r.asString() == "on";
    }
    return change;
}

MotionDetectorHandler::MotionDetectorHandler(http_backend::HttpSession& session, std::shared_ptr<const CoreHooks> hooks)
    : RequestHandler(session), hooks_(std::move(hooks)) {}

bool MotionDetectorHandler::IsSupportedHttpMethod(boost::beast::http::verb method) const {
    return method == http::verb::get || method == http::verb::post;
}

void MotionDetectorHandler::HandleRequest() {
    const MotionDetectorHooks* h = hooks_ ? &hooks_->motionDetector : nullptr;
    if (!h || !h->isRegistered || !h->getSettings || !h->getZoneRects || !h->deleteZones || !h->addZoneRect ||
        !h->postUpdate)
        ThrowNotFound(target);
    const RequestQuery query(session.GetRequest());
    const int value = query.GetValue<int>("camera");
    const utils::StreamId camera = utils::StreamId::FromInt(value);
    if (!h->isRegistered(camera))
        throw http_backend::HttpException(http::status::bad_request, "Device with `camera=" + std::to_string(value) +
                                                                         "` is not registered.");
    if (session.GetRequest().method() == http::verb::post)
        Post(camera);
    else
        Get(camera);
    session.Send(response, {});
}

void MotionDetectorHandler::Get(const utils::StreamId& camera) {
    const MotionDetectorHooks& h = hooks_->motionDetector;
    unsigned level = 50;
    bool record = false;
    h.getSettings(camera, &level, &record);
    Json::Value zones(Json::arrayValue);
    for (const std::array<float, 4>& r : h.getZoneRects(camera)) {
        Json::Value z(Json::arrayValue);
        for (float edge : r) z.append(Json::UInt(uint32_t(std::max(0.0f, edge * 100.0f))));
        zones.append(z);
    }
    Json::Value v(Json::objectValue);
    v["recordState"] = record ? "on" : "off";
    v["mdSensitivity"] = Json::UInt(100 - std::min(level, 100u));
    v["mdExcludedZoneList"] = zones;
    response->set(http::field::content_type, "application/json");
    response->body() = WriteCompactJson(v);
}

void MotionDetectorHandler::Post(const utils::StreamId& camera) {
    const MotionDetectorHooks& h = hooks_->motionDetector;
    MdCtlChange change;
    try {
        change = ReadMdCtlBody(session.GetRequest().body());
    } catch (const http_backend::HttpException& e) {
        API_LOG(Warning, "MotionDetectorHandler::Post") << camera << ": refused: " << e.what();
        throw;
    }
    bool changed = false;
    if (change.replaceZones) {
        h.deleteZones(camera);
        for (const std::array<uint32_t, 4>& z : change.zones)
            h.addZoneRect(camera, {float(z[0]) / 100.0f, float(z[1]) / 100.0f, float(z[2]) / 100.0f,
                                   float(z[3]) / 100.0f});
        changed = true;
    }
    if (change.sensitivity) changed = true;
    if (change.record || changed) h.postUpdate(camera, change.sensitivity, change.record);
    response->set(http::field::content_type, "application/json");
    response->body() = WriteCompactJson(Json::Value());
}

}  // namespace cc_http_backend
