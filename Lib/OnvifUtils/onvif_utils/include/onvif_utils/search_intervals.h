// The time intervals a camera has recorded on its own storage, found from the
// recording-state events ("tns1:RecordingHistory/Recording/State", item
// "IsRecording") of its search service, and kept current in the background.
//
// RunLoop searches one recording over a window step by step (one FindEvents
// job per step); FragmentGetter keeps one track's list current from a
// scheduler task: it asks for the track's bounds and searches only what its
// list is missing. FragmentsGetterMaker holds what the getters of one camera
// share. Times are seconds of the camera's clock.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "onvif_utils/OnvifCommon.h"
#include "onvif_utils/onvif_request.h"
#include "onvif_utils/search.h"
#include "onvif_utils/search_scheduler.h"

namespace onvif_utils {
namespace search {

// Valid when begin is not 0 and begin < end.
struct TimeInterval {
    uint64_t begin = 0;
    uint64_t end = 0;
    bool operator==(const TimeInterval& o) const { return begin == o.begin && end == o.end; }
};
typedef std::vector<TimeInterval> Intervals;

// The event filter of recording-state events, from the camera's event
// properties; usedTopics gets the custom topics it refers to. Throws what the
// transport throws.
std::string MakeFilterRecordEvents(CancellableToken& token, const std::string& eventsUrl, const UserData& userData,
                                   std::set<CustomTopic>* usedTopics);

// Searches [from, to] forward (reverse false) or backward. After every step
// that leaves the list non-empty, onIntervals gets the whole list: known
// followed by what was found, ascending when forward, newest first when
// reverse. A recording still on at the newest end of what was searched
// closes there (at to once the window is exhausted). Failures are logged.
void RunLoop(CancellableToken& token, const std::string& searchUrl, const UserData& userData, const Intervals& known,
             const std::string& recordingToken, const std::string& trackToken, const std::string& filter,
             unsigned long from, unsigned long to, bool reverse, const std::set<CustomTopic>& topics,
             boost::function<void(const Intervals&)> onIntervals);

class FragmentGetter;

class FragmentsGetterMaker {
public:
    // One GetEventProperties exchange; throws when it fails.
    FragmentsGetterMaker(boost::shared_ptr<TaskScheduler> scheduler, const std::string& searchUrl,
                         const std::string& eventsUrl, const UserData& userData);
    ~FragmentsGetterMaker();
    FragmentsGetterMaker(const FragmentsGetterMaker&) = delete;
    FragmentsGetterMaker& operator=(const FragmentsGetterMaker&) = delete;

    // A getter for one track, seeded with initial, run by the scheduler. Stop
    // the scheduler before releasing the getter.
    boost::shared_ptr<FragmentGetter> Run(const std::string& recordingToken, const std::string& trackToken,
                                          const Intervals& initial);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

class FragmentGetter {
public:
    FragmentGetter(CancellableToken& token, const std::string& searchUrl, const UserData& userData,
                   const std::string& filter, const std::set<CustomTopic>& topics, const std::string& recordingToken,
                   const std::string& trackToken, const Intervals& initial);
    ~FragmentGetter();
    FragmentGetter(const FragmentGetter&) = delete;
    FragmentGetter& operator=(const FragmentGetter&) = delete;

    // The latest list (ascending); the initial one until a pass has ended.
    bool GetResult(Intervals* out);
    std::string GetRecordingToken() const;

    // One pass; returns the pause in ms before the next.
    unsigned int LoopFunc();

    struct Private;

private:
    std::unique_ptr<Private> d;
};

namespace impl {

// The pairing of one set of recording-state events (ascending): a start
// opens an interval (or, while one is open, moves its begin; right at the end
// of the one before, goes on with it); a stop closes the open one and changes
// nothing while none is open. Starts at 0 or at or after coverEnd are ignored; an
// interval still open closes at coverEnd.
Intervals PairEvents(const RecordStates& states, uint64_t coverEnd);
// Drops invalid intervals and those out of the chain (ascending, or
// descending when reverse).
Intervals ValidateFragments(const Intervals& list, bool reverse);
// Cuts intervals longer than 21600 s into 10800 s parts 1 s apart.
Intervals SplitLongFragments(const Intervals& list);
// The update decision of a pass over a track with bounds [from, to]: what is
// missing is searched through search(from, to, reverse) which returns the
// validated, split list (ascending); the cache is changed in place. Returns
// the pause in ms.
typedef boost::function<Intervals(uint64_t from, uint64_t to, bool reverse)> SearchFn;
unsigned int UpdateCache(uint64_t from, uint64_t to, Intervals& cache, const SearchFn& search,
                         const std::string& recordingToken);

}  // namespace impl
}  // namespace search
}  // namespace onvif_utils
