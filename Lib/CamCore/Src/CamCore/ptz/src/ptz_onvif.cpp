#include "ptz/ptz_onvif.h"

#include <cmath>

#include <json/value.h>
#include <json/writer.h>
#include <onvif_utils/connect.h>
#include <onvif_utils/media/MediaResponseParsers.h>
#include <onvif_utils/media/media_requests.h>
#include <onvif_utils/onvif_transport.h>
#include <onvif_utils/ptz/PtzResponseParsers.h>
#include <onvif_utils/ptz/ptz_requests.h>
#include <utils/time.h>
#include <utils/url.h>

#include "ptz_log.h"

#define ONVIF_PTZ_LOG(sev) PTZ_LOG(sev) << "PtzDeviceOnvif"

namespace {

constexpr int64_t kConfigLifetimeMs = 3600000;
constexpr uint32_t kMoveTimeoutMs = 250;
constexpr uint32_t kZoomTimeoutMs = 500;
// The camera stops a continuous move by itself after this.
constexpr uint32_t kContinuousMoveLimitMs = 1000;

struct PtzConfig {
    std::string ptzServiceUrl;
    onvif_utils::media::ProfileToken profile;
    double panSpeed = 0;
    double tiltSpeed = 0;
    double zoomSpeed = 0;
    uint32_t moveTimeoutMs = kMoveTimeoutMs;
    uint32_t zoomTimeoutMs = kZoomTimeoutMs;
};

// Half (or all) of the narrower side of a range; none for a range that is
// no number.
bool SpeedOf(const onvif_utils::ptz::PtzRange& r, double share, double* speed) {
    const double s = share * std::min(std::fabs(r.min), std::fabs(r.max));
    if (!std::isfinite(s)) return false;
    *speed = s;
    return true;
}

}  // namespace

struct PtzDeviceOnvif::Private {
    bool invert = false;
    onvif_utils::OnvifConnectParams params;
    PtzConfig config;
    bool panTiltSupported = true;
    bool zoomSupported = true;
    bool homeSupported = true;
    mutable std::mutex mutex;  // the three flags
    int64_t lastUpdateMs = 0;
    Clock clock;
    ptz::HttpLink link;

    onvif_utils::UserData User(int64_t delta) const {
        onvif_utils::UserData u;
        u.user = params.user;
        u.password = params.password;
        u.timeDelta = delta;
        return u;
    }

    bool TimeDelta(int64_t* delta) {
        bool ok = false;
        link.WithClient([&](ptz::HttpLink::Client* c) {
            ok = onvif_utils::GetOnvifTimeDelta(c, params, delta, kPtzRequestTimeoutMs);
        });
        return ok;
    }

    // Status and body of one request that Interrupt may cut short.
    onvif_utils::RawAnswer Send(const std::string& url, const onvif_utils::OnvifRequest& request) {
        onvif_utils::RawAnswer answer("", -1);
        link.WithClient([&](ptz::HttpLink::Client* c) {
            answer = onvif_utils::SendRequest(c, url, request, kPtzRequestTimeoutMs, params.transport);
        });
        return answer;
    }

    std::string ServiceUrl(int64_t delta, const char* name) {
        std::string url;
        link.WithClient([&](ptz::HttpLink::Client* c) {
            url = onvif_utils::GetOnvifServiceUrl(c, params, delta, name, kPtzRequestTimeoutMs);
        });
        return url;
    }

    bool UpdatePtzConfigAndCapabilites(int64_t delta) {
        const int64_t now = clock();
        if (lastUpdateMs != 0 && now - lastUpdateMs < kConfigLifetimeMs) return true;
        if (!Discover(delta, now)) {
            ONVIF_PTZ_LOG(Debug) << "Failed to update PTZ config and capabilities";
            return false;
        }
        return true;
    }

    bool Discover(int64_t delta, int64_t now) {
        const std::string mediaUrl = ServiceUrl(delta, "Media");
        const std::string ptzUrl = ServiceUrl(delta, "PTZ");
        if (mediaUrl.empty()) {
            ONVIF_PTZ_LOG(Debug) << "Failed to get Media service URL";
            return false;
        }
        if (ptzUrl.empty()) {
            ONVIF_PTZ_LOG(Debug) << "Failed to get PTZ service URL";
            return false;
        }
        const onvif_utils::RawAnswer profilesAnswer = Send(mediaUrl, onvif_utils::media::request::GetProfiles(User(delta)));
        if (profilesAnswer.second != 200) {
            ONVIF_PTZ_LOG(Debug) << "Failed to perform media/GetProfiles request";
            return false;
        }
        const std::vector<onvif_utils::media::ProfileToken> profiles =
            onvif_utils::media::parser::GetProfilesResponseTokens(profilesAnswer.first);
        if (profiles.empty()) {
            ONVIF_PTZ_LOG(Debug) << "GetProfilesResponse: list is empty";
            return false;
        }
        const onvif_utils::media::ProfileToken* chosen = nullptr;
        for (const auto& p : profiles) {
            if (!p.token.empty() && !p.ptzNodeToken.empty()) {
                chosen = &p;
                break;
            }
        }
        if (!chosen) {
            ONVIF_PTZ_LOG(Debug) << "Failed to find suitable media profile with PTZ";
            return false;
        }
        const onvif_utils::RawAnswer nodeAnswer =
            Send(ptzUrl, onvif_utils::ptz::request::GetNode(User(delta), chosen->ptzNodeToken));
        if (nodeAnswer.second != 200) {
            ONVIF_PTZ_LOG(Debug) << "Failed to perform ptz/GetNode request";
            return false;
        }
        const auto node = onvif_utils::ptz::parser::GetNodeResponse(nodeAnswer.first);
        if (!node) {
            ONVIF_PTZ_LOG(Debug) << "Failed to parse ptz/GetNodeResponse";
            return false;
        }
        PtzConfig c;
        c.ptzServiceUrl = ptzUrl;
        c.profile = *chosen;
        // An axis whose space is missing or no number moves at speed 0.
        bool panTilt = false;
        if (const auto& s = node->spaces.continuousPanTiltVelocitySpace)
            panTilt = SpeedOf(s->xRange, 0.5, &c.panSpeed) && SpeedOf(s->yRange, 0.5, &c.tiltSpeed);
        if (!panTilt) c.panSpeed = c.tiltSpeed = 0;
        bool zoom = false;
        if (const auto& s = node->spaces.continuousZoomVelocitySpace) zoom = SpeedOf(s->xRange, 1.0, &c.zoomSpeed);
        if (!zoom) c.zoomSpeed = 0;
        // Where the moves go, said once for each address the camera names.
        if (ptzUrl != config.ptzServiceUrl)
            ONVIF_PTZ_LOG(Info) << ": the PTZ service of " << utils::PrepareUrlForLogging(params.url) << " is "
                                << utils::PrepareUrlForLogging(ptzUrl);
        config = c;
        ONVIF_PTZ_LOG(Debug) << "Successfully updated PTZ config: PanTilt: " << panTilt << ", Zoom: " << zoom
                             << ", Home: " << node->homeSupported << ", PTZ service: " << ptzUrl
                             << ", Profile: " << c.profile.token << ", PanSpeed: " << c.panSpeed
                             << ", TiltSpeed: " << c.tiltSpeed << ", ZoomSpeed: " << c.zoomSpeed
                             << ", MoveTimeoutMs: " << c.moveTimeoutMs << ", ZomeTimeoutMs: " << c.zoomTimeoutMs;
        {
            std::lock_guard<std::mutex> lock(mutex);
            panTiltSupported = panTilt;
            zoomSupported = zoom;
            homeSupported = node->homeSupported;
        }
        lastUpdateMs = now == 0 ? 1 : now;
        return true;
    }

    // The time delta and the configuration a command needs.
    bool Prepare(const char* op, int64_t* delta) {
        if (!TimeDelta(delta)) {
            ONVIF_PTZ_LOG(Debug) << op << ": Failed to update ONVIF time delta";
            return false;
        }
        return UpdatePtzConfigAndCapabilites(*delta);
    }

    bool MoveAndStop(int64_t delta, const onvif_utils::ptz::PtzVector& velocity) {
        if (velocity.panTilt && velocity.zoom) {
            PTZ_LOG(Error) << "PtzDeviceOnvif" << "OnvifMoveAndStopImpl: Simultaneous PanTilt/Zoom movement is not yet supported!";
            return false;
        }
        if (!velocity.panTilt && !velocity.zoom) {
            PTZ_LOG(Error) << "PtzDeviceOnvif" << "OnvifMoveAndStopImpl: No valid PanTilt/Zoom movement is present!";
            return false;
        }
        const uint32_t duration = velocity.panTilt ? config.moveTimeoutMs : config.zoomTimeoutMs;
        onvif_utils::OnvifRequest move;
        try {
            move = onvif_utils::ptz::request::ContinuousMove(User(delta), config.profile.token, velocity,
                                                             kContinuousMoveLimitMs);
        } catch (const std::exception& e) {
            ONVIF_PTZ_LOG(Debug) << "OnvifMoveAndStopImpl: " << e.what();
            return false;
        }
        const onvif_utils::RawAnswer answer = Send(config.ptzServiceUrl, move);
        const bool started = answer.second == 200;
        if (!started)
            ONVIF_PTZ_LOG(Debug) << "OnvifMoveAndStopImpl: "
                                 << "Failed to send ptz/ContinuousMove request, code: " << answer.second;
        else
            link.Pause(int(duration));
        // Also after a start that failed or got no answer: the camera may
        // have taken it.
        int status = -1;
        for (int attempt = 0; attempt < 2 && status != 200; ++attempt) {
            if (attempt && link.Interrupted()) break;
            status = onvif_utils::SendRequest(config.ptzServiceUrl,
                                              onvif_utils::ptz::request::Stop(User(delta), config.profile.token, true,
                                                                              true),
                                              kPtzRequestTimeoutMs, params.transport)
                         .second;
        }
        if (status != 200)
            PTZ_LOG(Error) << "PtzDeviceOnvif" << "OnvifMoveAndStop: "
                           << "Failed to send ptz/Stop request, code: " << status;
        return started;
    }
};

PtzDeviceOnvif::PtzDeviceOnvif(const utils::Url& url, bool invert, bool https, Clock clock)
    : PtzDevice(std::string()), d_(new Private) {
    d_->invert = invert;
    d_->params = onvif_utils::OnvifConnectParams(url, https);
    d_->clock = clock ? clock : Clock([] { return int64_t(utils::GetMonotonicTimeInMs()); });
    ONVIF_PTZ_LOG(Debug) << "ONVIF connect params: defaultServiceUrl: " << d_->params.url
                         << ", login: " << d_->params.user;
}

PtzDeviceOnvif::~PtzDeviceOnvif() = default;

void PtzDeviceOnvif::Interrupt() { d_->link.Interrupt(); }

void PtzDeviceOnvif::Move(PtzMoveDirection direction) {
    if (direction < PtzMoveLeft || direction > PtzMoveHome) return;
    int64_t delta = 0;
    if (!d_->Prepare("Move", &delta)) return;
    const PtzConfig& c = d_->config;
    if (direction == PtzMoveHome) {
        const onvif_utils::RawAnswer answer =
            d_->Send(c.ptzServiceUrl, onvif_utils::ptz::request::GotoHomePosition(d_->User(delta), c.profile.token));
        if (answer.second != 200) {
            ONVIF_PTZ_LOG(Debug) << "OnvifGotoHome: "
                                 << "Failed to send ptz/GotoHomePosition request, code: " << answer.second;
            ONVIF_PTZ_LOG(Debug) << "Move: Failed to perform Move and Stop";
        }
        return;
    }
    onvif_utils::ptz::PtzVector v;
    v.panTilt = onvif_utils::ptz::PtzVector2D();
    switch (direction) {
        case PtzMoveLeft: v.panTilt->x = -c.panSpeed; break;
        case PtzMoveRight: v.panTilt->x = c.panSpeed; break;
        case PtzMoveUp: v.panTilt->y = c.tiltSpeed; break;
        default: v.panTilt->y = -c.tiltSpeed; break;
    }
    if (d_->invert) {
        v.panTilt->x = -v.panTilt->x;
        v.panTilt->y = -v.panTilt->y;
    }
    if (!d_->MoveAndStop(delta, v)) ONVIF_PTZ_LOG(Debug) << "Move: Failed to perform Move and Stop";
}

void PtzDeviceOnvif::Zoom(int step) {
    if (step == 0) return;
    int64_t delta = 0;
    if (!d_->Prepare("Zoom", &delta)) return;
    onvif_utils::ptz::PtzVector v;
    v.zoom = onvif_utils::ptz::PtzVector1D();
    v.zoom->x = step > 0 ? d_->config.zoomSpeed : -d_->config.zoomSpeed;
    if (!d_->MoveAndStop(delta, v)) ONVIF_PTZ_LOG(Debug) << "Zoom: Failed to perform Zoom and Stop";
}

std::string PtzDeviceOnvif::GetInfo() const {
    Json::Value v(Json::objectValue);
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        v["pan"] = d_->panTiltSupported;
        v["tilt"] = d_->panTiltSupported;
        v["rzoom"] = d_->zoomSupported;
        v["home"] = d_->homeSupported;
    }
    v["center"] = false;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, v);
}
