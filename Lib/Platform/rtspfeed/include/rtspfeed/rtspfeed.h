// The RTSP client library: opens a live RTSP session and reports what it
// receives through a callback object.
//
// Threading: RtspFeed_Open returns at once; connecting, negotiating and
// reading a live session run on one of a few camera loops the sessions share
// (libavformat's own client, for RTSPS and media only it tells apart, on a
// thread of the session's own), and every callback of a session arrives in
// order, one at a time. A callback holds the other sessions of its loop
// while it runs: it hands the frame on and returns, never waiting on a disk.
// Release closes the session and returns after its reading has ended: no
// callback of that session arrives after Release has returned. The stop result is
// reported once through RTSPOnStopWithResult when the session ends by itself:
// 0 for a normal end, a negative value for a network failure, 401 when the
// server refused the credentials, or another RTSP status the server answered.
// The URL's credentials go only to its own host and port: a server that
// redirects elsewhere is asked there without them (logged once).
//
// A session with a clock range (range_start), extra PLAY headers or a scale
// (a playback speed, 1 included) replays a recording: it runs over GStreamer's rtspsrc with RTP over the RTSP
// connection, sends "Range: clock=<start>-<end>", the header lines, "Scale"
// when scale is neither 1 nor unset, and "Require: onvif-replay" when asked.
// Its frame times are the clock range's start plus the stream's own time.
#pragma once

#include <cstdint>
#include <string>

#include <utils/frame_block.h>

class CRtspFeedCallback {
public:
    virtual ~CRtspFeedCallback() = default;
    virtual bool RTSPOnStart() { return true; }
    virtual void RTSPOnStopWithResult(int result) = 0;
    // Just before RTSPOnStopWithResult, when the session can say more of why
    // it ended than its result does (a UDP session whose every datagram came
    // from another sender than the camera): the words, for the owner to add.
    virtual void RTSPOnStopCause(const char* cause) { (void)cause; }
    virtual void RTSPOnStop() {}
    // Codec ids are the system's shared video and audio codec ids.
    virtual void RTSPOnVideoStreamType(int codec, unsigned width, unsigned height) = 0;
    virtual void RTSPOnAudioStreamType(int codec, unsigned sample_rate, unsigned channels, unsigned char* config,
                                       unsigned config_size) = 0;
    // Frames are lent for the call; times are wall-clock ms since 1970 (UTC).
    // H.264 and H.265 video comes as Annex B with parameter sets before key frames.
    virtual void RTSPOnNewVideoFrame(unsigned char* data, unsigned size, int key, long long time_ms) = 0;
    virtual void RTSPOnNewAudioFrame(unsigned char* data, unsigned size, long long time_ms) = 0;
    virtual void RTSPOnMotion(unsigned char* data, unsigned size, unsigned, long long) = 0;
    // Live sessions hand video frames over here, in decoding order: time_ms
    // is the frame's decoding time and composition_ms how much later it is
    // shown (its presentation time less time_ms; not 0 for pictures shown
    // out of decoding order, B-frames). The default passes the frame on to
    // RTSPOnNewVideoFrame stamped with its presentation time.
    virtual void RTSPOnNewVideoFrameWithComposition(unsigned char* data, unsigned size, int key, long long time_ms,
                                                    int composition_ms) {
        RTSPOnNewVideoFrame(data, size, key, time_ms + composition_ms);
    }
    // The same for a frame the session wrote into a block of its own (data
    // lies in it, and nobody writes it again): the receiver may keep the
    // block instead of copying the bytes. By default the frame is lent as
    // above.
    virtual void RTSPOnNewVideoBlock(const utils::FrameBlock& block, unsigned char* data, unsigned size, int key,
                                     long long time_ms, int composition_ms) {
        (void)block;
        RTSPOnNewVideoFrameWithComposition(data, size, key, time_ms, composition_ms);
    }
    // Video frames of the camera that did not come through whole: dropped
    // here (too large for the buffer, not whole: a part or the end missing,
    // no picture in it) or damaged on the way (a gap in the RTP sequence
    // counts as one); why says which.
    virtual void RTSPOnVideoFramesDropped(unsigned count, const char* why) {
        (void)count;
        (void)why;
    }
    // Packets of the camera's session passed over, none of them a frame:
    // on an interleaved channel its SETUP did not name, or RTCP that does
    // not parse; why says which.
    virtual void RTSPOnPacketsSkipped(unsigned count, const char* why) {
        (void)count;
        (void)why;
    }
    // Datagrams on a UDP session's ports from another address or port than
    // the camera's (its RTSP address, or the source its SETUP answer names,
    // and the server ports it gives): dropped, and the sender logged here.
    virtual void RTSPOnForeignPackets(unsigned count) { (void)count; }
    // A live session's video buffer grew to `size` bytes for a larger frame
    // (CRTSPParameters::video_buffer_cap): an owner that opens the camera
    // again may start there.
    virtual void RTSPOnVideoBufferGrown(unsigned size) { (void)size; }
    // A video frame of `bytes` was dropped because it is larger than the
    // cap, the largest frame the session takes.
    virtual void RTSPOnVideoFrameOverCap(size_t bytes, unsigned cap) {
        (void)bytes;
        (void)cap;
    }
    // A key frame of the camera was dropped (and told as dropped above):
    // the pictures up to the next key frame are built on it. Told once per
    // key frame, just before the first video frame after it (or at the
    // session's end when none came); why says what dropped it.
    virtual void RTSPOnVideoKeyFrameDropped(const char* why) { (void)why; }
    // Video frames passed on with a time made here instead of the camera's
    // (stamped far off its neighbours); why says which.
    virtual void RTSPOnVideoFramesCorrected(unsigned count, const char* why) {
        (void)count;
        (void)why;
    }
};

struct CRTSPParameters {
    std::string url;                       // rtsp://, rtsps:// or rtsp-axis://, user information included
    CRtspFeedCallback* callback = nullptr;
    // Larger video frames are dropped (and logged); a live session takes
    // frames up to this size. With a cap above it, a live
    // session starts at this size and a larger frame makes it grow (said
    // once), up to the cap; 0: no growth.
    uint32_t video_buffer_size = 1572864;
    uint32_t video_buffer_cap = 0;
    uint32_t audio_buffer_size = 131072;
    bool interleave_tcp = true;            // RTP over the RTSP connection; false: UDP
    std::string range_start;               // playback: clock time "YYYYMMDDTHHMMSSZ"; empty for live
    // The range's end (may be empty); anything after its first CR LF is
    // further header lines for PLAY, as in `headers`.
    std::string range_end;
    int64_t reserved = 0;
    double scale = -1.0;                   // playback speed; unset (-1) for live
    double play_rate = 1.0;
    bool keep_alive = true;
    // Socket time-out and the longest time without any packet, in ms; the
    // session then ends with a negative result.
    int timeout_ms = 10000;
    // Playback: "Name: value" lines separated by CR LF, sent with PLAY. A line
    // holding a lone CR or LF, or no "Name:", makes RtspFeed_Open fail.
    std::string headers;
    bool onvif_replay = false;  // playback: "Require: onvif-replay" on every request
};

class CRtspFeedControlBase {
public:
    // Closes the session and frees the object; see the threading note above.
    virtual void Release() = 0;

protected:
    virtual ~CRtspFeedControlBase() = default;
};

// Null when no session can be made (no callback, empty URL, bad header lines).
CRtspFeedControlBase* RtspFeed_Open(const CRTSPParameters& params);
