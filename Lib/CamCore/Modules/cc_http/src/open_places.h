// The places of the connections open at once, and who gives way to whom.
//
// Every live connection is tracked from its accept to its destruction,
// counted for its client (by address), with what it could give up now: its
// place as an idle keep-alive connection, its wait for its client to close
// after its last answer (or after refusals only), just accepted its wait
// for a request's first byte (silent), or a request's head part way in.
//
// At the open limit a newcomer is accepted all the same and parked until it
// has a place, and it always gets one, whoever holds the rest: it takes the
// place of a connection that serves nobody,
//   1. one closing after its answer, oldest first; else
//   2. from the client that holds the most connections (the newcomer's own
//      included, whatever its share), the oldest of its idle keep-alive
//      connections, its silent ones and those whose head is not whole
//      within HeadWaitMs (the header time while at most half the places are
//      taken, then less, down to a fifth of it when all are); the next
//      client down when that one has none.
// When none serves nobody, a newcomer whose client holds more than a
// quarter of the places is refused at once (it would keep every other
// client's connection waiting behind it); any other waits until one closes,
// falls idle or a head runs out of its time.
//
// At the limit of connections served, a request (its connection counted
// already) takes the place of an idle keep-alive connection of a client that
// holds more connections than its own, the client holding the most first;
// else of the one idle longest once it has been idle Timeouts::idleAtLimitMs.
//
// Any thread: one mutex guards it all. A session's own state (Closing,
// IdleSince, Silent, HeadSince) is looked at again under it before its place
// is given away, so a list may say less than the session does, never more.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cc_http/session.h"
#include "cc_http/settings.h"

namespace http_backend {

class OpenPlaces {
public:
    enum class Spare { kNo, kIdle, kClosing, kSilent, kHead };
    struct Victim {
        std::shared_ptr<SessionBase> session;
        std::string client;
        Spare spare = Spare::kNo;
    };
    enum class Verdict {
        kRoom,    // a place is free
        kMade,    // *victim gives its place up: close it, then start the newcomer
        kRefuse,  // none serves nobody and its client holds more than a quarter
        kWait     // none serves nobody: park it
    };

    OpenPlaces(std::uint32_t openLimit, const Timeouts& timeouts);

    // A session with the id of one tracked already (the WebSocket an upgrade
    // made) takes its place; a new one is silent.
    void Track(const std::shared_ptr<SessionBase>& session, const std::string& client);
    void Untrack(std::uint64_t id, const SessionBase* session);
    // What the session could give up now; true when a newcomer may take its
    // place at once.
    bool SetSpare(std::uint64_t id, Spare spare);

    // Connections open, less those given up that have not gone yet.
    std::size_t OpenCount();
    std::uint32_t OpenOf(const std::string& client);
    unsigned HeadWaitMs(std::size_t open) const;

    // A newcomer of client's at the door: *open gets the connections open.
    Verdict PlaceFor(const std::string& client, Victim* victim, std::size_t* open);
    // A request of client's at the limit of connections served: the one to
    // close, or none.
    Victim ServedPlaceFor(const std::string& client);

    std::vector<std::shared_ptr<SessionBase>> Live();

private:
    struct TrackedSession {
        std::weak_ptr<SessionBase> session;
        const SessionBase* raw;
        std::string client;
        Spare spare = Spare::kNo;
        bool closed = false;                             // given up, not gone yet
        std::chrono::steady_clock::time_point listedAt;  // as what it is now
        std::list<std::uint64_t>::iterator inClient;     // in its client's idle or silent ones
        std::list<std::uint64_t>::iterator inOrder;      // in idle_ or closing_
    };
    // By client: its connections open, its idle ones, longest idle first,
    // and its silent ones and those with a head under way, oldest first.
    struct Holder {
        std::uint32_t open = 0;
        std::list<std::uint64_t> idle;
        std::list<std::uint64_t> silent;
    };
    enum class Room { kServed, kOpen };

    // Under the lock; the sessions looked at go to looked, to be let go of
    // after it.
    Victim Pick(const std::string& client, Room room, std::vector<std::shared_ptr<SessionBase>>& looked);
    void Unlist(TrackedSession& t);
    void Rank(const std::string& client, std::uint32_t from, std::uint32_t to);

    const std::uint32_t openLimit_;
    const std::uint32_t openShare_;  // a quarter of openLimit_
    const unsigned headerMs_;
    const unsigned idleAtLimitMs_;
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, TrackedSession> tracked_;
    std::unordered_map<std::string, Holder> holders_;
    std::set<std::pair<std::uint32_t, std::string>> ranked_;  // clients by connections open
    std::list<std::uint64_t> idle_;                            // every idle one, longest idle first
    std::list<std::uint64_t> closing_;                         // closing after their answer, oldest first
    std::size_t closedOpen_ = 0;                               // given up, not gone yet
};

}  // namespace http_backend
