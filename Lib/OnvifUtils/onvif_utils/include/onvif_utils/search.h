// The search service: requests that open, poll and close event and metadata
// searches over a device's recordings, the recording summary and information,
// and the parsers of their answers. Stateless; any thread may call them.
//
// One event search: FindEvents (its answer read by GetFindResponse gives the
// search token), GetEventSearchResults with that token until the job state
// is Completed (each answer read into one record-state set), then EndSearch.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "onvif_utils/onvif_request.h"

namespace onvif_utils {
namespace search {

struct FindScope {
    std::vector<std::string> includedRecordings;  // empty: every recording
};

enum SearchJobState : int32_t { Queued = 0, Searching = 1, Completed = 2, Unknown = 3 };

struct RecordingSummary {
    long dataFrom = 0;
    boost::optional<long> dataUntil;
    uint32_t numberRecordings = 0;
};

enum TrackType : int32_t { Video = 0, Audio = 1, Metadata = 2, Extended = 3, Other = 4 };

struct TrackInformation {
    std::string trackToken;
    TrackType trackType = Other;
    long dataFrom = 0;
    long dataTo = 0;
};

struct RecordingInformation {
    std::string recordingToken;
    std::vector<TrackInformation> tracks;
    std::string recordingStatus;
};

// Time ascending; at one time the stop (false) before the start (true).
struct RecordStateCompare {
    bool operator()(const std::pair<unsigned long, bool>& a, const std::pair<unsigned long, bool>& b) const {
        return a.first != b.first ? a.first < b.first : (!a.second && b.second);
    }
};
typedef std::set<std::pair<unsigned long, bool>, RecordStateCompare> RecordStates;

namespace request {

OnvifRequest GetRecordingSummary(const UserData& user);
OnvifRequest GetSearchState(const UserData& user, const std::string& searchToken);
OnvifRequest GetMediaAttributes(const UserData& user, const std::string& recordingToken, long time);
OnvifRequest GetRecordingInformation(const UserData& user, const std::string& recordingToken);
// searchFilter is an XML fragment put in unchanged; it may use the tt, wsnt
// and tns1 prefixes and those of customTopics.
OnvifRequest FindEvents(const UserData& user, int keepAliveTime, long startPoint, const FindScope& scope,
                        bool includeStartState, const std::string& searchFilter,
                        const boost::optional<long>& endPoint, int maxMatches,
                        const std::set<CustomTopic>& customTopics);
OnvifRequest FindMetadata(const UserData& user, int keepAliveTime, long startPoint, const FindScope& scope,
                          const std::string& metadataFilter, const boost::optional<long>& endPoint, int maxMatches,
                          const std::set<CustomTopic>& customTopics);
OnvifRequest GetEventSearchResults(const UserData& user, const std::string& searchToken, int waitTime);
OnvifRequest GetMetadataSearchResults(const UserData& user, const std::string& searchToken, int waitTime);
OnvifRequest GetServiceCapabilities(const UserData& user);
OnvifRequest EndSearch(const UserData& user, const std::string& searchToken);

}  // namespace request

namespace parser {

RecordingSummary GetRecordingSummaryResponse(const std::string& answer);
SearchJobState GetSearchStateResponse(const std::string& answer);
RecordingInformation GetRecordingInformationResponse(const std::string& answer);
// The search token of a FindEvents or FindMetadata answer.
std::string GetFindResponse(const std::string& answer);
// The job state of a results answer; its recording-state (or track
// data-presence) changes are added to states. recordingToken and trackToken
// filter the results, empty: any. A result without a readable Time is left
// out. Entries added before a parse error stay.
SearchJobState GetEventRecordingSearchResultsResponse(const std::string& answer, const std::string& recordingToken,
                                                      const std::string& trackToken, RecordStates& states);
SearchJobState GetEventTrackSearchResultsResponse(const std::string& answer, const std::string& recordingToken,
                                                  const std::string& trackToken, RecordStates& states);
// The end point of an EndSearch answer; 0 when none.
long EndPointResponse(const std::string& answer);

}  // namespace parser
}  // namespace search
}  // namespace onvif_utils
