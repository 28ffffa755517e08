#include "device_db/motion_detector/http_motion_detector.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>

#include <utils/async_task.h>
#include <utils/http_client.h>
#include <utils/http_request_helpers.h>
#include <utils/string_pair_list.h>
#include <utils/string_utils.h>
#include <utils/url.h>

ORV_LOG_DECLARE_LOGGER(events);

#define HMD_LOG(severity) ORV_LOG(events, ::orvlog::severity) << "<device_db::motion_detector> "

namespace device_db {
namespace motion_detector {

// ---------------------------------------------------------------- demuxers

BaseHttpMotionDetectorStreamDemuxer::BaseHttpMotionDetectorStreamDemuxer()
    : utils::AbstractStreamMessageDemuxer(0, 0) {
    SetMaxHeaderSize(kHeaderCapacity);
}

BaseHttpMotionDetectorStreamDemuxer::~BaseHttpMotionDetectorStreamDemuxer() {}

void BaseHttpMotionDetectorStreamDemuxer::Notify(boost::string_view type, const std::string& channel, int64_t timeMs) {
    event::Event e;
    e.type.assign(type.data(), type.size());
    e.channel = channel;
    e.time_ms = timeMs;
    sink_(e);
}

void BaseHttpMotionDetectorStreamDemuxer::Notify(boost::string_view type, const std::string& channel,
                                                 Json::Value& data, int64_t timeMs) {
    event::Event e;
    e.type.assign(type.data(), type.size());
    e.channel = channel;
    e.time_ms = timeMs;
    e.data.swap(data);
    sink_(e);
}

bool BaseHttpMotionDetectorLineStreamDemuxer::ProcessHeader(const unsigned char* data, unsigned long size,
                                                            unsigned long* headerSize, unsigned long* dataSize) {
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    const char* lineStart = begin;
    for (;;) {
        const char* lf = static_cast<const char*>(std::memchr(lineStart, '\n', end - lineStart));
        if (!lf) break;
        ProcessLine(lineStart, lf + 1 - lineStart);
        lineStart = lf + 1;
    }
    if (lineStart == begin) return false;
    *headerSize = lineStart - begin;
    *dataSize = 0;
    return true;
}

AlertStreamOptions AlertStreamOptions::FromUrl(const utils::Url& source) {
    AlertStreamOptions o;
    utils::StringPairList pairs;
    if (!source.Query().empty() && source.DissectQuery(&pairs)) {
        pairs.Value("pinnedSha256", &o.pinnedSha256, true, nullptr);
        std::string basic;
        if (pairs.Value("allowBasic", &basic, true, nullptr))
            o.allowBasicOverHttp = basic == "1" || utils::SameIgnoreCase(basic, "true");
    }
    return o;
}

ConnectionParameter MakeAlertStreamParameter(const utils::Url& source, const std::string& pathAndQuery,
                                             const boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer>& demuxer) {
    ConnectionParameter p(
        utils::BuildUrl(source.Scheme(), source.UserInfo(), source.Host(), source.Port(), pathAndQuery, "", ""),
        demuxer, -1, kAlertStreamOperationTimeoutMs);
    p.options = AlertStreamOptions::FromUrl(source);
    return p;
}

std::string MakeDetectorName(const std::string& prefix, const utils::Url& source) {
    return prefix + source.Host() + ":" + source.Port();
}

// ---------------------------------------------------------------- connection

namespace alert_stream_impl {

class HttpMotionDetectorCallback : public utils::AbstractHttpRequestCallback {
public:
    HttpMotionDetectorCallback(const std::string& tag,
                               const boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer>& demuxer,
                               int32_t repeatDelayMs, int32_t maxBackoffMs)
        : tag_(tag), demuxer_(demuxer), repeatDelayMs_(repeatDelayMs), maxBackoffMs_(maxBackoffMs) {}

    bool OnHeader(int statusCode, const utils::HttpResponse& response) override {
        demuxer_->Reset();
        refused_ = statusCode == 401 || statusCode == 403;
        if (statusCode == 200) {
            if (backoffMs_ > 0)
                HMD_LOG(Info) << "Motion detector tag=`" << tag_ << "'. Access granted again, back-off ended";
            backoffMs_ = 0;
            return true;
        }
        if (refused_) {
            const int32_t next = backoffMs_ == 0 ? repeatDelayMs_ : std::min(backoffMs_ * 2, maxBackoffMs_);
            if (next != backoffMs_)
                HMD_LOG(Warning) << "Motion detector tag=`" << tag_
                                 << "'. HTTP response code is NOT 200 (OK): statusCode=" << statusCode << " ("
                                 << response.StatusPhrase() << "); next attempt in " << next << " ms";
            backoffMs_ = next;
            return false;
        }
        HMD_LOG(Warning) << "Motion detector tag=`" << tag_
                         << "'. HTTP response code is NOT 200 (OK): statusCode=" << statusCode << " ("
                         << response.StatusPhrase() << ")";
        return false;
    }

    bool OnData(const void* data, size_t size) override {
        try {
            demuxer_->WriteData(static_cast<const unsigned char*>(data), size);
            return true;
        } catch (const std::exception& e) {
            HMD_LOG(Error) << "Exception in motion detector tag=`" << tag_ << "': " << e.what();
        } catch (...) {
            HMD_LOG(Error) << "Exception in motion detector tag=`" << tag_ << "': Unknown exception!";
        }
        return false;
    }

    CompletionAction OnMessageComplete(Error_t error) override {
        try {
            demuxer_->ProcessMessageComplete();
        } catch (const std::exception& e) {
            HMD_LOG(Error) << "Exception in motion detector tag=`" << tag_ << "': " << e.what();
        }
        CompletionAction action = {true, refused_ ? backoffMs_ : repeatDelayMs_};
        refused_ = false;
        if (error != HttpNoError) {
            HMD_LOG(Warning) << "Motion detector tag=`" << tag_
                                 << "'. HTTP request completed with error: " << GetErrorDescription(error);
            if (error == HttpInvalidUrl) action.repeat = false;
        }
        return action;
    }

private:
    std::string tag_;
    boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> demuxer_;
    int32_t repeatDelayMs_;
    int32_t maxBackoffMs_;
    int32_t backoffMs_ = 0;
    bool refused_ = false;
};

class PrivateConnection {
public:
    PrivateConnection(const std::string& tag, const boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer>& demuxer,
                      const ConnectionParameter& p)
        : callback_(tag, demuxer, p.repeatDelayMs, p.maxAuthBackoffMs), tag_(tag), url_(p.url) {
        params_.timeoutMs = static_cast<int>(p.overallTimeoutMs);
        params_.requestTimeoutMs = static_cast<int>(p.operationTimeoutMs);
        params_.recvTimeoutMs = static_cast<int>(p.operationTimeoutMs);
        params_.tlsPinnedSha256 = p.options.pinnedSha256;
        params_.basicOnlyOverTls = !p.options.allowBasicOverHttp;
        if (TryInvoke()) return;
        // Never left as "running" without a request: asked again like an
        // ended one, until it starts or the detector stops.
        const unsigned delay = static_cast<unsigned>(p.repeatDelayMs > 0 ? p.repeatDelayMs : 1);
        retry_ = utils::StartAsyncTimer(delay, delay, [this](unsigned*) { return !TryInvoke(); });
    }

    ~PrivateConnection() {
        if (retry_) retry_->Stop();
        retry_.reset();
        if (request_) request_->CancelAndWait();
        request_.reset();
    }

private:
    bool TryInvoke() {
        request_ = utils::AsyncHttpRequest::Invoke("GET", url_, &callback_, params_);
        if (!request_)
            HMD_LOG(Warning) << "Motion detector tag=`" << tag_ << "'. Request to "
                             << utils::PrepareUrlForLogging(url_) << " could not be started; trying again";
        return static_cast<bool>(request_);
    }

    HttpMotionDetectorCallback callback_;
    std::string tag_;
    std::string url_;
    utils::HttpRequestParams params_;
    boost::shared_ptr<utils::AsyncHttpRequest> request_;
    boost::shared_ptr<utils::AsyncTimerCtl> retry_;
};

}  // namespace alert_stream_impl

using alert_stream_impl::PrivateConnection;

// ---------------------------------------------------------------- detector

class BaseHttpMotionDetector::Private {
public:
    std::string name;
    std::list<ConnectionParameter> parameters;
    std::vector<boost::shared_ptr<PrivateConnection>> connections;
};

BaseHttpMotionDetector::BaseHttpMotionDetector(const std::string& name, std::list<ConnectionParameter>& parameters)
    : d_(new Private) {
    d_->name = name;
    d_->parameters.splice(d_->parameters.end(), parameters);
}

BaseHttpMotionDetector::~BaseHttpMotionDetector() { d_->connections.clear(); }

void BaseHttpMotionDetector::Start(const boost::function<void(event::Event&)>& sink) {
    if (!d_->connections.empty()) throw std::runtime_error("BaseHttpMotionDeterctor is already running");
    if (sink.empty()) throw std::runtime_error("BaseHttpMotionDeterctor invalid handler");
    std::vector<boost::shared_ptr<PrivateConnection>> started;
    for (const ConnectionParameter& p : d_->parameters) {
        const std::string tag = d_->name + "#" + std::to_string(started.size());
        HMD_LOG(Info) << "Start motion detector: tag=`" << tag << "'";
        boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> demuxer = p.demuxer->Clone();
        demuxer->SetLogTag(tag);
        demuxer->SetSink(sink);
        started.push_back(boost::make_shared<PrivateConnection>(tag, demuxer, p));
    }
    d_->connections.swap(started);
}

void BaseHttpMotionDetector::Stop() {
    HMD_LOG(Info) << "Stop motion detector: tag=`" << d_->name << "'";
    std::vector<boost::shared_ptr<PrivateConnection>> connections;
    connections.swap(d_->connections);
    connections.clear();
}

}  // namespace motion_detector
}  // namespace device_db
