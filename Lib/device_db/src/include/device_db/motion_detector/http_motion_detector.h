// The alert-stream machinery that the ISAPI, Dahua, D-Link and 3S detectors
// share: a detector keeps one endless HTTP GET per connection parameter open
// while it is started, feeds the body into a clone of that connection's
// demuxer, and asks again after every end of the request.
//
// Threads: each connection runs its request on a worker thread of its own;
// the callbacks, that connection's demuxer and every sink call it makes run
// on that thread. With several connections the sink is called from several
// threads at once. Start, Stop and the destructor are called by the owner,
// one at a time; Stop returns when every worker has ended, and no sink call
// of this detector follows it.
//
// Repeats: every end of a request is followed by a new attempt 10 s later
// (a request that could not even be started is retried the same way); 401
// and 403 back off from 10 s, doubling up to 10 min. Only an invalid URL or
// a stop ends a connection.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>

#include <utils/stream_message_demuxer.h>

#include "device_db/event.h"

namespace utils {
class Url;
}

namespace device_db {
namespace motion_detector {

// Splits one alert-stream body into messages and turns them into events.
class BaseHttpMotionDetectorStreamDemuxer : public utils::AbstractStreamMessageDemuxer {
public:
    static const unsigned long kHeaderCapacity = 4096;

    BaseHttpMotionDetectorStreamDemuxer();
    ~BaseHttpMotionDetectorStreamDemuxer() override;

    // A demuxer of the same class in its initial state (no sink, no tag).
    virtual boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> Clone() = 0;
    // The connection's request has ended; called before the next attempt.
    virtual void ProcessMessageComplete() {}

    void SetLogTag(const std::string& tag) { tag_ = tag; }
    boost::string_view LogTag() const { return tag_; }
    void SetSink(const boost::function<void(event::Event&)>& sink) { sink_ = sink; }

protected:
    // Build the event and call the sink; throws boost::bad_function_call
    // without a sink. The data overload swaps data into the event.
    void Notify(boost::string_view type, const std::string& channel, int64_t timeMs);
    void Notify(boost::string_view type, const std::string& channel, Json::Value& data, int64_t timeMs);

private:
    boost::function<void(event::Event&)> sink_;
    std::string tag_;
};

// A body of text lines: ProcessLine gets each complete line with its LF
// (and the CR before it); a line longer than the header buffer ends the
// request.
class BaseHttpMotionDetectorLineStreamDemuxer : public BaseHttpMotionDetectorStreamDemuxer {
protected:
    bool ProcessHeader(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                       unsigned long* dataSize) override;
    void ProcessData(const unsigned char*, unsigned long) override {}
    virtual void ProcessLine(const char* line, size_t size) = 0;
};

// What a connection may do beyond the plain request, from the camera's own
// settings (the source URL's query): trust a self-signed certificate by its
// SHA-256 fingerprint ("pinnedSha256"), answer a Basic challenge over plain
// http ("allowBasic=1"; Digest is always answered).
struct AlertStreamOptions {
    std::string pinnedSha256;
    bool allowBasicOverHttp = false;
    // Reads the two keys from the source URL's query.
    static AlertStreamOptions FromUrl(const utils::Url& source);
};

struct ConnectionParameter {
    ConnectionParameter(const std::string& url, const boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer>& demuxer,
                        int64_t overallTimeoutMs, int64_t operationTimeoutMs)
        : url(url), demuxer(demuxer), overallTimeoutMs(overallTimeoutMs), operationTimeoutMs(operationTimeoutMs) {}

    std::string url;  // credentials in its user information
    boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> demuxer;  // prototype, never fed
    int64_t overallTimeoutMs;    // -1: none
    int64_t operationTimeoutMs;  // connect and each wait for bytes
    AlertStreamOptions options;
    int32_t repeatDelayMs = 10000;              // after an end
    int32_t maxAuthBackoffMs = 10 * 60 * 1000;  // cap of the 401/403 back-off
};

// The operation time-out of every alert stream: 60 s without a byte ends it.
const int64_t kAlertStreamOperationTimeoutMs = 60000;

class BaseHttpMotionDetector : public event::Source {
public:
    // Takes the entries of parameters (the list is left empty).
    BaseHttpMotionDetector(const std::string& name, std::list<ConnectionParameter>& parameters);
    ~BaseHttpMotionDetector() override;
    BaseHttpMotionDetector(const BaseHttpMotionDetector&) = delete;
    BaseHttpMotionDetector& operator=(const BaseHttpMotionDetector&) = delete;

    // Throws std::runtime_error when running already or for an empty sink.
    void Start(const boost::function<void(event::Event&)>& sink) override;
    void Stop() override;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

// One alert stream of a camera: the source URL's scheme, credentials, host
// and port with pathAndQuery, no overall time-out, the operation time-out
// above and the camera's own options (its URL's query).
ConnectionParameter MakeAlertStreamParameter(const utils::Url& source, const std::string& pathAndQuery,
                                             const boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer>& demuxer);

// "<prefix><host>:<port>" of a source URL: the detector's name.
std::string MakeDetectorName(const std::string& prefix, const utils::Url& source);

}  // namespace motion_detector
}  // namespace device_db
