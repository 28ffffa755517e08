// The pkst stream driver: live media and events from a server or device that
// speaks the pkst packet format, over a Unix socket ("pkst-local"), TCP
// ("pkst-tcp"), an HTTP response body ("pkst-http") and, for events only, UDP
// multicast ("pkst-multicast").
//
// A media source runs one receiver thread per Start and never reconnects by
// itself (its owner stops and starts it); the stream event source reconnects
// 3000 ms after every lost connection. Handlers are called on the sources'
// own threads; Stop ends every wait at once and returns when no handler call
// is left.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "device_db/event.h"
#include "device_db/reopener.h"
#include "device_db/http_base.h"
#include "device_db/media.h"
#include "device_db/service.h"
#include "utils/log_limit.h"

namespace pkst {

extern const char kLogTag[];      // "pkst"
extern const char kMcastScheme[];  // "pkst-multicast"

// pkst event kind (utils::pkst::EventType) to the system's event type name:
// 1 "motion", 2 "sound", 3 "alert"; empty for any other value.
std::string_view ConvertEventType(int eventType);

// The socket name of a pkst-local URL: "/" and the URL's path; a NUL byte in
// front (an abstract name) when the query's "abstract" is "true" or "1".
// Media and events use it alike, so one URL names one socket. Throws
// std::runtime_error for a URL without a path.
std::string LocalSocketName(const std::string& url);

// Warns when a stream's time stamps run backwards (a peer that sends them in
// disorder gets one line a minute).
class TimestampChecker {
public:
    void Update(uint64_t timestamp, const char* name);

private:
    uint64_t latest_ = 0;
    uint64_t updates_ = 0;
    utils::LogLimit warnings_;
};

// Hands the event packets of a media stream to an event sink between Start
// and Stop ("PKSTInlineMotionDetector is already running", "...: null
// handler").
class PKSTInlineMotionDetector : public http_base::MotionDetectorCtlBase {
public:
    PKSTInlineMotionDetector() : http_base::MotionDetectorCtlBase("PKSTInlineMotionDetector") {}
    // Called on the receiver thread for each event packet.
    void ProcessEvent(int eventType);
};

// The event source that a media source hands out for its inline events.
typedef http_base::EventSource EventEmbSource;

class VideoReceiverThread;

class MediaSource : public device_db::media::Source, public device_db::media::SourceWithEvents {
public:
    explicit MediaSource(const device_db::media::SourceSettings& settings);
    ~MediaSource() override;
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) override;
    void Stop() override;
    // At most one lives at a time: null while the last one handed out lives.
    boost::shared_ptr<device_db::event::Source> GetEventSource() override;

private:
    // receiver_ is read under lock_ too: the look's callback sets it.
    bool HasReceiver();

    device_db::media::SourceSettings settings_;
    boost::shared_ptr<PKSTInlineMotionDetector> detector_;
    boost::weak_ptr<device_db::event::Source> inner_;
    std::mutex lock_;  // receiver_, made on the reopen scheduler's thread
    std::unique_ptr<VideoReceiverThread> receiver_;
    // The look at a pkst-tcp or pkst-http camera before its receiver starts.
    std::unique_ptr<device_db::media::Reopener> look_;
};

// Events over a pkst-local or pkst-tcp connection, reconnecting after
// 3000 ms. Throws std::runtime_error (or utils::UrlParserError) for a URL it
// cannot use.
class EventSource : public device_db::event::Source {
public:
    explicit EventSource(const device_db::event::SourceSettings& settings);
    ~EventSource() override;
    void Start(const boost::function<void(device_db::event::Event&)>& handler) override;
    void Stop() override;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

// Events from pkst event packets sent to a multicast group, one a datagram.
// URL query: "address" (group, 226.1.1.1), "port" (9091), "ifAddress"
// (127.0.0.1), "sources" (comma-separated sender addresses to accept; all
// when absent).
class MulticastEventSource : public device_db::event::Source {
public:
    explicit MulticastEventSource(const device_db::event::SourceSettings& settings);
    ~MulticastEventSource() override;
    MulticastEventSource(const MulticastEventSource&) = delete;
    MulticastEventSource& operator=(const MulticastEventSource&) = delete;
    void Start(const boost::function<void(device_db::event::Event&)>& handler) override;
    void Stop() override;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

class Protocol : public device_db::Protocol {
public:
    Protocol();
    boost::shared_ptr<device_db::Service> GetService(const device_db::ServiceSettings& settings) override;
    std::vector<std::string> GetNames() const override;

private:
    std::set<std::string> mediaNames_;
    std::set<std::string> eventNames_;
};

}  // namespace pkst
