#include "onvif_utils/search_intervals.h"

#include <algorithm>
#include <stdexcept>

#include <boost/bind/bind.hpp>

#include <utils/logging.h>
#include <utils/single_value_list.h>
#include <utils/threadsafe_queue.h>
#include <utils/time.h>

#include "onvif_utils/events.h"
#include "onvif_utils/onvif_transport.h"
#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {
namespace search {

namespace {

const char* const kTag = "onvif_search_loop";
const int kTimeoutMs = 5000;
const int kPollTimeoutMs = 15000;
const int kKeepAliveS = 10;
const int kWaitTimeS = 10;
const int kPollPauseMs = 1000;
// A job that never says Completed ends its step after this many polls.
const int kMaxPolls = 60;
const long long kLongSearchMs = 300000;
const long long kLongSearchPauseMs = 15000;

const unsigned kPauseBusy = 30000;
const unsigned kPauseIdle = 300000;
const uint64_t kMaxFragment = 21600;

std::string T(uint64_t t) { return utils::TimeToStr8601Utc(static_cast<time_t>(t), true); }

// Ends a search job on the camera when the step is over; failures do not
// matter: the camera drops the job after its keep-alive time. The point the
// job reached goes to *endPoint (0 when unknown).
class ScopedEndSearch {
public:
    ScopedEndSearch(CancellableToken& token, const std::string& url, const UserData& user, const std::string& search,
                    long* endPoint)
        : token_(token), url_(url), user_(user), search_(search), endPoint_(endPoint) {}
    ~ScopedEndSearch() {
        try {
            const std::string answer = SendRequestAndGetAnswer(&token_.connection, url_,
                                                               request::EndSearch(user_, search_), kTimeoutMs,
                                                               "EndSearch");
            *endPoint_ = parser::EndPointResponse(answer);
            UTILS_LOG_TRACE(kTag) << "~ScopedEndSearch(): end search time = " << T(static_cast<uint64_t>(*endPoint_))
                                  << "; token = " << search_;
        } catch (...) {
        }
    }

private:
    CancellableToken& token_;
    const std::string& url_;
    const UserData& user_;
    std::string search_;
    long* endPoint_;
};

// Polls one job until it is complete; its events land in states. True when
// the job said Completed. A job the camera forgot ends it without a line.
bool Poll(CancellableToken& token, const std::string& searchUrl, const UserData& userData,
          const std::string& recordingToken, const std::string& trackToken, const std::string& searchToken,
          RecordStates& states) {
    try {
        for (int polls = 1;; ++polls) {
            TransportOptions options;
            options.maxAnswerBytes = onvif_utils::impl::parser::kMaxSearchAnswerBytes;
            const RawAnswer raw = SendRequest(&token.connection, searchUrl,
                                              request::GetEventSearchResults(userData, searchToken, kWaitTimeS),
                                              kPollTimeoutMs, options);
            // A camera that forgot the job says so in a fault, in a 200
            // answer or with the status of its faults.
            SoapFault fault;
            if ((raw.second == 200 || raw.second == 400 || raw.second == 500) &&
                raw.first.size() <= onvif_utils::impl::parser::kMaxAnswerBytes) {
                fault = onvif_utils::parser::OnvifErrorResponse(raw.first);
                if (fault.code == "Sender" && (fault.subcode == "InvalidArgVal" || fault.subcode == "InvalidToken"))
                    return false;
            }
            std::string text;
            if (raw.second != 200) {
                text = AnalyzeAnswerOnErrors(searchUrl, raw, "GetEventSearchResults");
            } else {
                if (!fault.code.empty())
                    throw std::runtime_error("(" + std::to_string(raw.second) +
                                             ")[GetEventSearchResults][SOAP]code=`" + fault.code + "', subcode=`" +
                                             fault.subcode + "', description=`" + fault.reason + "', ");
                text = raw.first;
            }
            const SearchJobState state =
                parser::GetEventRecordingSearchResultsResponse(text, recordingToken, trackToken, states);
            if (state == Queued) {
                UTILS_LOG_WARNING(kTag) << "<SearchEventsLoop> Found deprecated status" << ", recording = "
                                        << recordingToken;
            } else if (state == Unknown) {
                UTILS_LOG_ERROR(kTag) << "<SearchEventsLoop> Failed to find event" << ", recording = "
                                      << recordingToken << ", events:\n"
                                      << onvif_utils::impl::LogExcerpt(text);
            }
            if (state == Completed) return true;
            if (token.IsCancelled()) return false;
            if (polls >= kMaxPolls) {
                UTILS_LOG_WARNING(kTag) << "<SearchEventsLoop> recording = " << recordingToken
                                        << ", err = the search job did not complete after " << kMaxPolls << " polls";
                return false;
            }
            token.event.WaitFor(kPollPauseMs);
        }
    } catch (const std::runtime_error& e) {
        UTILS_LOG_WARNING(kTag) << "<SearchEventsLoop> recording = " << recordingToken << ", err = " << e.what();
    }
    return false;
}

}  // namespace

namespace impl {

Intervals PairEvents(const RecordStates& states, uint64_t coverEnd) {
    Intervals out;
    for (const auto& e : states) {
        const uint64_t t = e.first;
        if (e.second) {
            if (t == 0 || t >= coverEnd) continue;
            if (!out.empty() && out.back().end == 0) out.back().begin = t;
            else if (!out.empty() && out.back().end == t) out.back().end = 0;  // recording goes on
            else out.push_back(TimeInterval{t, 0});
        } else if (!out.empty() && out.back().end == 0) {
            // A stop while not recording (the state reported at a search's
            // start point among them) changes nothing.
            out.back().end = t;
        }
    }
    if (!out.empty() && out.back().end == 0) out.back().end = coverEnd;
    return out;
}

Intervals ValidateFragments(const Intervals& list, bool reverse) {
    Intervals out;
    for (const auto& i : list) {
        if (i.begin == 0 || i.begin >= i.end) continue;
        if (out.empty() || (reverse ? out.back().begin >= i.end : i.begin >= out.back().end)) out.push_back(i);
    }
    return out;
}

Intervals SplitLongFragments(const Intervals& list) {
    Intervals out;
    for (TimeInterval i : list) {
        if (i.end - i.begin < kMaxFragment + 1) {
            out.push_back(i);
            continue;
        }
        while (i.begin + 16200 < i.end) {
            out.push_back(TimeInterval{i.begin, i.begin + 10800});
            i.begin += 10801;
        }
        out.push_back(i);
    }
    return out;
}

namespace {

// The cache after new data at its newest end (new ascending, not empty).
void MergeNewest(Intervals& cache, const Intervals& fresh, const std::string& R) {
    const uint64_t c = fresh.front().begin;
    size_t k = cache.size();
    while (k > 0 && cache[k - 1].begin > c) --k;
    if (k == 0) {
        UTILS_LOG_WARNING(kTag) << "Head fragments swapped";
        cache = fresh;
        return;
    }
    TimeInterval& last = cache[k - 1];
    if (last.end + 2 < c) {
        UTILS_LOG_ERROR(kTag) << "Failed to update head fragments, rit = " << "[" << T(last.begin) << " : "
                              << T(last.end) << " ]" << ", in = " << "[" << T(fresh.front().begin) << " : "
                              << T(fresh.front().end) << " ]" << ", recording = " << R;
        Intervals().swap(cache);
        return;
    }
    size_t skip = 0;
    if (last.end >= c) {
        last.end = fresh.front().end;
        skip = 1;
    }
    cache.resize(k);
    cache.insert(cache.end(), fresh.begin() + static_cast<long>(skip), fresh.end());
}

// The cache after new data at its oldest end (new ascending, not empty).
void MergeOldest(Intervals& cache, const Intervals& fresh) {
    const TimeInterval& newest = fresh.back();
    size_t p = 0;
    while (p < cache.size() && cache[p].end < newest.end) ++p;
    if (p == cache.size()) {
        UTILS_LOG_WARNING(kTag) << "Tail fragments swapped";
        cache = fresh;
        return;
    }
    if (cache[p].end == newest.end && newest.begin <= cache[p].begin) {
        Intervals merged = fresh;
        merged.insert(merged.end(), cache.begin() + static_cast<long>(p) + 1, cache.end());
        cache.swap(merged);
        return;
    }
    UTILS_LOG_ERROR(kTag) << "Failed to update tail fragments" << " [ " << T(cache[p].begin) << " : "
                          << T(cache[p].end) << " ]" << ", in = [ " << T(newest.begin) << " : " << T(newest.end)
                          << " ]";
    Intervals().swap(cache);
}

}  // namespace

unsigned int UpdateCache(uint64_t from, uint64_t to, Intervals& cache, const SearchFn& search,
                         const std::string& R) {
    if (cache.empty()) {
        cache = search(from, to, true);
        return kPauseBusy;
    }
    const uint64_t lastEnd = cache.back().end;
    if (lastEnd > to) {
        UTILS_LOG_ERROR(kTag) << "FragmentGetter: head mismatch. Update all data, recording = " << R;
        Intervals().swap(cache);
        return kPauseBusy;
    }
    if (to >= 600 && lastEnd < to - 600) {
        const uint64_t start = to - lastEnd < kMaxFragment ? to - kMaxFragment : cache.back().begin;
        const Intervals fresh = search(start, to, false);
        if (!fresh.empty()) MergeNewest(cache, fresh, R);
        return kPauseBusy;
    }
    const uint64_t firstBegin = cache.front().begin;
    if (firstBegin > from) {
        const Intervals fresh = search(from, cache.front().end, true);
        if (!fresh.empty()) MergeOldest(cache, fresh);
        return kPauseBusy;
    }
    if (firstBegin == from) return kPauseIdle;
    // The camera has dropped its oldest recordings.
    size_t drop = 0;
    while (drop < cache.size() && cache[drop].end <= from) ++drop;
    cache.erase(cache.begin(), cache.begin() + static_cast<long>(drop));
    if (!cache.empty() && cache.front().begin < from) cache.front().begin = from;
    return kPauseBusy;
}

}  // namespace impl

std::string MakeFilterRecordEvents(CancellableToken& token, const std::string& eventsUrl, const UserData& userData,
                                   std::set<CustomTopic>* usedTopics) {
    const std::string answer = SendRequestAndGetAnswer(&token.connection, eventsUrl,
                                                       events::request::GetEventProperties(userData), kTimeoutMs,
                                                       "GetEventProperties");
    const std::set<CustomTopic> known = events::parser::AvailableTopics(answer);
    events::MessageFilter filter;
    filter.kind = events::MessageFilter::TopicExpression;
    filter.value = "tns1:RecordingHistory/Recording/State";
    std::set<CustomTopic> used;
    const std::string text = events::makeFilters({filter}, known, &used);
    if (usedTopics) *usedTopics = used;
    return text;
}

void RunLoop(CancellableToken& token, const std::string& searchUrl, const UserData& userData, const Intervals& known,
             const std::string& R, const std::string& trackToken, const std::string& filter, unsigned long from,
             unsigned long to, bool reverse, const std::set<CustomTopic>& topics,
             boost::function<void(const Intervals&)> onIntervals) {
    FindScope scope;
    scope.includedRecordings.push_back(R);
    unsigned long start = reverse ? to : from;
    const unsigned long end = reverse ? from : to;
    // Every event of every step: each step's list is paired from all of them,
    // so an interval across a seam comes out once and both directions agree.
    RecordStates all;
    long long mark = utils::GetMonotonicTimeInMs();
    auto deliver = [&](uint64_t coverEnd) {
        Intervals found = impl::PairEvents(all, coverEnd);
        if (reverse) std::reverse(found.begin(), found.end());
        Intervals list = known;
        list.insert(list.end(), found.begin(), found.end());
        if (!list.empty()) onIntervals(list);
    };
    for (;;) {
        if (token.IsCancelled()) return;
        UTILS_LOG_TRACE(kTag) << "Start searching, recording = " << R << ", time = [" << T(start) << "] until ["
                              << T(end) << "]";
        std::string searchToken;
        try {
            const std::string answer = SendRequestAndGetAnswer(
                &token.connection, searchUrl,
                request::FindEvents(userData, kKeepAliveS, static_cast<long>(start), scope, true, filter,
                                    static_cast<long>(end), 0, topics),
                kTimeoutMs, "FindEvents");
            searchToken = parser::GetFindResponse(answer);
        } catch (const std::runtime_error& e) {
            UTILS_LOG_WARNING(kTag) << "Failed to start find events, recording = " << R << ", err = " << e.what();
            return;
        }
        RecordStates step;
        bool complete = false;
        long reached = 0;
        {
            ScopedEndSearch endSearch(token, searchUrl, userData, searchToken, &reached);
            complete = Poll(token, searchUrl, userData, R, trackToken, searchToken, step);
        }
        // A job that reached the window's end has returned every event in it.
        const bool exhausted = complete && reached == static_cast<long>(end);
        // Events outside the window (a device that ignores its bounds) are left out.
        size_t added = 0;
        for (const auto& e : step)
            if (e.first >= from && e.first <= to && all.insert(e).second) ++added;
        if (all.empty()) {
            UTILS_LOG_TRACE(kTag) << "No records found. Stop searching. recording = " << R;
            return;
        }
        // How far the events are known: up to the step's edge while it goes
        // on; to the window's newer end once a step that did not fail ends it
        // (a reverse search has seen that end with its first step).
        const uint64_t edge = reverse ? all.begin()->first : all.rbegin()->first;
        const uint64_t seen = complete || reverse ? to : edge;
        if (added == 0) {
            deliver(seen);
            UTILS_LOG_TRACE(kTag) << "No new fragments. Stop searching. recording = " << R;
            return;
        }
        const unsigned long next = static_cast<unsigned long>(edge);
        const int32_t span = reverse ? static_cast<int32_t>(static_cast<uint32_t>(next) - static_cast<uint32_t>(end))
                                     : static_cast<int32_t>(static_cast<uint32_t>(end) - static_cast<uint32_t>(next));
        if (span <= 1 || next == start || exhausted) {
            deliver(seen);
            UTILS_LOG_TRACE(kTag) << "Stop searching, recording = " << R;
            return;
        }
        deliver(reverse ? to : edge);
        start = next;
        UTILS_LOG_TRACE(kTag) << "End searching, recording = " << R;
        if (utils::GetMonotonicTimeInMs() - mark > kLongSearchMs && !token.IsCancelled())
            token.event.WaitFor(kLongSearchPauseMs);
        mark = utils::GetMonotonicTimeInMs();
    }
}

// ---- FragmentGetter ----------------------------------------------------

struct FragmentGetter::Private {
    explicit Private(CancellableToken& t) : token(&t) {}
    std::string searchUrl;
    UserData userData;
    std::string recordingToken;
    std::string trackToken;
    std::string filter;
    std::set<CustomTopic> topics;
    utils::tsq::ThreadsafeQueue<Intervals, utils::single_value_list<Intervals>> results{1, true, true};
    Intervals buffered;
    bool reverseFullSearch = true;
    CancellableToken* token;

    // The validated, split list of one search, ascending.
    Intervals Search(uint64_t from, uint64_t to, bool reverse) {
        buffered.clear();
        RunLoop(*token, searchUrl, userData, Intervals(), recordingToken, trackToken, filter,
                static_cast<unsigned long>(from), static_cast<unsigned long>(to), reverse, topics,
                [this, reverse](const Intervals& list) {
                    Intervals v = impl::ValidateFragments(list, reverse);
                    if (reverse) std::reverse(v.begin(), v.end());
                    buffered = impl::SplitLongFragments(v);
                });
        Intervals out;
        out.swap(buffered);
        return out;
    }
};

FragmentGetter::FragmentGetter(CancellableToken& token, const std::string& searchUrl, const UserData& userData,
                               const std::string& filter, const std::set<CustomTopic>& topics,
                               const std::string& recordingToken, const std::string& trackToken,
                               const Intervals& initial)
    : d(new Private(token)) {
    d->searchUrl = searchUrl;
    d->userData = userData;
    d->filter = filter;
    d->topics = topics;
    d->recordingToken = recordingToken;
    d->trackToken = trackToken;
    d->results.ForcePushBack(initial);
}

FragmentGetter::~FragmentGetter() = default;

bool FragmentGetter::GetResult(Intervals* out) {
    return d->results.PeekBack(out, utils::tsq::UnderflowPolicy::kNoWait, 0) == utils::tsq::Error::kOk;
}

std::string FragmentGetter::GetRecordingToken() const { return d->recordingToken; }

namespace {

void LogCache(const char* what, const std::string& R, const Intervals& cache) {
    if (cache.empty())
        UTILS_LOG_DEBUG(kTag) << "Update cache, recording = " << R << ", " << what << " = empty";
    else
        UTILS_LOG_DEBUG(kTag) << "Update cache, recording = " << R << ", " << what << " = " << cache.size()
                              << ", bounds =" << " [ " << T(cache.front().begin) << " - " << T(cache.back().end)
                              << " ]";
}

}  // namespace

unsigned int FragmentGetter::LoopFunc() {
    const std::string& R = d->recordingToken;
    UTILS_LOG_DEBUG(kTag) << "Start UpdateLoop, recording = " << R << ", service = " << d->searchUrl;
    uint64_t from = 0, to = 0;
    try {
        const std::string answer =
            SendRequestAndGetAnswer(d->searchUrl, request::GetRecordingInformation(d->userData, R), kTimeoutMs,
                                    "GetRecordingInformation");
        const RecordingInformation info = parser::GetRecordingInformationResponse(answer);
        for (const auto& track : info.tracks) {
            if (track.trackToken != d->trackToken) continue;
            from = track.dataFrom > 0 ? static_cast<uint64_t>(track.dataFrom) : 0;
            to = track.dataTo > 0 ? static_cast<uint64_t>(track.dataTo) : 0;
            break;
        }
        if (from == 0 || to == 0 || from >= to)
            throw std::runtime_error("Recording is empty! recording = " + R + "; track = " + d->trackToken + ": [" +
                                     T(from) + " : " + T(to) + "]");
    } catch (const std::exception& e) {
        UTILS_LOG_ERROR(kTag) << "Failed to get recording time bounds for recording = " << R << ", err = "
                              << e.what();
        return kPauseIdle;
    }
    UTILS_LOG_DEBUG(kTag) << "TrackBounds =" << " [ " << T(from) << " - " << T(to) << " ], recording = " << R;
    Intervals cache;
    GetResult(&cache);
    LogCache("size_before", R, cache);
    unsigned int pause = kPauseBusy;
    try {
        pause = impl::UpdateCache(from, to, cache,
                                  boost::bind(&Private::Search, d.get(), boost::placeholders::_1,
                                              boost::placeholders::_2, boost::placeholders::_3),
                                  R);
    } catch (const std::exception& e) {
        UTILS_LOG_ERROR(kTag) << "FragmentGetter: service = " << d->searchUrl << "; recording = " << R
                              << "; err = " << e.what();
    }
    // Whatever a failed step left: nothing invalid is published.
    cache.erase(std::remove_if(cache.begin(), cache.end(),
                               [](const TimeInterval& i) { return i.begin == 0 || i.begin >= i.end; }),
                cache.end());
    LogCache("size_after", R, cache);
    d->results.ForcePushBack(cache);
    return pause;
}

// ---- FragmentsGetterMaker ----------------------------------------------

struct FragmentsGetterMaker::Private {
    boost::shared_ptr<TaskScheduler> scheduler;
    std::string searchUrl;
    UserData userData;
    std::set<CustomTopic> topics;
    std::string filter;
};

FragmentsGetterMaker::FragmentsGetterMaker(boost::shared_ptr<TaskScheduler> scheduler, const std::string& searchUrl,
                                           const std::string& eventsUrl, const UserData& userData)
    : d(new Private) {
    if (!scheduler) throw std::invalid_argument("FragmentsGetterMaker: no scheduler");
    d->scheduler = scheduler;
    d->searchUrl = searchUrl;
    d->userData = userData;
    d->filter = MakeFilterRecordEvents(scheduler->token, eventsUrl, userData, &d->topics);
}

FragmentsGetterMaker::~FragmentsGetterMaker() = default;

boost::shared_ptr<FragmentGetter> FragmentsGetterMaker::Run(const std::string& recordingToken,
                                                            const std::string& trackToken,
                                                            const Intervals& initial) {
    boost::shared_ptr<FragmentGetter> getter(new FragmentGetter(d->scheduler->token, d->searchUrl, d->userData,
                                                                d->filter, d->topics, recordingToken, trackToken,
                                                                initial));
    d->scheduler->Run(boost::bind(&FragmentGetter::LoopFunc, getter.get()));
    return getter;
}

}  // namespace search
}  // namespace onvif_utils
