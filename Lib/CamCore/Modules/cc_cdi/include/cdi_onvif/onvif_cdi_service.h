// The device service of the scheme "onvif": one camera or recorder spoken to
// over ONVIF SOAP. It answers "get_info" (identity and relay outputs, and
// asks for a feature service per feature found), "config.get" and
// "config.update" (the two streams' resolution, bitrate and frame rate), and
// probes (what the address is: a camera or a recorder with its channels).
//
// Threads: built on the creator's thread; commands, the announcement and
// probes run one at a time on the service's own context, each SOAP exchange
// blocking it for up to the time-out. Cancel may come from any thread: it
// breaks the exchange or introspection in flight and refuses later ones, so
// that Stop (which waits for the context) returns within one exchange.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <device_description/factory.h>
#include <json/value.h>
#include <onvif_utils/connect.h>
#include <onvif_utils/media/media_types.h>
#include <utils/log_limit.h>

#include "cc_cdi/service.h"
#include "cdi_onvif/calls.h"
#include "cdi_onvif/description_worker.h"
#include "cdi_onvif/stream_settings.h"

namespace cdi_onvif {

// The status and reason of a probe reply.
enum ErrorCode : int {
    kOk = 200,
    kInvalidReply = 204,
    kBadRequest = 400,
    kAuthFailed = 401,
    kProtocolNotFound = 404,
    kTooManyRequests = 429,
    kUnavailable = 503,
};
const char* ReasonOf(int status);

// The device service address and credentials of a registration's "cdiUrl";
// false when it is missing, not text, empty, not a URL or without a host.
bool ReadOnvifDeviceUrl(const utils::PropertyMap& settings, onvif_utils::OnvifConnectParams* connection);

class OnvifCdiService : public cc_cdi::SingleCtxService {
public:
    static const unsigned kTimeoutMs = 5000;

    OnvifCdiService(const onvif_utils::OnvifConnectParams& connection, const utils::PropertyMap& settings,
                    unsigned timeoutMs);
    ~OnvifCdiService() override;

    bool Probe(const cc_cdi::CmdWithCb& cmd) override;
    void Cancel() override;
    boost::string_view GetLogTag() const override { return logTag_; }

    // The get_info reply value: identity and relay outputs. *error (when
    // given) says why not: kErrorAuthFailed when the device refused the
    // credentials, else kErrorFailed. A failure is logged once, then once a
    // minute while it lasts (its repeats at debug).
    bool GetInfoImpl(Json::Value* out, cc_cdi::Error* error = nullptr);
    // The configuration commands' values; *error as for GetInfoImpl.
    bool ConfigGetImpl(const Json::Value& cmd, Json::Value* out, cc_cdi::Error* error = nullptr);
    bool ConfigUpdateImpl(const Json::Value& cmd, Json::Value* out, cc_cdi::Error* error = nullptr);

protected:
    void OnCmd(const cc_cdi::CmdData& cmd) override;
    void OnCapsRequested() override;
    void OnProbeRequested(const cc_cdi::CmdWithCb& cmd) override;

private:
    void GetInfo(const cc_cdi::CmdData& cmd);
    void OnGetInfoResult(const cc_cdi::CmdData& cmd, const cc_cdi::ResultRef& result, bool fromCache);
    void Config(const cc_cdi::CmdData& cmd);
    void ConfigGet(const cc_cdi::CmdData& cmd);
    void ConfigUpdate(const cc_cdi::CmdData& cmd);
    // Empty, or what failed.
    std::string GetRelayOutputs(const onvif_utils::UserData& user, Json::Value& info);
    // A line of a get_info failure, through the limit of its kind.
    void LogInfoFailure(utils::LogKindLimit& lines, const std::string& what);

    // The common first steps of the configuration commands: the user data,
    // the media service address and the profiles of the one video source.
    // *error: kErrorAuthFailed when the device refused the credentials.
    bool PrepareStreams(const char* op, onvif_utils::UserData* user, std::string* media,
                        std::vector<onvif_utils::media::ProfileToken>* profiles, cc_cdi::Error* error);
    std::map<std::string, std::string> GetOnvifServices(const std::string& url, const onvif_utils::UserData& user);
    std::map<std::string, std::vector<onvif_utils::media::ProfileToken>> GetMediaSources(
        const std::string& media, const onvif_utils::UserData& user);
    struct StreamAnswers {
        onvif_utils::media::VideoEncoderConfiguration configuration;
        std::string configurationError;
        std::string optionsAnswer;
        std::string optionsError;
    };
    StreamAnswers ReadStream(const onvif_utils::media::ProfileToken& profile, const onvif_utils::UserData& user,
                             const std::string& media);
    StreamItems GetStreamsConfig(const std::set<std::uint64_t>& streams,
                                 const std::vector<onvif_utils::media::ProfileToken>& profiles,
                                 const onvif_utils::UserData& user, const std::string& media,
                                 std::vector<onvif_utils::media::VideoEncoderConfiguration>* records);

    onvif_utils::OnvifConnectParams connection_;
    utils::PropertyMap settings_;
    Json::Value features_;
    unsigned timeoutMs_;
    std::string logTag_;
    introspection::Factory factory_;
    utils::LogKindLimit infoLines_, relayLines_;
    Worker worker_;
    CancellableCalls calls_;
};

}  // namespace cdi_onvif
