#include "kvtest/rtsp_server.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "kvtest/netns.h"

namespace kvtest {

namespace {

// The replay description's keys of the camera's clock, each after a comma.
std::string ClockJson(const RtspServerOptions::ReplayClock& c) {
    std::string json;
    if (c.rate != 1) json += ", \"clockRate\": " + std::to_string(c.rate);
    if (c.random) json += ", \"randomTimes\": true";
    if (c.nonKeyOffsetSeconds != 0) json += ", \"nonKeyOffset\": " + std::to_string(c.nonKeyOffsetSeconds);
    if (c.rightAfterSeconds > 0) json += ", \"clockRightAfter\": " + std::to_string(c.rightAfterSeconds);
    return json;
}

const std::string kRtspScriptPath = SourceDir() + "/tests/support/peers/rtsp_server.py";

// The frame rate as the server is given it: "25", or "1/10" for a picture
// every 10 s.
std::string FrameRate(const RtspServerOptions& o) {
    return o.secondsPerPicture > 0 ? "1/" + std::to_string(o.secondsPerPicture) : std::to_string(o.fps);
}

// The pictures /hevc plays again and again, as an H.265 Annex B stream of
// the test picture at the options' size, rate, bit rate and key-frame
// interval: made once a build (RunFfmpegCached). x265 encoding as the
// pictures went out took most of two busy cores.
void MakeHevcLoop(const RtspServerOptions& o, const std::string& path) {
    const int pictures = std::max(250, 2 * o.keyInterval);
    const std::string gop = std::to_string(o.keyInterval);
    std::string log;
    if (!RunFfmpegCached({"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=" + std::to_string(o.width) + "x" + std::to_string(o.height) +
                              ":rate=" + FrameRate(o),
                          "-frames:v", std::to_string(pictures), "-pix_fmt", "yuv420p", "-c:v", "libx265", "-preset",
                          "ultrafast", "-b:v", std::to_string(o.bitrateKbps) + "k", "-x265-params",
                          "keyint=" + gop + ":min-keyint=" + gop +
                              ":scenecut=0:bframes=0:repeat-headers=1:log-level=error",
                          "-f", "hevc"},
                         path, &log))
        throw std::runtime_error("RtspServer: the H.265 camera's pictures could not be made with ffmpeg: " + log);
}

// The replay description's keys of the faults asked for, each after a comma.
std::string FaultsJson(const RtspServerOptions::ReplayFaults& f) {
    std::string json;
    if (f.keyFrameBytes > 0)
        json += ", \"bigKeyFrames\": {\"bytes\": " + std::to_string(f.keyFrameBytes) +
                ", \"every\": " + std::to_string(f.keyFrameEvery) + ", \"from\": " + std::to_string(f.keyFrameFrom) +
                "}";
    std::string stalls;
    for (const auto& s : f.stalls)
        stalls += std::string(stalls.empty() ? "" : ", ") + "[" + std::to_string(s.first) + ", " +
                  std::to_string(s.second) + "]";
    if (!stalls.empty()) json += ", \"stalls\": [" + stalls + "]";
    if (f.startLostEvery > 0) json += ", \"startLost\": {\"every\": " + std::to_string(f.startLostEvery) + "}";
    if (f.fillerEvery > 0) json += ", \"filler\": {\"every\": " + std::to_string(f.fillerEvery) + "}";
    if (f.rtcpJunkEvery > 0)
        json += ", \"rtcpJunk\": {\"every\": " + std::to_string(f.rtcpJunkEvery) + ", \"most\": " +
                std::to_string(f.rtcpJunkBytes) + "}";
    if (f.otherByeEvery > 0) json += ", \"otherBye\": {\"every\": " + std::to_string(f.otherByeEvery) + "}";
    if (f.strayEvery > 0)
        json += ", \"strayChannel\": {\"every\": " + std::to_string(f.strayEvery) + ", \"channel\": " +
                std::to_string(f.strayChannel) + "}";
    if (f.byeWithin >= 0) json += ", \"byeWithin\": " + std::to_string(f.byeWithin);
    if (f.byeCutsShort) json += ", \"byeCutsShort\": true";
    if (f.h265Every > 0) json += ", \"h265Units\": {\"every\": " + std::to_string(f.h265Every) + "}";
    if (f.endlessAt >= 0)
        json += ", \"endless\": {\"at\": " + std::to_string(f.endlessAt) + ", \"seconds\": " +
                std::to_string(f.endlessSeconds) + ", \"rate\": " + std::to_string(f.endlessRate) +
                (f.endlessThen.empty() ? "" : ", \"then\": \"" + f.endlessThen + "\"") + "}";
    return json;
}

}  // namespace

bool RtspServer::Available(std::string* why) {
    // Asked once a process: the check is a python start with GStreamer's
    // bindings, a tenth of a second each time.
    static const std::pair<bool, std::string> answer = [] {
        std::string python = DebianPython();
        std::string output;
        if (python.empty() ||
            Run({python, "-c",
                 "import gi; gi.require_version('GstRtspServer', '1.0'); from gi.repository import GstRtspServer"},
                &output) != 0)
            return std::make_pair(false, "python3-gi with gir1.2-gst-rtsp-server-1.0 is not installed "
                                         "(scripts/install-deps): " + output);
        return std::make_pair(true, std::string());
    }();
    if (!answer.first && why) *why = answer.second;
    return answer.first;
}

RtspServer::RtspServer(const RtspServerOptions& o)
    : host_(o.host), tls_(!o.tlsCert.empty()), netns_(o.netns != nullptr) {
    std::string why;
    if (!Available(&why)) throw std::runtime_error("RtspServer: " + why);
    std::string replay, hevc;
    if (o.replayClip.empty()) {
        hevc = dir_.file("hevc.h265");
        MakeHevcLoop(o, hevc);
    } else {
        replay = dir_.file("replay.json");
        std::string lost;
        for (int k : o.replayLostPictures) lost += (lost.empty() ? "" : ", ") + std::to_string(k);
        std::string steps;
        for (const auto& step : o.replayClockSteps)
            steps += std::string(steps.empty() ? "" : ", ") + "[" + std::to_string(step.first) + ", " +
                     std::to_string(step.second) + "]";
        std::string records;
        for (const auto& r : o.replayRecords)
            records += std::string(records.empty() ? "" : ", ") + "[" + std::to_string(r.first) + ", " +
                       std::to_string(r.second) + "]";
        WriteFile(replay, "{\"clip\": \"" + o.replayClip + "\", \"clipStart\": \"" + o.replayClipStart +
                              "\", \"fps\": 25, \"log\": \"" + dir_.file("requests.log") + "\"" +
                              (o.onvifReplay ? ", \"onvifReplay\": true" : "") +
                              (o.replayRecords.empty() ? "" : ", \"records\": [" + records + "]") +
                              (o.user.empty() ? "" : ", \"auth\": {\"user\": \"" + o.user + "\", \"password\": \"" +
                                                         o.password + "\", \"scheme\": \"" + o.authScheme + "\"}") +
                              (o.redirectPath.empty() ? "" : ", \"redirect\": {\"path\": \"" + o.redirectPath +
                                                                 "\", \"status\": " + std::to_string(o.redirectStatus) +
                                                                 ", \"location\": \"" + o.redirectLocation + "\"}") +
                              (o.replayBurstSeconds > 0 ? ", \"burst\": " + std::to_string(o.replayBurstSeconds) : "") +
                              (o.replayBurstPace > 0 ? ", \"burstPace\": " + std::to_string(o.replayBurstPace) : "") +
                              (o.replayUdp.undeclared || o.replayUdp.portEverySeconds > 0 ||
                                       o.replayUdp.ssrcAfterSeconds > 0 || o.replayUdp.ssrcEverySeconds > 0 ||
                                       o.replayUdp.firstAfterSeconds > 0 || !o.replayUdp.answerSsrc.empty() ||
                                       o.replayUdp.noServerPort || o.replayUdp.rtpInfoSeq >= 0 ||
                                       o.replayUdp.aheadEvery > 0
                                   ? std::string(", \"udpSource\": {\"undeclared\": ") +
                                         (o.replayUdp.undeclared ? "true" : "false") +
                                         ", \"every\": " + std::to_string(o.replayUdp.portEverySeconds) +
                                         ", \"ssrcAfter\": " + std::to_string(o.replayUdp.ssrcAfterSeconds) +
                                         ", \"ssrcEvery\": " + std::to_string(o.replayUdp.ssrcEverySeconds) +
                                         ", \"firstAfter\": " + std::to_string(o.replayUdp.firstAfterSeconds) +
                                         ", \"answerSsrc\": \"" + o.replayUdp.answerSsrc + "\"" +
                                         ", \"noServerPort\": " + (o.replayUdp.noServerPort ? "true" : "false") +
                                         ", \"rtpInfoSeq\": " + std::to_string(o.replayUdp.rtpInfoSeq) +
                                         ", \"ahead\": " + std::to_string(o.replayUdp.aheadEvery) + "}"
                                   : "") +
                              (o.replayUdp.injectEvery > 0
                                   ? ", \"udpInject\": {\"every\": " + std::to_string(o.replayUdp.injectEvery) +
                                         ", \"most\": " + std::to_string(o.replayUdp.injectMost) + "}"
                                   : "") +
                              (o.replayAudioLateSeconds > 0
                                   ? ", \"audioLate\": " + std::to_string(o.replayAudioLateSeconds)
                                   : "") +
                              (o.replaySendLog.empty() ? "" : ", \"sendLog\": \"" + o.replaySendLog + "\"") +
                              (o.replayHold ? ", \"hold\": true" : "") +
                              (o.replayHangUp ? ", \"hangUp\": true" : "") +
                              (o.replayEndFile.empty() ? "" : ", \"endFile\": \"" + o.replayEndFile + "\"") +
                              (o.replaySessionTimeout != 60
                                   ? ", \"sessionTimeout\": " + std::to_string(o.replaySessionTimeout)
                                   : "") +
                              (lost.empty() ? "" : ", \"lose\": [" + lost + "]") +
                              (o.replayLoop ? ", \"loop\": true" : "") + ClockJson(o.replayClock) +
                              (o.replayLaterPlaysFrom >= 0
                                   ? ", \"laterPlaysFrom\": " + std::to_string(o.replayLaterPlaysFrom)
                                   : "") +
                              (o.replaySecondsPerPicture > 0
                                   ? ", \"secondsPerPicture\": " + std::to_string(o.replaySecondsPerPicture)
                                   : "") +
                              (steps.empty() ? "" : ", \"clockSteps\": [" + steps + "]") +
                              (o.replayShiftEvery > 0 ? ", \"shift\": {\"every\": " +
                                                            std::to_string(o.replayShiftEvery) + ", \"by\": " +
                                                            std::to_string(o.replayShiftSeconds) + "}"
                                                      : "") +
                              (o.replayExtraVideoTracks > 0
                                   ? ", \"extraVideoTracks\": " + std::to_string(o.replayExtraVideoTracks)
                                   : "") +
                              FaultsJson(o.replayFaults) + "}");
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = o.port ? o.port : FreeTcpPort();
        std::vector<std::string> argv = {DebianPython(), kRtspScriptPath, std::to_string(port_), o.user,
                                         o.password, std::to_string(o.width), std::to_string(o.height),
                                         FrameRate(o),
                                         std::to_string(o.bitrateKbps),
                                         std::to_string(o.keyInterval), o.shared ? "1" : "0", replay, o.host,
                                         o.clip, o.tlsCert, o.tlsKey, hevc, o.liveSendLog};
        proc_.reset(new Process(o.netns ? o.netns->Exec(argv) : argv, dir_.file("server.log")));
        // Out of this namespace, or on another loopback address, the port
        // cannot be tried: the server says when it listens.
        const bool saysListening = o.netns || o.host != "127.0.0.1";
        if (saysListening ? WaitUntil([&] { return Log().find("listening") != std::string::npos || !proc_->Running(); },
                                      kPeerStartTimeout) &&
                                proc_->Running()
                          : WaitForServerPort(*proc_, port_, kPeerStartTimeout))
            return;
        proc_.reset();
    }
    throw std::runtime_error("RtspServer: gst-rtsp-server did not start; log: " + Log());
}

RtspServer::~RtspServer() { proc_.reset(); }

std::string RtspServer::Url(const std::string& path, const std::string& user, const std::string& password) const {
    std::string auth = user.empty() ? "" : user + ":" + password + "@";
    return (tls_ ? "rtsps://" : "rtsp://") + auth + host_ + ":" + std::to_string(port_) + path;
}

void RtspServer::Kill() {
    if (!proc_) return;
    proc_->Stop(9);
    proc_.reset();
    // In a namespace of its own the port is out of this one's reach anyway.
    if (!netns_) hold_ = std::make_unique<PortHold>(port_);
}

std::string RtspServer::Log() const { return ReadFile(dir_.file("server.log")); }

std::string RtspServer::RequestLog() const { return ReadFile(dir_.file("requests.log")); }

bool MakeReplayClip(const std::string& path, int seconds, bool withSound, int bFrames, int width, int height,
                    int keyInterval) {
    const bool large = width * height > 1000000;
    std::vector<std::string> args{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                      ":rate=25:duration=" + std::to_string(seconds)};
    if (withSound) {
        for (const std::string& a : {std::string("-f"), std::string("lavfi"), std::string("-i"),
                                     "sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds)})
            args.push_back(a);
    }
    if (bFrames > 0) {
        // Main profile, a fixed pattern of bFrames B-frames between references.
        for (const std::string& a : {std::string("-c:v"), std::string("libx264"), std::string("-preset"),
                                     std::string(large ? "ultrafast" : "veryfast"), std::string("-profile:v"),
                                     std::string("main"),
                                     std::string("-bf"), std::to_string(bFrames), std::string("-x264-params"),
                                     std::string("b-adapt=0")})
            args.push_back(a);
    } else {
        for (const char* a : {"-c:v", "libx264", "-preset", "ultrafast"}) args.push_back(a);
    }
    const std::string gop = std::to_string(keyInterval);
    for (const std::string& a : {std::string("-g"), gop, std::string("-keyint_min"), gop, std::string("-sc_threshold"),
                                 std::string("0"), std::string("-pix_fmt"), std::string("yuv420p")})
        args.push_back(a);
    if (large)
        for (const char* a : {"-b:v", "2M"}) args.push_back(a);
    if (withSound) {
        for (const char* a : {"-c:a", "aac", "-b:a", "32k"}) args.push_back(a);
    } else {
        args.push_back("-an");
    }
    return RunFfmpegCached(args, path);
}

}  // namespace kvtest
