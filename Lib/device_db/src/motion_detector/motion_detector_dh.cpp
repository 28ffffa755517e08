#include <map>
#include <mutex>
#include <unordered_map>

#include <boost/make_shared.hpp>

#include <utils/async_task.h>
#include <utils/string_utils.h>
#include <utils/time.h>
#include <utils/url.h>

#include "device_db/event_detectors.h"
#include "device_db/motion_detector/alert_stream_detectors.h"
#include "device_db/motion_detector/dahua/dahua_event_parsers.h"
#include "device_db/motion_detector/multipart_http_stream_parser.h"

ORV_LOG_DECLARE_LOGGER(events);

#define DH_LOG(severity) ORV_LOG(events, ::orvlog::severity) << "<" << kLogTag << "> "

namespace device_db {
namespace motion_detector {

namespace {

const char kMdLegacyStreamQuery[] =
    "cgi-bin/eventManager.cgi?action=attach&codes=[VideoMotion,AlarmLocal,AudioDetect,All]&heartbeat=5";
const char kMdSnapshotStreamQuery[] =
    "cgi-bin/snapManager.cgi?action=attachFileProc&Flags[0]=Event&Events=[All]&heartbeat=5";
const char kHeartbeatStr[] = "Heartbeat";
const char kCodeKey[] = "Code=";
const char kIndexKey[] = "index=";
const char kActiveKey[] = "action=";
const char kFieldsDelimiter[] = ";";
const char kLineEnd[] = "\r\n";
const char kSimpleLineEnd[] = "\n";
const char kStartEventStateLower[] = "start";
const char kPulseEventLower[] = "pulse";
const char kLogTag[] = "DhMd";
const unsigned kDhRepeatPeriodMs = 3000;
const unsigned long kDhDataCapacity = 1048576;
const size_t kDhSnapshotSkipSize = 3001;

const std::map<std::string, std::string> kDahuaEvents = {
    {"VideoMotion", "motion"},  {"AlarmLocal", "alert"},    {"VideoBlind", "motion"},
    {"AudioDetect", "sound"},   {"AudioMutation", "sound"}, {"AudioAnomaly", "sound"},
    {"CallNoAnswered", "call"}, {"_DoTalkAction_", "call"},
};
const char* const kDetectorEventTypes[] = {"motion", "sound", "alert", "call", "videoloss"};

// The brackets of the attach queries are not allowed raw in a URL: sent
// percent-encoded, which the camera's CGI decodes like any query.
std::string EscapeBrackets(const char* pathAndQuery) {
    std::string out;
    for (const char* p = pathAndQuery; *p; ++p) {
        if (*p == '[')
            out += "%5B";
        else if (*p == ']')
            out += "%5D";
        else
            out += *p;
    }
    return out;
}

// The end of the first blank line (LF LF or LF CR LF) at or after from.
const char* BlankLineEnd(const char* from, const char* end) {
    for (const char* p = from; p < end; ++p) {
        if (*p != '\n') continue;
        if (p + 1 < end && p[1] == '\n') return p + 2;
        if (p + 2 < end && p[1] == '\r' && p[2] == '\n') return p + 3;
    }
    return nullptr;
}

std::string ExtractField(const char* line, const char* lineEnd, const char* key) {
    const char* k = utils::FindStr(line, lineEnd, key);
    if (k == lineEnd) return std::string();
    const char* v = k + std::char_traits<char>::length(key);
    const char* stop = utils::FindStr(v, lineEnd, kFieldsDelimiter);
    if (stop == lineEnd) stop = utils::FindStr(v, lineEnd, kLineEnd);
    if (stop == lineEnd) stop = utils::FindStr(v, lineEnd, kSimpleLineEnd);
    return std::string(v, stop);
}

class StreamDemuxerDahua : public BaseHttpMotionDetectorStreamDemuxer {
public:
    StreamDemuxerDahua() { SetMaxDataSize(kDhDataCapacity); }
    ~StreamDemuxerDahua() override {
        std::lock_guard<std::mutex> a(lockA_);
        timer_.reset();
    }

    boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> Clone() override {
        return boost::make_shared<StreamDemuxerDahua>();
    }

    void ProcessMessageComplete() override {
        std::lock_guard<std::mutex> a(lockA_);
        {
            std::lock_guard<std::mutex> b(lockB_);
            active_.clear();
        }
        timer_.reset();
    }

protected:
    bool ProcessHeader(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                       unsigned long* dataSize) override {
        const char* b = reinterpret_cast<const char*>(data);
        const char* e = b + size;
        const char* code = utils::FindStrIgnoreCase(b, e, kCodeKey);
        const char* blank = code == e ? nullptr : BlankLineEnd(code, e);
        if (blank) {
            ProcessEventLine(code, blank);
            *headerSize = blank - b;
            *dataSize = 0;
            return true;
        }
        const char* beat = utils::FindStrIgnoreCase(b, e, kHeartbeatStr);
        blank = beat == e ? nullptr : BlankLineEnd(beat, e);
        if (blank) {
            *headerSize = blank - b;
            *dataSize = 0;
            return true;
        }
        if (size >= kHeaderCapacity) {
            // A message longer than the header buffer (a long "data=" of
            // codes=[All]) is skipped; the stream goes on.
            DH_LOG(Debug) << "Skip oversized event message data size: " << size;
            *headerSize = size;
            *dataSize = 0;
            return true;
        }
        return false;
    }

    void ProcessData(const unsigned char* data, unsigned long size) override {
        const char* b = reinterpret_cast<const char*>(data);
        const char* e = b + size;
        const char* code = utils::FindStrIgnoreCase(b, e, kCodeKey);
        if (code != e) ProcessEventLine(code, e);
        parser_.PartProcessed();
    }

private:
    void ProcessEventLine(const char* line, const char* end) {
        const std::string channel = ExtractField(line, end, kIndexKey);
        const std::string code = ExtractField(line, end, kCodeKey);
        const auto row = kDahuaEvents.find(code);
        if (row == kDahuaEvents.end()) return;
        const std::string& type = row->second;
        const std::string action = utils::ToLower(ExtractField(line, end, kActiveKey));
        if (action == kPulseEventLower) {
            Notify(type, channel, utils::GetLocalTimeInMs());
            return;
        }
        std::lock_guard<std::mutex> a(lockA_);
        if (action == kStartEventStateLower) {
            {
                std::lock_guard<std::mutex> b(lockB_);
                ++active_[type][channel];
            }
            if (!timer_)
                timer_ = utils::StartAsyncTimer(0, kDhRepeatPeriodMs, [this](unsigned*) { return NotifyAsyncAll(); });
            return;
        }
        bool any = false;
        {
            std::lock_guard<std::mutex> b(lockB_);
            std::map<std::string, int32_t>& channels = active_[type];
            if (channel.empty()) {
                channels.clear();
            } else {
                auto it = channels.find(channel);
                if (it != channels.end() && --it->second <= 0) channels.erase(it);
            }
            for (const auto& t : active_) any = any || !t.second.empty();
        }
        if (!any) timer_.reset();
    }

    bool NotifyAsyncAll() {
        for (const char* type : kDetectorEventTypes) {
            std::map<std::string, int32_t> copy;
            {
                std::lock_guard<std::mutex> b(lockB_);
                auto it = active_.find(type);
                if (it != active_.end()) copy = it->second;
            }
            for (const auto& ch : copy) Notify(type, ch.first, utils::GetLocalTimeInMs());
        }
        return true;
    }

    std::mutex lockA_;
    std::unordered_map<std::string, std::map<std::string, int32_t>> active_;
    std::mutex lockB_;
    HttpStreamParser parser_;
    boost::shared_ptr<utils::AsyncTimerCtl> timer_;
};

class StreamDemuxerDahuaSnapShot : public BaseHttpMotionDetectorStreamDemuxer {
public:
    StreamDemuxerDahuaSnapShot() {
        SetMaxDataSize(kDhDataCapacity);
        using namespace json_event;
        factory_.AddParser(boost::make_shared<anpr_event::DahuaAnprEventParser>());
        factory_.AddParser(boost::make_shared<thermo_event::DahuaThermoEventParser>());
        factory_.AddParser(boost::make_shared<facedetection_event::DahuaFaceEventParser>());
    }

    boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> Clone() override {
        return boost::make_shared<StreamDemuxerDahuaSnapShot>();
    }

protected:
    bool ProcessHeader(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                       unsigned long* dataSize) override {
        const char* text = reinterpret_cast<const char*>(data);
        parser_.PartProcessed();
        parser_.ProcessStreamMessage(text, size);
        if (parser_.IsHeaderFound()) {
            unsigned long consumed = parser_.GetHeaderOffset() + parser_.GetHeaderSize();
            if (parser_.GetContentType() != HttpStreamParser::kMultipart) {
                *headerSize = consumed;
                *dataSize = parser_.GetContentSize();
                return true;
            }
            parser_.PartProcessed();
            if (consumed < size) {
                parser_.ProcessStreamMessage(text + consumed, size - consumed);
                if (parser_.IsHeaderFound()) {
                    *headerSize = consumed + parser_.GetHeaderOffset() + parser_.GetHeaderSize();
                    *dataSize = parser_.GetContentSize();
                    return true;
                }
            }
        }
        if (size < kDhSnapshotSkipSize) return false;
        *headerSize = size;
        *dataSize = 0;
        DH_LOG(Debug) << "Skip part header data size: " << size;
        return true;
    }

    void ProcessData(const unsigned char* data, unsigned long size) override {
        const char* text = reinterpret_cast<const char*>(data);
        if (size == sizeof(kHeartbeatStr) - 1) {
            parser_.PartProcessed();
            return;
        }
        if (parser_.GetContentType() == HttpStreamParser::kImage) {
            if (current_ && current_->GetState() != 0)
                current_->AddPicture(json_event::kEvent_shots_picture_filename_fakeName, text, size);
        } else if (parser_.GetContentType() == HttpStreamParser::kText) {
            current_ = factory_.GenerateEvent(text, size);
        }
        if (current_ && current_->IsComplete()) {
            std::string type, channel;
            Json::Value out;
            const int64_t time = TakeCloudFmtEvent(*current_, &type, &channel, &out);
            DH_LOG(Debug) << "Notify Json event type: '" << type << "'";
            Notify(type, channel, out, time);
        }
        parser_.PartProcessed();
    }

private:
    HttpStreamParser parser_;
    boost::shared_ptr<json_event::BaseJsonEvent> current_;
    json_event::JsonEventFactory factory_;
};

}  // namespace

boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> MakeDahuaEventStreamDemuxer() {
    return boost::make_shared<StreamDemuxerDahua>();
}

boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> MakeDahuaSnapshotStreamDemuxer() {
    return boost::make_shared<StreamDemuxerDahuaSnapShot>();
}

DahuaMotionDetector::DahuaMotionDetector(const event::SourceSettings& settings) {
    const utils::Url source(settings.url, true);
    std::list<ConnectionParameter> parameters;
    parameters.push_back(
        MakeAlertStreamParameter(source, EscapeBrackets(kMdLegacyStreamQuery), MakeDahuaEventStreamDemuxer()));
    parameters.push_back(
        MakeAlertStreamParameter(source, EscapeBrackets(kMdSnapshotStreamQuery), MakeDahuaSnapshotStreamDemuxer()));
    base_.reset(new BaseHttpMotionDetector(MakeDetectorName("dahua:", source), parameters));
}

DahuaMotionDetector::~DahuaMotionDetector() {}

void DahuaMotionDetector::Start(const boost::function<void(event::Event&)>& sink) { base_->Start(sink); }

void DahuaMotionDetector::Stop() { base_->Stop(); }

}  // namespace motion_detector

namespace dahua {
Protocol::Protocol() : EventsOnlyProtocol({"dahua", "dh"}) {}
boost::shared_ptr<event::Source> Protocol::GetEventSource(const event::SourceSettings& settings) {
    return boost::make_shared<motion_detector::DahuaMotionDetector>(settings);
}
}  // namespace dahua

}  // namespace device_db
