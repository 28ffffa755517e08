// The local archive against its peers in the same run:
//  - 1, 16, 64 and 256 streams of 4 Mbit/s H.264 at 25 fps, 8 s of each, fed
//    from memory into an open archive, until its streams and the archive are
//    closed (every byte and row on disk): MB/s against dd writing the same
//    bytes with one dsync write per second of video, and against ffmpeg's segment muxer copying the
//    same stream into one-second files; and how many real-time streams one
//    core of CPU time carries;
//  - a stream search on a database of 1 M rows against the same SQL in the
//    sqlite3 program;
//  - the time to open an archive left with 256 open fragments by a crash.
// Prints each figure and the ratio ours / peer. The folder for the files is
// the first argument (default: a new folder under /tmp).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3xx/sqlite3xx.h>

#include "bench_util.h"
#include "local_arc/async_sqlite.h"

namespace {

const int64_t kT0 = 1700000000000LL;
const int kFps = 25;

struct Clip {
    std::vector<std::string> frames;
    std::vector<bool> keys;
    size_t bytes = 0;
};

// Two seconds of 720p H.264 at 4 Mbit/s, split at its access unit delimiters.
bool MakeClip(const std::string& dir, Clip* clip) {
    const std::string path = dir + "/clip.h264";
    int rc = 0;
    bench::Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 -t 2 -vf noise=alls=20:allf=t "
                 "-c:v libx264 -preset ultrafast -b:v 4M -minrate 4M -maxrate 4M -bufsize 1M -bf 0 -g 25 "
                 "-bsf:v h264_metadata=aud=insert -f h264 " + path, &rc);
    FILE* f = fopen(path.c_str(), "rb");
    if (rc != 0 || !f) return false;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) data.append(buf, n);
    fclose(f);
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < data.size(); ++i)
        if (!data[i] && !data[i + 1] && !data[i + 2] && data[i + 3] == 1 && (data[i + 4] & 0x1f) == 9) starts.push_back(i);
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : data.size();
        clip->frames.push_back(data.substr(starts[k], end - starts[k]));
        clip->keys.push_back(k % kFps == 0);
        clip->bytes += end - starts[k];
    }
    return !clip->frames.empty();
}

double CpuSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

RecStoreSettings Settings(const std::string& root) {
    return RecStoreSettings(root, "", "", 0, 0, 0, 60, 0, 0, 0, -1, false, 60, 300000, nullptr);
}

void Streams(const std::string& dir, const Clip& clip, int streams) {
    // The same seconds at every count: with 2 s at 64 and 256 streams the
    // peer's figure came from two writes, and the fixed costs of a run (the
    // first pass, the last commits) outweighed the writing.
    const int seconds = 8;
    const int frames = seconds * kFps;
    const std::string root = dir + "/streams" + std::to_string(streams);
    bench::Shell("rm -rf " + root + " && mkdir -p " + root);
    double bytes = 0;
    double cpu0 = 0;
    bench::Clock::time_point t0;
    {
        auto archive = async_sqlite::AsyncSqliteRecStore::Create(Settings(root));
        if (!archive) {
            std::printf("streams=%d: the archive did not open\n", streams);
            return;
        }
        // Timed from an open archive: opening it (creating its database) is
        // the server's start-up, not writing, and took 10-120 ms of syncs.
        cpu0 = CpuSeconds();
        t0 = bench::Clock::now();
        std::vector<boost::shared_ptr<video_arch2::AbstractOutputStream> > outs;
        for (int s = 0; s < streams; ++s)
            outs.push_back(archive->GetWriter()->CreateFragment((s + 1) << 16, 0,
                                                                video_arch2::CodecInfo(1280, 720, 25, 1, -1, 0, 0, 1)));
        // The recorder writes every stream from its own reader task: a few threads share them here.
        const int threads = std::min(streams, 4);
        std::vector<std::thread> workers;
        for (int w = 0; w < threads; ++w)
            workers.emplace_back([&, w] {
                for (int i = 0; i < frames; ++i) {
                    const std::string& f = clip.frames[i % clip.frames.size()];
                    for (int s = w; s < streams; s += threads)
                        outs[s]->Write(video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(f.data()),
                                                                 static_cast<uint32_t>(f.size()),
                                                                 video_arch2::kVideoFrameId, kT0 + 40 * i,
                                                                 clip.keys[i % clip.frames.size()]));
                }
            });
        for (auto& t : workers) t.join();
        for (int i = 0; i < frames; ++i) bytes += clip.frames[i % clip.frames.size()].size();
        bytes *= streams;
    }
    const double wall = bench::Seconds(t0, bench::Clock::now());
    const double cpu = CpuSeconds() - cpu0;
    const double ours = bytes / wall / 1e6;
    const double perCore = streams * static_cast<double>(seconds) / cpu;

    // dd: the same bytes, one synced write per second of video of all streams.
    const long long perSecond = static_cast<long long>(bytes / seconds);
    const auto d0 = bench::Clock::now();
    bench::Shell("dd if=/dev/zero of=" + root + "/dd.bin bs=" + std::to_string(perSecond) + " count=" +
                 std::to_string(seconds) + " oflag=dsync 2>/dev/null");
    const double dd = bytes / bench::Seconds(d0, bench::Clock::now()) / 1e6;

    // ffmpeg copying one stream of the clip into one-second segments.
    const auto f0 = bench::Clock::now();
    bench::Shell("mkdir -p " + root + "/seg && ffmpeg -v error -y -f h264 -r 25 -i " + dir +
                 "/clip.h264 -c copy -f segment -segment_time 1 " + root + "/seg/s%05d.ts");
    const double ffmpeg = clip.bytes / bench::Seconds(f0, bench::Clock::now()) / 1e6;
    std::printf("streams=%3d: %.1f MB/s, dd %.1f MB/s (ratio %.2f, target >= 0.8), ffmpeg segment %.1f MB/s (ratio "
                "%.2f); %.0f real-time streams per core (target >= 300)\n",
                streams, ours, dd, ours / dd, ffmpeg, ours / ffmpeg, perCore);
    bench::Shell("rm -rf " + root);
}

void Search(const std::string& dir) {
    const std::string root = dir + "/search";
    bench::Shell("rm -rf " + root + " && mkdir -p " + root);
    const std::string db = root + "/archive.db";
    {
        local_arc::DatabaseManager manager(db);
        sqlite3xx::Database raw(db);
        raw.Exec("BEGIN");
        sqlite3xx::Statement st("INSERT INTO archive VALUES (?, 2, ?, ?, ?, 0, 1000, 100, 1280, 720, 1, -1, 0, 0, 0, 1)",
                                &raw);
        for (long long id = 1; id <= 1000000; ++id) {
            st.Bind(1, id);
            st.Bind(2, static_cast<int>((id % 64 + 1) << 16));
            st.Bind(3, kT0 + id * 1000);
            st.Bind(4, kT0 + id * 1000 + 900);
            st.Step();
            st.Reset();
        }
        raw.Exec("COMMIT");
    }
    const int repeats = 200;
    const long long begin = kT0 + 500000000LL, end = begin + 64 * 1000 * 1000;  // about 1000 rows of one stream
    local_arc::DatabaseManager manager(db);
    std::vector<local_arc::DatabaseManager::Record> rows;
    const auto t0 = bench::Clock::now();
    for (int i = 0; i < repeats; ++i) manager.SelectRecords(begin, end, 5 << 16, 0, &rows);
    const double ours = bench::Seconds(t0, bench::Clock::now());
    const std::string sql = "SELECT * FROM archive WHERE endTime >= " + std::to_string(begin) + " AND beginTime <= " +
                            std::to_string(end) + " AND endTime <> 0 AND streamId = " + std::to_string(5 << 16) +
                            " AND ( streamCount = 1 OR ( streamCount > 1 AND quality = 0 ) ) ORDER BY id;\n";
    std::string script;
    for (int i = 0; i < repeats; ++i) script += sql;
    FILE* f = fopen((root + "/q.sql").c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    const auto c0 = bench::Clock::now();
    bench::Shell("sqlite3 " + db + " < " + root + "/q.sql > /dev/null");
    const double cli = bench::Seconds(c0, bench::Clock::now());
    std::printf("search of %zu rows in 1 M: %.2f ms, sqlite3 %.2f ms (ratio sqlite3 / ours %.2f, target >= 0.9)\n",
                rows.size(), ours * 1000 / repeats, cli * 1000 / repeats, cli / ours);
    bench::Shell("rm -rf " + root);
}

void OpenAfterCrash(const std::string& dir, const Clip& clip) {
    const std::string root = dir + "/crash";
    bench::Shell("rm -rf " + root + " && mkdir -p " + root);
    const pid_t child = fork();
    if (child == 0) {
        auto archive = async_sqlite::AsyncSqliteRecStore::Create(Settings(root));
        std::vector<boost::shared_ptr<video_arch2::AbstractOutputStream> > outs;
        for (int s = 0; s < 256; ++s)
            outs.push_back(archive->GetWriter()->CreateFragment((s + 1) << 16, 0,
                                                                video_arch2::CodecInfo(1280, 720, 25, 1, -1, 0, 0, 1)));
        for (int i = 0; i < 25; ++i)
            for (auto& out : outs)
                out->Write(video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(clip.frames[i].data()),
                                                     static_cast<uint32_t>(clip.frames[i].size()),
                                                     video_arch2::kVideoFrameId, kT0 + 40 * i, clip.keys[i]));
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const auto t0 = bench::Clock::now();
    auto archive = async_sqlite::AsyncSqliteRecStore::Create(Settings(root));
    const double seconds = bench::Seconds(t0, bench::Clock::now());
    std::vector<local_arc::DatabaseManager::Record> rows;
    if (archive) archive->GetDatabaseManager()->SelectAllRecords(&rows);
    std::printf("open after a crash with 256 open fragments: %.2f s, %zu fragments recovered\n", seconds, rows.size());
    archive.reset();
    bench::Shell("rm -rf " + root);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    if (argc > 1) {
        dir = argv[1];
    } else {
        char tmpl[] = "/tmp/bench_archive_XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    Clip clip;
    if (!MakeClip(dir, &clip)) {
        std::printf("ffmpeg could not make the clip\n");
        return 1;
    }
    std::printf("clip: %zu frames, %.2f Mbit/s\n", clip.frames.size(), clip.bytes * 8.0 / 2 / 1e6);
    for (int streams : {1, 16, 64, 256}) Streams(dir, clip, streams);
    Search(dir);
    OpenAfterCrash(dir, clip);
    if (argc <= 1) bench::Shell("rm -rf " + dir);
    return 0;
}
