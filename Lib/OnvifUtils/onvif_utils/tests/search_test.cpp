// The search service's requests and parsers, the pairing of recording-state
// events into intervals, and the update rules of a track's interval list,
// each on a few events per case.
#include <gtest/gtest.h>

#include <kvtest/log_capture.h>

#include "onvif_utils/search.h"
#include "onvif_utils/search_intervals.h"

namespace {

using namespace onvif_utils;
using namespace onvif_utils::search;

std::string Body(const OnvifRequest& r, const std::string& op) {
    const std::string& e = r.envelope;
    const size_t b = e.find("<" + op);
    const size_t end = e.find("</" + op + ">");
    return b == std::string::npos ? std::string() : e.substr(b, end == std::string::npos ? std::string::npos : end - b);
}

TEST(SearchRequests, GivenEachRequest_ThenItsActionAndElementsAreThoseOfTheSearchService) {
    const UserData user;
    struct Case {
        OnvifRequest request;
        const char* op;
        std::vector<const char*> has;
        std::vector<const char*> hasNot;
    } cases[] = {
        {request::FindEvents(user, 10, 0, FindScope(), true, "<tt:F/>", boost::none, 0, {}), "FindEvents",
         {"<StartPoint>1970-01-01T00:00:00Z</StartPoint><Scope/><SearchFilter><tt:F/></SearchFilter>"
          "<IncludeStartState>true</IncludeStartState><KeepAliveTime>PT10S</KeepAliveTime>"},
         {"EndPoint", "MaxMatches"}},
        {request::FindEvents(user, 0, 100, FindScope{{"A", "B&"}}, false, "", 50L, 7, {}), "FindEvents",
         {"<EndPoint>1970-01-01T00:00:50Z</EndPoint><Scope><IncludedRecordings>A B&amp;</IncludedRecordings></Scope>"
          "<SearchFilter/><IncludeStartState>false</IncludeStartState><MaxMatches>7</MaxMatches><KeepAliveTime/>"},
         {}},
        {request::FindMetadata(user, 10, 0, FindScope(), "x", boost::none, 0, {}), "FindMetadata",
         {"<MetadataFilter><MetadataStreamFilter>x</MetadataStreamFilter></MetadataFilter>"}, {"EndPoint"}},
        {request::GetEventSearchResults(user, "t<1", 0), "GetEventSearchResults",
         {"<SearchToken>t&lt;1</SearchToken>"}, {"WaitTime"}},
        {request::GetEventSearchResults(user, "t", 10), "GetEventSearchResults", {"<WaitTime>PT10S</WaitTime>"}, {}},
        {request::GetMetadataSearchResults(user, "t", 10), "GetMetadataSearchResults", {"<WaitTime>PT10S"}, {}},
        {request::EndSearch(user, "t"), "EndSearch", {"<SearchToken>t</SearchToken>"}, {}},
        {request::GetSearchState(user, "t"), "GetSearchState", {"<SearchToken>t</SearchToken>"}, {}},
        {request::GetRecordingInformation(user, "R"), "GetRecordingInformation", {"<RecordingToken>R<"}, {}},
        {request::GetMediaAttributes(user, "R", 1), "GetMediaAttributes",
         {"<RecordingTokens>R</RecordingTokens><Time>1970-01-01T00:00:01Z</Time>"}, {}},
        {request::GetRecordingSummary(user), "GetRecordingSummary", {"<GetRecordingSummary xmlns="}, {}},
        {request::GetServiceCapabilities(user), "GetServiceCapabilities", {"<GetServiceCapabilities xmlns="}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(c.request.action, std::string("http://www.onvif.org/ver10/search/wsdl/") + c.op);
        const std::string body = Body(c.request, c.op);
        for (const char* h : c.has) EXPECT_NE(body.find(h), std::string::npos) << body;
        for (const char* h : c.hasNot) EXPECT_EQ(body.find(h), std::string::npos) << body;
    }
    const OnvifRequest find = request::FindEvents(user, 10, 0, FindScope(), true, "", boost::none, 0, {});
    EXPECT_NE(find.envelope.find("xmlns:tns1="), std::string::npos);
    EXPECT_NE(find.envelope.find("xmlns:wsnt="), std::string::npos);
}

std::string Env(const std::string& body) {
    return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tt=\"urn:tt\" xmlns:tse=\"urn:tse\" xmlns:wsnt=\"urn:n\"><env:Body>" +
           body + "</env:Body></env:Envelope>";
}

std::string Result(const std::string& rec, const std::string& track, const std::string& time, const char* value,
                   const char* topic = "tns1:RecordingHistory/Recording/State", const char* item = "IsRecording") {
    std::string r = "<tt:Result><tt:RecordingToken>" + rec + "</tt:RecordingToken><tt:TrackToken>" + track +
                    "</tt:TrackToken>";
    if (!time.empty()) r += "<tt:Time>" + time + "</tt:Time>";
    r += "<tt:Event><wsnt:Topic>" + std::string(topic) + "</wsnt:Topic><wsnt:Message><tt:Message><tt:Data>";
    r += value ? "<tt:SimpleItem Name=\"" + std::string(item) + "\" Value=\"" + value + "\"/>"
               : "<tt:SimpleItem Value=\"true\"/>";
    return r + "</tt:Data></tt:Message></wsnt:Message></tt:Event></tt:Result>";
}

std::string Results(const std::string& state, const std::string& results) {
    return Env("<tse:GetEventSearchResultsResponse><tse:ResultList>" +
               (state.empty() ? "" : "<tt:SearchState>" + state + "</tt:SearchState>") + results +
               "</tse:ResultList></tse:GetEventSearchResultsResponse>");
}

const char* const kT1 = "1970-01-01T00:01:40Z";  // 100
const char* const kT2 = "1970-01-01T00:03:20Z";  // 200

TEST(SearchParsers, GivenResultsAnswers_ThenFiltersTrackModesAndTimesDecideWhatIsInserted) {
    typedef std::vector<std::pair<unsigned long, bool>> V;
    struct Case {
        const char* name;
        std::string answer;
        std::string recording, track;
        SearchJobState state;
        V states;
        const char* logged;
    } cases[] = {
        {"recording filter", Results("Completed", Result("R1", "", kT1, "true") + Result("R2", "", kT2, "false")),
         "R1", "", Completed, {{100, true}}, "Ignore by recording: R1 == R2"},
        {"empty-track mode", Results("Searching", Result("R", "", kT1, "1") + Result("R", "T1", kT2, "true")), "",
         "T1", Searching, {{100, true}}, "Ignore by empty track: \"R\""},
        {"named-track mode", Results("Searching", Result("R", "T1", kT1, "true") + Result("R", "T2", kT2, "true")),
         "", "T1", Searching, {{100, true}}, "Ignore by track: T1 == T2"},
        {"xs:boolean and duplicates",
         Results("Completed", Result("R", "", kT1, "true") + Result("R", "", kT1, "false") +
                                  Result("R", "", kT1, "true") + Result("R", "", kT2, "True")),
         "", "", Completed, {{100, false}, {100, true}, {200, false}}, nullptr},
        {"track topic ignored", Results("Completed", Result("R", "", kT1, "true", "tns1:RecordingHistory/Track/State")),
         "", "", Completed, {}, nullptr},
        {"no time, bad time", Results("Completed", Result("R", "", "", "true") + Result("R", "", "yesterday", "true")),
         "", "", Completed, {}, nullptr},
        {"no SearchState", Results("", Result("R", "", kT1, "true")), "", "", Unknown, {{100, true}}, nullptr},
        {"no ResultList", Env("<tt:SearchState>Completed</tt:SearchState>"), "", "", Unknown, {}, nullptr},
        {"no Name", Results("Completed", Result("R", "", kT1, "true") + Result("R", "", kT2, nullptr)), "", "",
         Unknown, {{100, true}}, "<onvif_utils::GetEventSearchResultsResponse()> Failed to parse SOAP response!=`"},
        {"queued", Results("Queued", ""), "", "", Queued, {}, nullptr},
        {"malformed", "<a><b>", "", "", Unknown, {}, "Failed to parse SOAP response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::LogCapture log({"utils"});
        RecordStates states;
        EXPECT_EQ(parser::GetEventRecordingSearchResultsResponse(c.answer, c.recording, c.track, states), c.state);
        EXPECT_EQ(V(states.begin(), states.end()), c.states);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
    }
    // Results answers may be up to 16 MiB, other answers 4 MiB.
    RecordStates big;
    const std::string padding = "<!--" + std::string(6 * 1024 * 1024, 'x') + "-->";
    EXPECT_EQ(parser::GetEventRecordingSearchResultsResponse(
                  Results("Completed", padding + Result("R", "", kT1, "true")), "", "", big),
              Completed);
    EXPECT_EQ(big.size(), 1u);
    EXPECT_EQ(parser::GetEventRecordingSearchResultsResponse(
                  Results("Completed", std::string(17 * 1024 * 1024, ' ') + Result("R", "", kT1, "true")), "", "",
                  big),
              Unknown);

    RecordStates track;
    EXPECT_EQ(parser::GetEventTrackSearchResultsResponse(
                  Results("Completed", Result("R", "", kT1, "true", "tns1:RecordingHistory/Track/State",
                                              "IsDataPresent")),
                  "", "", track),
              Completed);
    EXPECT_EQ(track.size(), 1u);
}

TEST(SearchParsers, GivenStateSummaryInformationAndEndAnswers_ThenTheirRecordsAreRead) {
    EXPECT_EQ(parser::GetSearchStateResponse(Env("<tse:R><tse:State>Searching</tse:State></tse:R>")), Searching);
    EXPECT_EQ(parser::GetSearchStateResponse(Env("<tse:R><tse:State>searching</tse:State></tse:R>")), Unknown);
    EXPECT_EQ(parser::GetSearchStateResponse(Env("<tse:R/>")), Unknown);
    EXPECT_EQ(parser::GetFindResponse(Env("<tse:FindEventsResponse><tse:SearchToken>s1</tse:SearchToken>"
                                          "</tse:FindEventsResponse>")),
              "s1");
    EXPECT_EQ(parser::EndPointResponse(Env("<tse:EndSearchResponse><tse:Endpoint>" + std::string(kT2) +
                                           "</tse:Endpoint></tse:EndSearchResponse>")),
              200);
    EXPECT_EQ(parser::EndPointResponse(Env("<tse:Other/>")), 0);

    const RecordingSummary s = parser::GetRecordingSummaryResponse(
        Env("<tse:R><tse:Summary><tt:DataFrom>" + std::string(kT1) +
            "</tt:DataFrom><tt:DataUntil></tt:DataUntil><tt:NumberRecordings>3</tt:NumberRecordings></tse:Summary>"
            "</tse:R>"));
    EXPECT_EQ(s.dataFrom, 100);
    EXPECT_FALSE(s.dataUntil);
    EXPECT_EQ(s.numberRecordings, 3u);
    {
        kvtest::LogCapture log({"utils"});
        const RecordingSummary bad = parser::GetRecordingSummaryResponse(
            Env("<tse:R><tse:Summary><tt:DataFrom>" + std::string(kT1) +
                "</tt:DataFrom><tt:NumberRecordings>abc</tt:NumberRecordings></tse:Summary></tse:R>"));
        EXPECT_EQ(bad.dataFrom, 0);
        EXPECT_TRUE(log.Contains("<onvif_utils::GetRecordingSummaryResponse()> Failed to parse SOAP response!=`"));
    }

    const RecordingInformation info = parser::GetRecordingInformationResponse(Env(
        "<tse:R><tse:RecordingInformation><tt:RecordingToken>R1</tt:RecordingToken>"
        "<tt:Track><tt:TrackToken>V</tt:TrackToken><tt:TrackType>Video</tt:TrackType><tt:DataFrom>" +
        std::string(kT1) + "</tt:DataFrom><tt:DataTo>" + kT2 +
        "</tt:DataTo></tt:Track><tt:Track><tt:TrackType>Audio</tt:TrackType></tt:Track>"
        "<tt:Track><tt:TrackType>Subtitle</tt:TrackType></tt:Track><tt:Track/>"
        "<tt:RecordingStatus>Recording</tt:RecordingStatus></tse:RecordingInformation></tse:R>"));
    EXPECT_EQ(info.recordingToken, "R1");
    EXPECT_EQ(info.recordingStatus, "Recording");
    ASSERT_EQ(info.tracks.size(), 4u);
    EXPECT_EQ(info.tracks[0].trackToken, "V");
    EXPECT_EQ(info.tracks[0].dataFrom, 100);
    EXPECT_EQ(info.tracks[0].dataTo, 200);
    const TrackType types[] = {Video, Audio, Other, Other};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(info.tracks[i].trackType, types[i]);
}

typedef std::vector<std::pair<uint64_t, uint64_t>> Pairs;

Pairs P(const Intervals& list) {
    Pairs out;
    for (const auto& i : list) out.emplace_back(i.begin, i.end);
    return out;
}

Intervals I(const Pairs& pairs) {
    Intervals out;
    for (const auto& p : pairs) out.push_back(TimeInterval{p.first, p.second});
    return out;
}

TEST(SearchIntervals, GivenASetOfEvents_WhenPaired_ThenStartsAndStopsMakeIntervals) {
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned long, bool>> events;
        uint64_t coverEnd;
        Pairs out;
    } cases[] = {
        {"gaps", {{100, true}, {200, false}, {300, true}, {400, false}}, 1000, {{100, 200}, {300, 400}}},
        {"a start right at the end goes on",
         {{100, true}, {200, false}, {200, true}, {300, false}, {400, true}},
         1000,
         {{100, 300}, {400, 1000}}},
        {"continuous recording", {{100, true}}, 1000, {{100, 1000}}},
        {"moved open start", {{100, true}, {150, true}, {250, false}, {260, true}}, 260, {{150, 250}}},
        {"start at the step's end", {{100, true}, {200, false}, {500, true}}, 500, {{100, 200}}},
        {"stop first, time 0", {{0, true}, {50, false}, {100, true}, {120, false}}, 1000, {{100, 120}}},
        {"repeated stops", {{100, true}, {120, false}, {130, false}}, 1000, {{100, 120}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStates s(c.events.begin(), c.events.end());
        EXPECT_EQ(P(search::impl::PairEvents(s, c.coverEnd)), c.out);
    }
}

TEST(SearchIntervals, GivenSearchResults_ThenInvalidOnesAreDroppedAndLongOnesSplit) {
    EXPECT_EQ(P(search::impl::ValidateFragments(I({{100, 200}, {150, 300}, {300, 400}, {0, 50}, {70, 70}}), false)),
              Pairs({{100, 200}, {300, 400}}));
    EXPECT_EQ(P(search::impl::ValidateFragments(I({{300, 400}, {150, 320}, {100, 200}, {50, 40}}), true)),
              Pairs({{300, 400}, {100, 200}}));
    const uint64_t t = 1000000;
    EXPECT_EQ(P(search::impl::SplitLongFragments(I({{t, t + 21600}}))), Pairs({{t, t + 21600}}));
    EXPECT_EQ(P(search::impl::SplitLongFragments(I({{t, t + 21601}}))), Pairs({{t, t + 10800}, {t + 10801, t + 21601}}));
    EXPECT_EQ(P(search::impl::SplitLongFragments(I({{t, t + 30000}}))),
              Pairs({{t, t + 10800}, {t + 10801, t + 21601}, {t + 21602, t + 30000}}));
}

// The update rules with a search that answers from a fixed list and records
// what it was asked.
TEST(SearchIntervals, GivenACacheAndBounds_WhenAPassRuns_ThenTheMissingPartIsSearchedAndMerged) {
    const uint64_t from = 1000000, to = 2000000;
    struct Case {
        const char* name;
        Pairs cache;
        Pairs found;  // what any search returns
        unsigned pause;
        std::vector<std::tuple<uint64_t, uint64_t, bool>> asked;
        Pairs after;
        const char* logged;
    } cases[] = {
        {"empty: full, reverse", {}, {{from, to}}, 30000, {{from, to, true}}, {{from, to}}, nullptr},
        {"current", {{from, to - 600}}, {}, 300000, {}, {{from, to - 600}}, nullptr},
        {"head mismatch", {{from, to + 1}}, {}, 30000, {}, {}, "head mismatch. Update all data"},
        {"newest near", {{from, to - 1000}}, {{to - 21600, to}}, 30000, {{to - 21600, to, false}},
         {{from, to}}, nullptr},
        {"newest far", {{from, from + 10}, {from + 100, to - 30000}}, {{from + 100, to - 20000}, {to - 100, to}},
         30000, {{from + 100, to, false}}, {{from, from + 10}, {from + 100, to - 20000}, {to - 100, to}},
         nullptr},
        {"newest apart", {{from, to - 30000}}, {{to - 100, to}}, 30000, {}, {}, "Failed to update head fragments"},
        {"head swapped", {{to - 20000, to - 19000}}, {{to - 21600, to}}, 30000, {}, {{to - 21600, to}},
         "Head fragments swapped"},
        {"oldest", {{from + 500, from + 600}, {from + 700, to}}, {{from, from + 100}, {from + 500, from + 600}},
         30000, {{from, from + 600, true}}, {{from, from + 100}, {from + 500, from + 600}, {from + 700, to}},
         nullptr},
        {"oldest mismatch", {{from + 500, from + 600}, {from + 700, to}}, {{from, from + 100}, {from + 500, from + 700}},
         30000, {}, {}, "Failed to update tail fragments"},
        {"begin below from", {{from - 500, from - 100}, {from - 50, from + 100}, {from + 200, to}}, {}, 30000, {},
         {{from, from + 100}, {from + 200, to}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::LogCapture log({"utils"});
        Intervals cache = I(c.cache);
        std::vector<std::tuple<uint64_t, uint64_t, bool>> asked;
        const unsigned pause = search::impl::UpdateCache(
            from, to, cache,
            [&](uint64_t f, uint64_t t, bool r) {
                asked.emplace_back(f, t, r);
                return I(c.found);
            },
            "R");
        EXPECT_EQ(pause, c.pause);
        if (!c.asked.empty()) {
            EXPECT_EQ(asked, c.asked);
        }
        EXPECT_EQ(P(cache), c.after);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
    }
}

}  // namespace
