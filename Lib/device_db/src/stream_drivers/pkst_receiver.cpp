#include "pkst_receiver.h"

#include <unistd.h>

#include <set>

#include <flv/codec_names.h>

#include "device_db/logger.h"
#include "pkst/transport.h"
#include "utils/async_task.h"
#include "utils/http_request.h"
#include "utils/string_pair_list.h"
#include "utils/string_utils.h"
#include "utils/url.h"

namespace pkst {

namespace {

// At most this many HTTP redirects per connection chain.
const int kMaxRedirects = 5;
const size_t kMaxHttpHead = 4096;

#define PKST_LOG(severity, label) DEVDB_LOG(severity, kLogTag) << label << ": "

std::string UrlField(const std::string& url) { return "url=`" + utils::PrepareUrlForLogging(url) + "'"; }

bool ConnectOverTcpSocket(utils::StreamSocketClient* client, const std::string& url, const utils::Url& parsed,
                          const std::string& defaultPort, bool* redirected, int connectedFd) {
    const utils::AbstractCancellableClient::Error_t rc =
        connectedFd >= 0 ? client->Adopt(connectedFd, parsed.Host())
                         : client->Connect(parsed.Host(), parsed.Port(defaultPort), -1);
    if (rc != utils::AbstractCancellableClient::ErrNone) {
        PKST_LOG(Error, "ConnectOverTcpSocket")
            << "Failed to connect to the TCP socket: " << utils::PrepareUrlForLogging(url);
        return false;
    }
    EnableKeepAlive(client);
    *redirected = false;
    return true;
}

bool ConnectOverHttp(utils::StreamSocketClient* client, const std::string& url, const utils::Url& parsed,
                     bool* redirected, std::string* location, int connectedFd) {
    if (!ConnectOverTcpSocket(client, url, parsed, "80", redirected, connectedFd)) return false;
    const std::string shown = utils::PrepareUrlForLogging(url);
    utils::HttpRequestInfo info;
    info.method = "GET";
    if (!utils::SetupHttpRequestInfoFromUrl(url, &info)) return false;
    const std::string request = utils::BuildHttpRequest(info);
    size_t sent = 0;
    if (utils::SendAll(client, request.data(), request.size(), &sent, -1) !=
        utils::AbstractCancellableClient::ErrNone) {
        PKST_LOG(Error, "ConnectOverHttp") << "Failed to send HTTP request: " << shown;
        return false;
    }
    char head[kMaxHttpHead] = {};
    size_t received = 0;
    utils::AbstractCancellableClient::Error_t error = utils::AbstractCancellableClient::ErrNone;
    if (!utils::RecvHttpRequestResponseHeader(client, head, sizeof(head), &received, &error, -1)) {
        PKST_LOG(Error, "ConnectOverHttp") << "Failed to recv HTTP response: " << shown;
        return false;
    }
    utils::HttpResponse response;
    if (!response.Parse(head, head + received)) {
        PKST_LOG(Error, "ConnectOverHttp") << "Failed to parse HTTP response: " << shown;
        return false;
    }
    int code = 0;
    const std::string status = response.StatusCode();
    if (!utils::StringToInt(status.data(), status.data() + status.size(), &code, true)) {
        PKST_LOG(Error, "ConnectOverHttp") << "Failed to parse HTTP response code: " << shown;
        return false;
    }
    if (code == 301 || code == 302 || code == 307) {
        std::string target;
        if (!response.Options()->Value("Location", &target, true)) {
            PKST_LOG(Error, "ConnectOverHttp") << "Failed to perform HTTP redirect without location: " << shown;
            return false;
        }
        const size_t first = target.find_first_not_of(" \t");
        const size_t last = target.find_last_not_of(" \t");
        *location = first == std::string::npos ? std::string() : target.substr(first, last - first + 1);
        *redirected = true;
        return true;
    }
    if (code == 200) {
        *redirected = false;
        return true;
    }
    PKST_LOG(Error, "ConnectOverHttp") << "Unexpected HTTP error (" << code << "): " << shown;
    return false;
}

int SampleFormatCode(const std::string& name) {
    if (name == "int8") return 1;
    if (name == "int16") return 2;
    if (name == "float") return 8;
    if (name == "fltp") return 256;
    return 0;
}

}  // namespace

void EnableKeepAlive(utils::StreamSocketClient* client) {
    // A vanished peer is noticed after about 5 + 2 * 3 seconds of silence.
    client->SetTcpKeepAlive(5, 2, 3);
}

bool ConnectByUrl(utils::StreamSocketClient* client, const std::string& url, bool* redirected,
                  std::string* location, int connectedFd) {
    utils::Url parsed;
    const std::string scheme = parsed.Parse(url, true) ? parsed.Scheme() : std::string();
    if (connectedFd >= 0 && scheme != "pkst-tcp" && scheme != "pkst-http") {
        ::close(connectedFd);
        connectedFd = -1;
    }
    if (scheme.empty()) {
        PKST_LOG(Error, "ConnectByUrl") << "Failed to parse URL: " << utils::PrepareUrlForLogging(url);
        return false;
    }
    if (scheme == "pkst-local") {
        std::string name;
        try {
            name = LocalSocketName(url);
        } catch (const std::exception& e) {
            PKST_LOG(Error, "ConnectOverLocalSocket") << e.what();
            return false;
        }
        if (client->ConnectLocal(name, -1) != utils::AbstractCancellableClient::ErrNone) {
            PKST_LOG(Error, "ConnectOverLocalSocket")
                << "Failed to connect to the local socket: " << utils::PrepareUrlForLogging(url);
            return false;
        }
        *redirected = false;
        return true;
    }
    if (scheme == "pkst-tcp") return ConnectOverTcpSocket(client, url, parsed, "9091", redirected, connectedFd);
    if (scheme == "pkst-http") return ConnectOverHttp(client, url, parsed, redirected, location, connectedFd);
    PKST_LOG(Error, "ConnectByUrl") << "Unsupported protocol proto=" << utils::EscapeForLog(scheme);
    return false;
}

VideoReceiverThread::VideoReceiverThread(const std::string& url,
                                         const boost::shared_ptr<device_db::media::Handler>& handler,
                                         bool audioEnabled, PKSTInlineMotionDetector* detector, int connectedFd)
    : url_(url), handler_(handler), audioEnabled_(audioEnabled), detector_(detector), connectedFd_(connectedFd) {
    task_ = utils::InvokeAsyncTask([this] { ThreadFunction(); });
}

VideoReceiverThread::~VideoReceiverThread() {
    client_.Cancel();
    if (task_) task_->Wait();
    handler_.reset();
}

void VideoReceiverThread::ThreadFunction() {
    std::string u = url_;
    std::set<std::string> visited;
    int redirects = 0;
    PKST_LOG(Debug, "ThreadFunction") << "Start receiver thread: " << UrlField(u);
    while (true) {
        const bool haveClient = client_.WithLock([this](bool cancelled) {
            if (!cancelled) client_.Reset();
            return !cancelled;
        });
        PKST_LOG(Debug, "ThreadFunction") << "Connect to PKST server: " << UrlField(u);
        bool redirected = false;
        std::string location;
        const int connected = connectedFd_;  // the first connection only
        connectedFd_ = -1;
        if (!haveClient) {
            if (connected >= 0) ::close(connected);
        }
        if (!haveClient || !ConnectByUrl(&client_, u, &redirected, &location, connected)) {
            PKST_LOG(Error, "ThreadFunction") << "Failed to connect to the PKST server: " << UrlField(u);
            return;
        }
        if (!redirected) break;
        PKST_LOG(Debug, "ThreadFunction") << "Redirect: from=`" << utils::PrepareUrlForLogging(u) << "', to=`"
                                          << utils::PrepareUrlForLogging(location) << "'";
        // Redirects lead only to another pkst-http or pkst-tcp address, a
        // few times, and never back to an address of this chain.
        visited.insert(u);
        utils::Url target;
        const bool parsed = target.Parse(location, true);
        const std::string scheme = parsed ? target.Scheme() : std::string();
        if (scheme != "pkst-http" && scheme != "pkst-tcp") {
            PKST_LOG(Error, "ThreadFunction") << "Refused redirect to " << UrlField(location) << " from "
                                              << UrlField(u) << ": only pkst-http and pkst-tcp are followed";
            return;
        }
        if (++redirects > kMaxRedirects || visited.count(location)) {
            PKST_LOG(Error, "ThreadFunction") << "Too many redirects or a redirect loop at " << UrlField(location)
                                              << " (from " << UrlField(url_) << ")";
            return;
        }
        u = location;
    }
    PKST_LOG(Debug, "ThreadFunction") << "Connected to PKST server: " << UrlField(u);

    utils::pkst::PkstPacket packet;
    while (true) {
        if (!utils::pkst::RecvPkstPacket(&client_, &packet, utils::pkst::kMaxMediaPayload, -1)) {
            PKST_LOG(Error, "ThreadFunction") << "Failed to read packet: " << UrlField(u);
            break;
        }
        bool go = true;
        switch (packet.GetTypeId()) {
            case utils::pkst::kStreamDescription: go = ProcessStreamDesc(packet); break;
            case utils::pkst::kVideoFrame: go = ProcessVideoFrame(packet); break;
            case utils::pkst::kAudioFrame: go = ProcessAudioFrame(packet); break;
            case utils::pkst::kEvent: ProcessEvent(packet); break;
            case utils::pkst::kPluginRequest:
                // The time markers of the stream sniffer's dump files.
                if (packet.GetPayloadSize() == 0) break;
                // fall through
            default: {
                uint64_t held = 0;
                if (unknownTypes_.Allow(&held))
                    PKST_LOG(Error, "ThreadFunction")
                        << "Unrecognized packet type: typeId=" << packet.GetTypeId()
                        << ", url=" << utils::PrepareUrlForLogging(u) << utils::LogRepeats(held);
            }
        }
        if (!go) break;
    }
    PKST_LOG(Debug, "ThreadFunction") << "Stop receiver thread: " << UrlField(u);
}

bool VideoReceiverThread::ProcessStreamDesc(const utils::pkst::PkstPacket& packet) {
    utils::pkst::StreamDesc desc;
    if (!utils::pkst::GetStreamDescription(packet, &desc)) {
        PKST_LOG(Error, "ProcessStreamDesc") << "Failed to parse stream description";
        return false;
    }
    if (audioEnabled_) {
        const int codec = GetAudioCodecId(desc.audioCodec);
        if (codec != -1 && desc.channels != 0 && desc.sampleRate != 0) {
            cc_stream::AudioParamsExt audio;
            audio.codec = codec;
            audio.sampleRate = static_cast<uint32_t>(desc.sampleRate);
            audio.channels = static_cast<uint32_t>(desc.channels);
            audio.sampleFormat = static_cast<uint32_t>(SampleFormatCode(desc.sampleFormat));
            device_db::media::StreamParams params;
            params.audio = audio;
            handler_->SetStreamParams(params);
        } else {
            PKST_LOG(Warning, "ProcessStreamDesc") << "Failed to parse audio stream params from PKST description";
        }
    }
    const int video = GetVideoCodecId(desc.videoCodec);
    if (video == -1) {
        PKST_LOG(Error, "ProcessStreamDesc") << "Failed to parse video stream params from PKST description";
        return false;
    }
    device_db::media::StreamParams params;
    params.video = cc_stream::VideoParams(video, 0, 0);
    handler_->SetStreamParams(params);
    return true;
}

bool VideoReceiverThread::ProcessVideoFrame(const utils::pkst::PkstPacket& packet) {
    if (packet.GetPayloadSize() == 0) return true;
    const bool key = (packet.GetFlags() & utils::pkst::kKeyFrame) != 0;
    videoChecker_.Update(packet.GetTimestamp(), key ? "video [KEY]" : "video");
    const std::string& payload = packet.GetPayload();
    handler_->WriteMedia(device_db::media::Packet(device_db::media::Packet::Video,
                                                  reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                                                  static_cast<int64_t>(packet.GetTimestamp()), key ? 1 : 0));
    return true;
}

bool VideoReceiverThread::ProcessAudioFrame(const utils::pkst::PkstPacket& packet) {
    if (packet.GetPayloadSize() == 0 || !audioEnabled_) return true;
    audioChecker_.Update(packet.GetTimestamp(), "audio");
    const std::string& payload = packet.GetPayload();
    handler_->WriteMedia(device_db::media::Packet(device_db::media::Packet::Audio,
                                                  reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                                                  static_cast<int64_t>(packet.GetTimestamp()), 0));
    return true;
}

bool VideoReceiverThread::ProcessEvent(const utils::pkst::PkstPacket& packet) {
    if (!detector_) return true;
    const utils::pkst::EventType type = utils::pkst::GetEventType(packet);
    if (type == utils::pkst::kEventNone) {
        uint64_t held = 0;
        if (unknownEvents_.Allow(&held))
            PKST_LOG(Error, "ProcessEvent") << "Event type not recognized, dropping packet" << utils::LogRepeats(held);
    } else {
        detector_->ProcessEvent(type);
    }
    return true;
}

}  // namespace pkst
