#include <stdexcept>

#include "device_db/logger.h"
#include "device_db/reopener.h"
#include "device_db/pkst.h"
#include "pkst/packet.h"
#include "pkst_receiver.h"
#include "utils/string_pair_list.h"
#include "utils/time.h"
#include "utils/url.h"

namespace pkst {

const char kLogTag[] = "pkst";
const char kMcastScheme[] = "pkst-multicast";

std::string_view ConvertEventType(int eventType) {
    switch (eventType) {
        case utils::pkst::kEventMotion: return "motion";
        case utils::pkst::kEventSound: return "sound";
        case utils::pkst::kEventAlarm: return "alert";
        default: return {};
    }
}

std::string LocalSocketName(const std::string& url) {
    const utils::Url parsed(url, true);
    const std::string path = parsed.Path();
    if (path.empty() || path == "/") throw std::runtime_error("pkst-local: no socket path in the URL");
    std::string name = path[0] == '/' ? path : "/" + path;
    utils::StringPairList query;
    std::string abstract;
    if (parsed.DissectQuery(&query)) query.Value("abstract", &abstract);
    if (abstract == "true" || abstract == "1") name.insert(name.begin(), '\0');
    return name;
}

// ---- TimestampChecker

void TimestampChecker::Update(uint64_t timestamp, const char* name) {
    uint64_t held = 0;
    if (timestamp < latest_ && warnings_.Allow(&held))
        DEVDB_LOG_WARNING(kLogTag) << "Update: TS inconsistency detected (" << name << "): frame=" << updates_
                                   << ", ts=" << timestamp << ", latestTs=" << latest_
                                   << ", delta=" << (latest_ - timestamp)
                                   << ", localTime=" << utils::GetLocalTimeInMs() << utils::LogRepeats(held);
    ++updates_;
    latest_ = timestamp;
}

// ---- inline events

void PKSTInlineMotionDetector::ProcessEvent(int eventType) {
    const std::string_view name = ConvertEventType(eventType);
    if (!name.empty()) Emit(std::string(name), utils::GetLocalTimeInMs());
}

// ---- MediaSource

MediaSource::MediaSource(const device_db::media::SourceSettings& settings)
    : settings_(settings), detector_(new PKSTInlineMotionDetector) {}

MediaSource::~MediaSource() { Stop(); }

bool MediaSource::HasReceiver() {
    std::lock_guard<std::mutex> l(lock_);
    return receiver_ != nullptr;
}

void MediaSource::Start(const boost::shared_ptr<device_db::media::Handler>& handler) {
    if (look_ || HasReceiver()) throw std::runtime_error("pkst: already run");
    if (!handler) throw std::runtime_error("pkst: handler is null");
    DEVDB_LOG_DEBUG(kLogTag) << "Start: " << settings_.log_tag;
    utils::Url parsed;
    const std::string scheme = parsed.Parse(settings_.url, true) ? parsed.Scheme() : std::string();
    if (scheme != "pkst-tcp" && scheme != "pkst-http") {
        receiver_.reset(new VideoReceiverThread(settings_.url, handler, settings_.audio_enabled, detector_.get()));
        return;
    }
    // A camera on the network gets its receiver (and thread) once it answered
    // a look; one that cannot be reached waits for the stream watch's next
    // start without either.
    look_.reset(new device_db::media::Reopener(
        settings_.url,
        [this, handler](int fd) {
            std::lock_guard<std::mutex> l(lock_);
            receiver_.reset(
                new VideoReceiverThread(settings_.url, handler, settings_.audio_enabled, detector_.get(), fd));
        },
        [this](const device_db::media::Reopener::Failure& f) {
            DEVDB_LOG_ERROR(kLogTag) << "Start: Failed to connect to the PKST server: url=`"
                                     << utils::PrepareUrlForLogging(settings_.url) << "': " << f.words;
            return int64_t(-1);
        },
        nullptr, true));
    look_->Start();
}

void MediaSource::Stop() {
    if (!look_ && !HasReceiver()) return;
    DEVDB_LOG_DEBUG(kLogTag) << "Stop: stopping: " << settings_.log_tag;
    if (look_) look_->Stop();
    std::unique_ptr<VideoReceiverThread> receiver;
    {
        std::lock_guard<std::mutex> l(lock_);
        receiver.swap(receiver_);
    }
    receiver.reset();
    look_.reset();
    DEVDB_LOG_DEBUG(kLogTag) << "Stop: stopped: " << settings_.log_tag;
}

boost::shared_ptr<device_db::event::Source> MediaSource::GetEventSource() {
    if (!inner_.expired()) {
        DEVDB_LOG_ERROR(kLogTag) << "GetEventSource: second access to the inner event source: "
                                 << settings_.log_tag;
        return {};
    }
    boost::shared_ptr<device_db::event::Source> source(new EventEmbSource(detector_));
    inner_ = source;
    return source;
}

// ---- Protocol

Protocol::Protocol()
    : mediaNames_{"pkst-local", "pkst-tcp", "pkst-http"}, eventNames_{"pkst-local", "pkst-tcp", kMcastScheme} {}

std::vector<std::string> Protocol::GetNames() const {
    std::set<std::string> all(mediaNames_);
    all.insert(eventNames_.begin(), eventNames_.end());
    return std::vector<std::string>(all.begin(), all.end());
}

boost::shared_ptr<device_db::Service> Protocol::GetService(const device_db::ServiceSettings& settings) {
    const std::string_view type = settings.GetServiceType();
    if (type == "media") {
        const auto& media = dynamic_cast<const device_db::media::SourceSettings&>(settings);
        const utils::Url url(media.url, true);
        if (!mediaNames_.count(url.Scheme())) return {};
        return boost::shared_ptr<device_db::Service>(new MediaSource(media));
    }
    if (type == "events") {
        const auto& events = dynamic_cast<const device_db::event::SourceSettings&>(settings);
        if (!eventNames_.count(events.type)) return {};
        if (events.type == kMcastScheme)
            return boost::shared_ptr<device_db::Service>(new MulticastEventSource(events));
        return boost::shared_ptr<device_db::Service>(new EventSource(events));
    }
    return {};
}

}  // namespace pkst
