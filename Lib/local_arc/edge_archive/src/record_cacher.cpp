#include "edge_archive/record_cacher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <boost/format.hpp>

#include <utils/time.h>
#include <video_archive/base_async_task.h>

#include "edge_archive/edge_archive_utility.h"

namespace video_arch2 {
namespace utility {

namespace {

const int64_t kMaxTime = 4294967295LL;

std::string RecordTime(int64_t secs) { return utils::TimeToStrUtc(static_cast<time_t>(secs), "%Y-%m-%dT%H:%M:%SZ"); }

bool IsAscending(const RecordList& records) {
    for (size_t i = 1; i < records.size(); ++i)
        if (records[i].begin < records[i - 1].begin || records[i].End() < records[i - 1].End()) return false;
    return true;
}

}  // namespace

std::string PackedRecord::ToString() const { return "(" + RecordTime(begin) + ", " + RecordTime(End()) + ")"; }

bool IsSearchCancelled(video_arch2::details::TaskState* cancel) {
    if (!cancel) return false;
    if (cancel->state.load() != 0) return true;
    if (cancel->deadline > 0 && utils::GetMonotonicTimeInMs() >= cancel->deadline) {
        int32_t expected = 0;
        cancel->state.compare_exchange_strong(expected, 2);
        return true;
    }
    return false;
}

typedef BaseCacher<PackedRecord> Engine;

std::string Engine::UpdateInfo::ToString() const {
    static const char* const kLabels[] = {"last_up: ", "old_up: ", "first_up: "};
    std::string out = std::string(kLabels[mode]) + "size: " + std::to_string(records.size());
    if (mode == Oldest || mode == First) {
        const size_t del = static_cast<size_t>(cut - records.begin());
        out += ", del count: " + std::to_string(del);
        if (del) out += ", del from: " + records.front().ToString() + ", to: " + (cut - 1)->ToString();
        if (cut != records.end()) out += ", add before : " + cut->ToString();
    } else {
        const size_t del = static_cast<size_t>(records.end() - cut);
        out += ", del count: " + std::to_string(del);
        if (del) out += ", del from: " + cut->ToString() + ", to: " + records.back().ToString();
        if (cut != records.begin()) out += ", add after : " + (cut - 1)->ToString();
    }
    const size_t add = static_cast<size_t>(addEnd - addBegin);
    out += ", add count: " + std::to_string(add);
    if (add) out += ", add from: " + addBegin->ToString() + ", to: " + (addEnd - 1)->ToString();
    return out;
}

Engine::Cursor::Cursor(BaseCacher* owner, UpdateMode mode, ChannelId* channel, boost::optional<size_t> cut)
    : owner_(owner), mode_(mode), channel_(channel), cut_(cut) {}

void Engine::Cursor::Prepare(const PackedRecord& seed) {
    records_.clear();
    records_.push_back(seed);
    seedEnd_ = seed.End();
}

boost::optional<std::pair<PackedRecord, int>> Engine::Cursor::AddRecord(const PackedRecord& r) {
    const PackedRecord last = records_.back();
    if (r.begin < last.begin || last.End() >= r.End()) return std::make_pair(r, 0);
    if (r.begin != last.begin) {
        records_.push_back(r);
        return boost::none;
    }
    records_.back() = r;
    return std::make_pair(last, 1);
}

void Engine::Cursor::NoteOldest(int64_t begin) {
    if (!oldestFound_ || begin < *oldestFound_) oldestFound_ = begin;
}

size_t Engine::Cursor::NewRangeStart() const {
    return !records_.empty() && records_.front().End() <= seedEnd_ ? 1 : 0;
}

void Engine::Cursor::FinishLatestUpdate() {
    if (mode_ != Latest) throw std::runtime_error("FinishLatestUpdate invalid mode");
    if (records_.empty()) return;
    Records& list = channel_->GetRecords();
    const size_t cut = cut_ ? std::min(*cut_, list.size()) : list.size();
    cut_.reset();
    const size_t start = NewRangeStart();
    const UpdateInfo info{list, Latest, list.begin() + cut, records_.begin() + start, records_.end()};
    owner_->TraceUpdate(*channel_, info);
    channel_->Lock();
    list.erase(list.begin() + cut, list.end());
    list.insert(list.end(), records_.begin() + start, records_.end());
    channel_->Unlock();
}

void Engine::Cursor::FinishOldestUpdate() {
    if (mode_ != Oldest) throw std::runtime_error("FinishOldestUpdate invalid mode");
    if (!cut_) throw std::runtime_error("FinishOldestUpdate invalid state");
    Records& list = channel_->GetRecords();
    const size_t cut = std::min(*cut_, list.size());
    cut_.reset();
    const size_t start = std::min(NewRangeStart(), records_.size());
    Records added(records_.begin() + start, records_.end());
    if (cut < list.size()) {
        const PackedRecord x = list[cut];
        while (!added.empty() && !(added.back().begin < x.begin && added.back().End() < x.End())) added.pop_back();
    }
    const UpdateInfo info{list, Oldest, list.begin() + cut, added.begin(), added.end()};
    owner_->TraceUpdate(*channel_, info);
    channel_->Lock();
    list.erase(list.begin(), list.begin() + cut);
    list.insert(list.begin(), added.begin(), added.end());
    channel_->Unlock();
}

Engine::Result Engine::RunPasses(std::vector<Channel>& items, int64_t now, bool latest) {
    if (items.empty()) return Failed;
    const CacherSettings& s = *GetCacherSettings();
    for (;;) {
        bool any = false;
        for (Channel& item : items) {
            if (item.Finished()) continue;
            any = true;
            ChannelId& ch = *item.id;
            if (!ch.oldestTime) {
                const Result r = UpdateOldestTime(ch, item.from, item.to);
                if (r == Busy || r == Stopped) return r;
                if (ch.oldestTime) {
                    if (latest)
                        ApplyLatestRange(item, now);
                    else
                        ApplyOldestRange(item, now);
                } else {
                    ++item.attempts;
                }
                continue;
            }
            if (latest) {
                int64_t chunkEnd = item.to;
                if (item.to - item.from > s.latestStep + s.stepSlack) chunkEnd = item.from + s.latestStep;
                const Result r = UpdateLatestRange(ch, item.from > 0 ? item.from - 1 : 0, chunkEnd);
                if (r == Busy || r == Stopped) return r;
                if (r == Failed) {
                    ++item.attempts;
                    continue;
                }
                item.from = chunkEnd;
                const Records& list = ch.GetRecords();
                const int64_t newest = list.empty() ? 0 : list.back().End();
                if (newest < item.expectedEnd) {
                    ClearRecords(ch, (boost::format("old last ts: %1%, new ts: %2%") % item.expectedEnd % newest).str());
                    item.done = true;
                }
            } else {
                const Result r = UpdateOldestRange(ch, item.from, std::min(item.to + 1, kMaxTime));
                if (r == Busy || r == Stopped) return r;
                if (r == Failed) {
                    ++item.attempts;
                    continue;
                }
                if (s.oldestStep > 0 && item.from > *ch.oldestTime && item.from > 0) {
                    const int64_t step = std::min(s.oldestStep, item.from);
                    item.from -= step;
                    item.to -= step;
                } else {
                    item.done = true;
                }
            }
        }
        if (!any) break;
    }
    for (const Channel& item : items)
        if (item.attempts <= item.maxAttempts) return Ok;
    return Failed;
}

Engine::Result Engine::UpdateLatest(int64_t now) {
    if (now > kMaxTime) return Failed;
    const CacherSettings& s = *GetCacherSettings();
    std::vector<Channel> items;
    for (ChannelId* ch : channels) {
        Channel item{ch, std::max<int64_t>(0, now - s.maxDepth), 0, false, 0, 0, s.probeAttempts};
        item.to = std::max(item.from, now);
        // A channel whose oldest time is known refreshes only its recent end.
        if (ch->oldestTime) ApplyLatestRange(item, now);
        items.push_back(item);
    }
    return RunPasses(items, now, true);
}

Engine::Result Engine::UpdateOldest(int64_t now) {
    if (now > kMaxTime) return Failed;
    const CacherSettings& s = *GetCacherSettings();
    if (now < s.stepSlack) return Ok;
    std::vector<Channel> items;
    for (ChannelId* ch : channels) {
        Channel item{ch, 0, 0, false, 0, 0, 0};
        if (ch->oldestTime) {
            const Records& list = ch->GetRecords();
            int64_t to = list.empty() ? now : std::min(now, std::min<int64_t>(list.front().begin + s.oldestOverlap, kMaxTime));
            item.from = std::max<int64_t>(0, to - s.oldestStep);
            item.to = std::max(to, item.from);
            item.maxAttempts = s.oldestAttempts;
        } else {
            item.from = std::max<int64_t>(0, now - s.maxDepth);
            item.to = std::max(item.from, now);
            item.maxAttempts = s.probeAttempts;
        }
        items.push_back(item);
    }
    return RunPasses(items, now, false);
}

void Engine::ApplyLatestRange(Channel& item, int64_t now) {
    const CacherSettings& s = *GetCacherSettings();
    ChannelId& ch = *item.id;
    ApplyOldestTime(ch, *ch.oldestTime);
    const Records& list = ch.GetRecords();
    int64_t expected = 0;
    if (!list.empty()) {
        expected = list.back().End();
        item.from = std::min(std::max<int64_t>(0, now - s.latestOverlap), std::max<int64_t>(0, expected - s.latestOverlap));
    } else {
        item.from = std::max<int64_t>(0, now - s.latestInitialSpan);
        if (s.wideLatestUpdate && *ch.oldestTime < item.from) item.from = *ch.oldestTime;
    }
    item.to = std::max(item.from, now);
    item.done = false;
    item.attempts = 0;
    item.maxAttempts = s.latestAttempts;
    item.expectedEnd = expected;
}

void Engine::ApplyOldestRange(Channel& item, int64_t now) {
    const CacherSettings& s = *GetCacherSettings();
    ChannelId& ch = *item.id;
    ApplyOldestTime(ch, *ch.oldestTime);
    const Records& list = ch.GetRecords();
    int64_t to = now;
    if (!list.empty()) to = std::min(now, std::min<int64_t>(list.front().begin + s.oldestOverlap, kMaxTime));
    item.from = std::max<int64_t>(0, to - s.oldestStep);
    item.to = std::max(to, item.from);
    item.done = false;
    item.attempts = 0;
    item.maxAttempts = s.oldestAttempts;
}

Engine::Result Engine::UpdateLatestRange(ChannelId& channel, int64_t from, int64_t to) {
    const Records& list = channel.GetRecords();
    size_t cut = list.size();
    while (cut > 0 && list[cut - 1].End() > from) --cut;
    if (GetCacherSettings()->wideLatestUpdate && cut == list.size() && !list.empty()) --cut;
    if (cut < list.size()) from = std::min<int64_t>(from, list[cut].begin);
    Cursor cursor(this, Latest, &channel, cut);
    if (cut > 0) {
        PackedRecord seed = list[cut - 1];
        if (seed.duration > 0) {
            seed.begin += 1;
            seed.duration -= 1;
        }
        cursor.Prepare(seed);
    } else {
        cursor.Prepare(PackedRecord{0, 1});
    }
    const Result r = RequestRecords(channel, from, to, cursor);
    if (r == Ok) {
        cursor.FinishLatestUpdate();
        channel.lastUpdateMs = utils::GetMonotonicTimeInMs();
    }
    return r;
}

Engine::Result Engine::UpdateOldestRange(ChannelId& channel, int64_t from, int64_t to) {
    const Records& list = channel.GetRecords();
    const size_t cut = static_cast<size_t>(BinaryFindFirstStartedAtOrAfter(list, to) - list.begin());
    if (cut > 0) to = std::max<int64_t>(to, list[cut - 1].End());
    Cursor cursor(this, Oldest, &channel, cut);
    cursor.Prepare(PackedRecord{0, 1});
    const Result r = RequestRecords(channel, from, to, cursor);
    if (r == Ok) {
        cursor.FinishOldestUpdate();
        channel.lastUpdateMs = utils::GetMonotonicTimeInMs();
    }
    return r;
}

Engine::Result Engine::UpdateOldestTime(ChannelId& channel, int64_t from, int64_t to) {
    Cursor cursor(this, First, &channel, channel.GetRecords().size());
    cursor.Prepare(PackedRecord{0, 1});
    const Result r = RequestRecords(channel, from, to, cursor);
    if (cursor.OldestFound())
        channel.oldestTime = std::max(*cursor.OldestFound(), from);
    else if (r == Ok)
        channel.oldestTime = to;
    return r;
}

void Engine::ApplyOldestTime(ChannelId& channel, int64_t oldest) {
    Records& list = channel.GetRecords();
    if (list.empty()) return;
    channel.lastUpdateMs = utils::GetMonotonicTimeInMs();
    const ConstIt pos = BinaryFindFirstStartedAtOrAfter(list, oldest);
    const UpdateInfo info{list, First, pos, list.end(), list.end()};
    TraceUpdate(channel, info);
    const size_t n = static_cast<size_t>(pos - list.cbegin());
    if (n) {
        channel.Lock();
        list.erase(list.begin(), list.begin() + n);
        channel.Unlock();
    }
}

Engine::ConstIt Engine::BinaryFindFirstEndedAfter(const Records& records, int64_t t) {
    return std::partition_point(records.begin(), records.end(), [t](const PackedRecord& r) { return r.End() <= t; });
}

Engine::ConstIt Engine::BinaryFindFirstStartedAtOrAfter(const Records& records, int64_t t) {
    const uint32_t u = static_cast<uint32_t>(t);
    return std::partition_point(records.begin(), records.end(), [u](const PackedRecord& r) { return r.begin < u; });
}

Engine::It Engine::BinaryFindFirstStartedAtOrAfterMut(Records& records, int64_t t) {
    const uint32_t u = static_cast<uint32_t>(t);
    return std::partition_point(records.begin(), records.end(), [u](const PackedRecord& r) { return r.begin < u; });
}

std::pair<Engine::ConstIt, Engine::ConstIt> Engine::Search(const Records& records, int64_t begin, int64_t end,
                                                          video_arch2::details::TaskState* cancel) {
    const auto none = std::make_pair(records.end(), records.end());
    if (begin < 0 || begin > kMaxTime || (end >= 0 && end > kMaxTime)) return none;
    ConstIt first = BinaryFindFirstEndedAfter(records, begin);
    if (IsSearchCancelled(cancel)) return none;
    if (end < 0) {
        ConstIt at = first;
        for (ConstIt it = first; it != records.end() && it->begin <= begin; ++it) at = it;
        return std::make_pair(at, at);
    }
    if (IsSearchCancelled(cancel)) return none;
    ConstIt last = BinaryFindFirstStartedAtOrAfter(records, end);
    if (last < first) last = first;
    return std::make_pair(first, last);
}

namespace details {

bool ReadWholeRecordFile(const std::string& path, size_t recordSize, std::string* bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || recordSize == 0 ||
        static_cast<uint64_t>(st.st_size) % recordSize != 0) {
        ::close(fd);
        return false;
    }
    std::string buf(static_cast<size_t>(st.st_size), '\0');
    char* p = &buf[0];
    size_t left = buf.size();
    while (left) {
        const ssize_t n = ::read(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
    bytes->swap(buf);
    return true;
}

bool WriteWholeRecordFile(const std::string& path, const char* data, size_t size) {
    if (path.empty()) return false;
    if (!IsSpaceEnough(path, static_cast<int64_t>(size))) return false;
    const std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    size_t left = size;
    while (ok && left) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace details

bool Engine::ReadRecordsFromFile(const std::string& path, Records* records) {
    std::string bytes;
    if (!details::ReadWholeRecordFile(path, sizeof(PackedRecord), &bytes)) return false;
    std::vector<PackedRecord> buf(bytes.size() / sizeof(PackedRecord));
    if (!bytes.empty()) std::memcpy(buf.data(), bytes.data(), bytes.size());
    Records read(buf.begin(), buf.end());
    if (!IsAscending(read)) return false;
    records->swap(read);
    return true;
}

bool Engine::WriteRecordsToFile(const std::string& path, const Records& records, size_t minCount) {
    if (path.empty()) return false;
    if (records.empty() || records.size() < minCount) {
        ::unlink(path.c_str());
        return false;
    }
    const std::vector<PackedRecord> buf(records.begin(), records.end());
    return details::WriteWholeRecordFile(path, reinterpret_cast<const char*>(buf.data()), buf.size() * sizeof(PackedRecord));
}

}  // namespace utility
}  // namespace video_arch2
