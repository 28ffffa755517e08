#include "server_plugins/file_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <cc_jsoncmd/file_ops_handler.h>
#include <utils/async_task.h>
#include <utils/file.h>
#include <utils/http_request_helpers.h>
#include <utils/manual_reset_event.h>
#include <utils/outbound_address.h>
#include <utils/url.h>

ORV_LOG_DEFINE_LOGGER(file_plugin)

#define UP_LOG(sev) ORV_LOG(file_plugin, ::orvlog::sev)

namespace file_plugin {

const char* const kBoundary = "-----------------QU6b90NYGLO91JkC2bOW";

namespace {

const size_t kQueueLimit = 200;
const size_t kBufferSize = 2048;

struct FileInfo {
    std::string path;
    std::string name;  // escaped
    int64_t size = 0;
};

class FileUploader : public utils::AbstractHttpRequestCallback {
public:
    FileUploader(std::vector<FileInfo> files, const std::vector<std::string>& roots,
                 utils::AbstractHttpRequestCallback* callback)
        : files_(std::move(files)), roots_(roots), callback_(callback), buffer_(kBufferSize) {}
    ~FileUploader() override { CloseFile(); }

    void Restart() {
        CloseFile();
        current_ = 0;
        result = HttpNoError;
    }

    bool OnHeader(int statusCode, const utils::HttpResponse& response) override {
        UP_LOG(Debug) << "files have been uploaded. Result code: " << statusCode;
        return callback_ ? callback_->OnHeader(statusCode, response) : true;
    }
    bool OnData(const void* data, size_t size) override { return callback_ ? callback_->OnData(data, size) : true; }
    CompletionAction OnMessageComplete(Error_t error) override {
        if (callback_) callback_->OnMessageComplete(error);
        result = error;
        return CompletionAction{false, 0};
    }

    InputData GetNextInputData() override {
        try {
            return Next();
        } catch (const std::exception& e) {
            UP_LOG(Error) << "upload part failed: " << e.what();
            return InputData{nullptr, 0, HttpOtherError};
        }
    }

    Error_t result = HttpNoError;

private:
    InputData Next() {
        if (current_ >= files_.size()) return InputData{nullptr, 0, 0};
        const FileInfo& f = files_[current_];
        if (fd_ < 0) {
            int status = 0;
            std::string reason;
            fd_ = cc_jsoncmd::OpenFileBeneathRoots(roots_, f.path, &status, &reason);
            if (fd_ < 0) throw std::runtime_error("open file failed: " + f.path + ": " + reason);
            left_ = f.size;
            return Portion(PartHeader(f.name));
        }
        if (left_ > 0) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(buffer_.size())));
            ssize_t n;
            do {
                n = ::read(fd_, buffer_.data(), want);
            } while (n < 0 && errno == EINTR);
            if (n < 0) throw std::runtime_error("read file failed: " + f.path);
            if (n == 0) throw std::runtime_error("read file failed: " + f.path + ": it became shorter");
            left_ -= n;
            return InputData{buffer_.data(), static_cast<uint64_t>(n), 0};
        }
        CloseFile();
        ++current_;
        return Portion(current_ < files_.size() ? std::string("\r\n") : Closing());
    }

    InputData Portion(const std::string& text) {
        if (buffer_.size() < text.size()) buffer_.resize(text.size());
        std::copy(text.begin(), text.end(), buffer_.begin());
        return InputData{buffer_.data(), text.size(), 0};
    }

    void CloseFile() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::vector<FileInfo> files_;
    const std::vector<std::string>& roots_;
    utils::AbstractHttpRequestCallback* callback_;
    std::vector<char> buffer_;
    size_t current_ = 0;
    int fd_ = -1;
    int64_t left_ = 0;
};

class FilePlugin : public Koravel::Plugin::AbstractPlugin {
public:
    FilePlugin(const Options& options, utils::AbstractHttpRequestCallback* callback)
        : options_(options), callback_(callback) {
        // The request names where the files go: the server's neighbourhood
        // is out of its reach (through a proxy, by what the name resolves to
        // here).
        if (options_.proxy.host.empty()) utils::RestrictToOutboundAddresses(&client_, "file upload");
    }

    ~FilePlugin() override {
        {
            std::lock_guard<std::mutex> l(queueLock_);
            popEnabled_ = false;
        }
        queueCond_.notify_all();
        stop_.Set();
        client_.Cancel();
        if (worker_) worker_->Wait();
    }

    bool run(const std::string& method, const Json::Value& args, std::string* reply) override {
        if (method != "POST") throw Koravel::Plugin::BadArgument("invalid 'method': '" + method + "' (POST only)");
        std::string why;
        bool badArgument = false;
        if (Refuses(args, &why, &badArgument)) {
            UP_LOG(Error) << "upload refused: " << why;
            // A request of the wrong shape is the caller's mistake, and said so.
            if (badArgument) throw Koravel::Plugin::BadArgument("upload refused: " + why);
            if (reply) *reply = "upload refused: " + why;
            return false;
        }
        {
            std::lock_guard<std::mutex> l(startLock_);
            if (!worker_) worker_ = utils::InvokeAsyncTask([this] { Loop(); });
        }
        std::unique_lock<std::mutex> l(queueLock_);
        queueCond_.wait(l, [this] { return queue_.size() < kQueueLimit || !popEnabled_; });
        if (!popEnabled_) {
            if (reply) *reply = "failed to enqueue request";
            return false;
        }
        queue_.push_back(args);
        l.unlock();
        queueCond_.notify_all();
        if (reply) *reply = "request enqueued successfully";
        return true;
    }

private:
    // A request that cannot be sent as it is: refused at once, with *why;
    // *badArgument when a member is missing or of the wrong kind.
    bool Refuses(const Json::Value& request, std::string* why, bool* badArgument = nullptr) const {
        const Json::Value& list = request.isObject() ? request["files"] : Json::Value::nullSingleton();
        const Json::Value& urlValue = request.isObject() ? request["url"] : Json::Value::nullSingleton();
        bool shape = true;
        if (!list.isArray() || list.empty())
            *why = "invalid 'files' field format";
        else if (!urlValue.isNull() && !urlValue.isString())
            *why = "'url' must be a string";
        else
            shape = false;
        if (badArgument) *badArgument = shape;
        if (shape) return true;
        if (!UploadUrlAllowed(urlValue.asString(), options_.allowedPrefixes, why)) return true;
        if (!options_.proxy.host.empty() &&
            !utils::OutboundHostAllowed(utils::Url(urlValue.asString(), false).Host(), "file upload")) {
            *why = "'url' names a local address";
            return true;
        }
        return false;
    }

    bool PopEnabled() {
        std::lock_guard<std::mutex> l(queueLock_);
        return popEnabled_;
    }

    // Drops the connection for the next request; false once cancelled.
    bool ResetClient() {
        return client_.WithLock([this](bool cancelled) {
            if (!cancelled) client_.Reset();
            return !cancelled;
        });
    }

    void Loop() {
        for (;;) {
            Json::Value request;
            {
                std::unique_lock<std::mutex> l(queueLock_);
                queueCond_.wait(l, [this] { return !queue_.empty() || !popEnabled_; });
                if (!popEnabled_) return;
                request = std::move(queue_.front());
                queue_.pop_front();
            }
            queueCond_.notify_all();
            try {
                Upload(request);
            } catch (const std::exception& e) {
                UP_LOG(Error) << "upload failed: " << e.what();
            }
            if (!ResetClient()) return;
        }
    }

    void Upload(const Json::Value& request) {
        std::string why;
        if (Refuses(request, &why)) throw std::runtime_error(why);
        const Json::Value& list = request["files"];
        const std::string url = request["url"].asString();
        std::vector<FileInfo> files;
        for (const Json::Value& item : list) {
            const std::string path = item.isString() ? utils::NormalizePath(item.asString()) : std::string();
            int status = 0;
            std::string reason;
            const int fd = path.empty() ? -1 : cc_jsoncmd::OpenFileBeneathRoots(options_.roots, path, &status, &reason);
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                if (fd >= 0) ::close(fd);
                UP_LOG(Error) << "file '" << (item.isString() ? item.asString() : item.toStyledString())
                              << "' was skipped: it doesn't exist or read permission denied"
                              << (reason.empty() ? std::string() : " (" + reason + ")");
                continue;
            }
            ::close(fd);
            FileInfo f;
            f.path = path;
            const size_t slash = path.rfind('/');
            f.name = EscapeFileName(slash == std::string::npos ? path : path.substr(slash + 1));
            f.size = st.st_size;
            files.push_back(f);
        }
        if (files.empty()) throw std::runtime_error("nothing to send");

        static const size_t partBaseSize = PartHeader("").size() + 2;
        static const size_t endSize = Closing().size() - 2;
        uint64_t length = endSize;
        for (const FileInfo& f : files) length += partBaseSize + f.name.size() + static_cast<uint64_t>(f.size);

        utils::HttpRequestParams params;
        params.timeoutMs = -1;
        params.requestTimeoutMs = options_.attemptTimeoutMs;
        params.recvTimeoutMs = options_.attemptTimeoutMs;
        params.decodeChunked = false;
        params.maxRedirects = 0;
        params.headers.AddValue("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
        params.headers.AddValue("Content-Length", std::to_string(length));
        if (!options_.proxy.host.empty()) params.proxy = options_.proxy;

        const std::vector<uint32_t> delays = ParseRetryDelays(request["retryTimeout"].isString()
                                                                  ? request["retryTimeout"].asString()
                                                                  : std::string());
        FileUploader uploader(files, options_.roots, callback_);
        for (size_t attempt = 1;; ++attempt) {
            if (!PopEnabled()) return;
            uploader.Restart();
            utils::PerformHttpRequestWithCallback(&client_, "POST", url, params, &uploader);
            if (uploader.result == utils::AbstractHttpRequestCallback::HttpNoError ||
                uploader.result == utils::AbstractHttpRequestCallback::HttpCanceled)
                return;
            if (attempt > delays.size()) {
                UP_LOG(Error) << "upload failed after " << attempt << " attempts";
                return;
            }
            if (!PopEnabled()) return;
            const uint32_t delay = delays[attempt - 1];
            UP_LOG(Error) << "attempt " << attempt << " failed. Retrying after " << delay << " secs";
            if (stop_.WaitFor(static_cast<long long>(delay) * 1000) == 0) return;
            if (!ResetClient()) return;
        }
    }

    Options options_;
    utils::AbstractHttpRequestCallback* callback_;
    std::mutex startLock_;
    std::mutex queueLock_;
    std::condition_variable queueCond_;
    std::deque<Json::Value> queue_;
    bool popEnabled_ = true;
    boost::shared_ptr<utils::AsyncTaskResult> worker_;
    utils::ManualResetEvent stop_;
    utils::ClientCancelWrapper<utils::StreamSocketClient> client_;
};

}  // namespace

std::string EscapeFileName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else if (c == '%')
            out += "%25";
        else
            out += c;
    }
    return out;
}

std::string PartHeader(const std::string& escapedName) {
    return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"" +
           escapedName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

std::string Closing() { return std::string("\r\n--") + kBoundary + "--"; }

std::vector<uint32_t> ParseRetryDelays(const std::string& text) {
    std::vector<uint32_t> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (!part.empty() && part[0] == '+') part.erase(0, 1);
        bool ok = !part.empty() && part.size() <= 10;
        uint64_t v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') {
                ok = false;
                break;
            }
            v = v * 10 + static_cast<uint64_t>(c - '0');
        }
        if (ok && v <= 0xffffffffu) out.push_back(static_cast<uint32_t>(v));
        start = end + 1;
    }
    return out;
}

bool UploadUrlAllowed(const std::string& url, const std::vector<std::string>& allowedPrefixes, std::string* why) {
    utils::Url u;
    if (!u.Parse(url, false) || u.Host().empty()) {
        *why = "'url' is not a valid URL";
        return false;
    }
    std::string scheme = u.Scheme();
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "https") return true;
    for (const std::string& p : allowedPrefixes)
        if (!p.empty() && url.compare(0, p.size(), p) == 0 && (scheme == "http")) return true;
    *why = "'url' must be https or allowed by the settings";
    return false;
}

std::shared_ptr<Koravel::Plugin::AbstractPlugin> CreateFilePlugin(const Options& options,
                                                                  utils::AbstractHttpRequestCallback* callback) {
    return std::make_shared<FilePlugin>(options, callback);
}

}  // namespace file_plugin
