// Utility extensions against their peers in the same run:
//  - the media frame ring: 16 streams of 1080p H.264 frames (sizes and bytes
//    from ffmpeg/libx264 made at start-up), one writer and 4 readers per
//    stream, against plain memcpy of the same bytes by the same threads; and
//    the allocations made in steady state (counted by a replaced operator new);
//  - sqlite3xx insert and select rates against the SQLite C API running the
//    same statements.
// Prints each figure and the ratio ours / peer.
#include <sqlite3.h>

#include "bench_util.h"
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "sqlite3xx/sqlite3xx.h"
#include "utils/media_circular_buffer.h"

namespace {
std::atomic<unsigned long long> g_allocations(0);
}

void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
using utils::MediaCircularBuffer;

int g_failures = 0;

struct Frames {
    std::string bytes;
    std::vector<std::pair<size_t, size_t> > at;  // offset, size
    std::vector<bool> key;
};

bool MakeFrames(Frames* f) {
    char dir[] = "/tmp/bench_ext_XXXXXX";
    if (!mkdtemp(dir)) return false;
    const std::string path = std::string(dir) + "/s.h264";
    bench::Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=30 -t 4 -vf noise=alls=12:allf=t "
       "-c:v libx264 -preset ultrafast -b:v 6M -maxrate 6M -bufsize 12M -g 60 -f h264 " + path);
    const std::string probe =
        bench::Shell("ffprobe -v error -f h264 -show_entries packet=size,pos,flags -of csv=p=0 " + path);
    FILE* in = fopen(path.c_str(), "rb");
    if (in) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), in)) > 0) f->bytes.append(buf, n);
        fclose(in);
    }
    bench::Shell(std::string("rm -rf ") + dir);
    size_t pos = 0;
    while (pos < probe.size()) {
        size_t eol = probe.find('\n', pos);
        if (eol == std::string::npos) eol = probe.size();
        size_t size = 0, off = 0;
        char flags[8] = {};
        if (std::sscanf(probe.substr(pos, eol - pos).c_str(), "%zu,%zu,%7s", &size, &off, flags) == 3 &&
            off + size <= f->bytes.size()) {
            f->at.push_back(std::make_pair(off, size));
            f->key.push_back(flags[0] == 'K');
        }
        pos = eol + 1;
    }
    return f->at.size() > 30;
}

const int kStreams = 16;
const int kReadersPerStream = 4;

MediaCircularBuffer::Filter KeyFilter() {
    return MediaCircularBuffer::Filter().SetFrameType(MediaCircularBuffer::MetaData::kVideo).SetKeyFrame(true);
}

boost::shared_ptr<MediaCircularBuffer> NewRing(std::uint64_t hard, std::uint32_t soft) {
    MediaCircularBuffer::Limits l;
    l.hard = hard;
    l.soft = soft;
    return MediaCircularBuffer::Create(l);
}

size_t MaxFrame(const Frames& fr) {
    size_t m = 0;
    for (const auto& a : fr.at) m = std::max(m, a.second);
    return m;
}

// Throughput, same threads for both: one thread per stream writes each frame
// into its ring, then each of the stream's 4 readers steps to it, pins it and
// copies it out. The peer does the same copies with memcpy alone: into a byte
// ring, then out once per reader.
double RingSameThreads(const Frames& fr, size_t framesPerStream, std::uint64_t hard, unsigned long long* moved) {
    std::vector<std::thread> threads;
    std::atomic<bool> go(false);
    std::atomic<unsigned long long> total(0);
    for (int s = 0; s < kStreams; ++s) {
        threads.emplace_back([&] {
            boost::shared_ptr<MediaCircularBuffer> ring = NewRing(hard, 10);
            std::vector<unsigned char> out(MaxFrame(fr));
            std::vector<MediaCircularBuffer::Reader> readers(kReadersPerStream);
            unsigned long long n = 0;
            while (!go) std::this_thread::yield();
            for (size_t i = 0; i < framesPerStream; ++i) {
                const size_t k = i % fr.at.size();
                const std::int64_t t = static_cast<std::int64_t>(i) * 33 + 1;
                if (ring->WriteVideoFrame(fr.bytes.data() + fr.at[k].first, fr.at[k].second, t, fr.key[k], t)) ++n;
                for (MediaCircularBuffer::Reader& rd : readers) {
                    if (!rd.IsValid() || rd.Next() != MediaCircularBuffer::Ready) {
                        rd = ring->GetReaderByRelativeTime(utils::BufferOffsetMs(0), KeyFilter());
                        if (!rd.IsValid()) continue;
                    }
                    boost::shared_ptr<MediaCircularBuffer::LockedReader> pin = rd.Lock();
                    if (!pin) continue;
                    std::memcpy(out.data(), pin->data(), pin->size());
                    ++n;
                }
            }
            total += n;
        });
    }
    const auto start = Clock::now();
    go = true;
    for (std::thread& t : threads) t.join();
    *moved = total.load();
    return bench::Seconds(start, Clock::now());
}

double MemcpySameThreads(const Frames& fr, size_t framesPerStream, std::uint64_t hard) {
    std::vector<std::thread> threads;
    std::atomic<bool> go(false);
    std::atomic<unsigned long long> sink(0);
    for (int s = 0; s < kStreams; ++s) {
        threads.emplace_back([&] {
            std::vector<unsigned char> ring(hard);
            std::vector<unsigned char> out(MaxFrame(fr));
            size_t at = 0;
            unsigned long long x = 0;
            while (!go) std::this_thread::yield();
            for (size_t i = 0; i < framesPerStream; ++i) {
                const size_t k = i % fr.at.size();
                const size_t n = fr.at[k].second;
                if (at + n > ring.size()) at = 0;
                std::memcpy(ring.data() + at, fr.bytes.data() + fr.at[k].first, n);
                for (int r = 0; r < kReadersPerStream; ++r) {
                    std::memcpy(out.data(), ring.data() + at, n);
                    x += out[n / 2];
                }
                at += n;
            }
            sink += x;
        });
    }
    const auto start = Clock::now();
    go = true;
    for (std::thread& t : threads) t.join();
    return bench::Seconds(start, Clock::now());
}

struct LiveRun {
    unsigned long long written = 0, read = 0, lost = 0, allocations = 0;
    double seconds = 0;
};

// The live shape: 16 writer threads at 30 fps and 4 reader threads per
// stream, each following its stream, pinning and copying every frame.
// Allocations are counted after the rings and pools have settled.
LiveRun RingLive(const Frames& fr, int warmupSeconds, int steadySeconds) {
    const std::uint32_t soft = 2;
    std::vector<boost::shared_ptr<MediaCircularBuffer> > rings;
    for (int s = 0; s < kStreams; ++s) rings.push_back(NewRing(64u << 20, soft));
    std::atomic<bool> stop(false), counting(false);
    std::atomic<unsigned long long> written(0), read(0), lost(0);
    std::vector<std::thread> threads;
    const auto t0 = Clock::now();
    for (int s = 0; s < kStreams; ++s) {
        threads.emplace_back([&, s] {
            MediaCircularBuffer& ring = *rings[s];
            const auto first = t0 + std::chrono::milliseconds(2 * s);
            for (size_t i = 0; !stop; ++i) {
                std::this_thread::sleep_until(first + std::chrono::microseconds(33333 * i));
                const size_t k = i % fr.at.size();
                ring.WriteVideoFrame(fr.bytes.data() + fr.at[k].first, fr.at[k].second, 1 + static_cast<int64_t>(i) * 33,
                                     fr.key[k]);
                if (counting) ++written;
            }
        });
        for (int r = 0; r < kReadersPerStream; ++r) {
            threads.emplace_back([&, s] {
                MediaCircularBuffer& ring = *rings[s];
                std::vector<unsigned char> out(MaxFrame(fr));
                MediaCircularBuffer::Reader rd;
                while (!stop) {
                    if (!rd.IsValid()) {
                        rd = ring.GetReaderByRelativeTime(utils::BufferOffsetMs(0), KeyFilter());
                        if (!rd.IsValid()) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                            continue;
                        }
                    } else {
                        const MediaCircularBuffer::NextResult res = rd.Next();
                        if (res == MediaCircularBuffer::Lost) {
                            if (counting) ++lost;
                            continue;
                        }
                        if (res == MediaCircularBuffer::NoFrame) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                            continue;
                        }
                    }
                    boost::shared_ptr<MediaCircularBuffer::LockedReader> pin = rd.Lock();
                    if (!pin) continue;
                    std::memcpy(out.data(), pin->data(), pin->size());
                    if (counting) ++read;
                }
            });
        }
    }
    std::this_thread::sleep_until(t0 + std::chrono::seconds(warmupSeconds));
    const unsigned long long a0 = g_allocations.load();
    counting = true;
    const auto s0 = Clock::now();
    std::this_thread::sleep_until(s0 + std::chrono::seconds(steadySeconds));
    counting = false;
    LiveRun r;
    r.allocations = g_allocations.load() - a0;
    r.seconds = bench::Seconds(s0, Clock::now());
    stop = true;
    for (std::thread& t : threads) t.join();
    r.written = written.load();
    r.read = read.load();
    r.lost = lost.load();
    return r;
}

void BenchRing() {
    Frames fr;
    if (!MakeFrames(&fr)) {
        std::printf("media ring: could not make frames with ffmpeg\n");
        ++g_failures;
        return;
    }
    size_t total = 0;
    for (const auto& a : fr.at) total += a.second;
    std::printf("media ring: %d streams x %d readers, %zu distinct 1080p H.264 frames, avg %zu B (%.1f Mbit/s at "
                "30 fps)\n",
                kStreams, kReadersPerStream, fr.at.size(), total / fr.at.size(),
                total * 8.0 * 30 / fr.at.size() / 1e6);

    const size_t framesPerStream = 3000;   // 100 s of video per stream
    const std::uint64_t hard = 16u << 20;  // about 20 s of this stream
    double ringBest = 1e9, memBest = 1e9;
    unsigned long long moved = 0;
    for (int round = 0; round < 3; ++round) {
        ringBest = std::min(ringBest, RingSameThreads(fr, framesPerStream, hard, &moved));
        memBest = std::min(memBest, MemcpySameThreads(fr, framesPerStream, hard));
    }
    const double expected = static_cast<double>(framesPerStream) * kStreams * (1 + kReadersPerStream);
    const double ringRate = moved / ringBest, memRate = expected / memBest;
    const double ratio = ringRate / memRate;
    std::printf("  throughput, one thread per stream: ring %.0f frames/s written+read (%.0f%% of the frames), "
                "memcpy %.0f frames/s, ratio %.2f%s\n",
                ringRate, 100.0 * moved / expected, memRate, ratio, ratio >= 0.5 ? "" : "  (below 0.5)");

    const LiveRun live = RingLive(fr, 5, 5);
    std::printf("  live, 16 writers at 30 fps + 64 reader threads: %.0f frames/s written, %.0f frames/s read "
                "(%.0f%% of the frames, %llu reader restarts)\n",
                live.written / live.seconds, live.read / live.seconds,
                live.written ? 100.0 * live.read / (live.written * kReadersPerStream) : 0.0, live.lost);
    std::printf("  allocations in steady state: %llu in %.1f s%s\n", live.allocations, live.seconds,
                live.allocations == 0 ? "" : "  (expected 0)");
    if (ratio < 0.5 || live.allocations != 0) ++g_failures;
}

// SQLite: insert and select through the wrapper and through the C API.
const int kRows = 200000;

void RawExec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

double InsertWrapper(const std::string& path) {
    unlink(path.c_str());
    sqlite3xx::Database db(path);
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, ts INTEGER, name TEXT, data BLOB)");
    const auto start = Clock::now();
    {
        sqlite3xx::DatabaseTransaction tr(&db, 3, 10);
        tr.Begin(sqlite3xx::DatabaseTransaction::kImmediate);
        sqlite3xx::Statement st("INSERT INTO t(ts, name, data) VALUES(?, ?, ?)", &db);
        const std::string name = "camera-frame-record";
        const std::vector<unsigned char> blob(32, 7);
        for (int i = 0; i < kRows; ++i) {
            st.Bind(1, static_cast<long long>(i) * 1000);
            st.Bind(2, name);
            st.Bind(3, blob);
            st.Step();
            st.Reset();
        }
        tr.Commit();
    }
    return kRows / bench::Seconds(start, Clock::now());
}

double InsertRaw(const std::string& path) {
    unlink(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    RawExec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, ts INTEGER, name TEXT, data BLOB)");
    const auto start = Clock::now();
    RawExec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(ts, name, data) VALUES(?, ?, ?)", -1, &st, nullptr);
    const std::string name = "camera-frame-record";
    const std::vector<unsigned char> blob(32, 7);
    for (int i = 0; i < kRows; ++i) {
        sqlite3_bind_int64(st, 1, static_cast<long long>(i) * 1000);
        sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) ++g_failures;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    RawExec(db, "COMMIT");
    const double rate = kRows / bench::Seconds(start, Clock::now());
    sqlite3_close(db);
    return rate;
}

double SelectWrapper(const std::string& path, long long* checksum) {
    sqlite3xx::Database db(path);
    const auto start = Clock::now();
    sqlite3xx::Statement st("SELECT id, ts, name, data FROM t WHERE ts >= ?", &db);
    st.Bind(1, 0LL);
    long long sum = 0;
    long long id = 0, ts = 0;
    std::string name;
    std::vector<unsigned char> data;
    int rows = 0;
    while (st.Step()) {
        st.Column(0, &id);
        st.Column(1, &ts);
        st.Column(2, &name);
        st.Column(3, &data);
        sum += id + ts + static_cast<long long>(name.size() + data.size());
        ++rows;
    }
    *checksum = sum;
    return rows / bench::Seconds(start, Clock::now());
}

double SelectRaw(const std::string& path, long long* checksum) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const auto start = Clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, ts, name, data FROM t WHERE ts >= ?", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, 0);
    long long sum = 0;
    std::string name;
    std::vector<unsigned char> data;
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const long long id = sqlite3_column_int64(st, 0);
        const long long ts = sqlite3_column_int64(st, 1);
        const unsigned char* n = sqlite3_column_text(st, 2);
        name.assign(reinterpret_cast<const char*>(n), static_cast<size_t>(sqlite3_column_bytes(st, 2)));
        const unsigned char* b = static_cast<const unsigned char*>(sqlite3_column_blob(st, 3));
        data.assign(b, b + sqlite3_column_bytes(st, 3));
        sum += id + ts + static_cast<long long>(name.size() + data.size());
        ++rows;
    }
    sqlite3_finalize(st);
    const double rate = rows / bench::Seconds(start, Clock::now());
    sqlite3_close(db);
    *checksum = sum;
    return rate;
}

void BenchSqlite() {
    char dir[] = "/tmp/bench_sqlite_XXXXXX";
    if (!mkdtemp(dir)) return;
    const std::string path = std::string(dir) + "/b.db";
    double insOurs = 0, insRaw = 0, selOurs = 0, selRaw = 0;
    long long sumOurs = 0, sumRaw = 0;
    for (int round = 0; round < 5; ++round) {
        insOurs = std::max(insOurs, InsertWrapper(path));
        selOurs = std::max(selOurs, SelectWrapper(path, &sumOurs));
        insRaw = std::max(insRaw, InsertRaw(path));
        selRaw = std::max(selRaw, SelectRaw(path, &sumRaw));
    }
    bench::Shell(std::string("rm -rf ") + dir);
    const double insRatio = insOurs / insRaw, selRatio = selOurs / selRaw;
    std::printf("sqlite3xx (%d rows, one transaction, file on disk)\n", kRows);
    std::printf("  insert: ours %9.0f rows/s  C API %9.0f rows/s  ratio %.2f%s\n", insOurs, insRaw, insRatio,
                insRatio >= 0.9 ? "" : "  (below 0.9)");
    std::printf("  select: ours %9.0f rows/s  C API %9.0f rows/s  ratio %.2f%s\n", selOurs, selRaw, selRatio,
                selRatio >= 0.9 ? "" : "  (below 0.9)");
    if (sumOurs != sumRaw) {
        std::printf("  checksums differ: %lld vs %lld\n", sumOurs, sumRaw);
        ++g_failures;
    }
    if (insRatio < 0.9 || selRatio < 0.9) ++g_failures;
}

}  // namespace

int main() {
    BenchRing();
    BenchSqlite();
    return g_failures ? 1 : 0;
}
