#include "open_places.h"

namespace http_backend {

OpenPlaces::OpenPlaces(std::uint32_t openLimit, const Timeouts& timeouts)
    : openLimit_(openLimit), openShare_(openLimit / 4), headerMs_(timeouts.headerMs),
      idleAtLimitMs_(timeouts.idleAtLimitMs) {}

void OpenPlaces::Track(const std::shared_ptr<SessionBase>& session, const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tracked_.find(session->id);
    if (it != tracked_.end()) {
        Unlist(it->second);
        it->second.session = session;
        it->second.raw = session.get();
        return;
    }
    TrackedSession& t = tracked_[session->id];
    t.session = session;
    t.raw = session.get();
    t.client = client;
    Holder& h = holders_[client];
    Rank(client, h.open, h.open + 1);
    ++h.open;
    // Nothing read yet: it stays listed until a newcomer looks at it or the
    // session says what it is.
    t.spare = Spare::kSilent;
    t.listedAt = std::chrono::steady_clock::now();
    t.inClient = h.silent.insert(h.silent.end(), session->id);
}

void OpenPlaces::Untrack(std::uint64_t id, const SessionBase* session) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tracked_.find(id);
    if (it == tracked_.end() || it->second.raw != session) return;
    TrackedSession& t = it->second;
    Unlist(t);
    if (t.closed) --closedOpen_;
    auto h = holders_.find(t.client);
    Rank(t.client, h->second.open, h->second.open - 1);
    if (--h->second.open == 0) holders_.erase(h);
    tracked_.erase(it);
}

bool OpenPlaces::SetSpare(std::uint64_t id, Spare spare) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tracked_.find(id);
    if (it == tracked_.end()) return false;
    TrackedSession& t = it->second;
    // Listed again at the end: a new idle time begins.
    Unlist(t);
    if (t.closed || spare == Spare::kNo) return false;
    t.spare = spare;
    t.listedAt = std::chrono::steady_clock::now();
    if (spare == Spare::kIdle) {
        std::list<std::uint64_t>& own = holders_.at(t.client).idle;
        t.inClient = own.insert(own.end(), id);
        t.inOrder = idle_.insert(idle_.end(), id);
    } else if (spare == Spare::kSilent || spare == Spare::kHead) {
        std::list<std::uint64_t>& own = holders_.at(t.client).silent;
        t.inClient = own.insert(own.end(), id);
        // A head comes to be spare only with time.
        return spare == Spare::kSilent;
    } else {
        t.inOrder = closing_.insert(closing_.end(), id);
    }
    return true;
}

std::size_t OpenPlaces::OpenCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tracked_.size() - closedOpen_;
}

std::uint32_t OpenPlaces::OpenOf(const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = holders_.find(client);
    return it == holders_.end() ? 0 : it->second.open;
}

unsigned OpenPlaces::HeadWaitMs(std::size_t open) const {
    const std::uint64_t full = headerMs_, capacity = openLimit_;
    if (capacity == 0 || 2 * open <= capacity) return headerMs_;
    const std::uint64_t least = full / 5;
    const std::uint64_t left = open >= capacity ? 0 : capacity - open;
    return static_cast<unsigned>(least + (full - least) * 2 * left / capacity);
}

OpenPlaces::Verdict OpenPlaces::PlaceFor(const std::string& client, Victim* victim, std::size_t* open) {
    *open = OpenCount();
    if (*open < openLimit_) return Verdict::kRoom;
    {
        // Let go of after the lock: a session whose last owner let go
        // meanwhile untracks itself as it goes.
        std::vector<std::shared_ptr<SessionBase>> looked;
        std::lock_guard<std::mutex> lock(mutex_);
        *victim = Pick(client, Room::kOpen, looked);
    }
    if (victim->session) return Verdict::kMade;
    return OpenOf(client) > openShare_ ? Verdict::kRefuse : Verdict::kWait;
}

OpenPlaces::Victim OpenPlaces::ServedPlaceFor(const std::string& client) {
    std::vector<std::shared_ptr<SessionBase>> looked;  // as in PlaceFor
    std::lock_guard<std::mutex> lock(mutex_);
    return Pick(client, Room::kServed, looked);
}

std::vector<std::shared_ptr<SessionBase>> OpenPlaces::Live() {
    std::vector<std::shared_ptr<SessionBase>> live;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : tracked_)
        if (auto s = entry.second.session.lock()) live.push_back(std::move(s));
    return live;
}

void OpenPlaces::Rank(const std::string& client, std::uint32_t from, std::uint32_t to) {
    if (from != 0) ranked_.erase({from, client});
    if (to != 0) ranked_.emplace(to, client);
}

void OpenPlaces::Unlist(TrackedSession& t) {
    if (t.spare == Spare::kIdle) {
        holders_.at(t.client).idle.erase(t.inClient);
        idle_.erase(t.inOrder);
    } else if (t.spare == Spare::kClosing) {
        closing_.erase(t.inOrder);
    } else if (t.spare == Spare::kSilent || t.spare == Spare::kHead) {
        holders_.at(t.client).silent.erase(t.inClient);
    }
    t.spare = Spare::kNo;
}

OpenPlaces::Victim OpenPlaces::Pick(const std::string& client, Room room,
                                    std::vector<std::shared_ptr<SessionBase>>& looked) {
    const auto now = std::chrono::steady_clock::now();
    const auto headWait = std::chrono::milliseconds(HeadWaitMs(tracked_.size() - closedOpen_));
    std::chrono::steady_clock::time_point since;
    // The first of a list that still is what the list says; the others
    // leave it on the way. In a client's silent list, one with a head under
    // way stays listed: it may give its place up later, and so may those
    // behind it, which came later.
    auto first = [&](std::list<std::uint64_t>& list) -> TrackedSession* {
        while (!list.empty()) {
            const std::uint64_t id = list.front();
            TrackedSession& t = tracked_.at(id);
            looked.push_back(t.session.lock());
            const SessionBase* s = looked.back().get();
            if (s && t.spare == Spare::kClosing && s->Closing()) return &t;
            if (s && t.spare == Spare::kIdle) {
                if (s->IdleSince(&since)) return &t;
                // The next request's head came behind the last one, or as
                // the answer went: it waits with the heads.
                if (s->HeadSince(&since)) {
                    Unlist(t);
                    std::list<std::uint64_t>& heads = holders_.at(t.client).silent;
                    t.spare = Spare::kHead;
                    t.listedAt = now;
                    t.inClient = heads.insert(heads.end(), id);
                    continue;
                }
            }
            if (s && (t.spare == Spare::kSilent || t.spare == Spare::kHead)) {
                if (s->Silent()) return &t;
                if (s->HeadSince(&since)) {
                    if (room == Room::kOpen && now - since >= headWait) return &t;
                    return nullptr;
                }
            }
            Unlist(t);
        }
        return nullptr;
    };
    Victim v;
    auto take = [&](TrackedSession& t) {
        v.session = t.session.lock();
        v.client = t.client;
        v.spare = t.spare;
        Unlist(t);
        t.closed = true;
        ++closedOpen_;
        return v;
    };
    if (room == Room::kOpen) {
        if (TrackedSession* t = first(closing_)) return take(*t);
        for (auto r = ranked_.rbegin(); r != ranked_.rend(); ++r) {
            Holder& h = holders_.at(r->second);
            TrackedSession* i = first(h.idle);
            TrackedSession* q = first(h.silent);
            if (TrackedSession* t = i && q ? (q->listedAt < i->listedAt ? q : i) : i ? i : q) return take(*t);
        }
        return v;
    }
    const auto own = holders_.find(client);
    const std::uint32_t held = own == holders_.end() ? 0 : own->second.open;
    for (auto r = ranked_.rbegin(); r != ranked_.rend(); ++r) {
        if (r->first <= held) break;
        Holder& h = holders_.at(r->second);
        if (TrackedSession* t = first(h.idle)) return take(*t);
    }
    TrackedSession* oldest = first(idle_);
    if (oldest && now - since >= std::chrono::milliseconds(idleAtLimitMs_)) return take(*oldest);
    return v;
}

}  // namespace http_backend
