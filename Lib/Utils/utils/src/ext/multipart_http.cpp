#include "utils/multipart_http.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "ulog.h"
#include "utils/file.h"
#include "utils/file_ops.h"
#include "utils/http_request_helpers.h"

namespace utils {

namespace {

const char kBoundary[] = "-----------------QU6b90NYGLO91JkC2bOW";
const char kStartBoundary[] = "-----------------boundary-";
const char kCRLF[] = "\r\n";
const size_t kMpReadSize = 2048;
// A 401 is repeated this many times at most (each time with the whole body).
const int kMpMaxRepeats = 2;

bool MpIsFilePart(const MultipartHttp::Part& p) { return !p.file_path.empty(); }

std::string MpPartHeader(const MultipartHttp::Part& p, const std::string& boundary) {
    std::string h = "--" + boundary + kCRLF + "Content-Disposition: form-data; name=\"" + p.form_field_name + "\"; ";
    if (MpIsFilePart(p)) h += " filename=\"" + Basename(p.file_path) + "\"";
    h += kCRLF;
    h += "Content-Type: " + (p.content_type.empty() ? std::string("application/octet-stream") : p.content_type);
    h += kCRLF;
    if (!MpIsFilePart(p)) h += "Content-Length: " + std::to_string(p.data.size()) + kCRLF;
    h += kCRLF;
    return h;
}

// Size of a readable regular file, or -1.
long long MpFileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ::close(fd);
    return static_cast<long long>(st.st_size);
}

class HttpMultipartSend : public AbstractHttpRequestCallback {
public:
    HttpMultipartSend(AbstractHttpRequestCallback* user) : buffer_(kMpReadSize, 0), user_(user) {}
    ~HttpMultipartSend() override { CloseFile(); }

    bool Send(boost::shared_ptr<MultipartHttp::Request> request, const HttpProxyInfo& proxy,
              ClientCancelWrapper<StreamSocketClient>* client);

    bool OnHeader(int status, const HttpResponse& response) override {
        Json::Value entry(Json::objectValue);
        entry["http_code"] = status;
        entry["http_response_content"] = response.StatusPhrase();
        results_.append(entry);
        lastStatus_ = status;
        if (status == 200) {
            ULOG(Info, "http_multipart_send") << "part have been uploaded. Result code: " << status;
        } else {
            ULOG(Error, "http_multipart_send") << "part have not been uploaded. Result code: " << status;
        }
        return user_ ? user_->OnHeader(status, response) : true;
    }

    bool OnData(const void* data, size_t size) override { return user_ ? user_->OnData(data, size) : true; }

    CompletionAction OnMessageComplete(Error_t error) override {
        if (user_) user_->OnMessageComplete(error);
        error_ = error;
        CompletionAction none = {false, 0};
        if (error != HttpNoError) return none;
        if (lastStatus_ != 200) {
            if (lastStatus_ == 401 && repeats_ < kMpMaxRepeats) {
                ++repeats_;
                Rewind();
                CompletionAction again = {true, 0};
                return again;
            }
            error_ = HttpOtherError;
        }
        return none;
    }

    InputData GetNextInputData() override {
        try {
            return NextPiece();
        } catch (const std::exception& e) {
            ULOG(Error, "http_multipart_send") << "upload part failed: " << e.what();
            CloseFile();
            InputData fail = {nullptr, 0, HttpOtherError};
            return fail;
        }
    }

    Json::Value& Results() { return results_; }
    Error_t error_ = HttpNoError;
    int lastStatus_ = -1;

private:
    InputData Piece(const void* data, size_t size) {
        InputData d = {data, size, 0};
        return d;
    }

    InputData Text(const std::string& text) {
        if (buffer_.size() < text.size()) buffer_.resize(text.size());
        std::copy(text.begin(), text.end(), buffer_.begin());
        return Piece(buffer_.data(), text.size());
    }

    InputData AfterPart() {
        ++current_;
        if (current_ >= request_->parts.size()) return Text(endText_);
        return Text(kCRLF);
    }

    void CloseFile() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    void Rewind() {
        CloseFile();
        current_ = 0;
        headerSent_ = false;
        dataSent_ = 0;
        ended_ = false;
    }

    InputData NextPiece() {
        // A call after the end of the body starts a new attempt of the
        // request (a repetition or a redirect): the body goes out whole again.
        if (ended_) Rewind();
        if (current_ >= request_->parts.size()) {
            ended_ = true;
            return Piece(nullptr, 0);
        }
        const MultipartHttp::Part& part = request_->parts[current_];
        if (MpIsFilePart(part)) {
            std::string path = NormalizePath(part.file_path);
            if (fd_ < 0) {
                fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd_ < 0) throw std::runtime_error("open file failed: " + path);
                fileLeft_ = fileSizes_[current_];
                return Text(MpPartHeader(part, boundary_));
            }
            if (fileLeft_ > 0) {
                // Never more than announced: the length went out in the head.
                size_t want = static_cast<size_t>(std::min<long long>(fileLeft_, kMpReadSize));
                if (buffer_.size() < want) buffer_.resize(want);
                ssize_t n;
                do {
                    n = ::read(fd_, buffer_.data(), want);
                } while (n < 0 && errno == EINTR);
                if (n < 0) throw std::runtime_error("read file failed: " + path);
                if (n == 0) throw std::runtime_error("file shrank while it was sent: " + path);
                fileLeft_ -= n;
                return Piece(buffer_.data(), static_cast<size_t>(n));
            }
            CloseFile();
            return AfterPart();
        }
        if (part.data.empty()) throw std::runtime_error("unreachable code");
        if (!headerSent_) {
            headerSent_ = true;
            dataSent_ = 0;
            return Text(MpPartHeader(part, boundary_));
        }
        if (dataSent_ == 0) {
            dataSent_ = part.data.size();
            return Piece(part.data.data(), part.data.size());
        }
        headerSent_ = false;
        dataSent_ = 0;
        return AfterPart();
    }

    std::vector<char> buffer_;
    AbstractHttpRequestCallback* user_;
    boost::shared_ptr<MultipartHttp::Request> request_;
    std::string boundary_;
    std::string endText_;
    std::vector<long long> fileSizes_;
    Json::Value results_{Json::arrayValue};
    size_t current_ = 0;
    int fd_ = -1;
    long long fileLeft_ = 0;
    bool headerSent_ = false;
    size_t dataSent_ = 0;
    bool ended_ = false;
    int repeats_ = 0;
};

bool HttpMultipartSend::Send(boost::shared_ptr<MultipartHttp::Request> request, const HttpProxyInfo& proxy,
                             ClientCancelWrapper<StreamSocketClient>* client) {
    if (!request) throw std::runtime_error("Error in request");
    auto bad = [](const std::string& line) {
        ULOG(Error, "http_multipart_send") << line;
        throw std::runtime_error("Error in request");
    };
    if (request->request_method.empty()) bad("no request_method");
    if (request->url.empty()) bad("no url");
    if (request->parts.empty()) bad("no parts");
    for (const MultipartHttp::Part& p : request->parts) {
        if (p.file_path.empty() && p.data.empty()) {
            ULOG(Error, "http_multipart_send") << "no isNoFile: " << 1;
            bad("no isNoData: 1");
        }
        if (p.form_field_name.empty()) bad("no form_field_name: 1");
    }
    request_ = request;
    current_ = 0;
    dataSent_ = 0;
    boundary_ = request->boundary.empty() ? std::string(kBoundary) : kStartBoundary + request->boundary;
    endText_ = std::string(kCRLF) + "--" + boundary_ + "--";
    HttpRequestParams params = request->params;

    unsigned long long length = endText_.size();
    fileSizes_.assign(request->parts.size(), 0);
    for (size_t i = 0; i < request->parts.size(); ++i) {
        const MultipartHttp::Part& p = request->parts[i];
        length += MpPartHeader(p, boundary_).size() + 2;
        if (MpIsFilePart(p)) {
            std::string path = NormalizePath(p.file_path);
            long long size = MpFileSize(path);
            if (size < 0) {
                ULOG(Error, "http_multipart_send") << "file '" << path << "' was skipped: "
                                                   << "it doesn't exist or read permission denied";
                size = 0;
            }
            fileSizes_[i] = size;
            length += static_cast<unsigned long long>(size);
        } else {
            length += p.data.size();
        }
    }
    length -= 2;
    params.body.clear();
    params.headers.AddValue("Content-Type", "multipart/form-data; boundary=" + boundary_);
    params.headers.AddValue("Content-Length", std::to_string(length));
    if (!proxy.host.empty()) params.proxy = proxy;
    PerformHttpRequestWithCallback(client, request->request_method, request->url, params, this);
    return error_ == HttpNoError;
}

}  // namespace

bool PerformMultipartSend(boost::shared_ptr<MultipartHttp::Request> request, const HttpProxyInfo& proxy,
                          ClientCancelWrapper<StreamSocketClient>* client, Json::Value& result,
                          AbstractHttpRequestCallback* callback) {
    HttpMultipartSend sender(callback);
    bool ok = sender.Send(request, proxy, client);
    result = sender.Results();
    return ok && sender.error_ == AbstractHttpRequestCallback::HttpNoError && sender.lastStatus_ == 200;
}

}  // namespace utils
