#include "cc_http/mdctl.h"

#include <cmath>
#include <sstream>

#include <json/reader.h>
#include <utils/async_task.h>
#include <utils/json_persistent_storage.h>

#include "camera_entry.h"
#include "cc_http/handlers.h"
#include "cc_http/request_query.h"
#include "log.h"

namespace cc_http_backend {

namespace http = boost::beast::http;

namespace {

[[noreturn]] void Refuse(const std::string& text) { throw http_backend::HttpException(http::status::bad_request, text); }

bool ReadZone(const Json::Value& v, std::array<uint32_t, 4>* out) {
    if (!v.isArray() || v.size() != 4) return false;
    int64_t e[4];
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        if (!v[i].isIntegral() || !v[i].isInt64()) return false;
        e[i] = v[i].asInt64();
    }
    if (!(e[0] >= 0 && e[1] >= 0 && e[0] < e[2] && e[1] < e[3] && e[2] <= 10000 && e[3] <= 10000)) return false;
    *out = {uint32_t(e[0]), uint32_t(e[1]), uint32_t(e[2]), uint32_t(e[3])};
    return true;
}

// The detector's state as GET answers it.
struct MdState {
    std::vector<std::array<uint32_t, 4>> zones;
    unsigned sensitivity = 50;
    bool record = false;
};

Json::Value ZoneList(const std::vector<std::array<uint32_t, 4>>& zones) {
    Json::Value list(Json::arrayValue);
    for (const std::array<uint32_t, 4>& z : zones) {
        Json::Value e(Json::arrayValue);
        for (uint32_t edge : z) e.append(Json::UInt(edge));
        list.append(e);
    }
    return list;
}

Json::Value StateJson(const MdState& s) {
    Json::Value v(Json::objectValue);
    v["recordState"] = s.record ? "on" : "off";
    v["mdSensitivity"] = Json::UInt(s.sensitivity);
    v["mdExcludedZoneList"] = ZoneList(s.zones);
    return v;
}

MdState CurrentState(const MotionDetectorHooks& h, const utils::StreamId& camera) {
    MdState s;
    unsigned level = 50;
    h.getSettings(camera, &level, &s.record);
    s.sensitivity = 100 - std::min(level, 100u);
    // Edges are kept in percent as floats: rounded back, a posted 3333 reads 3333.
    for (const std::array<float, 4>& r : h.getZoneRects(camera)) {
        std::array<uint32_t, 4> z{};
        for (size_t i = 0; i < 4; ++i) z[i] = uint32_t(std::lround(std::max(0.0f, r[i] * 100.0f)));
        s.zones.push_back(z);
    }
    return s;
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
    if (root.isMember("mdExcludedZoneList")) {
        const Json::Value& zones = doc["mdExcludedZoneList"];
        if (!zones.isArray()) Refuse("\"mdExcludedZoneList\" must be an array of [left, top, right, bottom]");
        change.replaceZones = true;
        for (Json::ArrayIndex i = 0; i < zones.size(); ++i) {
            std::array<uint32_t, 4> z{};
            if (!ReadZone(zones[i], &z))
                Refuse("\"mdExcludedZoneList\": element " + std::to_string(i) +
                       " is not [left, top, right, bottom] of integers with 0 <= left < right <= 10000 and "
                       "0 <= top < bottom <= 10000");
            change.zones.push_back(z);
        }
    }
    if (root.isMember("mdSensitivity")) {
        const Json::Value& s = doc["mdSensitivity"];
        if (!s.isIntegral() || !s.isInt64() || s.asInt64() < 0 || s.asInt64() > 100)
            Refuse("\"mdSensitivity\" must be an integer from 0 to 100");
        change.sensitivity = unsigned(s.asInt64());
    }
    if (root.isMember("recordState")) {
        const Json::Value& r = doc["recordState"];
        if (!r.isString() || (r.asString() != "on" && r.asString() != "off"))
            Refuse("\"recordState\" must be \"on\" or \"off\"");
        change.record = r.asString() == "on";
    }
    return change;
}

MotionDetectorHandler::MotionDetectorHandler(http_backend::HttpSession& session, std::shared_ptr<const CoreHooks> hooks)
    : RequestHandler(session), hooks_(std::move(hooks)) {}

MotionDetectorHandler::~MotionDetectorHandler() {
    if (task_) task_->Wait();
}

bool MotionDetectorHandler::IsSupportedHttpMethod(boost::beast::http::verb method) const {
    return method == http::verb::get || method == http::verb::post;
}

void MotionDetectorHandler::HandleRequest() {
    const MotionDetectorHooks* h = hooks_ ? &hooks_->motionDetector : nullptr;
    if (!h || !h->isRegistered || !h->getSettings || !h->getZoneRects || !h->deleteZones || !h->addZoneRect ||
        !h->postUpdate)
        ThrowNotFound(target);
    const RequestQuery query(session.GetRequest());
    camera_ = utils::RequestedCameraStream(query.GetValue<int>("camera"));
    cameraText_ = query.GetValue<std::string>("camera");
    if (!h->isRegistered(camera_))
        throw http_backend::HttpException(http::status::not_found, "camera " + cameraText_ + " not found");
    boost::optional<MdCtlChange> change;
    if (session.GetRequest().method() == http::verb::post) {
        try {
            change = ReadMdCtlBody(session.GetRequest().body());
        } catch (const http_backend::HttpException& e) {
            API_LOG(Warning, "MotionDetectorHandler::Post") << camera_ << ": refused: " << e.what();
            throw;
        }
    }
    // Whether the camera has the detector is in the configuration file, and
    // a change is written there: both wait for the disk, never on the I/O
    // thread.
    auto box = std::make_shared<std::shared_ptr<MotionDetectorHandler>>(
        std::static_pointer_cast<MotionDetectorHandler>(shared_from_this()));
    task_ = utils::InvokeAsyncTask([box, change] {
        std::shared_ptr<MotionDetectorHandler> self = std::move(*box);
        if (!self) return;
        self->Answer(change);
        self->ReleaseSelf(std::move(self));
    });
}

void MotionDetectorHandler::Answer(const boost::optional<MdCtlChange>& change) {
    if (!UsesServerDetector()) {
        API_LOG(Warning, "MotionDetectorHandler::HandleRequest")
            << camera_ << ": refused: the camera's events come from another source than the server's detector";
        SetErrorResponse(http::status::bad_request, "camera " + cameraText_ + " has no motion detector of the server");
        SendResponse();
        return;
    }
    if (change) {
        Apply(*change);
        return;
    }
    SetJsonResponse(StateJson(CurrentState(hooks_->motionDetector, camera_)));
    SendResponse();
}

// As the runner picks a camera's event source: the server's detector for an
// "mdType" of "default" or "standard" (or none: "default"), and for a camera
// whose own motion data is not taken ("useCameraMotionDetector" false). A
// camera the document does not hold is served by what runs.
bool MotionDetectorHandler::UsesServerDetector() {
    const MotionDetectorHooks& h = hooks_->motionDetector;
    utils::JsonPersistentStorage* storage = h.configStorage ? h.configStorage() : nullptr;
    if (!storage) return true;
    utils::JsonPersistentStorage::Lock lock(storage);
    const Json::Value* entry = FindCameraEntry(lock.GetRoot(), camera_);
    if (!entry) return true;
    const Json::Value& own = (*entry)["useCameraMotionDetector"];
    if (own.isBool() && !own.asBool()) return true;
    const Json::Value& type = (*entry)["mdType"];
    if (!type.isString()) return true;
    const std::string name = type.asString();
    return name.empty() || name == "default" || name == "standard";
}

void MotionDetectorHandler::Apply(const MdCtlChange& change) {
    const MotionDetectorHooks& h = hooks_->motionDetector;
    MdState next = CurrentState(h, camera_);
    Json::Value members(Json::objectValue);
    if (change.replaceZones) {
        next.zones = change.zones;
        members["mdExcludedZoneList"] = ZoneList(change.zones);
    }
    if (change.sensitivity) {
        next.sensitivity = *change.sensitivity;
        members["mdSensitivity"] = Json::UInt(*change.sensitivity);
    }
    if (change.record) {
        next.record = *change.record;
        members["recordState"] = *change.record ? "on" : "off";
    }
    utils::JsonPersistentStorage* storage = h.configStorage ? h.configStorage() : nullptr;
    if (!members.empty() && storage) {
        utils::JsonPersistentStorage::Lock lock(storage);
        Json::Value* entry = FindCameraEntry(lock.GetRoot(), camera_);
        if (!entry) {
            API_LOG(Info, "MotionDetectorHandler::Post")
                << camera_ << ": the camera has no entry in the configuration file; the change lasts until the "
                              "core restarts";
        } else {
            const Json::Value before = *entry;
            for (const std::string& name : members.getMemberNames()) (*entry)[name] = members[name];
            if (!lock.Sync()) {
                *entry = before;
                API_LOG(Error, "MotionDetectorHandler::Post")
                    << camera_ << ": the configuration file could not be written; nothing changed";
                SetErrorResponse(http::status::internal_server_error,
                                 "The settings could not be written to the configuration file.");
                SendResponse();
                return;
            }
        }
    }
    if (change.replaceZones) {
        h.deleteZones(camera_);
        for (const std::array<uint32_t, 4>& z : change.zones)
            h.addZoneRect(camera_, {float(z[0]) / 100.0f, float(z[1]) / 100.0f, float(z[2]) / 100.0f,
                                    float(z[3]) / 100.0f});
    }
    if (change.sensitivity || change.record || change.replaceZones)
        h.postUpdate(camera_, change.sensitivity, change.record);
    SetJsonResponse(StateJson(next));
    SendResponse();
}

}  // namespace cc_http_backend
