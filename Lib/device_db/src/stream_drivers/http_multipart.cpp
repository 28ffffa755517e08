#include "device_db/http_multipart.h"

#include <unistd.h>

#include <stdexcept>

#include "device_db/logger.h"
#include "device_db/reopener.h"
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
constexpr int32_t kReconnectDelayMs = 1000;

}  // namespace

// What the attempts of one Start share: the failure reports and the pauses.
// Used by one attempt at a time (its worker, or the scheduler's thread for a
// failed look).
struct MediaSource::Attempts {
    Attempts(const device_db::media::SourceSettings& s)
        : failures(kMultipartTag, s.url, s.log_tag), retry(kReconnectDelayMs) {}
    http_base::FailureReporter failures;
    http_base::RetryDelay retry;
    boost::shared_ptr<device_db::media::Handler> handler;
};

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
    // fd: the connection of the look that found the camera.
    VideoReceiverThread(MediaSource* source, MediaSource::Attempts& attempts, int fd)
        : source_(source), handler_(attempts.handler), failures_(attempts.failures), fd_(fd) {
        task_ = utils::InvokeAsyncTask([this] {
            source_->Ended(!Work());
        });
    }
    ~VideoReceiverThread() {
        client_.Cancel();
        task_->Wait();
        client_.Close();
    }

private:
    void Fail(int32_t code, const std::string& what) { failures_.Report(handler_.get(), code, "WorkerThread", what); }

    // False when the attempt failed (a stop is no failure).
    bool Work() {
        const device_db::media::SourceSettings& s = source_->GetSettings();
        std::string request;
        utils::Url url;
        try {
            request = MediaSource::BuildRequest(s.url);
            url = utils::Url(s.url, true);
        } catch (const std::exception& e) {
            if (fd_ >= 0) ::close(fd_);
            Fail(device_db::media::SourceError::Other, e.what());
            return false;
        }
        const std::string port = url.Port().empty() ? "80" : url.Port();
        DEVDB_LOG_INFO(kMultipartTag) << "WorkerThread: Connect to HTTP stream: name =" << s.log_tag
                                      << " host =" << url.Host() << " port =" << port;
        auto rc = fd_ >= 0 ? client_.Adopt(fd_, url.Host())
                           : client_.Connect(url.Host(), port, http_base::kStreamIdleTimeoutMs);
        if (rc == utils::AbstractCancellableClient::ErrCanceled) return true;
        if (rc != utils::AbstractCancellableClient::ErrNone) {
            Fail(device_db::media::SourceError::Connection, std::string("Connect to HTTP stream failed: ") +
                                                                utils::AbstractCancellableClient::ErrorCodeToString(rc));
            return false;
        }
        rc = utils::SendAll(&client_, request.data(), request.size(), nullptr, http_base::kStreamIdleTimeoutMs);
        if (rc == utils::AbstractCancellableClient::ErrCanceled) return true;
        if (rc != utils::AbstractCancellableClient::ErrNone) {
            Fail(device_db::media::SourceError::Connection, std::string("Send HTTP request failed: ") +
                                                                utils::AbstractCancellableClient::ErrorCodeToString(rc));
            return false;
        }
        std::unique_ptr<utils::HttpMultipartMixedParser> parser;
        bool delivered = false;
        try {
            parser.reset(new utils::HttpMultipartMixedParser(
                [this, &parser, &delivered](const void* data, unsigned long size) {
                    delivered = true;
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
            client_.Close();
            return false;
        }
        if (rc == utils::AbstractCancellableClient::ErrCanceled) return true;
        const int status = parser->ResponseStatusCode();
        std::string what = std::string("http stream err: ") + utils::AbstractCancellableClient::ErrorCodeToString(rc);
        if (status != 200) what += ", Abnormal HTTP request status code: HTTP_STATUS =" + std::to_string(status);
        Fail(status == -1 || status == 200 ? device_db::media::SourceError::Connection
                                           : http_base::ErrorCodeOfStatus(status),
             what);
        // Until the next attempt the camera costs no descriptor.
        client_.Close();
        if (delivered) failures_.Clear();
        return !delivered ? false : status == 200;
    }

    MediaSource* source_;
    boost::shared_ptr<device_db::media::Handler> handler_;
    http_base::FailureReporter& failures_;
    int fd_;
    utils::StreamSocketClient client_;
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

MediaSource::MediaSource(const device_db::media::SourceSettings& settings) : settings_(settings) {}

MediaSource::~MediaSource() { Stop(); }

void MediaSource::Start(const boost::shared_ptr<device_db::media::Handler>& handler) {
    DEVDB_LOG_DEBUG(kMultipartTag) << "Start: stream: name =" << settings_.log_tag;
    if (reopener_) throw std::runtime_error("http_multipart: already started");
    if (!handler) throw std::runtime_error("http_multipart: handler is null");
    attempts_.reset(new Attempts(settings_));
    attempts_->handler = handler;
    reopener_.reset(new device_db::media::Reopener(
        settings_.url,
        [this](int fd) {
            std::lock_guard<std::mutex> l(lock_);
            receiver_.reset(new VideoReceiverThread(this, *attempts_, fd));
        },
        [this](const device_db::media::Reopener::Failure& f) {
            attempts_->failures.Report(attempts_->handler.get(), device_db::media::SourceError::Connection,
                                       "Connect", f.words);
            return int64_t(attempts_->retry.Next(true));
        },
        [this] {
            std::unique_ptr<VideoReceiverThread> ended;
            std::lock_guard<std::mutex> l(lock_);
            ended.swap(receiver_);
        },
        true));
    reopener_->Start();
}

void MediaSource::Ended(bool failed) {
    if (reopener_) reopener_->Again(attempts_->retry.Next(failed));
}

void MediaSource::Stop() {
    if (!reopener_) return;
    DEVDB_LOG_DEBUG(kMultipartTag) << "Stop: stream: name =" << settings_.log_tag;
    reopener_->Stop();
    std::unique_ptr<VideoReceiverThread> receiver;
    {
        std::lock_guard<std::mutex> l(lock_);
        receiver.swap(receiver_);
    }
    receiver.reset();
    reopener_.reset();
    attempts_.reset();
}

bool MediaSource::IsRunning() const { return reopener_ != nullptr; }

}  // namespace http_multipart
