#include "onvif_utils/search.h"

#include <utils/logging.h>
#include <utils/time.h>

#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {
namespace search {

namespace request {

using impl::request::TagSimple;
using impl::request::XmlEscape;

namespace {

std::string JoinString(const std::vector<std::string>& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ' ';
        out += list[i];
    }
    return out;
}

std::string TimeText(long t) { return utils::TimeToStr8601Utc(static_cast<time_t>(t), true); }

std::string ScopeElement(const FindScope& scope) {
    std::vector<std::string> tokens;
    for (const auto& t : scope.includedRecordings) tokens.push_back(XmlEscape(t));
    return TagSimple("Scope", tokens.empty() ? std::string() : TagSimple("IncludedRecordings", JoinString(tokens)));
}

std::string FindHead(long startPoint, const boost::optional<long>& endPoint, const FindScope& scope) {
    std::string content = TagSimple("StartPoint", TimeText(startPoint));
    if (endPoint) content += TagSimple("EndPoint", TimeText(*endPoint));
    return content + ScopeElement(scope);
}

std::string FindTail(int maxMatches, int keepAliveTime) {
    std::string content;
    if (maxMatches != 0) content += TagSimple("MaxMatches", impl::ConvertToString<int>(maxMatches));
    return content + TagSimple("KeepAliveTime", impl::MakeDuration(static_cast<unsigned>(keepAliveTime)));
}

const unsigned kFindMask = Topic::Schema | Topic::BaseNotification | Topic::Topics;

OnvifRequest Search(const std::string& operation, const UserData& user, const std::string& content) {
    return impl::request::ServiceRequest(operation, Topic::Search, user, content);
}

// A find request declares the prefixes its filter may use.
OnvifRequest Find(const std::string& operation, const UserData& user, const std::string& content,
                  const std::set<CustomTopic>& topics) {
    using namespace impl::request;
    return Template(MakeAction(operation, Topic::Search), user, Tag(operation, Topic::Search, content), kFindMask,
                    topics);
}

std::string Results(const std::string& searchToken, int waitTime) {
    std::string content = TagSimple("SearchToken", XmlEscape(searchToken));
    if (waitTime != 0) content += TagSimple("WaitTime", impl::MakeDuration(static_cast<unsigned>(waitTime)));
    return content;
}

}  // namespace

OnvifRequest GetRecordingSummary(const UserData& user) { return Search("GetRecordingSummary", user, ""); }

OnvifRequest GetSearchState(const UserData& user, const std::string& searchToken) {
    return Search("GetSearchState", user, TagSimple("SearchToken", XmlEscape(searchToken)));
}

OnvifRequest GetMediaAttributes(const UserData& user, const std::string& recordingToken, long time) {
    return Search("GetMediaAttributes", user,
                  TagSimple("RecordingTokens", XmlEscape(recordingToken)) + TagSimple("Time", TimeText(time)));
}

OnvifRequest GetRecordingInformation(const UserData& user, const std::string& recordingToken) {
    return Search("GetRecordingInformation", user, TagSimple("RecordingToken", XmlEscape(recordingToken)));
}

OnvifRequest FindEvents(const UserData& user, int keepAliveTime, long startPoint, const FindScope& scope,
                        bool includeStartState, const std::string& searchFilter,
                        const boost::optional<long>& endPoint, int maxMatches,
                        const std::set<CustomTopic>& customTopics) {
    const std::string content = FindHead(startPoint, endPoint, scope) + TagSimple("SearchFilter", searchFilter) +
                                TagSimple("IncludeStartState", includeStartState ? "true" : "false") +
                                FindTail(maxMatches, keepAliveTime);
    return Find("FindEvents", user, content, customTopics);
}

OnvifRequest FindMetadata(const UserData& user, int keepAliveTime, long startPoint, const FindScope& scope,
                          const std::string& metadataFilter, const boost::optional<long>& endPoint, int maxMatches,
                          const std::set<CustomTopic>& customTopics) {
    const std::string content = FindHead(startPoint, endPoint, scope) +
                                TagSimple("MetadataFilter", TagSimple("MetadataStreamFilter", metadataFilter)) +
                                FindTail(maxMatches, keepAliveTime);
    return Find("FindMetadata", user, content, customTopics);
}

OnvifRequest GetEventSearchResults(const UserData& user, const std::string& searchToken, int waitTime) {
    return Search("GetEventSearchResults", user, Results(searchToken, waitTime));
}

OnvifRequest GetMetadataSearchResults(const UserData& user, const std::string& searchToken, int waitTime) {
    return Search("GetMetadataSearchResults", user, Results(searchToken, waitTime));
}

OnvifRequest GetServiceCapabilities(const UserData& user) { return Search("GetServiceCapabilities", user, ""); }

OnvifRequest EndSearch(const UserData& user, const std::string& searchToken) {
    return Search("EndSearch", user, TagSimple("SearchToken", XmlEscape(searchToken)));
}

}  // namespace request

namespace parser {

using impl::parser::FindText;
using impl::parser::Guarded;
using impl::parser::Tree;
using impl::parser::cutPrefix;
using impl::parser::recursive_find_string;

namespace {

std::string Name(const char* parser) { return std::string("onvif_utils::") + parser + "()"; }

SearchJobState StateOf(const std::string& text) {
    if (text == "Queued") return Queued;
    if (text == "Searching") return Searching;
    if (text == "Completed") return Completed;
    return Unknown;
}

TrackType TrackTypeOf(const std::string& text) {
    if (text == "Video") return Video;
    if (text == "Audio") return Audio;
    if (text == "Metadata") return Metadata;
    if (text == "Extended") return Extended;
    return Other;
}

// xs:boolean: "true" and "1" (blanks around allowed).
bool XsBoolean(std::string text) {
    const size_t b = text.find_first_not_of(" \t\r\n");
    const size_t e = text.find_last_not_of(" \t\r\n");
    text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
    return text == "true" || text == "1";
}

// The item value of an event of topic, when its first data item is name.
boost::optional<std::string> ReadEvent(Tree& event, const char* topic, const char* name) {
    Tree* t = recursive_find_string(event, "Topic");
    if (!t || cutPrefix(t->data()) != topic) return boost::none;
    Tree* data = recursive_find_string(event, "Data");
    Tree* item = data ? recursive_find_string(*data, "SimpleItem") : nullptr;
    if (!item) return boost::none;
    if (item->get<std::string>("<xmlattr>.Name") != name) return boost::none;
    return item->get<std::string>("<xmlattr>.Value");
}

boost::optional<std::string> ParseRecodingEvent(Tree& event) {
    return ReadEvent(event, "RecordingHistory/Recording/State", "IsRecording");
}

boost::optional<std::string> ParseTrackEvent(Tree& event) {
    return ReadEvent(event, "RecordingHistory/Track/State", "IsDataPresent");
}

template <class Reader>
SearchJobState ParseEvents(const std::string& answer, const std::string& recordingToken,
                           const std::string& trackToken, RecordStates& states, Reader reader) {
    return impl::parser::GuardedUpTo(Name("GetEventSearchResultsResponse"), "", answer,
                                     impl::parser::kMaxSearchAnswerBytes, Unknown, [&](Tree& tree) {
        Tree* list = recursive_find_string(tree, "ResultList");
        if (!list) return Unknown;
        Tree* stateNode = recursive_find_string(tree, "SearchState");
        const SearchJobState state = stateNode ? StateOf(stateNode->data()) : Unknown;
        enum { Undecided, EmptyTrack, NamedTrack } mode = Undecided;
        for (auto& child : *list) {
            if (cutPrefix(child.first) != "Result") continue;
            Tree& result = child.second;
            const std::string recording = FindText(result, "RecordingToken");
            const std::string track = FindText(result, "TrackToken");
            Tree* event = recursive_find_string(result, "Event");
            if (!event) continue;
            const boost::optional<std::string> value = reader(*event);
            if (!value) continue;
            Tree* timeNode = recursive_find_string(result, "Time");
            if (!timeNode) continue;  // no time: nothing to place it at
            const long time = impl::ParseTime(timeNode->data());
            if (time <= 0) continue;
            if (!recordingToken.empty() && recordingToken != recording) {
                UTILS_LOG_DEBUG("onvif_utils") << "Ignore by recording: " << recordingToken << " == " << recording;
                continue;
            }
            if (mode == Undecided) mode = track.empty() ? EmptyTrack : NamedTrack;
            if (!trackToken.empty()) {
                if (mode == EmptyTrack && !track.empty()) {
                    UTILS_LOG_DEBUG("onvif_utils") << "Ignore by empty track: \"" << recording << "\"";
                    continue;
                }
                if (mode == NamedTrack && track != trackToken) {
                    UTILS_LOG_DEBUG("onvif_utils") << "Ignore by track: " << trackToken << " == " << track;
                    continue;
                }
            }
            states.insert(std::make_pair(static_cast<unsigned long>(time), XsBoolean(*value)));
        }
        return state;
    });
}

}  // namespace

RecordingSummary GetRecordingSummaryResponse(const std::string& answer) {
    return Guarded(Name("GetRecordingSummaryResponse"), "", answer, RecordingSummary(), [](Tree& tree) {
        RecordingSummary out;
        Tree* summary = recursive_find_string(tree, "Summary");
        if (!summary) return out;
        out.dataFrom = impl::ParseTime(FindText(*summary, "DataFrom"));
        const std::string until = FindText(*summary, "DataUntil");
        if (!until.empty()) out.dataUntil = static_cast<long>(impl::ParseTime(until));
        if (Tree* n = recursive_find_string(*summary, "NumberRecordings")) out.numberRecordings = n->get_value<uint32_t>();
        return out;
    });
}

SearchJobState GetSearchStateResponse(const std::string& answer) {
    return Guarded(Name("GetSearchStateResponse"), "", answer, Unknown,
                   [](Tree& tree) { return StateOf(FindText(tree, "State")); });
}

RecordingInformation GetRecordingInformationResponse(const std::string& answer) {
    return Guarded(Name("GetRecordingInformationResponse"), "", answer, RecordingInformation(), [](Tree& tree) {
        RecordingInformation out;
        Tree* info = recursive_find_string(tree, "RecordingInformation");
        if (!info) return out;
        out.recordingToken = FindText(*info, "RecordingToken");
        out.recordingStatus = FindText(*info, "RecordingStatus");
        for (auto& child : *info) {
            if (cutPrefix(child.first) != "Track") continue;
            Tree& t = child.second;
            TrackInformation track;
            track.trackToken = FindText(t, "TrackToken");
            if (Tree* from = recursive_find_string(t, "DataFrom")) track.dataFrom = impl::ParseTime(from->data());
            if (Tree* to = recursive_find_string(t, "DataTo")) track.dataTo = impl::ParseTime(to->data());
            if (Tree* type = recursive_find_string(t, "TrackType")) track.trackType = TrackTypeOf(type->data());
            out.tracks.push_back(track);
        }
        return out;
    });
}

std::string GetFindResponse(const std::string& answer) {
    return Guarded(Name("GetFindResponse"), "", answer, std::string(),
                   [](Tree& tree) { return FindText(tree, "SearchToken"); });
}

SearchJobState GetEventRecordingSearchResultsResponse(const std::string& answer, const std::string& recordingToken,
                                                      const std::string& trackToken, RecordStates& states) {
    return ParseEvents(answer, recordingToken, trackToken, states, ParseRecodingEvent);
}

SearchJobState GetEventTrackSearchResultsResponse(const std::string& answer, const std::string& recordingToken,
                                                  const std::string& trackToken, RecordStates& states) {
    return ParseEvents(answer, recordingToken, trackToken, states, ParseTrackEvent);
}

long EndPointResponse(const std::string& answer) {
    return Guarded(Name("EndPointResponse"), "", answer, 0L, [](Tree& tree) -> long {
        Tree* response = recursive_find_string(tree, "EndSearchResponse");
        if (!response) return 0;
        Tree* end = recursive_find_string(*response, "Endpoint");
        return end ? static_cast<long>(impl::ParseTime(end->data())) : 0;
    });
}

}  // namespace parser
}  // namespace search
}  // namespace onvif_utils
