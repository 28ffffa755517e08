// The ONVIF pull-point loop: keeps a pull-point subscription alive on one
// camera and turns its notifications into calls of an EventProcessor.
//
// RunLoop runs on the caller's thread until SessionControl::Stop; each pass
// is a session: the camera's clock, its media and events services, the event
// types to watch (a built-in table of motion and sound topics, or the user's
// definitions), a subscription, then one PullMessages after another with a
// renewal every 30 s. Every session ends with a best-effort Unsubscribe. A
// failed session is followed by a new one 5 s after it began; a camera that
// refuses the credentials is tried again after 5 s doubling up to 10 min.
//
// Threads: SessionControl may be called from any thread; Stop breaks the
// SOAP exchange in flight, so RunLoop returns within about a second (the
// last Unsubscribe has a 1 s budget). Both EventProcessor callbacks run on
// the loop's thread and never after RunLoop returned.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <onvif_utils/OnvifCommon.h>
#include <onvif_utils/cancellable_calls.h>
#include <onvif_utils/connect.h>
#include <onvif_utils/events.h>
#include <utils/condition_variable.h>
#include <utils/mutex.h>

#include "device_db/motion_detector/onvif_custom_event.h"

namespace onvif_utils {
namespace events {

struct SessionParameters {
    // Subscribe with a topic filter; cleared for good once a camera answers
    // 400 to a filtered subscription.
    bool useTopicFilter = true;
    // Written by the session.
    int32_t topicCount = 0;
    int32_t eventTypeCount = 0;
    bool collectStatistics = false;
};

class SessionControl {
public:
    // Clears both flags, the pending definitions and a former stop of the
    // SOAP exchanges.
    void Reset();
    // Asks the loop to end and breaks its exchange in flight.
    void Stop();
    bool IsRunning() const;
    // Hands definitions to the loop (events gets the former pending list).
    void SetNewEvents(std::vector<OnvifCustomEvent>& events);
    // Takes the pending definitions; with wait, first waits for a hand-over
    // or a stop.
    void GetNewEvents(std::vector<OnvifCustomEvent>& out, bool wait);
    // True at once when a stop or a hand-over is pending; else waits up to
    // timeoutMs for one.
    bool WaitNewState(int timeoutMs);
    // The loop's SOAP exchanges.
    CancellableCalls& Calls() { return calls_; }

private:
    mutable utils::Mutex mutex_;
    utils::ConditionVariable cond_;
    bool stopRequested_ = false;
    bool newEventsPending_ = false;
    std::vector<OnvifCustomEvent> pendingEvents_;
    CancellableCalls calls_;
};

class EventProcessor {
public:
    virtual ~EventProcessor() = default;
    // Every parsed message, before matching.
    virtual void SourceMessage(const EventMessage&) {}
    // An active message of a watched event type, or its repetition.
    virtual void FilteredMessage(const OnvifCustomEvent& event, const std::string& channel, bool repeated) = 0;
};

// One watched event type of a session.
struct KnownEventType {
    struct RepeatState {
        bool active = false;
        std::string channel;
        int32_t periodMs = 0;
        int64_t deadline = -1;  // monotonic ms
    };
    static KnownEventType CreateEvent(OnvifCustomEvent::EventType type, const std::string& topic,
                                      const std::string& dataName, const std::string& sourceName,
                                      OnvifCustomEvent::SourceTokenType tokenType,
                                      OnvifCustomEvent::AutoRepeatType autoRepeat);

    KnownEventType() : event("") {}
    OnvifCustomEvent event;
    bool autoRepeatEnabled = false;
    bool operationSupport = false;
    std::vector<std::string> sourceKeyNames;
    std::vector<std::string> keyNames;
    std::map<std::vector<std::string>, RepeatState> repeatStates;
};

struct RepeatKeyFilter {
    // For each name, the value of the first item of that name ("" if none).
    static void Copy(const std::vector<std::string>& names, const std::vector<EventData>& items,
                     std::vector<std::string>& key);
};

std::string MakeMsgDataString(const std::string& title, const std::vector<EventData>& items);
std::string MakeTaggedInfoString(const EventMessage& message);

// The built-in motion and sound topics (filled once, read-only after).
const std::vector<KnownEventType>& BuiltInEventTypes();

// The matching of one session: what it watches and how each message of the
// camera is judged. Belongs to the loop's thread.
class MessageMatcher {
public:
    // camera: as the log names it (its address without credentials).
    MessageMatcher(std::vector<KnownEventType> types, std::map<std::string, std::string> videoSourceTokens,
                   std::string camera = std::string())
        : types_(std::move(types)), videoSourceTokens_(std::move(videoSourceTokens)), camera_(std::move(camera)) {}
    // Matches one message; true when it belongs to a watched type (active,
    // inactive or wrong), false when unexpected.
    bool Handle(const EventMessage& message, EventProcessor& processor, int64_t nowMs, bool* accepted);
    // Reports the repetitions that are due; false when no type repeats any
    // more.
    bool RepeatPass(EventProcessor& processor, int64_t nowMs);
    const std::vector<KnownEventType>& Types() const { return types_; }

private:
    std::vector<KnownEventType> types_;
    std::map<std::string, std::string> videoSourceTokens_;
    std::string camera_;
    std::set<std::string> saidWrong_;  // the topics whose wrong message was said
};

void RunLoop(const SessionParameters& parameters, const OnvifConnectParams& connection,
             boost::shared_ptr<SessionControl> control, boost::shared_ptr<EventProcessor> processor);

}  // namespace events
}  // namespace onvif_utils
