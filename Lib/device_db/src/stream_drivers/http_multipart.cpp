#include "device_db/http_multipart.h"

#include <stdexcept>

#include "device_db/logger.h"
#include "http_multipart_mixed_parser/http_multipart_mixed_parser.h"
#include "http_stream_failure.h"
#include "utils/async_task.h"
#include "utils/base64.h"
#include "utils/cancellable_client.h"
#include "utils/http_request.h"
#include "utils/stream_socket_client.h"
#include "utils/url.h"

namespace http_multipart {

namespace {

const char kMultipartTag[] = "http_mpart";
constexpr size_t kReceiveBufferSize = 10240;

}  // namespace

std::string MediaSource::BuildRequest(const std::string& url) {
    const utils::Url parsed(url, true);
    std::string target = "/" + parsed.Path();
    if (!parsed.Query().empty()) target += "?" + parsed.Query();
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + parsed.Host() + "\r\n";
    if (!parsed.UserInfo().empty()) {
        std::string user, password, credentials;
        utils::ParseUrlEscapedUserInfo(parsed.UserInfo(), &user, &password);
        const std::string plain = user + ":" + password;
        if (utils::Base64Encode(plain.data(), plain.size(), &credentials))
            request += "Authorization: Basic " + credentials + "\r\n";
    }
    return request + "\r\n";
}

// One connection: connect, send the request, feed the parser until the
// stream ends, fails or is cancelled.
class VideoReceiverThread {
public:
    VideoReceiverThread(MediaSource* source, const boost::shared_ptr<device_db::media::Handler>& handler)
        : source_(source), handler_(handler),
          failures_(kMultipartTag, source->GetSettings().url, source->GetSettings().log_tag) {
        task_ = utils::InvokeAsyncTask([this] { Work(); });
    }
    ~VideoReceiverThread() {
        client_.Cancel();
        task_->Wait();
        client_.Close();
    }

private:
    void Fail(int32_t code, const std::string& what) { failures_.Report(handler_.get(), code, "WorkerThread", what); }

    void Work() {
        const device_db::media::SourceSettings& s = source_->GetSettings();
        std::string request;
        utils::Url url;
        try {
            request = MediaSource::BuildRequest(s.url);
            url = utils::Url(s.url, true);
        } catch (const std::exception& e) {
            Fail(device_db::media::SourceError::Other, e.what());
            return;
        }
        const std::string port = url.Port().empty() ? "80" : url.Port();
        DEVDB_LOG_INFO(kMultipartTag) << "WorkerThread: Connect to HTTP stream: name =" << s.log_tag
                                      << " host =" << url.Host() << " port =" << port;
        auto rc = client_.Connect(url.Host(), port, http_base::kStreamIdleTimeoutMs);
        if (rc == utils::AbstractCancellableClient::ErrCanceled) return;
        if (rc != utils::AbstractCancellableClient::ErrNone) {
            Fail(device_db::media::SourceError::Connection, std::string("Connect to HTTP stream failed: ") +
                                                                utils::AbstractCancellableClient::ErrorCodeToString(rc));
            return;
        }
        rc = utils::SendAll(&client_, request.data(), request.size(), nullptr, http_base::kStreamIdleTimeoutMs);
        if (rc == utils::AbstractCancellableClient::ErrCanceled) return;
        if (rc != utils::AbstractCancellableClient::ErrNone) {
            Fail(device_db::media::SourceError::Connection, std::string("Send HTTP request failed: ") +
                                                                utils::AbstractCancellableClient::ErrorCodeToString(rc));
            return;
        }
        std::unique_ptr<utils::HttpMultipartMixedParser> parser;
        try {
            parser.reset(new utils::HttpMultipartMixedParser(
                [this, &parser](const void* data, unsigned long size) {
                    if (!source_->ProcessFrame(handler_.get(), data, size))
                        throw std::runtime_error("process frame failed with http_status: " +
                                                 std::to_string(parser->ResponseStatusCode()));
                },
                kMaxPartHeaderSize, kMaxPartSize));
            char buffer[kReceiveBufferSize];
            for (;;) {
                size_t received = 0;
                rc = client_.Recv(buffer, sizeof buffer, &received, http_base::kStreamIdleTimeoutMs);
                if (rc != utils::AbstractCancellableClient::ErrNone) break;
                parser->ParseStream(buffer, received);
            }
        } catch (const std::exception& e) {
            Fail(device_db::media::SourceError::Other, std::string("HTTP stream parser error: ") + e.what());
            return;
        }
        if (rc == utils::AbstractCancellableClient::ErrCanceled) return;
        const int status = parser->ResponseStatusCode();
        std::string what = std::string("http stream err: ") + utils::AbstractCancellableClient::ErrorCodeToString(rc);
        if (status != 200) what += ", Abnormal HTTP request status code: HTTP_STATUS =" + std::to_string(status);
        Fail(status == -1 || status == 200 ? device_db::media::SourceError::Connection
                                           : http_base::ErrorCodeOfStatus(status),
             what);
    }

    MediaSource* source_;
    boost::shared_ptr<device_db::media::Handler> handler_;
    http_base::FailureReporter failures_;
    utils::StreamSocketClient client_;
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

MediaSource::MediaSource(const device_db::media::SourceSettings& settings) : settings_(settings) {}

MediaSource::~MediaSource() { receiver_.reset(); }

void MediaSource::Start(const boost::shared_ptr<device_db::media::Handler>& handler) {
    DEVDB_LOG_DEBUG(kMultipartTag) << "Start: stream: name =" << settings_.log_tag;
    if (receiver_) throw std::runtime_error("http_multipart: already started");
    if (!handler) throw std::runtime_error("http_multipart: handler is null");
    receiver_.reset(new VideoReceiverThread(this, handler));
}

void MediaSource::Stop() {
    DEVDB_LOG_DEBUG(kMultipartTag) << "Stop: stream: name =" << settings_.log_tag;
    receiver_.reset();
}

bool MediaSource::IsRunning() const { return receiver_ != nullptr; }

}  // namespace http_multipart
