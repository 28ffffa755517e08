// The frame path of the whole server against one process doing the same
// work: N RTSP/TCP cameras of 1080p25 H.264 at 4 Mbit/s, played from a file
// by the replay peer (one peer process for each 16 cameras), each recorded
// continuously into 10 s fragments and watched by one live HTTP-FLV viewer.
// In the same run and for the same cameras, one
//   ffmpeg -rtsp_transport tcp -timeout 5000000 -i <url> -c copy -f segment
//          -segment_time 10 <dir>/camN_%03d.mp4 -c copy -f flv -
// per camera does both jobs (with B-frames, each output's copy puts the
// first picture, which the demuxer gives no time, at the start:
// -bsf:v setts=pts=if(eq(PTS,NOPTS),0,PTS)), its FLV read from its standard
// output as a viewer reads the server's (the time-out ends it, with its last segment
// whole, once the clip has ended: a signal cuts an ffmpeg waiting for its
// input short before it writes the segment's end). And the floor, the least
// any recorder does: frame_path_floor asks each camera for its stream, then
// writes each one's bytes as they come to a file of its own and sends them
// to the camera's viewer, unparsed, in one thread on one epoll set.
//
// Two rows for each N: "idle", the server and the ffmpegs unpinned (the
// machine otherwise idle, as a small site's server is: each thread that wakes
// may wake on a core of its own), and "pinned", the server and each ffmpeg
// held to the same few cores (KV_BENCH_FRAME_PATH_PIN), as on a busy machine.
// The peers and this program are never pinned. Each round runs the three
// sides, each round starting one side later (server, ffmpegs, floor; then
// ffmpegs, floor, server; ...): the
// cameras go live, the warm-up passes, the window is measured, the clip plays
// to its end (the peer then holds the sessions open without sending), and
// the outputs are counted. The machine's load average is printed with each
// side (an idle row taken on a loaded machine says so). For each side it
// prints, per camera: CPU (user + system, from /proc), RSS, and context
// switches per frame (the voluntary and involuntary
// switches of every thread, from /proc/PID/task/*/status, over the camera
// frames of the window); the frames lost by the viewers (every frame the peer
// sent from a viewer's first one on, known by its slice's hash) and by the
// recordings (the archive's, the segments' or the floor's files' frames
// against those sent); and the live added lag, the time from the peer
// writing a frame's last packet to the viewer having its FLV tag (the
// floor's viewer: its last packet) (p50, p99 over the window). The medians of
// the rounds are compared, row by row: goals CPU <= 0.5x the ffmpegs' and
// <= 2.0x the floor's, context switches per frame <= 3.0 (the camera's
// session thread wakes for each frame and hands it on to the viewers itself,
// the recorder a few times a second, the fragment sync once a second), RSS
// <= 0.25x, no frame lost, lag p99 <= 60 ms. The exit
// status is non-zero when a run failed or the server lost a frame.
//
//   bench_frame_path [N ...]                 (default: 8 64)
//   KV_BENCH_FRAME_PATH_CAMERAS="8"          (overrides the arguments, for scripts/bench; "0": no 1080p rows)
//   KV_BENCH_FRAME_PATH_ROWS="idle pinned"   (the rows, in order)
//   KV_BENCH_FRAME_PATH_PIN=2-5              (the pinned row's cores, a taskset list; default the
//                                             last four this program may use)
//   KV_BENCH_FRAME_PATH_WARMUP=15            (seconds of warm-up once every viewer is live)
//   KV_BENCH_FRAME_PATH_SECONDS=60           (measured window)
//   KV_BENCH_FRAME_PATH_ROUNDS=3
//   KV_BENCH_FRAME_PATH_BFRAMES=2            (B-frames between references in the clip, Main profile; default 0)
//   KV_BENCH_FRAME_PATH_UDP="8"              (then rows of that many 1080p cameras over RTSP/UDP: the server's
//                                             cameras say "rtspTransport": "udp", each ffmpeg -rtsp_transport
//                                             udp, and the floor reads the datagrams and writes their payloads;
//                                             empty: none)
//   KV_BENCH_FRAME_PATH_SITE="16"            (then rows of a site of that many 1080p cameras: the first half over
//                                             TCP, the rest over UDP, the first two of each half with A-law
//                                             sound, every one recorded on the default motion detector (the
//                                             clip moves all the time: recorded whole once it has begun); its floor
//                                             is the frame path's (the sound tracks' bytes moved too) plus a
//                                             bare libavcodec decode of the same pictures, one thread, every
//                                             picture decoded and 4 a second made grey 720x576 as the
//                                             detector's are; the ffmpegs take the pictures only; empty: none)
//   KV_BENCH_FRAME_PATH_H265="8"             (then rows of that many 1080p H.265 cameras over RTSP/TCP: the clip
//                                             made with libx265, the peer packetising it as RFC 7798 has it; each
//                                             ffmpeg writes its viewer an H.265 elementary stream, -f hevc, as its
//                                             FLV muxer takes no H.265; empty: none)
//   KV_BENCH_FRAME_PATH_4K="4"               (then rows of that many 4K cameras: 3840x2160 at 8 Mbit/s, each key
//                                             frame padded to 3 MB by the peer; empty: none)
//   KV_BENCH_FRAME_PATH_8K="2"               (then rows of that many 8K-class cameras: the 4K pictures with each
//                                             key frame padded to 12 MB; empty: none)
//   KV_BENCH_FRAME_PATH_PERF=<dir>           (perf stat of each window into <dir>: context switches,
//                                             migrations, CPU time, page faults, system calls; and one more
//                                             server run and one more floor run under perf record -g:
//                                             <dir>/server_N.perf.data, <dir>/floor_N.perf.data)
//   KV_BENCH_FRAME_PATH_CALL_GRAPH=dwarf     (perf record's call graphs; default fp, frame pointers)

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/make_shared.hpp>

#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include "bench_util.h"
#include "flv_reader.h"
#include "local_arc/database_manager.h"
#include "local_arc/file_manager.h"
#include "local_arc/video_fragment_reader.h"

namespace {

const int kFps = 25;
const int kCamerasPerPeer = 16;
const char* const kToken = "bench-frame-path-token";

double Monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// ------------------------------------------------------------------ the clip

// A NAL unit's type, from its header (H.265's first byte of two, H.264's one).
int NalType(const uint8_t* nal, bool h265) { return h265 ? (nal[0] >> 1) & 0x3f : nal[0] & 0x1f; }

// Whether a NAL unit of that type holds a picture's slice (H.265's VCL units).
bool IsSlice(int type, bool h265) { return h265 ? type < 32 : type == 1 || type == 5; }

// A slice NAL unit's hash (FNV-1a), trailing zero bytes left out: the same
// picture has the same one in the clip, the RTP packets and every output.
uint64_t SliceHash(const uint8_t* p, size_t n) {
    while (n > 0 && p[n - 1] == 0) --n;
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

// The first slice NAL unit of an Annex B access unit: its start and size;
// false when it has none.
bool FirstSlice(const uint8_t* p, size_t n, bool h265, const uint8_t** slice, size_t* size) {
    for (size_t i = 0; i + 3 < n; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        const size_t begin = i + 3;
        const int type = NalType(p + begin, h265);
        size_t end = begin;
        while (end + 2 < n && !(p[end] == 0 && p[end + 1] == 0 && (p[end + 2] == 1 || p[end + 2] == 0))) ++end;
        if (end + 2 >= n) end = n;
        if (IsSlice(type, h265)) {
            *slice = p + begin;
            *size = end - begin;
            return true;
        }
        i = end - 1;
    }
    return false;
}

struct Clip {
    std::string mp4;
    bool h265 = false;  // H.265 (libx265), else H.264 (libx264)
    bool sound = false;  // with an 8 kHz tone beside the pictures
    int width = 1920, height = 1080;
    const char* bitrate = "4M";
    size_t keyFrameBytes = 0;  // the peer pads every key frame to this, 0: as encoded
    int frames = 0;
    int bframes = 0;
    double kbps = 0;
    std::unordered_map<uint64_t, int> index;  // slice hash: picture number
    int duplicates = 0;                       // pictures whose hash another has
};

// The cameras' clip (clip->width x height at 25 fps and clip->bitrate, a key
// frame every 2 s, one slice a picture, `bframes` B-frames between
// references; H.265 with clip->h265, closed GOPs as cameras make them) and
// its pictures' hashes, in the order the peer numbers them
// (decoding order). The padding the peer adds to key frames lies outside
// their slices.
bool MakeClip(const std::string& dir, int seconds, int bframes, Clip* clip) {
    const std::string size = std::to_string(clip->width) + "x" + std::to_string(clip->height);
    const std::string name = dir + "/clip" + size + (clip->sound ? "_sound" : "") + (clip->h265 ? "_h265" : "");
    clip->mp4 = name + ".mp4";
    std::string log;
    std::vector<std::string> args{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds)};
    if (clip->sound)
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds), "-c:a",
                                 "aac", "-b:a", "32k"});
    if (clip->h265)
        args.insert(args.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                 "open-gop=0:log-level=error"});
    else
        args.insert(args.end(), {"-c:v", "libx264", "-preset", clip->width > 1920 ? "ultrafast" : "veryfast"});
    args.insert(args.end(), {"-b:v", clip->bitrate, "-maxrate", clip->bitrate, "-bufsize", clip->bitrate, "-g", "50",
                             "-bf", std::to_string(bframes), "-pix_fmt", "yuv420p"});
    if (!clip->sound) args.push_back("-an");
    if (bframes > 0 && !clip->h265) args.insert(args.end(), {"-profile:v", "main"});
    if (!kvtest::RunFfmpegCached(args, clip->mp4, &log)) {
        std::printf("ffmpeg could not make the clip: %s\n", log.c_str());
        return false;
    }
    const std::string raw = name + (clip->h265 ? ".h265" : ".h264");
    if (kvtest::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip->mp4, "-c", "copy", "-bsf:v",
                     clip->h265 ? "hevc_mp4toannexb" : "h264_mp4toannexb", "-f", clip->h265 ? "hevc" : "h264", raw},
                    &log) != 0) {
        std::printf("ffmpeg could not copy the clip to Annex B: %s\n", log.c_str());
        return false;
    }
    const std::string data = kvtest::ReadFile(raw);
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < data.size(); ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : data.size();
        if (end <= starts[k] || !IsSlice(NalType(p + starts[k], clip->h265), clip->h265)) continue;
        if (!clip->index.emplace(SliceHash(p + starts[k], end - starts[k]), clip->frames).second) ++clip->duplicates;
        ++clip->frames;
    }
    clip->kbps = double(data.size()) * 8 / 1000 / (double(clip->frames) / kFps);
    return clip->frames > 0;
}

// ------------------------------------------------------------- the viewers

// The slices in RTSP interleaved bytes as a camera sends them (the floor's
// viewer and files): channel 0's RTP, single NAL units and fragmentation
// units (H.264's FU-A, H.265's FU), fed in pieces of any size; or, through
// FeedAnnexB, in an elementary stream (an H.265 ffmpeg's viewer), a unit
// whole once the next one's start code has come. Slice() gets each whole
// slice NAL unit.
class RtpSlices {
public:
    virtual ~RtpSlices() = default;
    bool h265 = false;

    void FeedAnnexB(const char* data, size_t size) {
        annexB.append(data, size);
        const auto* p = reinterpret_cast<const uint8_t*>(annexB.data());
        size_t i = scanned;
        for (; i + 3 <= annexB.size(); ++i) {
            if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
            if (unitBegin != std::string::npos && i > unitBegin && IsSlice(NalType(p + unitBegin, h265), h265))
                Slice(p + unitBegin, i - unitBegin);
            unitBegin = i + 3;
            i += 2;
        }
        // A start code may begin in the last two bytes.
        scanned = i;
        const size_t keep = std::min(unitBegin, scanned);
        annexB.erase(0, keep);
        scanned -= keep;
        if (unitBegin != std::string::npos) unitBegin -= keep;
    }

    void Feed(const char* data, size_t size) {
        in.append(data, size);
        size_t pos = 0;
        while (in.size() - pos >= 4) {
            if (in[pos] != '$') {  // an RTSP message between the packets: on to the next one
                pos = std::min(in.find('$', pos), in.size());
                continue;
            }
            const auto* p = reinterpret_cast<const uint8_t*>(in.data() + pos);
            const size_t length = (size_t(p[2]) << 8) | p[3];
            if (in.size() - pos < 4 + length) break;
            if (p[1] == 0 && length > 12) Packet(p + 4, length);
            pos += 4 + length;
        }
        in.erase(0, pos);
    }

protected:
    virtual void Slice(const uint8_t* nal, size_t size) = 0;

private:
    void Packet(const uint8_t* p, size_t n) {
        const size_t head = 12 + 4 * size_t(p[0] & 0x0f);
        const size_t header = h265 ? 2 : 1;  // the NAL unit header's bytes
        if (n <= head + header) return;
        const uint8_t* payload = p + head;
        const size_t size = n - head;
        const int type = NalType(payload, h265);
        if (IsSlice(type, h265)) {
            Slice(payload, size);
        } else if (type == (h265 ? 49 : 28) && size > header + 1) {
            const uint8_t fu = payload[header];  // S, E, the unit's type
            if (fu & 0x80) {
                if (h265)
                    nal = {char((payload[0] & 0x81) | ((fu & 0x3f) << 1)), char(payload[1])};
                else
                    nal.assign(1, char((payload[0] & 0xe0) | (fu & 0x1f)));
            }
            if (nal.empty()) return;
            nal.append(reinterpret_cast<const char*>(payload + header + 1), size - header - 1);
            if (fu & 0x40) {
                const auto* unit = reinterpret_cast<const uint8_t*>(nal.data());
                if (IsSlice(NalType(unit, h265), h265)) Slice(unit, nal.size());
                nal.clear();
            }
        }
    }
    std::string in;   // bytes short of a whole packet
    std::string nal;  // the fragmented unit being put together
    std::string annexB;                      // an elementary stream's bytes from its last unit's start on
    size_t scanned = 0;                      // of annexB, searched for start codes
    size_t unitBegin = std::string::npos;    // of annexB, the last unit's first byte
};

// A live viewer (the server's HTTP-FLV, an ffmpeg's standard output, or the
// floor's RTP as it came from the camera): each video frame's picture
// number and when it came.
struct Viewer : bench::FlvReader, RtpSlices {
    const Clip* clip = nullptr;
    enum class Format { kFlv, kRtp, kAnnexB } format = Format::kFlv;  // kRtp: the floor's interleaved bytes;
                                                                      // kAnnexB: an H.265 ffmpeg's stream
    size_t lengthSize = 4;  // of the NAL units' lengths, from the sequence header
    std::vector<std::pair<int, double> > got;  // picture, CLOCK_MONOTONIC s
    int64_t unknown = 0;                       // frames whose slice is not the clip's

    bool Read() {
        if (format == Format::kFlv) return bench::FlvReader::Read();
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n == 0) return false;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            if (format == Format::kRtp)
                Feed(buf, size_t(n));
            else
                FeedAnnexB(buf, size_t(n));
        }
    }

    void Slice(const uint8_t* p, size_t n) override { Picture(p, n, Monotonic()); }

    void Picture(const uint8_t* slice, size_t n, double now) {
        const auto it = clip->index.find(SliceHash(slice, n));
        if (it == clip->index.end()) {
            ++unknown;
        } else {
            got.emplace_back(it->second, now);
        }
    }

    void Tag(uint8_t type, int64_t, const char* data, size_t size) override {
        // H.264 is codec 7; H.265 codec 12, its tags laid out as H.264's.
        if (type != 9 || size < 5 || (data[0] & 0x0f) != (h265 ? 12 : 7)) return;
        const auto* p = reinterpret_cast<const uint8_t*>(data);
        if (p[1] == 0) {  // the decoder configuration: lengthSizeMinusOne in its 5th (AVC) or 22nd (HEVC) byte
            const size_t at = 5 + (h265 ? 21 : 4);
            if (size > at) lengthSize = size_t(p[at] & 3) + 1;
            return;
        }
        if (p[1] != 1) return;
        const double now = Monotonic();
        for (size_t pos = 5; pos + lengthSize <= size;) {
            size_t n = 0;
            for (size_t i = 0; i < lengthSize; ++i) n = (n << 8) | p[pos + i];
            pos += lengthSize;
            if (n == 0 || pos + n > size) break;
            if (IsSlice(NalType(p + pos, h265), h265)) {
                Picture(p + pos, n, now);
                return;
            }
            pos += n;
        }
    }
};

// Reads every viewer for `seconds`, or until `until` (checked every 100 ms)
// says so.
void Pump(std::vector<Viewer>& viewers, double seconds, const std::function<bool()>& until = nullptr) {
    bench::PumpReaders(viewers, seconds, 50, until);
}

// ------------------------------------------------------------ what was sent

// What the peer sent one camera: each picture's send time (the last one
// when it was sent more than once) and the count.
struct Sent {
    std::vector<double> at;  // by picture; 0: not sent
    int64_t frames = 0;
    int plays = 0;           // sessions that began at the clip's first picture
    double firstAt = 0;      // when the last of them began
};

// The peers' send logs: by URL path ("/cam3").
std::map<std::string, Sent> ReadSendLogs(const std::vector<std::string>& logs, int clipFrames) {
    std::map<std::string, Sent> out;
    for (const std::string& path : logs) {
        std::istringstream in(kvtest::ReadFile(path));
        std::string camera;
        int k = 0;
        double t = 0;
        while (in >> camera >> k >> t) {
            Sent& s = out[camera];
            if (s.at.empty()) s.at.assign(size_t(clipFrames), 0);
            if (k < 0 || k >= clipFrames) continue;
            s.at[size_t(k)] = t;
            ++s.frames;
            if (k == 0) {
                ++s.plays;
                s.firstAt = t;
            }
        }
    }
    return out;
}

// ------------------------------------------------------------ the recordings

// The pictures of the clip each recorded camera's fragments in the server's
// archive hold (camera N records stream N), read back frame by frame; a
// frame that is not the clip's counts in `unknown`.
std::map<int, std::vector<bool> > ArchivePictures(const std::string& root, const Clip& clip, int64_t* unknown) {
    std::vector<local_arc::DatabaseManager::Record> rows;
    {
        local_arc::DatabaseManager db(root + "/archive.db");
        db.SelectAllRecords(&rows);
    }
    const auto files = boost::make_shared<local_arc::FileManager>(root);
    std::map<int, std::vector<bool> > out;
    std::vector<unsigned char> buffer;
    for (const auto& row : rows) {
        if (row.streamId <= 0 || row.frameCount <= 0) continue;
        std::vector<bool>& seen = out[row.streamId];
        seen.resize(size_t(clip.frames), false);
        try {
            local_arc::VideoFragmentReader reader(files, row);
            local_arc::VideoFragmentIndexItem item;
            while (reader.GetCurrentIndex(&item)) {
                buffer.resize(size_t(item.size) + 8);
                local_arc::DataFrameStream stream{buffer.data(), item.size, 0};
                local_arc::DataFrame frame{&stream, 1, false, 0, 0};
                if (!reader.ReadNextFrame(&frame)) break;
                // The picture is the record's first part ([type][length][bytes],
                // little-endian); a B-frame's composition may follow it.
                uint32_t type = 0, length = 0;
                std::memcpy(&type, buffer.data(), 4);
                if (type != 0 || item.size <= 8) continue;  // sound, or the meta-info record
                std::memcpy(&length, buffer.data() + 4, 4);
                length = std::min<uint32_t>(length, uint32_t(item.size) - 8);
                const uint8_t* slice = nullptr;
                size_t size = 0;
                const auto it = FirstSlice(buffer.data() + 8, length, clip.h265, &slice, &size)
                                    ? clip.index.find(SliceHash(slice, size))
                                    : clip.index.end();
                if (it == clip.index.end()) {
                    ++*unknown;
                } else {
                    seen[size_t(it->second)] = true;
                }
            }
        } catch (const std::exception& e) {
            std::printf("    fragment %lld of camera %d cannot be read: %s\n", (long long)row.id, row.streamId,
                        e.what());
        }
    }
    return out;
}

// The pictures of the clip each camera's file of the floor holds
// (<dir>/camN.rtp, the bytes as they came); a slice that is not the clip's
// counts in `unknown`.
std::map<int, std::vector<bool> > FloorPictures(const std::string& dir, int cameras, const Clip& clip,
                                                int64_t* unknown) {
    struct File : RtpSlices {
        const Clip* clip = nullptr;
        std::vector<bool>* seen = nullptr;
        int64_t* unknown = nullptr;
        void Slice(const uint8_t* p, size_t n) override {
            const auto it = clip->index.find(SliceHash(p, n));
            if (it == clip->index.end())
                ++*unknown;
            else
                (*seen)[size_t(it->second)] = true;
        }
    };
    std::map<int, std::vector<bool> > out;
    for (int i = 1; i <= cameras; ++i) {
        const std::string data = kvtest::ReadFile(dir + "/cam" + std::to_string(i) + ".rtp");
        std::vector<bool>& seen = out[i];
        seen.assign(size_t(clip.frames), false);
        File f;
        f.h265 = clip.h265;
        f.clip = &clip;
        f.seen = &seen;
        f.unknown = unknown;
        f.Feed(data.data(), data.size());
    }
    return out;
}

// Video packets in one media file; -1 when it cannot be read.
int64_t FileFrames(const std::string& path) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return -1;
    int64_t n = 0;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            if (ctx->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++n;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return n;
}

// Frames of each camera's segments ("camN_000.mp4" ...) in dir.
std::map<int, int64_t> SegmentFrames(const std::string& dir) {
    std::map<int, int64_t> frames;
    DIR* d = opendir(dir.c_str());
    if (!d) return frames;
    while (dirent* e = readdir(d)) {
        int camera = 0, part = 0;
        if (std::sscanf(e->d_name, "cam%d_%d.mp4", &camera, &part) != 2) continue;
        const int64_t n = FileFrames(dir + "/" + e->d_name);
        if (n > 0) frames[camera] += n;
    }
    closedir(d);
    return frames;
}

// The share of a core that a bare decode of the clip's pictures takes per
// camera, as a motion detector's decode: libavcodec with one thread decodes
// every picture of `seconds` of the clip, and 4 a second are made grey
// 720x576 with swscale; this thread's CPU over that, per second of clip.
// 0 when the clip cannot be decoded.
double DecodeCost(const Clip& clip, int seconds) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, clip.mp4.c_str(), nullptr, nullptr) < 0) return 0;
    double share = 0;
    const int stream = avformat_find_stream_info(fmt, nullptr) >= 0
                           ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                           : -1;
    const AVCodec* codec = stream >= 0 ? avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (dec && avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0) {
        dec->thread_count = 1;
        if (avcodec_open2(dec, codec, nullptr) >= 0) {
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            std::vector<uint8_t> grey(720 * 576);
            SwsContext* sws = nullptr;
            const int total = seconds * kFps;
            int decoded = 0, made = 0;
            rusage u0{}, u1{};
            ::getrusage(RUSAGE_THREAD, &u0);
            auto drain = [&] {
                while (decoded < total && avcodec_receive_frame(dec, frame) >= 0) {
                    // The pictures the detector looks at: 4 of every 25.
                    if (decoded * 4 / kFps >= made) {
                        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), 720,
                                                   576, AV_PIX_FMT_GRAY8, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
                        uint8_t* planes[1] = {grey.data()};
                        const int strides[1] = {720};
                        if (sws) sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                        ++made;
                    }
                    ++decoded;
                }
            };
            while (decoded < total && av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0) drain();
                av_packet_unref(pkt);
            }
            avcodec_send_packet(dec, nullptr);
            drain();
            ::getrusage(RUSAGE_THREAD, &u1);
            const double cpu = bench::Cpu(u1) - bench::Cpu(u0);
            if (decoded > 0) share = cpu / (double(decoded) / kFps);
            sws_freeContext(sws);
            av_frame_free(&frame);
            av_packet_free(&pkt);
        }
    }
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return share;
}

// ------------------------------------------------------------------- a run

struct Figures {
    bool ok = false;
    double cpuPerCamera = 0;  // share of a core
    double decodePerCamera = 0;  // the site floor's decode, in cpuPerCamera
    double switchesPerFrame = 0;
    double rssPerCameraMb = 0;
    int64_t sent = 0, viewerFrames = 0, viewerLost = 0, recordedFrames = 0, recordedLost = 0;
    int64_t unknown = 0, replays = 0, failedViewers = 0;
    double lagP50 = 0, lagP99 = 0;  // ms
};

// The floor: the least any recorder does (frame_path_floor: the RTSP
// handshake, then each camera's bytes to a file and to its viewer as they
// come, in one thread).
enum class Side { kServer, kFfmpeg, kFloor };

const char* Name(Side s) {
    return s == Side::kServer ? "koravel-server" : s == Side::kFfmpeg ? "ffmpeg" : "floor";
}

struct Options {
    int warmup = 15, seconds = 60, rounds = 3;
    bool udp = false;   // the cameras' RTP over UDP
    bool site = false;  // a site's mix: half over UDP, four with sound, motion detection on each
    std::string perfDir;
    std::string callGraph = "fp";  // perf record's --call-graph
    std::string pin;               // taskset's core list for the measured side; empty: unpinned
};

// The 1-minute load average of the machine.
double LoadAverage() {
    double load = 0;
    std::istringstream(kvtest::ReadFile("/proc/loadavg")) >> load;
    return load;
}

// The last (up to) four cores this program may run on, as a taskset list.
std::string DefaultPin() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return "0-3";
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    std::string list;
    for (size_t i = cpus.size() > 4 ? cpus.size() - 4 : 0; i < cpus.size(); ++i)
        list += (list.empty() ? "" : ",") + std::to_string(cpus[i]);
    return list;
}

// How camera i (from 1) of n is read: over UDP, with its sound.
bool OverUdp(const Options& o, int i, int n) { return o.udp || (o.site && i > n / 2); }
bool WithSound(const Options& o, int i, int n) { return o.site && (i <= 2 || (i > n / 2 && i <= n / 2 + 2)); }

// argv run under taskset on o.pin's cores, or as it is.
std::vector<std::string> Pinned(const Options& o, std::vector<std::string> argv) {
    if (o.pin.empty()) return argv;
    argv.insert(argv.begin(), {"taskset", "-c", o.pin});
    return argv;
}

// Waits for a perf command started for a window, and keeps its output.
void FinishPerf(std::unique_ptr<kvtest::Process>& perf) {
    if (perf && perf->Wait(std::chrono::seconds(30)) < 0) perf->Stop(SIGINT, std::chrono::seconds(10));
    perf.reset();
}

// Accepts n connections on a listening socket, in the order they were
// made, while `alive` says the one making them runs; fewer on a time-out.
std::vector<int> AcceptInOrder(int listener, size_t n, const std::function<bool()>& alive) {
    std::vector<int> fds;
    const double until = Monotonic() + 60;
    while (fds.size() < n && Monotonic() < until && alive()) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) fds.push_back(fd);
    }
    return fds;
}

// One side with N cameras; `record`: a perf record -g of its window.
Figures Run(Side side, int cameras, const Clip& clip, const Options& o, const std::string& top,
            const std::string& label, bool record) {
    Figures f;
    const std::string dir = top + "/" + label;
    bench::Shell("rm -rf " + dir + " && mkdir -p " + dir + "/data " + dir + "/run " + dir + "/archive " + dir +
                 "/segments");
    // The cameras.
    std::vector<std::unique_ptr<kvtest::RtspServer> > peers;
    std::vector<std::string> sendLogs;
    for (int i = 0; i < (cameras + kCamerasPerPeer - 1) / kCamerasPerPeer; ++i) {
        kvtest::RtspServerOptions po;
        po.replayClip = clip.mp4;
        po.replayClipStart = "20260101T000000Z";
        po.replaySendLog = dir + "/sent" + std::to_string(i) + ".log";
        // The sessions stay open and quiet after the clip: the server is
        // stopped, an ffmpeg ends when its input has been quiet for 5 s.
        po.replayHold = true;
        po.replayFaults.keyFrameBytes = clip.keyFrameBytes;
        sendLogs.push_back(po.replaySendLog);
        try {
            peers.emplace_back(new kvtest::RtspServer(po));
        } catch (const std::exception& e) {
            std::printf("%s: the cameras' peer did not start: %s\n", label.c_str(), e.what());
            return f;
        }
    }
    auto url = [&](int id) {
        return peers[size_t((id - 1) / kCamerasPerPeer)]->Url("/cam" + std::to_string(id));
    };

    std::vector<std::unique_ptr<kvtest::Process> > procs;
    std::vector<Viewer> viewers(static_cast<size_t>(cameras));
    std::vector<int> holders;  // the bench's own write ends of the FIFOs
    for (Viewer& v : viewers) {
        v.clip = &clip;
        v.h265 = clip.h265;
    }
    if (side == Side::kServer) {
        std::string list;
        for (int i = 1; i <= cameras; ++i)
            list += std::string(i > 1 ? ", " : "") + "{\"id\": " + std::to_string(i) + ", \"name\": \"cam" +
                    std::to_string(i) + "\", \"url\": \"" + url(i) +
                    "\", \"archiveId\": 0, \"recordType\": \"" + (o.site ? "motion" : "continuous") +
                    "\", \"useSound\": " +
                    (WithSound(o, i, cameras) ? "true" : "false") + ", \"usePtz\": false" +
                    (OverUdp(o, i, cameras) ? ", \"rtspTransport\": \"udp\"" : "") +
                    (o.site ? ", \"useMotionDetector\": true, \"mdType\": \"default\"}" : "}");
        const int port = kvtest::FreeTcpPort();
        kvtest::WriteFile(dir + "/camcored.config",
                          "{\"logs\": {\"profile\": {\"rules\": [{\"level\": \"warn\", \"out\": [{\"file\": \"" + dir +
                              "/camcore.log\"}]}]}}, \"localView\": {\"useLocalView\": true, \"address\": "
                              "\"127.0.0.1\", \"streamerPort\": " +
                              std::to_string(port) + ", \"passwordHash\": \"" + kToken + "\", \"limit\": " +
                              std::to_string(cameras + 64) + ", \"liveLimit\": " + std::to_string(cameras + 16) +
                              "}, \"archive\": {\"id\": 0, \"path\": \"" + dir +
                              "/archive\", \"maxFragmentDuration\": 10}, \"cameras\": [" + list + "]}");
        ::chmod((dir + "/camcored.config").c_str(), 0600);
        procs.emplace_back(new kvtest::Process(Pinned(o, {"/usr/bin/env", "XDG_DATA_HOME=" + dir + "/data",
                                                          "XDG_RUNTIME_DIR=" + dir + "/run", KORAVEL_SERVER_BIN, "-c",
                                                          dir + "/camcored.config"}),
                                               dir + "/server.log"));
        if (!kvtest::WaitForServerPort(*procs[0], port, std::chrono::seconds(60))) {
            std::printf("%s: the server did not start:\n%s\n", label.c_str(),
                        kvtest::ReadFile(dir + "/server.log").c_str());
            return f;
        }
        // Each camera's viewer is a client of its own, from an address of
        // its own, as the floor's and the ffmpegs' viewers are: from one
        // address, 64 viewers would pass the share the server leaves one
        // client of its connections, and half of them would be refused.
        for (int i = 1; i <= cameras; ++i) {
            const std::string from = "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
            // An H.265 camera's viewer asks for its pictures as they come
            // (H.265 under FLV's codec id 12), as the others get theirs; by
            // default it would get them made into H.264.
            viewers[size_t(i - 1)].Connect(port,
                                           "GET /flv/live?camera=" + std::to_string(i) + "&authToken=" + kToken +
                                               (clip.h265 ? "&vcodec=h265" : "") +
                                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                           from.c_str());
        }
    } else if (side == Side::kFfmpeg) {
        for (int i = 1; i <= cameras; ++i) {
            // Its standard output is a FIFO this program reads; a write end
            // of its own keeps the FIFO from reading as ended before ffmpeg
            // opens it.
            const std::string fifo = dir + "/flv" + std::to_string(i);
            ::mkfifo(fifo.c_str(), 0600);
            const int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            holders.push_back(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            viewers[size_t(i - 1)].Attach(rd);
            if (clip.h265) viewers[size_t(i - 1)].format = Viewer::Format::kAnnexB;
            // With B-frames the demuxer gives the first picture no time,
            // which ffmpeg's muxers refuse: it is put at the start.
            // A site's ffmpegs keep the pictures only: their MP4 segments
            // cannot hold the cameras' A-law sound. ffmpeg's FLV muxer takes
            // no H.265: an H.265 camera's ffmpeg writes its viewer the
            // pictures' units as an elementary stream, what the server's
            // FLV tags carry without the tags.
            const std::string copy =
                std::string(o.site ? " -map 0:v" : "") +
                (clip.bframes > 0 ? " -c copy -bsf:v 'setts=pts=if(eq(PTS\\,NOPTS)\\,0\\,PTS)'" : " -c copy");
            procs.emplace_back(new kvtest::Process(
                Pinned(o, {"/bin/sh", "-c",
                           "exec ffmpeg -nostdin -v error -rtsp_transport " +
                               std::string(OverUdp(o, i, cameras) ? "udp" : "tcp") +
                               " -timeout 5000000 -i " + url(i) + copy +
                               " -f segment -segment_time 10 " + dir + "/segments/cam" + std::to_string(i) +
                               "_%03d.mp4" + copy + (clip.h265 ? " -f hevc -" : " -f flv -") + " 2>>" + dir +
                               "/ffmpeg" + std::to_string(i) + ".log"}),
                fifo));
        }
    } else {
        // The floor connects its viewers first, in the cameras' order.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t alen = sizeof(a);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::listen(listener, cameras + 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &alen) != 0) {
            std::printf("%s: no port for the floor's viewers: %s\n", label.c_str(), std::strerror(errno));
            if (listener >= 0) ::close(listener);
            return f;
        }
        std::vector<std::string> argv{FRAME_PATH_FLOOR_BIN, std::to_string(ntohs(a.sin_port)), dir + "/segments"};
        for (int i = 1; i <= cameras; ++i) {
            if (OverUdp(o, i, cameras)) argv.push_back("--udp");
            if (WithSound(o, i, cameras)) argv.push_back("--sound");
            argv.push_back(url(i));
        }
        procs.emplace_back(new kvtest::Process(Pinned(o, argv), dir + "/floor.log"));
        const std::vector<int> fds = AcceptInOrder(listener, size_t(cameras), [&] { return procs[0]->Running(); });
        ::close(listener);
        for (size_t i = 0; i < fds.size(); ++i) {
            viewers[i].format = Viewer::Format::kRtp;
            viewers[i].Attach(fds[i]);
        }
        if (fds.size() != size_t(cameras)) {
            std::printf("%s: the floor connected %zu of %d viewers:\n%s\n", label.c_str(), fds.size(), cameras,
                        kvtest::ReadFile(dir + "/floor.log").c_str());
            for (int fd : fds) ::close(fd);
            return f;
        }
    }
    auto pids = [&] {
        std::string s;
        for (const auto& p : procs) s += (s.empty() ? "" : ",") + std::to_string(p->pid());
        return s;
    };
    auto sum = [&](const std::function<double(pid_t)>& of) {
        double s = 0;
        for (const auto& p : procs) s += of(p->pid());
        return s;
    };

    // Live: every viewer has a second of frames; then the warm-up.
    const double started = Monotonic();
    Pump(viewers, 120, [&] {
        for (const Viewer& v : viewers)
            if (!v.failed && v.got.size() < size_t(kFps)) return false;
        return true;
    });
    const double live = Monotonic() - started;
    Pump(viewers, o.warmup);

    // The window.
    std::unique_ptr<kvtest::Process> perfStat, perfRecord;
    if (!o.perfDir.empty()) {
        perfStat.reset(new kvtest::Process({"perf", "stat", "-e",
                                            "context-switches,cpu-migrations,task-clock,page-faults,raw_syscalls:sys_enter", "-p",
                                            pids(), "-o", o.perfDir + "/" + label + ".stat", "--", "sleep",
                                            std::to_string(o.seconds)}));
        if (record)
            perfRecord.reset(new kvtest::Process({"perf", "record", "--call-graph", o.callGraph, "-F", "499", "-p",
                                                  pids(), "-o",
                                                  o.perfDir + "/" + label + ".perf.data", "--", "sleep",
                                                  std::to_string(o.seconds)},
                                                 o.perfDir + "/" + label + ".record.log"));
    }
    const double load0 = LoadAverage();
    const double cpu0 = sum([](pid_t p) { return bench::ProcessCpu(p); });
    const double switches0 = sum([](pid_t p) { return double(bench::ContextSwitches(p)); });
    const double t0 = Monotonic();
    Pump(viewers, o.seconds);
    const double t1 = Monotonic();
    const double cpu = sum([](pid_t p) { return bench::ProcessCpu(p); }) - cpu0;
    const double switches = sum([](pid_t p) { return double(bench::ContextSwitches(p)); }) - switches0;
    const double rss = sum([](pid_t p) { return bench::ProcessMemoryMb(p, "VmRSS"); });
    FinishPerf(perfStat);
    FinishPerf(perfRecord);

    // The clip plays to its end; what is on its way arrives.
    std::map<std::string, Sent> sent = ReadSendLogs(sendLogs, clip.frames);
    double end = t1;
    for (const auto& s : sent) end = std::max(end, s.second.firstAt + double(clip.frames) / kFps);
    const bool clipOutlasted = end > t1 + 0.5;
    Pump(viewers, end - Monotonic() + 2);
    // Ended while their viewers are read: an ffmpeg writes its FLV's end and
    // closes its last segment before it exits.
    if (side != Side::kFfmpeg) ::kill(procs[0]->pid(), SIGTERM);
    Pump(viewers, 60, [&] {
        for (auto& p : procs)
            if (p->Running()) return false;
        return true;
    });
    for (auto& p : procs) p->Stop(SIGTERM, std::chrono::seconds(10));
    for (int fd : holders) ::close(fd);
    sent = ReadSendLogs(sendLogs, clip.frames);
    int64_t unknownRecorded = 0;
    const std::map<int, std::vector<bool> > archive =
        side == Side::kServer  ? ArchivePictures(dir + "/archive", clip, &unknownRecorded)
        : side == Side::kFloor ? FloorPictures(dir + "/segments", cameras, clip, &unknownRecorded)
                               : std::map<int, std::vector<bool> >();
    const std::map<int, int64_t> segments =
        side == Side::kFfmpeg ? SegmentFrames(dir + "/segments") : std::map<int, int64_t>();

    std::vector<double> lags;
    for (int i = 1; i <= cameras; ++i) {
        Viewer& v = viewers[size_t(i - 1)];
        if (v.fd >= 0) ::close(v.fd);
        const Sent& s = sent["/cam" + std::to_string(i)];
        f.sent += s.frames;
        f.replays += std::max(0, s.plays - 1);
        f.unknown += v.unknown;
        f.failedViewers += v.got.empty() ? 1 : 0;
        // The clip's last picture is left out of the counts: its receivers
        // know it has ended when the next one begins, and the peer holds the
        // server's sessions open after it.
        const int64_t expected = std::max<int64_t>(0, s.frames - 1);
        if (side != Side::kFfmpeg) {
            // Every picture sent that the archive (the floor's file) does not hold.
            const auto r = archive.find(i);
            int64_t missing = 0;
            int firstMissing = -1;
            for (int k = 0; k + 1 < clip.frames && !s.at.empty(); ++k) {
                const bool held = r != archive.end() && r->second[size_t(k)];
                f.recordedFrames += held ? 1 : 0;
                if (s.at[size_t(k)] > 0 && !held) {
                    ++missing;
                    if (firstMissing < 0) firstMissing = k;
                }
            }
            f.recordedLost += missing;
            if (missing > 0)
                std::printf("    camera %d: %lld pictures sent are not in the archive, the first #%d of %d\n", i,
                            (long long)missing, firstMissing, clip.frames);
        } else {
            const auto r = segments.find(i);
            const int64_t inRecording = r != segments.end() ? r->second : 0;
            f.recordedFrames += inRecording;
            f.recordedLost += std::max<int64_t>(0, expected - inRecording);
        }
        if (v.got.empty()) continue;
        // From the viewer's first picture on, every one sent.
        int first = clip.frames;
        std::vector<bool> seen(size_t(clip.frames), false);
        for (const auto& g : v.got) {
            first = std::min(first, g.first);
            seen[size_t(g.first)] = true;
            if (g.second >= t0 && g.second < t1 && !s.at.empty() && s.at[size_t(g.first)] > 0)
                lags.push_back(1000 * (g.second - s.at[size_t(g.first)]));
        }
        for (int k = first; k + 1 < clip.frames && !s.at.empty(); ++k)
            if (s.at[size_t(k)] > 0 && !seen[size_t(k)]) ++f.viewerLost;
        f.viewerFrames += int64_t(v.got.size());
    }
    f.unknown += unknownRecorded;
    f.lagP50 = bench::Percentile(lags, 0.5);
    f.lagP99 = bench::Percentile(lags, 0.99);
    const double window = t1 - t0;
    f.cpuPerCamera = cpu / window / cameras;
    // A site's floor decodes every camera's pictures as its detector does.
    if (side == Side::kFloor && o.site) {
        f.decodePerCamera = DecodeCost(clip, o.seconds);
        f.cpuPerCamera += f.decodePerCamera;
        std::printf("    (the floor's bare decode: %.2f %% of a core per camera, in the CPU below)\n",
                    100 * f.decodePerCamera);
    }
    f.switchesPerFrame = switches / (double(cameras) * kFps * window);
    f.rssPerCameraMb = rss / cameras;
    f.ok = true;
    std::printf("  %s %s: live after %.1f s; CPU %.2f %% of a core per camera, %.2f context switches per frame, "
                "RSS %.1f MB per camera; viewers %lld frames, %lld lost; recording %lld frames of %lld sent, %lld "
                "lost; live added lag p50 %.1f ms, p99 %.1f ms; load average %.1f to %.1f\n",
                label.c_str(), Name(side), live, 100 * f.cpuPerCamera, f.switchesPerFrame, f.rssPerCameraMb,
                (long long)f.viewerFrames, (long long)f.viewerLost, (long long)f.recordedFrames, (long long)f.sent,
                (long long)f.recordedLost, f.lagP50, f.lagP99, load0, LoadAverage());
    if (sent.empty()) std::printf("    (the peers logged no frame sent)\n");
    // Other programs on the machine may fill its disk for a while: the
    // archive then frees its oldest fragments, and an ffmpeg fails to write.
    if (side == Side::kServer) {
        const std::string log = kvtest::ReadFile(dir + "/camcore.log");
        if (log.find("disk is almost full") != std::string::npos || log.find("the disk is full") != std::string::npos)
            std::printf("    (the disk ran short during the run: the archive freed fragments, see the losses above)\n");
    } else if (side == Side::kFloor) {
        const std::string log = kvtest::ReadFile(dir + "/floor.log");
        if (!log.empty()) std::printf("    (the floor said: %s)\n", log.substr(0, log.find('\n')).c_str());
    } else {
        // The first thing an ffmpeg said but the time-out that ends it.
        std::string said;
        for (int i = 1; i <= cameras && said.empty(); ++i) {
            std::istringstream log(kvtest::ReadFile(dir + "/ffmpeg" + std::to_string(i) + ".log"));
            for (std::string line; said.empty() && std::getline(log, line);)
                if (line.find("Connection timed out") == std::string::npos)
                    said = "ffmpeg of camera " + std::to_string(i) + " said: " + line;
        }
        if (!said.empty()) std::printf("    (%s)\n", said.c_str());
    }
    if (f.failedViewers || f.unknown || f.replays || !clipOutlasted)
        std::printf("    (%lld viewers without frames, %lld frames not of the clip, %lld sessions played again%s)\n",
                    (long long)f.failedViewers, (long long)f.unknown, (long long)f.replays,
                    clipOutlasted ? "" : "; the clip ended before the window did: make it longer");
    bench::Shell("rm -rf " + dir + "/archive " + dir + "/segments");
    return f;
}

double MedianOf(const std::vector<Figures>& runs, double Figures::*field) {
    std::vector<double> v;
    for (const Figures& r : runs) v.push_back(r.*field);
    return bench::Median(v);
}

int64_t MaxOf(const std::vector<Figures>& runs, int64_t Figures::*field) {
    int64_t m = 0;
    for (const Figures& r : runs) m = std::max(m, r.*field);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<int> counts;
    const char* env = std::getenv("KV_BENCH_FRAME_PATH_CAMERAS");
    std::istringstream words(env && *env ? std::string(env) : std::string());
    for (std::string w; words >> w;)
        if (std::atoi(w.c_str()) > 0) counts.push_back(std::atoi(w.c_str()));
    if (!env || !*env)
        for (int i = 1; i < argc; ++i)
            if (std::atoi(argv[i]) > 0) counts.push_back(std::atoi(argv[i]));
    // A CAMERAS of "0" leaves the 1080p rows out (the 4K and 8K-class rows alone).
    if (counts.empty() && !(env && *env)) counts = {8, 64};
    Options o;
    o.warmup = bench::SecondsFromEnv("KV_BENCH_FRAME_PATH_WARMUP", 15);
    o.seconds = bench::SecondsFromEnv("KV_BENCH_FRAME_PATH_SECONDS", 60);
    o.rounds = bench::SecondsFromEnv("KV_BENCH_FRAME_PATH_ROUNDS", 3);
    if (const char* perf = std::getenv("KV_BENCH_FRAME_PATH_PERF")) o.perfDir = perf;
    if (const char* graph = std::getenv("KV_BENCH_FRAME_PATH_CALL_GRAPH"))
        if (*graph) o.callGraph = graph;
    if (!o.perfDir.empty()) bench::Shell("mkdir -p " + o.perfDir);

    bench::RaiseFileLimit();
    ::signal(SIGPIPE, SIG_IGN);
    kvtest::TempDir top;
    // Long enough for the cameras to go live (64 take a while on a loaded
    // machine), the warm-up and the window.
    const char* bframes = std::getenv("KV_BENCH_FRAME_PATH_BFRAMES");
    // 1080p rows for the counts asked for, then 4K rows (8 Mbit/s, key
    // frames of 3 MB, as 4K cameras send them at high quality), then
    // 8K-class rows: the 4K pictures with key frames of 12 MB, as large as
    // an 8K camera's, beyond the stream buffer's first size of 10 MiB.
    auto countsOf = [](const char* name, const char* byDefault) {
        std::vector<int> out;
        const char* value = std::getenv(name);
        std::istringstream words(value ? std::string(value) : std::string(byDefault));
        for (std::string w; words >> w;)
            if (std::atoi(w.c_str()) > 0) out.push_back(std::atoi(w.c_str()));
        return out;
    };
    struct Set {
        Clip clip;
        std::vector<int> counts;
        const char* name;
        const char* label;
        bool udp = false;
        bool site = false;
    };
    // The 1080p rows over TCP, the same cameras over UDP, a site, H.265
    // cameras, 4K, 8K-class.
    std::vector<Set> sets(6);
    sets[0].counts = counts;
    sets[0].name = "1080p";
    sets[0].label = "";
    sets[1].counts = countsOf("KV_BENCH_FRAME_PATH_UDP", "8");
    sets[1].name = "1080p over UDP";
    sets[1].label = "udp_";
    sets[1].udp = true;
    sets[2].counts = countsOf("KV_BENCH_FRAME_PATH_SITE", "16");
    sets[2].name = "1080p site";
    sets[2].label = "site_";
    sets[2].site = true;
    sets[2].clip.sound = true;
    sets[3].counts = countsOf("KV_BENCH_FRAME_PATH_H265", "8");
    sets[3].name = "1080p H.265";
    sets[3].label = "h265_";
    sets[3].clip.h265 = true;
    const size_t keyBytes[] = {3000000, 12000000};
    const char* names[] = {"4K", "8K-class"};
    const char* labels[] = {"4k_", "8k_"};
    sets[4].counts = countsOf("KV_BENCH_FRAME_PATH_4K", "4");
    sets[5].counts = countsOf("KV_BENCH_FRAME_PATH_8K", "2");
    for (int i = 4; i <= 5; ++i) {
        sets[i].clip.width = 3840;
        sets[i].clip.height = 2160;
        sets[i].clip.bitrate = "8M";
        sets[i].clip.keyFrameBytes = keyBytes[i - 4];
        sets[i].name = names[i - 4];
        sets[i].label = labels[i - 4];
    }
    sets.erase(std::remove_if(sets.begin(), sets.end(), [](const Set& set) { return set.counts.empty(); }), sets.end());
    for (size_t i = 0; i < sets.size(); ++i) {
        Clip& clip = sets[i].clip;
        clip.bframes = bframes ? std::max(0, std::atoi(bframes)) : 0;
        // The UDP rows play the 1080p rows' clip, the 8K-class rows the 4K
        // rows' clip with larger key frames.
        if (i > 0 && sets[i - 1].clip.width == clip.width && sets[i - 1].clip.height == clip.height &&
            sets[i - 1].clip.sound == clip.sound && sets[i - 1].clip.h265 == clip.h265) {
            const size_t keyFrameBytes = clip.keyFrameBytes;
            clip = sets[i - 1].clip;
            clip.keyFrameBytes = keyFrameBytes;
        } else if (!MakeClip(top.path(), o.warmup + o.seconds + 30, clip.bframes, &clip)) {
            return 1;
        }
        std::printf("clip: %dx%d %s at %d fps, %.0f kbit/s, %d B-frames between references, key frames %s, %d "
                    "pictures (%d share a slice hash); %d round(s) of %d s measured after %d s of warm-up\n",
                    clip.width, clip.height, clip.h265 ? "H.265" : "H.264", kFps, clip.kbps, clip.bframes,
                    clip.keyFrameBytes ? ("of " + std::to_string(clip.keyFrameBytes) + " bytes").c_str() : "as encoded",
                    clip.frames, clip.duplicates, o.rounds, o.seconds, o.warmup);
    }
    std::vector<std::string> rows;
    const char* rowsEnv = std::getenv("KV_BENCH_FRAME_PATH_ROWS");
    std::istringstream rowWords(rowsEnv && *rowsEnv ? std::string(rowsEnv) : std::string("idle pinned"));
    for (std::string w; rowWords >> w;)
        if (w == "idle" || w == "pinned") rows.push_back(w);
    const char* pinEnv = std::getenv("KV_BENCH_FRAME_PATH_PIN");
    const std::string pin = pinEnv && *pinEnv ? std::string(pinEnv) : DefaultPin();
    int status = 0;
    for (const Set& set : sets) {
        const Clip& clip = set.clip;
        const std::string kind = set.label;
        for (int n : set.counts) {
            for (const std::string& row : rows) {
                Options ro = o;
                ro.pin = row == "pinned" ? pin : std::string();
                ro.udp = set.udp;
                ro.site = set.site;
                std::vector<Figures> server, ffmpeg, floor;
                for (int r = 1; r <= o.rounds; ++r) {
                    const std::string label = kind + "n" + std::to_string(n) + "_" + row + "_r" + std::to_string(r);
                    // The sides take turns at going first: server, ffmpeg, floor;
                    // then ffmpeg, floor, server; ...
                    const Side order[3] = {Side::kServer, Side::kFfmpeg, Side::kFloor};
                    Figures got[3];
                    for (int k = 0; k < 3; ++k) {
                        const int side = (k + r - 1) % 3;
                        got[side] = Run(order[side], n, clip, ro, top.path(),
                                        label + "_" + (side == 0 ? "server" : side == 1 ? "ffmpeg" : "floor"), false);
                    }
                    if (!got[0].ok || !got[1].ok || !got[2].ok) {
                        status = 1;
                        continue;
                    }
                    server.push_back(got[0]);
                    ffmpeg.push_back(got[1]);
                    floor.push_back(got[2]);
                }
                if (!o.perfDir.empty()) {
                    Run(Side::kServer, n, clip, ro, top.path(), "server_" + kind + std::to_string(n) + "_" + row, true);
                    Run(Side::kFloor, n, clip, ro, top.path(), "floor_" + kind + std::to_string(n) + "_" + row, true);
                }
                if (server.empty()) continue;
                const double cpuS = MedianOf(server, &Figures::cpuPerCamera),
                             cpuF = MedianOf(ffmpeg, &Figures::cpuPerCamera),
                             cpuL = MedianOf(floor, &Figures::cpuPerCamera);
                const double rssS = MedianOf(server, &Figures::rssPerCameraMb),
                             rssF = MedianOf(ffmpeg, &Figures::rssPerCameraMb);
                const double swS = MedianOf(server, &Figures::switchesPerFrame),
                             swF = MedianOf(ffmpeg, &Figures::switchesPerFrame);
                const int64_t lostS = MaxOf(server, &Figures::viewerLost) + MaxOf(server, &Figures::recordedLost);
                std::printf("N=%d %s %s (%s), median of %zu round(s): koravel-server against one ffmpeg per camera\n",
                            n, set.name, row.c_str(), ro.pin.empty() ? "unpinned" : ("cores " + ro.pin).c_str(), server.size());
                std::printf("  CPU per camera: %.2f %% against %.2f %% of a core, ratio %.2f (goal <= 0.5); against the "
                            "floor's %.2f %%%s, ratio %.2f (goal <= %s)\n",
                            100 * cpuS, 100 * cpuF, cpuS / cpuF, 100 * cpuL,
                            set.site ? " (its bare decode included)" : "", cpuS / cpuL, set.site ? "1.5" : "2.0");
                std::printf("  context switches per frame: %.2f (goal <= 3.0); ffmpeg %.2f, floor %.2f\n", swS, swF,
                            MedianOf(floor, &Figures::switchesPerFrame));
                std::printf("  RSS per camera: %.1f MB against %.1f MB, ratio %.2f (goal <= 0.25)\n", rssS, rssF,
                            rssS / rssF);
                std::printf("  frames lost (most of a round): server viewers %lld, recording %lld; ffmpeg viewers %lld, "
                            "recording %lld (goal 0)\n",
                            (long long)MaxOf(server, &Figures::viewerLost),
                            (long long)MaxOf(server, &Figures::recordedLost),
                            (long long)MaxOf(ffmpeg, &Figures::viewerLost),
                            (long long)MaxOf(ffmpeg, &Figures::recordedLost));
                std::printf("  floor: frames lost (most of a round) viewers %lld, files %lld; lag p99 %.1f ms, p50 %.1f ms\n",
                            (long long)MaxOf(floor, &Figures::viewerLost), (long long)MaxOf(floor, &Figures::recordedLost),
                            MedianOf(floor, &Figures::lagP99), MedianOf(floor, &Figures::lagP50));
                std::printf(
                    "  live added lag p99: %.1f ms (goal <= 60 ms), p50 %.1f ms; ffmpeg p99 %.1f ms, p50 %.1f ms\n",
                    MedianOf(server, &Figures::lagP99), MedianOf(server, &Figures::lagP50),
                    MedianOf(ffmpeg, &Figures::lagP99), MedianOf(ffmpeg, &Figures::lagP50));
                if (clip.h265)
                    std::printf("  (ffmpeg's FLV muxer takes no H.265: each ffmpeg writes its viewer the H.265 "
                                "elementary stream, -f hevc; its viewer knows a picture whole when the next one's "
                                "first unit comes, so its lag has a frame, 40 ms, more than it took)\n");
                if (lostS > 0) status = 1;
            }
        }
    }
    return status;
}
