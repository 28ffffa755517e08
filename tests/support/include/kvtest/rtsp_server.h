// An RTSP server (gst-rtsp-server through python3-gi) on a free loopback
// port, for RTSP client tests. Mounts:
//   /live   H.264 video (videotestsrc, x264enc) and A-law audio (audiotestsrc)
//   /audio  A-law audio only
//   /video  H.264 video only
//   /hevc   H.265 video only: ffmpeg's test picture, encoded with x265
//           once a build and played again and again, its times and
//           sequence numbers running on
//   /ch1 .. /ch4  H.264 video only, the channels of a recorder
//   /clip   the H.264 MP4 `clip` as it is (B-frames included), from its
//           start for each client at its own pace, when one is given
// Every client gets its own media unless `shared` is set (then one encoder
// feeds every client of a mount, as for load tests).
// With a user set, every mount asks for Basic credentials (401 without them).
// With a replay clip the server is a recorder instead: every path plays the
// clip as a recording, from the PLAY's clock range or the URL's starttime
// (or, with replayLoop, a live camera of it, over TCP or UDP); a
// user set there asks for credentials in authScheme, and a redirect makes a
// DESCRIBE of its path answer a 3xx with a Location (a camera that moved).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

class NetNamespace;

struct RtspServerOptions {
    std::string user;       // credentials are required when set
    std::string password;
    std::string authScheme = "Basic";  // the recorder's challenge: "Basic" or "Digest"
    int width = 320;
    int height = 240;
    int fps = 25;
    // Above 0: one picture every that many seconds instead (a time-lapse camera).
    int secondsPerPicture = 0;
    int bitrateKbps = 500;  // the encoders' bit rate
    int keyInterval = 25;   // frames between key frames
    bool shared = false;
    std::string clip;       // an H.264 MP4 that /clip serves
    // A file that gets a line for each picture a live mount's encoder hands
    // its payloader: "<mount> <SHA-1 of its slice units> <1: key frame, 0>".
    std::string liveSendLog;
    // PEM files of a certificate and its key: the server speaks RTSPS only
    // (not with a replay clip).
    std::string tlsCert, tlsKey;
    int port = 0;           // 0: a free one; a given one serves a restarted camera at its old address
    // A camera on another host: the server runs in this network namespace
    // and serves on `host` there (an address of one of its interfaces).
    const NetNamespace* netns = nullptr;
    std::string host = "127.0.0.1";
    // An H.264 MP4 of 25 fps (MakeReplayClip), or an Annex B stream of 25 fps
    // (".h264") whose key frames carry their parameter sets: one whose
    // picture size changes is a camera that switches its size. An H.265 MP4
    // is sent as RFC 7798 packetises it (replayFaults' key frame padding,
    // startLost and endless, which make H.264 units, are left out).
    std::string replayClip;
    std::string replayClipStart;  // wall-clock time of its first frame, "YYYYMMDDTHHMMSSZ"
    bool onvifReplay = false;     // accepts "Require: onvif-replay" (an ONVIF recorder)
    // The clock seconds [begin, end) the recorder holds; empty: the whole clip.
    std::vector<std::pair<int64_t, int64_t>> replayRecords;
    // The recorder answers a DESCRIBE of redirectPath with redirectStatus
    // and "Location: redirectLocation".
    std::string redirectPath;
    int redirectStatus = 302;
    std::string redirectLocation;
    // Seconds of the clip that every play sends at once before it goes on at
    // the clip's pace, RTP times unchanged: a camera's queue of old frames.
    double replayBurstSeconds = 0;
    // Those seconds go out at this many times the clip's pace (0: at once).
    double replayBurstPace = 0;
    // Over UDP: the media go out from other ports than SETUP's answer names
    // (undeclared), and from new ones every portEverySeconds (a camera
    // behind a NAT, "udpPortChange"); within every injectEvery-th picture
    // three datagrams that are not the camera's go to the video's RTP port
    // ("udpInject", "packets": 3), injectMost times a play at most (0: no
    // end): a packet of it with another SSRC from the camera's own port, the
    // same from another port, and the packet as it was from 127.0.0.2. The
    // video's SSRC changes at ssrcAfterSeconds of play (0: never), as an
    // encoder that restarted, and again every ssrcEverySeconds (0: no more),
    // its numbers and times running on. The first picture goes out
    // firstAfterSeconds after PLAY (the rest at the clip's pace from there).
    // SETUP's answer names answerSsrc as the source ("ssrc=", hex; empty:
    // none), and no server_port when noServerPort. PLAY's RTP-Info names
    // rtpInfoSeq as the video's first number when it is 0 or more, which
    // its packets do not continue (a camera that says seq=0). After every
    // aheadEvery-th picture one datagram of the camera's SSRC goes to the
    // video's RTP port from another port, its number two ahead of the
    // camera's next and its time the picture's ("udpAhead", "packets": 1):
    // a sender that reads the camera's packets.
    struct ReplayUdp {
        bool undeclared = false;
        double portEverySeconds = 0;
        int injectEvery = 0;
        double ssrcAfterSeconds = 0;
        int injectMost = 0;
        double ssrcEverySeconds = 0;
        double firstAfterSeconds = 0;
        std::string answerSsrc = "";
        bool noServerPort = false;
        int rtpInfoSeq = -1;
        int aheadEvery = 0;
    } replayUdp;
    // A file that gets a line for each picture the replay sends: "<URL path>
    // <picture number in the clip> <CLOCK_MONOTONIC seconds>".
    std::string replaySendLog;
    // The sound of every play begins this many seconds after its picture;
    // each track's RTP-Info still names its time at the play's start.
    double replayAudioLateSeconds = 0;
    // A play that reached the clip's end keeps its session open and sends
    // nothing more (no BYE).
    bool replayHold = false;
    // A play that reached the clip's end closes the camera's connection at
    // once, no BYE, before its "played" line; later plays send nothing.
    bool replayHangUp = false;
    // Once this file exists the camera finishes the picture going out, sends
    // no further one and ends its play with a BYE, as a camera switched off;
    // a new play sends nothing.
    std::string replayEndFile;
    // The session time-out SETUP announces, in seconds: a client keeps the
    // session alive with a request every half of it.
    int replaySessionTimeout = 60;
    // Pictures of the clip (by number) whose packets the recorder leaves out,
    // their sequence numbers skipped: a network that loses them.
    std::vector<int> replayLostPictures;
    // Every play after the first begins at this picture of the clip, key
    // frame or not (-1: at the key frame of the time asked): a camera whose
    // encoder runs on while its client connects again.
    int replayLaterPlaysFrom = -1;
    // A live camera of the replay clip: played again and again, RTP times
    // running on (the live client asks for no range); over UDP too.
    bool replayLoop = false;
    // A time-lapse camera: its pictures, and their RTP times, this many
    // seconds apart (0: at the clip's pace).
    double replaySecondsPerPicture = 0;
    // How the camera's clock stamps the pictures' RTP times: running at
    // `rate` times the clip's pace (0.9: 10 % slow) until rightAfterSeconds, at random, or with every
    // picture but the key frames nonKeyOffsetSeconds off; the pictures still
    // go out at the clip's pace.
    struct ReplayClock {
        double rate = 1;
        bool random = false;
        double nonKeyOffsetSeconds = 0;
        double rightAfterSeconds = 0;  // at the clip's pace again after this many seconds of it (0: never)
    } replayClock;
    // {after s of play, by s}: the camera's clock is set, its RTP times move
    // by that much from then on.
    std::vector<std::pair<double, double>> replayClockSteps;
    // Every replayShiftEvery-th picture is stamped replayShiftSeconds off.
    int replayShiftEvery = 0;
    double replayShiftSeconds = 0;
    // Video media the description names after its own, never played.
    int replayExtraVideoTracks = 0;
    // What the replay's video does besides playing its clip, as large or
    // broken cameras do. Each fault made is a line of RequestLog,
    // {"fault": name, "picture": number of the picture in the play}; so are
    // the end of a play, {"played": the pictures it made}, and each receiver
    // report of ours, {"highest", "lost", "rtcp": "RR", "skipped": the
    // numbers up to "highest" the camera left out itself}. Each request's
    // line holds its Transport header, where it has one.
    struct ReplayFaults {
        // Every keyFrameEvery-th key frame padded to about keyFrameBytes
        // with user data a decoder passes over ("bigKeyFrame"); 0: the clip's.
        size_t keyFrameBytes = 0;
        int keyFrameEvery = 1;
        // The key frames before this one (counted from 0 in each play) are
        // the clip's own: a camera whose key frames grow.
        int keyFrameFrom = 0;
        // {at s of play, for s}: nothing is sent, then all that was held at once.
        std::vector<std::pair<double, double>> stalls;
        // Every startLostEvery-th picture's slice, in two fragments at least,
        // lacks its first one, the numbers running on ("startLost").
        int startLostEvery = 0;
        // A unit of 65,535 bytes of filler data after every fillerEvery-th
        // picture, with its time and the marker ("filler").
        int fillerEvery = 0;
        // Three H.265 units (a VPS, an SPS and a PPS) before the units of
        // every h265Every-th picture ("h265Units").
        int h265Every = 0;
        // The picture due at endlessAt s of play never ends ("endless"):
        // filler fragments of it for endlessSeconds at endlessRate bytes a
        // second; the pictures due meanwhile are never made.
        double endlessAt = -1, endlessSeconds = 0, endlessRate = 0;
        // After it: "bye", the camera's BYE and nothing more; "hangUp", its
        // connection closed; empty: the pictures go on.
        std::string endlessThen;
        // Within every rtcpJunkEvery-th picture, after its first packet, 1 to
        // rtcpJunkBytes random bytes on the video's RTCP channel that are no
        // RTCP (an RTP version other than 2), one in four with BYE's type
        // ("rtcpJunk").
        int rtcpJunkEvery = 0;
        size_t rtcpJunkBytes = 200;
        // Within every otherByeEvery-th picture, a well-formed BYE of another
        // source than the video's ("otherBye").
        int otherByeEvery = 0;
        // The packets of every strayEvery-th picture once more on interleaved
        // channel strayChannel, which no SETUP named ("strayChannel", with
        // "packets").
        int strayEvery = 0;
        int strayChannel = 6;
        // The first play to make picture byeWithin sends a well-formed BYE
        // of the video's source after the picture's first packet
        // ("byeWithin"), the rest of the picture after it, and then nothing
        // more; -1: never. byeCutsShort: not the rest of the picture either.
        int byeWithin = -1;
        bool byeCutsShort = false;
    } replayFaults;
};

// Makes an H.264 clip of `seconds` (320x240 unless told, 25 fps, a key
// frame every second, testsrc's counter showing the time) with ffmpeg; false
// on failure. withSound adds a 440 Hz tone, which the replay serves as G.711
// A-law; bFrames > 0 makes it Main profile with that many B-frames between
// references (pictures shown out of decoding order). A picture of more than
// a megapixel (a 4K camera's) is encoded at the fastest preset and 2 Mbit/s;
// keyInterval: pictures from one key frame to the next.
bool MakeReplayClip(const std::string& path, int seconds, bool withSound = false, int bFrames = 0, int width = 320,
                    int height = 240, int keyInterval = 25);

// A camera of a replay clip played once, its first frame stamped
// 2024-05-01 10:00:00 UTC.
inline RtspServerOptions Replay(const std::string& clip) {
    RtspServerOptions o;
    o.replayClip = clip;
    o.replayClipStart = "20240501T100000Z";
    return o;
}

// The same clip played again and again.
inline RtspServerOptions LoopedReplay(const std::string& clip) {
    RtspServerOptions o = Replay(clip);
    o.replayLoop = true;
    return o;
}

class RtspServer {
public:
    // Waits until the server accepts connections; throws std::runtime_error
    // with the server's log when it does not come up.
    explicit RtspServer(const RtspServerOptions& options = RtspServerOptions());
    ~RtspServer();
    RtspServer(const RtspServer&) = delete;
    RtspServer& operator=(const RtspServer&) = delete;

    int port() const { return port_; }
    // "rtsp://<host>:<port><path>" ("rtsps://" over TLS), with
    // "user:password@" when given.
    std::string Url(const std::string& path, const std::string& user = {}, const std::string& password = {}) const;
    // Ends the server at once (SIGKILL), as a crashed camera would. The port
    // stays held (PortHold) until this object goes, so that a camera started
    // again at the same address before that finds it free: make the new
    // server first, then drop this one.
    void Kill();
    std::string Log() const;
    // One JSON line per replay request the server saw (method, url, Range,
    // Scale, Rate-Control, Require, Speed, the npt it played).
    std::string RequestLog() const;

    // True when python3-gi and gst-rtsp-server are installed.
    static bool Available(std::string* why = nullptr);

private:
    TempDir dir_;
    std::string host_;
    bool tls_ = false;
    bool netns_ = false;
    int port_ = 0;
    std::unique_ptr<Process> proc_;
    std::unique_ptr<PortHold> hold_;
};

}  // namespace kvtest
