#include "cc_jsoncmd/cc_info_subscribe.h"

#include <memory>

#include "cc_jsoncmd/cc_info_service.h"
#include "utils/mbus/msgbus.h"


namespace cc_msg {

ORV_LOG_DEFINE_LOGGER(ccdll_cloudmsg)

namespace {

using utils::mbus::HandlerResult;
using utils::mbus::kKeepSubscription;
using utils::mbus::kEndSubscription;
using Flag = std::shared_ptr<bool>;

const int kRequestTimeoutMs = 200;

bool EndsWith(boost::string_view t, boost::string_view tail) {
    return t.size() >= tail.size() && t.substr(t.size() - tail.size()) == tail;
}
bool IsStat(const MsgPtr& m) { return m->GetType().size() >= 4 && EndsWith(m->GetType(), "stat"); }

bool PostRequest(const BusPtr& bus, const Request& r, int timeoutMs) {
    utils::mbus::MsgParams p;
    p.SetAddr(kCcisAddr).SetTimeout(timeoutMs);
    return static_cast<bool>(bus->Post(kCcisRequestMsgType, Request(r), p));
}

Request MakeRequest(const char* name, const utils::StreamId& camera, const OptQuality& quality) {
    Request r(name);
    if (camera.IsValid()) {
        r.cameraId = camera.AsInt();
        if (quality) r.quality = quality;
    }
    return r;
}

// The current state for a new subscription is answered to it alone: the
// other subscribers of the same information have theirs and would only drop
// it, and with many of them on one camera each start would cost them all a
// call.
bool RequestFor(const BusPtr& bus, const utils::mbus::SbsId& id, Request r) {
    r.replyAddr = id.GetOwnAddr();
    return PostRequest(bus, r, kRequestTimeoutMs);
}

utils::mbus::SbsId Subscribe(const BusPtr& bus, const std::string& pattern, boost::string_view context,
                             boost::string_view group, const utils::mbus::MsgHandler& h) {
    return bus->Subscribe(utils::mbus::SbsParams(pattern, context, group, h, 0), true);
}

StreamMeta WithQuality(StreamMeta meta, Json::ArrayIndex q) {
    meta.quality = static_cast<StreamQuality>(q);
    meta.preview = false;
    return meta;
}

bool Connected(const Json::Value& v) { return v.isObject() && v["connected"].isBool() && v["connected"].asBool(); }

std::vector<StreamQuality> Available(const Json::Value& info) {
    std::vector<StreamQuality> out;
    for (const char* k : {"0", "1", "2"}) {
        const Json::Value& v = info.isObject() && info["streams"].isObject() ? info["streams"][k] : Json::Value();
        if (v.isBool() && v.asBool()) out.push_back(kStreamInfoStrIndexesMap.at(k));
    }
    return out;
}

bool CameraKey(const std::string& key, int* id) {
    StreamMeta m(key, boost::none, false);
    if (!m.IsValid()) return false;
    *id = m.id.AsInt();
    return true;
}

using PerCamera = std::function<HandlerResult(const MsgPtr&, int camera, const Json::Value& info)>;

// Information of every camera: until the current state is taken, only the
// "all.stat" message counts, an object keyed by camera handed to perCamera one
// camera at a time; after it, each update goes to the handler.
utils::mbus::MsgHandler AllCamerasInfo(const StreamInfoHandler& handler, const Flag& taken,
                                       const PerCamera& perCamera) {
    return [handler, taken, perCamera](const MsgPtr& m) -> HandlerResult {
        const Json::Value& data = m->GetJsonData();
        if (*taken) {
            if (EndsWith(m->GetType(), "upd")) return handler(m, GetStreamMeta(m), data);
            return kKeepSubscription;
        }
        if (!EndsWith(m->GetType(), "all.stat")) return kKeepSubscription;
        *taken = true;
        if (!data.isObject()) return kKeepSubscription;
        for (auto it = data.begin(); it != data.end(); ++it) {
            int id = 0;
            if (!CameraKey(it.name(), &id)) continue;
            if (perCamera(m, id, *it) == kEndSubscription) return kEndSubscription;
        }
        return kKeepSubscription;
    };
}

// Information of one stream or device: a current-state message passes only
// while nothing was taken yet; every update passes.
utils::mbus::MsgHandler OneInfo(const StreamInfoHandler& handler, const Flag& taken) {
    return [handler, taken](const MsgPtr& m) -> HandlerResult {
        if (IsStat(m) && *taken) return kKeepSubscription;
        *taken = true;
        return handler(m, GetStreamMeta(m), m->GetJsonData());
    };
}

}  // namespace

bool RequestCurrCcInfo(const BusPtr& bus, int timeoutMs) {
    return PostRequest(bus, Request("get_cc_info"), timeoutMs);
}
bool RequestCurrStreamInfo(const BusPtr& bus, int timeoutMs, const utils::StreamId& camera, const OptQuality& quality) {
    return PostRequest(bus, MakeRequest("get_stream_info", camera, quality), timeoutMs);
}
bool RequestCurrDeviceInfo(const BusPtr& bus, int timeoutMs, const utils::StreamId& camera) {
    return PostRequest(bus, MakeRequest("get_device_info", camera, boost::none), timeoutMs);
}
bool RequestCurrStreamConnState(const BusPtr& bus, int timeoutMs, const utils::StreamId& camera,
                                const OptQuality& quality) {
    return PostRequest(bus, MakeRequest("get_stream_conn_info", camera, quality), timeoutMs);
}
bool RequestCurrMainConnState(const BusPtr& bus, const utils::mbus::Addr& address, int timeoutMs) {
    Request r("get_main_conn_info");
    r.replyAddr = address;
    return PostRequest(bus, r, timeoutMs);
}
bool RequestCurrCloudStreamInfo(const BusPtr& bus, int timeoutMs) {
    return PostRequest(bus, Request("get_cloud_stream_info"), timeoutMs);
}

utils::mbus::SbsId SubscribeCcInfo(const BusPtr& bus, boost::string_view context, const CcInfoHandler& handler,
                                   bool requestCurrent) {
    Flag taken = std::make_shared<bool>(!requestCurrent);
    auto wrapper = [handler, taken](const MsgPtr& m) -> HandlerResult {
        if (IsStat(m) && *taken) return kKeepSubscription;
        *taken = true;
        return handler(m);
    };
    utils::mbus::SbsId id = Subscribe(bus, "orv.ccis.cc_info.*", context, "", wrapper);
    if (id.IsValid() && requestCurrent && !RequestFor(bus, id, Request("get_cc_info")))
        ORV_LOG_ERROR(ccdll_cloudmsg) << "<SubscribeCcInfo()> Failed to request current cc info";
    return id;
}

utils::mbus::SbsId SubscribeStreamInfo(const BusPtr& bus, boost::string_view context, const StreamInfoHandler& handler,
                                       const utils::StreamId& camera, const OptQuality& quality, bool requestCurrent) {
    Flag taken = std::make_shared<bool>(!requestCurrent);
    utils::mbus::MsgHandler wrapper;
    if (!camera.IsValid()) {
        auto perCamera = [handler](const MsgPtr& m, int id, const Json::Value& info) -> HandlerResult {
            for (StreamQuality q : Available(info)) {
                StreamMeta meta(utils::StreamId(id), q, false);
                HandlerResult r = handler(m, meta, q == STREAM_QUALITY_HIGH ? info : Json::Value(Json::objectValue));
                if (r == kEndSubscription) return r;
            }
            return kKeepSubscription;
        };
        wrapper = AllCamerasInfo(handler, taken, perCamera);
    } else if (quality) {
        wrapper = OneInfo(handler, taken);
    } else {
        wrapper = [handler, taken](const MsgPtr& m) -> HandlerResult {
            StreamMeta meta = GetStreamMeta(m);
            if (IsStat(m)) {
                if (*taken || meta.quality) return kKeepSubscription;
                *taken = true;
                const Json::Value& data = m->GetJsonData();
                if (!data.isArray()) return kKeepSubscription;
                for (Json::ArrayIndex i = 0; i < data.size(); ++i) {
                    if (data[i].isNull()) continue;
                    HandlerResult r = handler(m, WithQuality(meta, i), data[i]);
                    if (r == kEndSubscription) return r;
                }
                return kKeepSubscription;
            }
            if (!*taken) return kKeepSubscription;
            return handler(m, meta, m->GetJsonData());
        };
    }
    utils::mbus::SbsId id = Subscribe(bus, MakeCcisStreamInfoSbs(camera, quality), context, "", wrapper);
    if (id.IsValid() && requestCurrent && !RequestFor(bus, id, MakeRequest("get_stream_info", camera, quality)))
        ORV_LOG_ERROR(ccdll_cloudmsg) << "<SubscribeStreamInfo()> Failed to request current stream info";
    return id;
}

utils::mbus::SbsId SubscribeDeviceInfo(const BusPtr& bus, boost::string_view context, const DeviceInfoHandler& handler,
                                       const utils::StreamId& camera, bool requestCurrent) {
    Flag taken = std::make_shared<bool>(!requestCurrent);
    utils::mbus::MsgHandler wrapper;
    if (!camera.IsValid()) {
        auto perCamera = [handler](const MsgPtr& m, int id, const Json::Value& info) {
            return handler(m, StreamMeta(utils::StreamId(id), boost::none, false), info);
        };
        wrapper = AllCamerasInfo(handler, taken, perCamera);
    } else {
        wrapper = OneInfo(handler, taken);
    }
    utils::mbus::SbsId id = Subscribe(bus, MakeCcisDeviceInfoSbs(camera), context, "", wrapper);
    if (id.IsValid() && requestCurrent && !RequestFor(bus, id, MakeRequest("get_device_info", camera, boost::none)))
        ORV_LOG_ERROR(ccdll_cloudmsg) << "<SubscribeDeviceInfo()> Failed to request current device info";
    return id;
}

utils::mbus::SbsId SubscribeStreamConnState(const BusPtr& bus, boost::string_view context,
                                            const StreamConnHandler& handler, const utils::StreamId& camera,
                                            const OptQuality& quality, bool requestCurrent) {
    return SubscribeStreamConnState(bus, utils::mbus::Addr(context, ""), handler, camera, quality, requestCurrent);
}

utils::mbus::SbsId SubscribeStreamConnState(const BusPtr& bus, const utils::mbus::Addr& address,
                                            const StreamConnHandler& handler, const utils::StreamId& camera,
                                            const OptQuality& quality, bool requestCurrent) {
    Flag taken = std::make_shared<bool>(!requestCurrent);
    utils::mbus::MsgHandler wrapper;
    if (!camera.IsValid()) {
        wrapper = [handler, taken](const MsgPtr& m) -> HandlerResult {
            if (*taken) {
                if (EndsWith(m->GetType(), "upd.on")) return handler(m, GetStreamMeta(m), true);
                if (EndsWith(m->GetType(), "upd.off")) return handler(m, GetStreamMeta(m), false);
                return kKeepSubscription;
            }
            if (!EndsWith(m->GetType(), "all.stat")) return kKeepSubscription;
            *taken = true;
            const Json::Value& data = m->GetJsonData();
            if (!data.isObject()) return kKeepSubscription;
            for (auto it = data.begin(); it != data.end(); ++it) {
                int id = 0;
                if (!CameraKey(it.name(), &id) || !it->isObject()) continue;
                const Json::Value& qs = (*it)["qualities"];
                if (!qs.isArray()) continue;
                for (Json::ArrayIndex i = 0; i < qs.size(); ++i) {
                    if (!Connected(qs[i])) continue;
                    HandlerResult r = handler(m, StreamMeta(utils::StreamId(id), static_cast<StreamQuality>(i), false), true);
                    if (r == kEndSubscription) return r;
                }
            }
            return kKeepSubscription;
        };
    } else {
        bool oneQuality = static_cast<bool>(quality);
        wrapper = [handler, taken, oneQuality](const MsgPtr& m) -> HandlerResult {
            StreamMeta meta = GetStreamMeta(m);
            const Json::Value& data = m->GetJsonData();
            if (IsStat(m)) {
                if (*taken || (!oneQuality && meta.quality)) return kKeepSubscription;
                *taken = true;
                if (oneQuality) return Connected(data) ? handler(m, meta, true) : kKeepSubscription;
                if (!data.isArray()) return kKeepSubscription;
                for (Json::ArrayIndex i = 0; i < data.size(); ++i) {
                    if (!Connected(data[i])) continue;
                    HandlerResult r = handler(m, WithQuality(meta, i), true);
                    if (r == kEndSubscription) return r;
                }
                return kKeepSubscription;
            }
            if (!*taken) return kKeepSubscription;
            if (data.isObject() && data["is_forced_as_active"].isBool() && data["is_forced_as_active"].asBool())
                return kKeepSubscription;
            return handler(m, meta, EndsWith(m->GetType(), "on"));
        };
    }
    utils::mbus::SbsId id =
        Subscribe(bus, MakeCcisStreamConnSbs(camera, quality), address.GetContext(), address.GetGroup(), wrapper);
    if (id.IsValid() && requestCurrent &&
        !RequestFor(bus, id, MakeRequest("get_stream_conn_info", camera, quality)))
        ORV_LOG_ERROR(ccdll_cloudmsg)
            << "<SubscribeStreamConnState()> Failed to request current stream connection state";
    return id;
}

utils::mbus::SbsId SubscribeMainConnState(const BusPtr& bus, const utils::mbus::Addr& address,
                                          const MainConnHandler& handler) {
    Flag taken = std::make_shared<bool>(false);
    auto wrapper = [handler, taken](const MsgPtr& m) -> HandlerResult {
        if (IsStat(m) && *taken) return kKeepSubscription;
        *taken = true;
        boost::string_view t = m->GetType();
        return handler(m, EndsWith(t, "on.stat") || EndsWith(t, "on"));
    };
    utils::mbus::SbsId id = Subscribe(bus, "orv.ccis.conn.main.*", address.GetContext(), address.GetGroup(), wrapper);
    if (!RequestCurrMainConnState(bus, address, kRequestTimeoutMs))
        ORV_LOG_ERROR(ccdll_cloudmsg)
            << "<SubscribeMainConnState()> Failed to request current main connection state";
    return id;
}

}  // namespace cc_msg
