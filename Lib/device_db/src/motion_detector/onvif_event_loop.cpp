#include "device_db/motion_detector/onvif_event_loop.h"

#include <algorithm>
#include <stdexcept>

#include <onvif_utils/device.h>
#include <onvif_utils/media/MediaResponseParsers.h>
#include <onvif_utils/media/media_requests.h>
#include <onvif_utils/onvif_transport.h>
#include <onvif_utils/onvif_xml.h>
#include <utils/logging.h>
#include <utils/time.h>
#include <utils/url.h>

#define LOOP_LOG(severity) UTILS_LOG(severity, "onvif_event_loop")
// A session's lines that an administrator reads name the camera by its address.
#define CAMERA_LOG(severity) ORV_LOG(utils, ::orvlog::severity) << "ONVIF events of camera " << camera << ": "
#define MATCHER_LOG(severity) ORV_LOG(utils, ::orvlog::severity) << "ONVIF events of camera " << camera_ << ": "

namespace onvif_utils {
namespace events {

namespace {

const int kRequestTimeoutMs = 5000;
const int kSessionPeriodMs = 5000;
const int kRenewPeriodMs = 30000;
const int kTerminationSeconds = 60;
const int kPullTimeoutSeconds = 3;
const int kPullCycleMs = 250;
const int32_t kRepeatPeriodMs = 4000;
// The last Unsubscribe after a stop may take this long.
const int kStopUnsubscribeMs = 1000;
const int kUnsubscribeMs = 2000;
// A camera that refuses the credentials: 5 s doubling up to 10 min.
const int64_t kAuthBackoffFirstMs = 5000;
const int64_t kAuthBackoffMaxMs = 600000;

int64_t NowMs() { return utils::GetMonotonicTimeInMs(); }

int Remaining(int64_t deadline) {
    const int64_t left = deadline - NowMs();
    return left < 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 0x7fffffff));
}

struct EventsStatistic {
    std::vector<EventMessage> accepted;
    std::vector<EventMessage> unexpected;

    static bool Matches(const EventMessage& entry, const EventMessage& m) {
        if (entry.topic != m.topic || entry.propertyOperation != m.propertyOperation) return false;
        auto contains = [](const std::vector<EventData>& all, const EventData& d) {
            return std::find(all.begin(), all.end(), d) != all.end();
        };
        for (const EventData& d : entry.data)
            if (!contains(m.data, d)) return false;
        for (const EventData& d : entry.source)
            if (!contains(m.source, d)) return false;
        return true;
    }
    static void Add(std::vector<EventMessage>& list, const EventMessage& m) {
        for (const EventMessage& e : list)
            if (Matches(e, m)) return;
        list.push_back(m);
    }
    void Print() const {
        auto print = [](const char* title, const std::vector<EventMessage>& list) {
            if (list.empty()) return;
            std::string text = title;
            for (const EventMessage& m : list) text += MakeTaggedInfoString(m);
            UTILS_LOG_INFO("ONVIF Statistic") << text;
        };
        print("Unexpected messages:\n", unexpected);
        print("Accepted messages:\n", accepted);
    }
    void Clear() {
        accepted.clear();
        unexpected.clear();
    }
};

// The working state of the loop, reused by every session.
class LoopSession {
public:
    LoopSession(const SessionParameters& p, const OnvifConnectParams& c, SessionControl& control)
        : parameters(p), connection(c), calls(control.Calls()) {
        deviceParsed = deviceUrl.Parse(connection.url, false);
        camera = utils::PrepareUrlForLogging(connection.url);
        if (parameters.collectStatistics) statistics.reset(new EventsStatistic);
    }

    UserData UpdateTime() {
        if (!calls.TimeDelta(connection, &timeDelta, kRequestTimeoutMs))
            throw std::runtime_error("Failed to get device system time");
        UserData user;
        user.user = connection.user;
        user.password = connection.password;
        user.timeDelta = timeDelta;
        return user;
    }

    std::string Fix(const std::string& address) const {
        return deviceParsed && !address.empty() ? FixServiceUrl(address, deviceUrl) : address;
    }

    std::string Send(const std::string& url, const OnvifRequest& request, const char* name) {
        return calls.Send(url, request, kRequestTimeoutMs, name, connection.transport);
    }

    std::vector<KnownEventType> GetKnownEventTypeAndTopics(const UserData& user, std::set<CustomTopic>* topics);
    void CreateSession(const UserData& user);
    bool Renew();
    void Pull(EventProcessor& processor);
    void Unsubscribe(bool stopping);

    SessionParameters parameters;
    const OnvifConnectParams connection;
    std::string camera;  // for log lines, without credentials
    CancellableCalls& calls;
    utils::Url deviceUrl;
    bool deviceParsed = false;
    int64_t timeDelta = 0;
    UserData user;
    std::map<std::string, std::string> videoSourceTokens;
    std::string eventsServiceUrl;
    std::vector<OnvifCustomEvent> customEvents;
    std::unique_ptr<MessageMatcher> matcher;
    PullPointData pullPoint;
    bool subscribed = false;
    std::unique_ptr<EventsStatistic> statistics;
};

std::vector<KnownEventType> LoopSession::GetKnownEventTypeAndTopics(const UserData& user,
                                                                    std::set<CustomTopic>* topics) {
    const OnvifRequest request = request::GetEventProperties(user);
    LOOP_LOG(Trace) << "Request GetEventProperties: " << request.envelope;
    const std::string answer = Send(eventsServiceUrl, request, "GetEventProperties");
    const std::set<EventType> described = parser::GetEventPropertiesResponse(answer);
    *topics = parser::AvailableTopics(answer);
    parameters.topicCount = static_cast<int32_t>(described.size());
    auto find = [&](const std::string& topic) -> const EventType* {
        for (const EventType& t : described)
            if (t.topic == topic) return &t;
        return nullptr;
    };
    std::vector<KnownEventType> taken;
    if (customEvents.empty()) {
        for (const KnownEventType& row : BuiltInEventTypes()) {
            const EventType* t = find(row.event.topic);
            if (!t) continue;
            bool typed = false;
            for (const EventData& d : t->data)
                typed = typed || (d.name == row.event.data.name &&
                                  (d.value == "boolean" || d.value == "bool" || d.value == "string"));
            if (!typed) continue;
            KnownEventType k = row;
            k.operationSupport = t->isProperty;
            taken.push_back(k);
        }
    } else {
        for (const OnvifCustomEvent& e : customEvents) {
            const EventType* t = find(e.topic);
            if (!t) {
                CAMERA_LOG(Error) << "the camera has no event with the topic " << e.topic
                                  << " of the custom events; set one that it lists";
                continue;
            }
            KnownEventType k;
            k.event = e;
            k.autoRepeatEnabled = e.autoRepeat != OnvifCustomEvent::Off;
            k.operationSupport = t->isProperty;
            if (!e.data.name.empty()) {
                bool declared = false;
                for (const EventData& d : t->data) declared = declared || d.name == e.data.name;
                if (!declared)
                    CAMERA_LOG(Error) << "the camera's event " << e.topic << " carries no data " << e.data.name
                                      << " of the custom events; set one that it lists";
            }
            for (const EventData& d : t->source) k.sourceKeyNames.push_back(d.name);
            for (const EventData& d : t->key) k.keyNames.push_back(d.name);
            taken.push_back(k);
        }
    }
    if (taken.empty()) {
        CAMERA_LOG(Info) << "the events the camera lists: ";
        for (const EventType& t : described) {
            ORV_LOG(utils, ::orvlog::Info) << "\tTopic:" << t.topic;
            for (const EventData& d : t.data) {
                ORV_LOG(utils, ::orvlog::Info) << "\t\tEvent Name:" << d.name;
                ORV_LOG(utils, ::orvlog::Info) << "\t\tEvent Type:" << d.value;
            }
        }
        throw std::runtime_error("No suitable topics were found in GetEventProperties response!");
    }
    CAMERA_LOG(Info) << "the motion events it takes: ";
    for (const KnownEventType& k : taken)
        ORV_LOG(utils, ::orvlog::Info) << "Event: [" << k.event.topic << "][" << k.event.data.name << "]["
                                       << k.event.channel.source << "]"
                                       << (k.operationSupport ? "[OperationSupport]" : "")
                                       << " autorepeat=" << static_cast<int>(k.event.autoRepeat);
    parameters.eventTypeCount = static_cast<int32_t>(taken.size());
    return taken;
}

void LoopSession::CreateSession(const UserData& u) {
    LOOP_LOG(Trace) << "create session begin";
    user = u;
    const std::string capabilities = Send(connection.url, onvif_utils::request::GetCapabilities(user), "GetCapabilities");
    const auto services = onvif_utils::parser::GetCapabilitiesResponseServices(capabilities);
    auto service = [&](const char* name) {
        auto it = services.find(name);
        return it == services.end() ? std::string() : Fix(it->second);
    };
    const std::string media = service("Media");
    if (media.empty()) throw std::runtime_error("Failed to get Media service URI");
    const OnvifRequest sources = media::request::GetVideoSourceConfigurations(user);
    LOOP_LOG(Trace) << "GetVideoSourceConfigurations request: " << sources.envelope;
    std::map<std::string, std::string> tokens;
    for (const auto& c : media::parser::GetVideoSourceConfigurationsResponse(
             Send(media, sources, "GetVideoSourceConfigurations")))
        tokens[c.token] = c.sourceToken;
    videoSourceTokens = tokens;
    eventsServiceUrl = service("Events");
    if (eventsServiceUrl.empty()) throw std::runtime_error("Failed to get Events service URI");

    std::set<CustomTopic> topics;
    std::vector<KnownEventType> types = GetKnownEventTypeAndTopics(user, &topics);

    RawAnswer answer;
    utils::AbstractHttpRequestCallback::Error_t error = utils::AbstractHttpRequestCallback::HttpNoError;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<MessageFilter> filters;
        if (parameters.useTopicFilter)
            for (const KnownEventType& t : types) {
                MessageFilter f;
                f.kind = MessageFilter::TopicExpression;
                f.value = t.event.topic;
                filters.push_back(f);
            }
        const OnvifRequest request =
            request::CreatePullPointSubscription(eventsServiceUrl, user, kTerminationSeconds, filters, topics);
        LOOP_LOG(Trace) << "Request CreatePullPointSubscription: " << request.envelope;
        answer = calls.SendRaw(eventsServiceUrl, request, kRequestTimeoutMs, "CreatePullPointSubscription",
                               connection.transport, &error);
        if (!filters.empty() && answer.second == 400) {
            CAMERA_LOG(Warning) << "the camera refused a subscription filtered by topic; subscribing to all its events";
            parameters.useTopicFilter = false;
            continue;
        }
        break;
    }
    const std::string text = AnalyzeAnswerOnErrors(eventsServiceUrl, answer, "CreatePullPointSubscription", error);
    LOOP_LOG(Trace) << "Successfully requested CreatePullPointSubscription";
    LOOP_LOG(Trace) << text;
    PullPointData p = parser::CreatePullPointSubscriptionResponse(text);
    if (p.subscriptionId.empty() && p.address.empty())
        throw std::runtime_error("Error while creating pull point subscription");
    // Renew, PullMessages and Unsubscribe go to the pull point's own address,
    // reached the way the device service is.
    p.address = p.address.empty() ? eventsServiceUrl : Fix(p.address);
    pullPoint = p;
    subscribed = true;
    matcher.reset(new MessageMatcher(std::move(types), videoSourceTokens, camera));
    LOOP_LOG(Trace) << "create session success!";
}

bool LoopSession::Renew() {
    user = UpdateTime();
    const std::string answer = Send(pullPoint.address, request::Renew(user, pullPoint, kTerminationSeconds), "Renew");
    if (parser::RenewResponse(answer) < 1) {
        CAMERA_LOG(Error) << "the camera's answer to the renewal of the subscription does not parse";
        return false;
    }
    LOOP_LOG(Debug) << "Successfully requested RenewPullPointSubscription";
    return true;
}

void LoopSession::Pull(EventProcessor& processor) {
    const std::string answer = Send(pullPoint.address, request::PullMessages(user, pullPoint, kPullTimeoutSeconds, 1),
                                    "PullMessages");
    const std::vector<EventMessage> messages = parser::PullMessagesResponse(answer);
    if (messages.empty()) LOOP_LOG(Trace) << "Pull Messages: No events";
    for (const EventMessage& m : messages) {
        bool accepted = false;
        const bool watched = matcher->Handle(m, processor, NowMs(), &accepted);
        if (statistics) EventsStatistic::Add(watched && accepted ? statistics->accepted : statistics->unexpected, m);
    }
}

void LoopSession::Unsubscribe(bool stopping) {
    if (!subscribed) return;
    subscribed = false;
    try {
        const OnvifRequest request = request::Unsubscribe(user, pullPoint);
        if (stopping) {
            // The call set is stopped: one last exchange of its own, short.
            AnalyzeAnswerOnErrors(pullPoint.address,
                                  SendRequest(pullPoint.address, request, kStopUnsubscribeMs, connection.transport),
                                  "Unsubscribe");
        } else {
            calls.Send(pullPoint.address, request, kUnsubscribeMs, "Unsubscribe", connection.transport);
        }
        LOOP_LOG(Debug) << "Unsubscribed: " << utils::PrepareUrlForLogging(pullPoint.address);
    } catch (const std::exception& e) {
        LOOP_LOG(Debug) << "Unsubscribe failed: " << e.what();
    }
}

}  // namespace

// ---------------------------------------------------------------- control

void SessionControl::Reset() {
    utils::UniqueLock<utils::Mutex> lock(mutex_);
    stopRequested_ = false;
    newEventsPending_ = false;
    pendingEvents_.clear();
    calls_.Reset();
}

void SessionControl::Stop() {
    {
        utils::UniqueLock<utils::Mutex> lock(mutex_);
        stopRequested_ = true;
        cond_.NotifyAll();
    }
    calls_.Cancel();
}

bool SessionControl::IsRunning() const {
    utils::UniqueLock<utils::Mutex> lock(mutex_);
    return !stopRequested_;
}

void SessionControl::SetNewEvents(std::vector<OnvifCustomEvent>& events) {
    utils::UniqueLock<utils::Mutex> lock(mutex_);
    pendingEvents_.swap(events);
    newEventsPending_ = true;
    cond_.NotifyAll();
}

void SessionControl::GetNewEvents(std::vector<OnvifCustomEvent>& out, bool wait) {
    out.clear();
    utils::UniqueLock<utils::Mutex> lock(mutex_);
    while (wait && !stopRequested_ && !newEventsPending_) cond_.Wait(lock);
    out.swap(pendingEvents_);
    newEventsPending_ = false;
}

bool SessionControl::WaitNewState(int timeoutMs) {
    const int64_t deadline = NowMs() + std::max(timeoutMs, 0);
    utils::UniqueLock<utils::Mutex> lock(mutex_);
    while (true) {
        if (stopRequested_ || newEventsPending_) return true;
        const int left = Remaining(deadline);
        if (left <= 0) return false;
        cond_.WaitFor(lock, left);
    }
}

// ---------------------------------------------------------------- matching

KnownEventType KnownEventType::CreateEvent(OnvifCustomEvent::EventType type, const std::string& topic,
                                           const std::string& dataName, const std::string& sourceName,
                                           OnvifCustomEvent::SourceTokenType tokenType,
                                           OnvifCustomEvent::AutoRepeatType autoRepeat) {
    KnownEventType k;
    k.event = OnvifCustomEvent(topic, OnvifCustomEvent::Data(dataName, ""), autoRepeat,
                               OnvifCustomEvent::Channel(sourceName, tokenType));
    k.event.eventType = type;
    k.autoRepeatEnabled = autoRepeat != OnvifCustomEvent::Off;
    if (!sourceName.empty()) k.sourceKeyNames.push_back(sourceName);
    return k;
}

const std::vector<KnownEventType>& BuiltInEventTypes() {
    typedef OnvifCustomEvent E;
    static const std::vector<KnownEventType> table = {
        KnownEventType::CreateEvent(E::Motion, "VideoSource/MotionAlarm", "State", "Source", E::VideoSource, E::Auto),
        KnownEventType::CreateEvent(E::Motion, "VideoAnalytics/MotionDetection", "motion", "", E::VideoSource, E::On),
        KnownEventType::CreateEvent(E::Motion, "RuleEngine/CellMotionDetector/Motion", "IsMotion",
                                    "VideoSourceConfigurationToken", E::VideoSourceConfiguration, E::Off),
        KnownEventType::CreateEvent(E::Motion, "RuleEngine/MotionRegionDetector/Motion", "State", "VideoSource",
                                    E::VideoSource, E::Off),
        KnownEventType::CreateEvent(E::Sound, "AudioAnalytics/Audio/DetectedSound", "isSoundDetected",
                                    "AudioSourceConfigurationToken", E::AudioSourceConfiguration, E::Off),
    };
    return table;
}

void RepeatKeyFilter::Copy(const std::vector<std::string>& names, const std::vector<EventData>& items,
                           std::vector<std::string>& key) {
    for (const std::string& name : names) {
        auto it = std::find_if(items.begin(), items.end(), [&](const EventData& d) { return d.name == name; });
        key.push_back(it == items.end() ? std::string() : it->value);
    }
}

std::string MakeMsgDataString(const std::string& title, const std::vector<EventData>& items) {
    std::string out = title + ": [ ";
    for (const EventData& d : items) out += "(" + d.name + "," + d.value + ")";
    return out + " ]";
}

std::string MakeTaggedInfoString(const EventMessage& m) {
    return "Message: \nTopic: [ " + m.topic + " ]\nOperation: [ " +
           (m.propertyOperation ? *m.propertyOperation : std::string("Unsupported")) + " ]\n" +
           MakeMsgDataString("Data", m.data) + "\n" + MakeMsgDataString("Sources", m.source) + "\n";
}

bool MessageMatcher::Handle(const EventMessage& message, EventProcessor& processor, int64_t nowMs, bool* accepted) {
    *accepted = false;
    processor.SourceMessage(message);
    const std::string topic = StripTopicFromNamespaces(message.topic);
    auto type = std::find_if(types_.begin(), types_.end(),
                             [&](const KnownEventType& k) { return k.event.topic == topic; });
    if (type == types_.end()) return false;
    const OnvifCustomEvent& event = type->event;
    enum { Active, Inactive, Wrong } state = Active;
    if (!event.data.name.empty()) {
        auto item = std::find_if(message.data.begin(), message.data.end(),
                                 [&](const EventData& d) { return d.name == event.data.name; });
        if (item == message.data.end())
            state = Wrong;
        else
            state = event.data.IsActive(item->value) ? Active : Inactive;
    }
    std::string channel;
    if (!event.channel.source.empty()) {
        auto item = std::find_if(message.source.begin(), message.source.end(),
                                 [&](const EventData& d) { return d.name == event.channel.source; });
        const std::string value = item == message.source.end() ? std::string() : item->value;
        if (event.channel.tokenType == OnvifCustomEvent::VideoSource) {
            channel = value;
        } else {
            auto mapped = videoSourceTokens_.find(value);
            channel = mapped == videoSourceTokens_.end() ? std::string() : mapped->second;
        }
    }
    if (state == Wrong) {
        // Said once for the topic: the camera sends it again and again.
        if (saidWrong_.insert(event.topic).second)
            MATCHER_LOG(Warning) << "the camera's event " << event.topic << " came without its data "
                                 << event.data.name << "; such messages are left out (check the data name of the "
                                                       "custom event in the camera's settings)";
        return false;
    }
    *accepted = true;
    if (state == Inactive)
        LOOP_LOG(Debug) << "end of event: " << event.topic;
    else
        processor.FilteredMessage(event, channel, false);
    if (!type->autoRepeatEnabled) return true;
    std::vector<std::string> key;
    RepeatKeyFilter::Copy(type->sourceKeyNames, message.source, key);
    if (!type->keyNames.empty()) RepeatKeyFilter::Copy(type->keyNames, message.key, key);
    if (state == Inactive) {
        auto it = type->repeatStates.find(key);
        if (it != type->repeatStates.end()) it->second.active = false;
        return true;
    }
    KnownEventType::RepeatState& s = type->repeatStates[key];
    if (event.autoRepeat == OnvifCustomEvent::Auto && s.active) {
        // The camera repeats its active messages itself.
        type->autoRepeatEnabled = false;
        type->repeatStates.clear();
        MATCHER_LOG(Info) << "the camera repeats its event " << event.topic
                          << " while it lasts; the server no longer repeats it";
        return true;
    }
    if (!s.active) s.channel = channel;
    s.active = true;
    s.periodMs = kRepeatPeriodMs;
    s.deadline = nowMs + kRepeatPeriodMs;
    return true;
}

bool MessageMatcher::RepeatPass(EventProcessor& processor, int64_t nowMs) {
    bool any = false;
    for (KnownEventType& type : types_) {
        if (!type.autoRepeatEnabled) continue;
        any = true;
        for (auto& entry : type.repeatStates) {
            KnownEventType::RepeatState& s = entry.second;
            if (!s.active) continue;
            const int64_t left = s.deadline - nowMs;
            s.periodMs = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(left, kRepeatPeriodMs), 0));
            if (s.periodMs >= 1 && left >= 1) continue;
            processor.FilteredMessage(type.event, s.channel, true);
            s.active = true;
            s.periodMs = kRepeatPeriodMs;
            s.deadline = nowMs + kRepeatPeriodMs;
        }
    }
    return any;
}

// ---------------------------------------------------------------- the loop

void RunLoop(const SessionParameters& parameters, const OnvifConnectParams& connection,
             boost::shared_ptr<SessionControl> control, boost::shared_ptr<EventProcessor> processor) {
    LoopSession session(parameters, connection, *control);
    control->GetNewEvents(session.customEvents, true);
    LOOP_LOG(Debug) << "RunLoop() run with events count = " << session.customEvents.size();
    int authFailures = 0;
    int64_t authWaitLoggedMs = 0;
    std::string authErrorLogged;
    while (true) {
        if (!control->IsRunning()) {
            LOOP_LOG(Debug) << "RunLoop() stopped";
            return;
        }
        const int64_t sessionStart = NowMs();
        bool authFailed = false;
        try {
            UserData user = session.UpdateTime();
            session.CreateSession(user);
            authFailures = 0;
            authErrorLogged.clear();
            if (session.statistics) session.statistics->Clear();
            int64_t renewDeadline = sessionStart + kRenewPeriodMs;
            bool repeatPass = true;
            while (true) {
                const int64_t cycleStart = NowMs();
                if (renewDeadline - cycleStart < 1) {
                    if (!session.Renew()) break;
                    renewDeadline = NowMs() + kRenewPeriodMs;
                    if (session.statistics) session.statistics->Print();
                }
                session.Pull(*processor);
                if (repeatPass) repeatPass = session.matcher->RepeatPass(*processor, NowMs());
                if (control->WaitNewState(Remaining(cycleStart + kPullCycleMs))) break;
            }
            if (session.statistics) session.statistics->Print();
        } catch (const std::exception& e) {
            const std::string what = e.what();
            authFailed = onvif_utils::IsCredentialsRefusal(what);
            if (!control->IsRunning()) {
                LOOP_LOG(Debug) << "RunLoop(): stopped during: " << what;
            } else if (!authFailed || what != authErrorLogged) {
                ORV_LOG(utils, ::orvlog::Error) << "ONVIF events of camera " << session.camera
                                                << ": the session ended: " << what << "; a new one in "
                                                << kSessionPeriodMs / 1000 << " s";
                if (authFailed) authErrorLogged = what;
            }
        } catch (...) {
            ORV_LOG(utils, ::orvlog::Error) << "ONVIF events of camera " << session.camera
                                            << ": the session ended for an unknown cause; a new one in "
                                            << kSessionPeriodMs / 1000 << " s";
        }
        session.Unsubscribe(!control->IsRunning());

        int64_t waitMs = kSessionPeriodMs;
        if (authFailed) {
            ++authFailures;
            waitMs = kAuthBackoffFirstMs;
            for (int i = 1; i < authFailures && waitMs < kAuthBackoffMaxMs; ++i) waitMs *= 2;
            waitMs = std::min(waitMs, kAuthBackoffMaxMs);
            if (waitMs != authWaitLoggedMs) {
                ORV_LOG(utils, ::orvlog::Warning)
                    << "ONVIF events of camera " << session.camera
                    << ": the camera refuses the login; check the camera's user and password; next session in "
                    << waitMs / 1000 << " s";
                authWaitLoggedMs = waitMs;
            }
        } else {
            authWaitLoggedMs = 0;
        }
        if (control->WaitNewState(Remaining(sessionStart + waitMs))) {
            session.customEvents.clear();
            std::vector<OnvifCustomEvent> taken;
            control->GetNewEvents(taken, false);
            if (control->IsRunning()) {
                session.customEvents.swap(taken);
                LOOP_LOG(Debug) << "RunLoop() new events count = " << session.customEvents.size();
                authFailures = 0;
            }
        }
    }
}

}  // namespace events
}  // namespace onvif_utils
