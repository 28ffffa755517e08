// Live RTSP sessions, on the camera loops (camera_loops.h). Over RTSP our own client
// (InterleavedSession) plays the camera: H.264 and H.265 pictures, over the
// connection or UDP, are read by RtpPictures, and any other stream goes
// through libavformat's SDP demuxer over that client; RTSPS, and media the SDP demuxer cannot tell apart, go through
// libavformat's RTSP demuxer. Whichever reads them, the pictures get their
// decoding times here (ReorderWindow) and their wall-clock times
// (FrameTimes) before they reach the callback.
// Recording playback is playback_session's.
#include "rtspfeed/rtspfeed.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/time.h>
}

#include <flv/h264_sps.h>
#include <flv/hevc.h>
#include <flv/stream_parse_info.h>
#include <mediacodec/codec_types.h>
#include <orvlog/logger.h>
#include <utils/frame_block.h>
#include <utils/log_limit.h>
#include <utils/string_utils.h>
#include <utils/time.h>
#include <utils/url.h>

#include "camera_loops.h"
#include "frame_times.h"
#include "interleaved_session.h"
#include "nal_scan.h"
#include "origin.h"
#include "playback_session.h"
#include "pushed_audio.h"
#include "reorder_window.h"
#include "frame_limit.h"
#include "rtcp.h"
#include "rtp_pictures.h"

ORV_LOG_DEFINE_LOGGER(rtspfeed)

#define FEED_LOG(sev) ORV_LOG(rtspfeed, ::orvlog::sev) << "<rtspfeed> "

namespace {

int VideoCodecId(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_H264: return Codecs::Video::H264;
    case AV_CODEC_ID_HEVC: return Codecs::Video::H265;
    case AV_CODEC_ID_MPEG4: return Codecs::Video::MPEG4;
    case AV_CODEC_ID_MJPEG: return Codecs::Video::MJPEG;
    case AV_CODEC_ID_H263: return Codecs::Video::H263;
    default: return Codecs::Video::NONE;
    }
}

int AudioCodecId(const AVCodecParameters* p) {
    switch (p->codec_id) {
    case AV_CODEC_ID_PCM_ALAW: return Codecs::Audio::PCMA;
    case AV_CODEC_ID_PCM_MULAW: return Codecs::Audio::PCMU;
    case AV_CODEC_ID_AAC: return Codecs::Audio::AAC;
    case AV_CODEC_ID_MP3: return Codecs::Audio::MP3;
    case AV_CODEC_ID_OPUS: return Codecs::Audio::OPUS;
    case AV_CODEC_ID_AMR_NB: return Codecs::Audio::AMRNB;
    case AV_CODEC_ID_AMR_WB: return Codecs::Audio::AMRWB;
    case AV_CODEC_ID_PCM_S16BE: return Codecs::Audio::PCMS16BE;
    case AV_CODEC_ID_PCM_S16LE: return Codecs::Audio::PCMS16LE;
    case AV_CODEC_ID_ADPCM_G726:
        switch (p->bits_per_coded_sample) {
        case 2: return Codecs::Audio::G726_16;
        case 3: return Codecs::Audio::G726_24;
        case 4: return Codecs::Audio::G726_32;
        case 5: return Codecs::Audio::G726_40;
        default: return Codecs::Audio::NONE;
        }
    default: return Codecs::Audio::NONE;
    }
}

// RTSP status answers come back from libavformat as HTTP error codes.
int ResultOf(int averror) {
    switch (averror) {
    case AVERROR_HTTP_BAD_REQUEST: return 400;
    case AVERROR_HTTP_UNAUTHORIZED: return 401;
    case AVERROR_HTTP_FORBIDDEN: return 403;
    case AVERROR_HTTP_NOT_FOUND: return 404;
    case AVERROR_HTTP_OTHER_4XX: return 400;
    case AVERROR_HTTP_SERVER_ERROR: return 500;
    default: return averror < 0 ? averror : -1;
    }
}

std::string ErrorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(averror, text, sizeof(text));
    return text;
}

std::once_flag networkInit;

class Session : public CRtspFeedControlBase, private rtspfeed::RtpPictures::Listener {
public:
    explicit Session(const CRTSPParameters& p) : params_(p), limit_(p.video_buffer_size, p.video_buffer_cap) {
        std::call_once(networkInit, [] { avformat_network_init(); });
        lastActivity_ = utils::GetMonotonicTimeInMs();
        rtspfeed::loops::Start(&run_, [this] { Run(); });
    }

    void Release() override {
        stop_ = true;
        if (rtspfeed::loops::Within(run_)) {
            // Released from its own callback: the session frees itself when it ends.
            selfDelete_ = true;
            return;
        }
        rtspfeed::loops::Wake(run_);
        rtspfeed::loops::Join(run_);
        delete this;
    }

private:
    enum { kVideo, kAudio };  // the streams of FrameTimes
    // Beside a picture's key bit in the frame times: the first picture after
    // a dropped key frame.
    static constexpr int kAfterDroppedKey = 2;

    static int Interrupt(void* opaque) {
        Session* s = static_cast<Session*>(opaque);
        if (s->stop_ || s->RedirectedElsewhere()) return 1;
        // Asked between reads, and while a read waits: frames held for a
        // stream gone quiet go out now, not when its next frame comes.
        if (s->quiet_) s->quiet_();
        // A server that stops sending, or never answers, ends the session.
        return utils::GetMonotonicTimeInMs() - s->lastActivity_.load() > s->params_.timeout_ms ? 1 : 0;
    }

    // libavformat follows a redirect by itself, with the credentials of the
    // first URL. Its next connection polls here before it sends a byte: a
    // redirect to another host or port is stopped there, and Play asks the
    // new address again without them.
    bool RedirectedElsewhere() {
        if (!redirect_.empty()) return true;
        if (!opening_ || credentialsOrigin_.empty() || !opening_->url || checkedUrl_ == opening_->url) return false;
        checkedUrl_ = opening_->url;
        if (rtspfeed::Origin(checkedUrl_) == credentialsOrigin_) return false;
        redirect_ = checkedUrl_;
        return true;
    }

    void Run() {
        const int result = Session::Play();
        if (!stop_) {
            if (result != 0 && !stopCause_.empty()) params_.callback->RTSPOnStopCause(stopCause_.c_str());
            params_.callback->RTSPOnStopWithResult(result);
            params_.callback->RTSPOnStop();
        }
        if (selfDelete_) delete this;
    }

    std::string Logged() const { return utils::PrepareUrlForLogging(params_.url); }

    int Play() {
        std::string url = params_.url;
        for (int hop = 0;; ++hop) {
            redirect_.clear();
            const int result = Open(url);
            if (redirect_.empty() || stop_) return result;
            if (hop == kMaxRedirects) {
                FEED_LOG(Error) << "Open: " << Logged() << ": more than " << kMaxRedirects << " redirects";
                return AVERROR(ELOOP);
            }
            FEED_LOG(Warning) << "Open: " << Logged() << ": " << rtspfeed::RedirectNote(url, redirect_);
            utils::Url target;
            url = target.Parse(redirect_, true) ? utils::BuildUrl(target.Scheme(), "", target.Host(), target.Port(),
                                                                  target.Path(), target.Query(), "")
                                                : redirect_;
        }
    }

    int Open(std::string url) {
        bool tls = false;
        const size_t colon = url.find(':');
        if (colon != std::string::npos) {
            std::string scheme = url.substr(0, colon);
            for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (scheme == "rtsp-axis") url = "rtsp" + url.substr(colon);
            else if (scheme == "rtsps") tls = true;
            else if (scheme != "rtsp") {
                FEED_LOG(Error) << "Open: not an RTSP URL: " << utils::PrepareUrlForLogging(url);
                return AVERROR(EINVAL);
            }
        }
        utils::Url parsed;
        const bool credentials = parsed.Parse(url, true) && !parsed.UserInfo().empty();
        credentialsOrigin_ = credentials ? rtspfeed::Origin(url) : std::string();
        checkedUrl_ = url;
        lastActivity_ = utils::GetMonotonicTimeInMs();
        // Live RTP is read by our own client, in bulk; the demuxer reads it a
        // packet (and over TCP three system calls) at a time.
        if (!tls && params_.range_start.empty()) {
            const int result = OpenInterleaved(url);
            if (result != rtspfeed::InterleavedSession::kUseDemuxer) return result;
        }
        // libavformat's own client waits in its own calls: off the camera loops.
        int result = 0;
        rtspfeed::loops::Blocking([&] { result = OpenDemuxer(url, tls); });
        return result;
    }

    int OpenDemuxer(const std::string& url, bool tls) {
        AVFormatContext* ic = avformat_alloc_context();
        if (!ic) return AVERROR(ENOMEM);
        ic->interrupt_callback.callback = &Session::Interrupt;
        ic->interrupt_callback.opaque = this;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "rtsp_transport", params_.interleave_tcp ? "tcp" : "udp", 0);
        av_dict_set(&opts, "timeout", std::to_string(int64_t(params_.timeout_ms) * 1000).c_str(), 0);
        av_dict_set(&opts, "protocol_whitelist", tls ? "rtsp,rtsps,rtp,udp,tcp,tls" : "rtsp,rtp,udp,tcp", 0);
        av_dict_set(&opts, "buffer_size", "1048576", 0);
        const AVInputFormat* rtsp = av_find_input_format("rtsp");
        lastActivity_ = utils::GetMonotonicTimeInMs();
        opening_ = ic;
        int err = avformat_open_input(&ic, url.c_str(), rtsp, &opts);
        opening_ = nullptr;
        av_dict_free(&opts);
        if (err < 0) {
            // The owner names the stop result in its own log, once per change.
            if (redirect_.empty())
                FEED_LOG(Debug) << "Open: " << utils::PrepareUrlForLogging(url) << ": " << ErrorText(err);
            return ResultOf(err);
        }
        return Stream(ic);
    }

    // Probes the opened input's streams and reads it until the session ends.
    int Stream(AVFormatContext*& ic) {
        lastActivity_ = utils::GetMonotonicTimeInMs();
        ic->max_analyze_duration = 3 * AV_TIME_BASE;
        // A camera of a picture every few seconds was probed for several of
        // its pictures (twenty, or 3 s of the durations its parameter sets
        // declare), held meanwhile: its probe ends once nothing follows its
        // first picture for half a second.
        const bool udp = live_ && live_->Udp();
        if (udp) live_->EndProbeWhenQuiet(500);
        const int err = avformat_find_stream_info(ic, nullptr);
        if (udp) {
            live_->EndProbeWhenQuiet(0);
            // Read times the picture the probe ended by its RTP time only
            // when it is the one picture the probe ended: it comes first.
            if (live_->PicturesEnded() != 1) live_->TakePictureEnded();
            ic->pb->eof_reached = 0;
            ic->pb->error = 0;
        }
        if (err < 0 && !stop_) FEED_LOG(Warning) << "Open: " << Logged() << ": no stream information: " << ErrorText(err);
        const int result = stop_ ? 0 : Read(ic);
        avformat_close_input(&ic);
        return result;
    }

    // Our own client under the demuxer, and whose session it is.
    struct LiveIo {
        Session* feed;
        rtspfeed::InterleavedSession* session;
    };
    static int ReadInterleaved(void* opaque, uint8_t* buf, int size) {
        LiveIo* io = static_cast<LiveIo*>(opaque);
        const int n = io->session->ReadPacket(buf, size);
        // Any packet of the camera's, its reports too, says it is there: one
        // that sends a picture every few seconds is no stalled one.
        if (n > 0) io->feed->lastActivity_ = utils::GetMonotonicTimeInMs();
        return n;
    }
    static int WriteInterleaved(void* opaque, uint8_t* buf, int size) {
        return static_cast<LiveIo*>(opaque)->session->WritePacket(buf, size);
    }
    struct SdpText {
        const std::string* text;
        size_t at;
    };
    static int ReadSdp(void* opaque, uint8_t* buf, int size) {
        SdpText* s = static_cast<SdpText*>(opaque);
        const size_t n = std::min(size_t(size), s->text->size() - s->at);
        if (n == 0) return AVERROR_EOF;
        std::memcpy(buf, s->text->data() + s->at, n);
        s->at += n;
        return int(n);
    }

    // The SDP demuxer over our own session: the SDP first, then the packets.
    int OpenInterleaved(const std::string& url) {
        rtspfeed::InterleavedSession* self = nullptr;
        rtspfeed::InterleavedSession session(
            [this, &self] {
                // What the session passed over while it waits is told as it waits.
                if (self) Skipped(*self);
                return Interrupt(this) != 0;
            },
            params_.timeout_ms);
        self = &session;
        session.ReportHeardTo(&lastActivity_);
        std::string sdp, redirect;
        stopCause_.clear();
        int result = session.Open(url, !params_.interleave_tcp, &sdp, &redirect);
        if (!redirect.empty()) {
            redirect_ = redirect;
            return AVERROR(EXDEV);
        }
        if (result != 0) {
            // Ended by the wait for a camera that does not answer, not by a stop.
            if (result == AVERROR_EXIT && !stop_) result = AVERROR(ETIMEDOUT);
            // The owner names the stop result in its own log, once per change.
            if (result < 0) FEED_LOG(Debug) << "Open: " << Logged() << ": " << ErrorText(result);
            return result;
        }
        if (!session.MediaLeftOut().empty())
            FEED_LOG(Info) << "Open: " << Logged() << ": only the first video and the first sound of the camera's "
                           << "description are set up; left out: " << session.MediaLeftOut();
        // H.264 and H.265 pictures are read here; other streams go through
        // the SDP demuxer.
        const int played = PlayPictures(session, sdp);
        if (played != kDemuxerPlays) {
            Ended(session);
            return played;
        }
        const int kIoSize = 65536;
        SdpText text{&sdp, 0};
        LiveIo io{this, &session};
        AVIOContext* sdpIo = avio_alloc_context(static_cast<uint8_t*>(av_malloc(kIoSize)), kIoSize, 0, &text,
                                                &Session::ReadSdp, nullptr, nullptr);
        AVIOContext* packets = avio_alloc_context(static_cast<uint8_t*>(av_malloc(kIoSize)), kIoSize, 1, &io,
                                                  &Session::ReadInterleaved, &Session::WriteInterleaved, nullptr);
        AVFormatContext* ic = avformat_alloc_context();
        auto freeIo = [](AVIOContext*& io) {
            if (!io) return;
            av_freep(&io->buffer);
            avio_context_free(&io);
        };
        if (!ic || !sdpIo || !packets) {
            avformat_free_context(ic);
            freeIo(sdpIo);
            freeIo(packets);
            return AVERROR(ENOMEM);
        }
        ic->interrupt_callback.callback = &Session::Interrupt;
        ic->interrupt_callback.opaque = this;
        ic->pb = sdpIo;
        ic->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "sdp_flags", "custom_io", 0);
        // TCP keeps the packets in order; over UDP the demuxer puts them back in order.
        if (params_.interleave_tcp) av_dict_set(&opts, "reorder_queue_size", "0", 0);
        const std::string logged = Logged();
        const int err = avformat_open_input(&ic, logged.c_str(), av_find_input_format("sdp"), &opts);
        av_dict_free(&opts);
        freeIo(sdpIo);
        if (err < 0) {
            FEED_LOG(Debug) << "Open: " << logged << ": the camera's SDP: " << ErrorText(err);
            freeIo(packets);
            return ResultOf(err);
        }
        ic->pb = packets;
        live_ = &session;
        result = Stream(ic);
        live_ = nullptr;
        Ended(session);
        freeIo(packets);
        return result;
    }

    // A session that played ends: what still waits for a source on
    // probation is foreign now, and it is told with the rest passed over.
    void Ended(rtspfeed::InterleavedSession& session) {
        session.AbandonHeld();
        Skipped(session);
        stopCause_ = session.OnlyForeignCause();
    }

    // PlayPictures: the stream is not one it reads; the demuxer plays it.
    static constexpr int kDemuxerPlays = 1;

    // Tells the callback of the sound the demuxer found; its codec id.
    int AnnounceAudio(AVCodecParameters* p) {
        const int codec = AudioCodecId(p);
        if (codec == Codecs::Audio::NONE)
            FEED_LOG(Warning) << "Open: " << Logged() << ": audio codec " << avcodec_get_name(p->codec_id)
                              << " is not passed on";
        else
            params_.callback->RTSPOnAudioStreamType(codec, p->sample_rate, p->ch_layout.nb_channels, p->extradata,
                                                    p->extradata_size);
        return codec;
    }

    // A live session of H.264 or H.265 pictures (over the connection or
    // UDP): they are read by RtpPictures and placed here, each in its block; the
    // sound, if any, goes through the SDP demuxer packet by packet.
    // kDemuxerPlays for any other stream.
    int PlayPictures(rtspfeed::InterleavedSession& session, const std::string& sdp) {
        rtspfeed::PictureStream stream;
        if (!rtspfeed::FindPictureStream(session, &stream)) return kDemuxerPlays;
        bool sound = false;
        for (const rtspfeed::SdpMedia& m : session.Media()) sound = sound || m.type != "video";
        const int vCodec = stream.codec == rtspfeed::VideoCodec::kH264 ? Codecs::Video::H264 : Codecs::Video::H265;
        std::unique_ptr<rtspfeed::PushedAudio> audio;
        int aCodec = Codecs::Audio::NONE;
        if (sound) {
            audio.reset(new rtspfeed::PushedAudio);
            AVIOInterruptCB interrupt{&Session::Interrupt, this};
            const int err = audio->Open(
                rtspfeed::SdpWithoutVideo(sdp), Logged(),
                [&session](const uint8_t* data, int size) { return session.WritePacket(data, size); }, interrupt);
            if (err < 0) {
                FEED_LOG(Debug) << "Open: " << Logged() << ": the camera's sound: " << ErrorText(err);
                return kDemuxerPlays;
            }
        }
        unsigned width = 0, height = 0;
        int depth = 0;
        rtspfeed::PictureOfSets(stream.codec, stream.sets, &width, &height, &depth);
        lastSps_.clear();
        lastActivity_ = utils::GetMonotonicTimeInMs();
        if (!params_.callback->RTSPOnStart()) return 0;
        params_.callback->RTSPOnVideoStreamType(vCodec, width, height);
        if (audio && audio->Stream() >= 0) aCodec = AnnounceAudio(audio->Context()->streams[audio->Stream()]->codecpar);

        AVCodecParserContext* parser =
            av_parser_init(stream.codec == rtspfeed::VideoCodec::kH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
        AVCodecContext* parserCtx = parser ? avcodec_alloc_context3(nullptr) : nullptr;
        if (parser) parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        rtspfeed::FrameTimes times;
        rtspfeed::ReorderWindow order;
        order.SetDepth(depth);
        auto deliver = [this](int stream, const uint8_t* data, size_t size, int key, int64_t time,
                              int32_t composition) { Deliver(stream, data, size, key, time, composition); };
        QuietWhile quiet(this, [&] { QuietFrames(times, deliver); });
        rtspfeed::RtpPictures pictures(session, stream, limit_, params_.timeout_ms, lastActivity_, *this);
        int result = 0;
        while (!stop_ && result == 0) {
            rtspfeed::RtpPictures::Taken it;
            try {
                result = pictures.Take(&it);
            } catch (const std::exception& e) {
                // The reader counted what it lost; its listener failed.
                uint64_t held = 0;
                if (callbackFailures_.Allow(&held))
                    FEED_LOG(Error) << "Read: " << Logged() << ": reading the camera's pictures failed: " << e.what()
                                    << utils::LogRepeats(held);
                continue;
            }
            Skipped(session);
            if (result < 0) break;
            try {
                if (it.kind == rtspfeed::RtpPictures::Taken::kPicture) {
                    const bool key = it.facts.key;
                    // Without parameter sets in the SDP nothing can be shown
                    // before the first key frame says the picture's size.
                    if (width == 0 && !key) {
                        Dropped(1, "it came before the first key frame");
                        continue;
                    }
                    if (key && parser)
                        ReadPictureSize(vCodec, it.data, it.size, parser, parserCtx, &width, &height, times, order,
                                        deliver);
                    Place(it.data, it.size, key, it.facts.reference, pictures.ShownMs(it.time),
                          rtspfeed::FrameTimes::kNoTime, false, times, order, deliver, &it.block);
                } else if (audio) {
                    uint8_t* data = it.packet;
                    size_t size = it.packetSize;
                    // In place: PushedAudio makes a lone BYE readable as it hands it on.
                    if (it.channel & 1) size = session.RtcpForDemuxer(it.channel, data, size, size);
                    if (size == 0) continue;
                    lastActivity_ = utils::GetMonotonicTimeInMs();
                    const int err = audio->Push(data, size, [&](const AVPacket& pkt) {
                        if (pkt.stream_index == audio->Stream() && aCodec != Codecs::Audio::NONE)
                            Audio(audio->Context(), pkt, times, deliver);
                    });
                    if (err == AVERROR_EOF) result = AVERROR(ECONNRESET);
                    else if (err < 0) result = err;
                }
            } catch (const std::exception& e) {
                // The frame is lost; the session goes on.
                uint64_t held = 0;
                if (callbackFailures_.Allow(&held))
                    FEED_LOG(Error) << "Read: " << Logged() << ": frame callback failed: " << e.what()
                                    << utils::LogRepeats(held);
                if (it.kind == rtspfeed::RtpPictures::Taken::kPicture) {
                    Dropped(1, "the frame callback failed");
                    pictures.Abandon();
                }
            }
        }
        if (result < 0 && !stop_) {
            const bool stalled = utils::GetMonotonicTimeInMs() - lastActivity_.load() > params_.timeout_ms;
            FEED_LOG(Debug) << "Read: " << Logged() << ": "
                            << (stalled ? std::string("no data within the time-out") : ErrorText(result));
            pictures.Cut(stalled ? "the camera's session timed out within it" : "the camera's connection ended within it");
            // A live stream has no normal end: a closed connection is a failure.
            result = stalled || result == AVERROR_EXIT ? AVERROR(ETIMEDOUT)
                     : result == AVERROR_EOF           ? AVERROR(ECONNRESET)
                                                       : ResultOf(result);
        }
        if (!stop_) FlushWaiting(order, times, deliver);
        if (!stop_) TellLastDroppedKey();
        if (parser) av_parser_close(parser);
        avcodec_free_context(&parserCtx);
        return stop_ ? 0 : result;
    }

    int Read(AVFormatContext* ic) {
        const int vIndex = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const int aIndex = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        int vCodec = Codecs::Video::NONE, aCodec = Codecs::Audio::NONE;
        unsigned width = 0, height = 0;
        if (!params_.callback->RTSPOnStart()) return 0;
        if (vIndex >= 0) {
            const AVCodecParameters* p = ic->streams[vIndex]->codecpar;
            vCodec = VideoCodecId(p->codec_id);
            width = p->width > 0 ? p->width : 0;
            height = p->height > 0 ? p->height : 0;
            if (vCodec == Codecs::Video::NONE)
                FEED_LOG(Warning) << "Open: " << Logged() << ": video codec " << avcodec_get_name(p->codec_id)
                                  << " is not passed on";
            else
                params_.callback->RTSPOnVideoStreamType(vCodec, width, height);
        }
        if (aIndex >= 0) {
            AVCodecParameters* p = ic->streams[aIndex]->codecpar;
            aCodec = AudioCodecId(p);
            if (aCodec == Codecs::Audio::NONE)
                FEED_LOG(Warning) << "Open: " << Logged() << ": audio codec " << avcodec_get_name(p->codec_id)
                                  << " is not passed on";
            else
                params_.callback->RTSPOnAudioStreamType(aCodec, p->sample_rate, p->ch_layout.nb_channels,
                                                        p->extradata, p->extradata_size);
        }
        if (vCodec == Codecs::Video::NONE && aCodec == Codecs::Audio::NONE) {
            FEED_LOG(Error) << "Open: " << Logged() << ": no stream that can be passed on";
            return AVERROR_STREAM_NOT_FOUND;
        }

        // Parameter sets to put before key frames that come without them.
        std::vector<uint8_t> paramSets;
        if (vIndex >= 0) {
            const AVCodecParameters* p = ic->streams[vIndex]->codecpar;
            if (p->extradata_size > 4 && p->extradata[0] == 0 && p->extradata[1] == 0)
                paramSets.assign(p->extradata, p->extradata + p->extradata_size);
        }
        AVCodecParserContext* parser =
            (vCodec == Codecs::Video::H264 || vCodec == Codecs::Video::H265) ? av_parser_init(ic->streams[vIndex]->codecpar->codec_id) : nullptr;
        AVCodecContext* parserCtx = parser ? avcodec_alloc_context3(nullptr) : nullptr;
        if (parser) parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;

        std::vector<uint8_t> joined;
        rtspfeed::FrameTimes times;
        rtspfeed::ReorderWindow order;
        untimed_ = 0;
        lastSps_.clear();
        if (vIndex >= 0) {
            const AVStream* v = ic->streams[vIndex];
            order.SetDepth(v->codecpar->video_delay);
            const AVRational rate = v->avg_frame_rate.num > 0 ? v->avg_frame_rate : v->r_frame_rate;
            // A camera whose probe ended on its quiet after a picture is not
            // at the rate it declares (a time-lapse camera's parameter sets
            // often say 25 a second): its pictures show their own.
            const bool quietProbe = live_ && live_->Udp() && live_->PicturesEnded() > 0;
            if (rate.num > 0 && rate.den > 0 && !quietProbe) order.SetInterval(av_rescale(1000, rate.den, rate.num));
        }
        auto deliver = [this](int stream, const uint8_t* data, size_t size, int key, int64_t time,
                              int32_t composition) { Deliver(stream, data, size, key, time, composition); };
        QuietWhile quiet(this, [&] { QuietFrames(times, deliver); });
        // A packet of the demuxer's to the callback.
        auto handOn = [&](AVPacket* p) {
            try {
                if (p->stream_index == vIndex && vCodec != Codecs::Video::NONE) {
                    Video(ic, p, vCodec, paramSets, parser, parserCtx, &width, &height, times, order, deliver,
                          joined);
                } else if (p->stream_index == aIndex && aCodec != Codecs::Audio::NONE) {
                    Audio(ic, *p, times, deliver);
                }
            } catch (const std::exception& e) {
                // The frame is lost; the session goes on.
                uint64_t held = 0;
                if (callbackFailures_.Allow(&held))
                    FEED_LOG(Error) << "Read: " << Logged() << ": frame callback failed: " << e.what()
                                    << utils::LogRepeats(held);
                if (p->stream_index == vIndex) Dropped(1, "the frame callback failed");
            }
        };
        // A picture the camera's goodbye cut (rtcp.h) is handed on by the
        // demuxer as if it were whole when the stream ends, and dropped here:
        // the goodbye taken after the streams were probed, it is the video
        // packet of the read that took it; taken while they were probed, it
        // is the last of the video packets read then, each of which is held
        // back until the next comes.
        const bool passedOn = vIndex >= 0 && vCodec != Codecs::Video::NONE;
        AVPacket* heldBack = passedOn && live_ && live_->CutByGoodbye() ? av_packet_alloc() : nullptr;
        AVPacket* pkt = av_packet_alloc();
        int result = 0;
        // Over UDP the demuxer's parser is made to hand each picture on at
        // its marker; the picture then handed on has the RTP time of the one
        // ended, and a picture without a time after it is placed from that
        // one by RTP time, which is the stream's.
        const bool endsAtMarker = live_ && live_->Udp() && vIndex >= 0;
        if (endsAtMarker) live_->EndPicturesAtMarker();
        bool ended = false;       // a picture was ended; no video handed on since
        bool anchored = false;    // anchorPts, anchorRtp: a picture's time on both clocks
        int64_t anchorPts = 0;
        uint32_t anchorRtp = 0;
        while (!stop_) {
            const int err = av_read_frame(ic, pkt);
            if (endsAtMarker && live_->TakePictureEnded()) {
                // The answer that ended the picture is no failure of the input.
                ic->pb->eof_reached = 0;
                ic->pb->error = 0;
                ended = true;
                if (err == rtspfeed::InterleavedSession::kPictureEnded) continue;
            }
            // The RTP time of the video packet, where it is known.
            uint32_t pictureRtp = 0;
            bool rtpKnown = false;
            if (err == 0 && endsAtMarker && pkt->stream_index == vIndex) {
                uint32_t rtp = 0;
                const bool known = ended ? (rtp = live_->EndedRtpTime(), true) : live_->RtpTimeAfterEnded(&rtp);
                // A camera whose every picture is ended so (one of a picture
                // every few seconds) never has one with the demuxer's time:
                // its times run from the first video packet, as the
                // demuxer's own do while no sender report maps its streams
                // (a camera of one stream).
                if (pkt->pts == AV_NOPTS_VALUE && known && !anchored && ended && ic->nb_streams == 1 &&
                    live_->FirstVideoRtpTime(&anchorRtp)) {
                    anchored = true;
                    anchorPts = 0;
                }
                if (pkt->pts == AV_NOPTS_VALUE && known && anchored) {
                    pkt->pts = anchorPts + int32_t(rtp - anchorRtp);
                    // Without reordering it is decoded when it is shown.
                    if (pkt->dts == AV_NOPTS_VALUE && ic->streams[vIndex]->codecpar->video_delay == 0)
                        pkt->dts = pkt->pts;
                }
                if (pkt->pts != AV_NOPTS_VALUE && ended) {
                    anchored = true;
                    anchorPts = pkt->pts;
                    anchorRtp = rtp;
                }
                rtpKnown = ended || (anchored && pkt->pts != AV_NOPTS_VALUE);
                pictureRtp = ended ? rtp : anchorRtp + uint32_t(pkt->pts - anchorPts);
                ended = false;
            }
            if (err < 0) {
                if (stop_) break;
                if (err == AVERROR(EAGAIN)) {
                    // The session made the demuxer stop waiting for missing packets.
                    ic->pb->eof_reached = 0;
                    ic->pb->error = 0;
                    continue;
                }
                const bool stalled = utils::GetMonotonicTimeInMs() - lastActivity_.load() > params_.timeout_ms;
                FEED_LOG(Debug) << "Read: " << Logged() << ": "
                                << (stalled ? std::string("no data within the time-out") : ErrorText(err));
                // A live stream has no normal end: a closed connection is a failure.
                result = stalled ? AVERROR(ETIMEDOUT)
                         : err == AVERROR_EOF ? (params_.range_start.empty() ? AVERROR(ECONNRESET) : 0)
                                              : ResultOf(err);
                break;
            }
            lastActivity_ = utils::GetMonotonicTimeInMs();
            if (passedOn && pkt->stream_index == vIndex && heldBack) {
                std::swap(heldBack, pkt);
            } else if (passedOn && pkt->stream_index == vIndex && live_ && live_->TakeCutByGoodbye()) {
                Dropped(1, rtspfeed::kCutByGoodbye);
                if (IsKey(pkt, vCodec)) KeyDropped(rtspfeed::kCutByGoodbye);
                av_packet_unref(pkt);
            }
            if (pkt->data && passedOn && pkt->stream_index == vIndex && live_ && !heldBack &&
                AfterVideoGap(*live_, rtpKnown, pictureRtp))
                av_packet_unref(pkt);  // damaged by the gap, and counted with it
            if (pkt->data) handOn(pkt);  // none: nothing held before it, or dropped
            if (live_) {
                const uint64_t gaps = live_->TakeVideoGaps();
                if (gaps) Dropped(gaps, kMissingPackets);
                Skipped(*live_);
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        // The last picture held back is the cut one unless the video went on
        // after the goodbye; a cut picture the demuxer never handed on (its
        // depacketizer keeps a picture until its end) is lost all the same.
        const bool cut = passedOn && live_ && live_->TakeCutByGoodbye();
        if (heldBack && heldBack->data && !cut) handOn(heldBack);
        if (cut) {
            Dropped(1, rtspfeed::kCutByGoodbye);
            if (heldBack && IsKey(heldBack, vCodec)) KeyDropped(rtspfeed::kCutByGoodbye);
        }
        av_packet_free(&heldBack);
        if (!stop_) FlushWaiting(order, times, deliver);
        if (!stop_) TellLastDroppedKey();
        if (parser) av_parser_close(parser);
        avcodec_free_context(&parserCtx);
        return result;
    }

    // The gaps in the video's sequence up to the picture of RTP time `rtp`
    // (when `known`), which the demuxer hands on now: the pictures from a
    // gap on wait for the next key frame, which the first picture placed
    // after it tells the stream (one lost in the gap may be any). True when
    // this picture is one the gap damaged: it is dropped, counted with the
    // gap. A picture of unknown time takes the word of every gap noted.
    bool AfterVideoGap(rtspfeed::InterleavedSession& session, bool known, uint32_t rtp) {
        // A picture's time read back from the demuxer's may be a few ticks
        // off its RTP time (the sender's reports move the demuxer's clock).
        const int32_t kSlack = 90;
        std::deque<rtspfeed::InterleavedSession::VideoGap>& gaps = session.VideoGaps();
        bool damaged = false;
        while (!gaps.empty()) {
            const rtspfeed::InterleavedSession::VideoGap& g = gaps.front();
            const int32_t fromBefore = known ? int32_t(rtp - g.before) : kSlack + 1;
            const bool atBefore = std::abs(fromBefore) <= kSlack;
            // A picture before the gap, whole.
            if (fromBefore < -kSlack || (atBefore && !g.endLost)) break;
            KeyDropped(kMissingPackets);
            if (atBefore) {
                // The picture the gap took the end of; the one it took the
                // start of may still come.
                damaged = true;
                if (g.startLost && g.after != g.before) break;
            } else if (known && g.startLost && std::abs(int32_t(rtp - g.after)) <= kSlack) {
                damaged = true;
            }
            gaps.pop_front();
            if (damaged) break;
        }
        return damaged;
    }

    // Whether the demuxer's video packet is a key frame: its flag, or its
    // units say so.
    static bool IsKey(const AVPacket* pkt, int codec, bool* hasSps = nullptr, bool* reference = nullptr) {
        bool sps = false, ref = true;
        bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        if (pkt->data && pkt->size > 0) {
            if (codec == Codecs::Video::H264) key = rtspfeed::IsH264Key(pkt->data, pkt->size, &sps, &ref) || key;
            else if (codec == Codecs::Video::H265) key = rtspfeed::IsH265Key(pkt->data, pkt->size, &sps, &ref) || key;
        }
        if (hasSps) *hasSps = sps;
        if (reference) *reference = ref;
        return key;
    }

    template <class Deliver>
    void Video(AVFormatContext* ic, AVPacket* pkt, int codec, const std::vector<uint8_t>& paramSets,
               AVCodecParserContext* parser, AVCodecContext* parserCtx, unsigned* width, unsigned* height,
               rtspfeed::FrameTimes& times, rtspfeed::ReorderWindow& order, Deliver& deliver,
               std::vector<uint8_t>& joined) {
        if (pkt->size <= 0) return;
        bool hasSps = false, reference = true;
        const bool key = IsKey(pkt, codec, &hasSps, &reference);
        if (!limit_.Takes(size_t(pkt->size)) && !Oversized(size_t(pkt->size), key)) return;
        uint8_t* data = pkt->data;
        size_t size = pkt->size;
        if (key && parser) {
            if (!hasSps && !paramSets.empty()) {
                joined.assign(paramSets.begin(), paramSets.end());
                joined.insert(joined.end(), pkt->data, pkt->data + pkt->size);
                data = joined.data();
                size = joined.size();
            }
            ReadPictureSize(codec, data, size, parser, parserCtx, width, height, times, order, deliver);
        }
        // RTP carries presentation times only. The demuxer's decoding times
        // are a guess that fails once the camera's clock steps back: the
        // window makes them from the presentation times in arrival order.
        int64_t shown = StreamMs(ic, pkt, pkt->pts);
        if (shown == rtspfeed::FrameTimes::kNoTime) shown = StreamMs(ic, pkt, pkt->dts);
        Place(data, size, key, reference, shown, StreamMs(ic, pkt, pkt->dts), true, times, order, deliver);
    }

    // A key frame's sequence parameter set says the picture size: read again
    // only when it differs from the last one (the parser, which walks the
    // whole frame, only when the set cannot be read alone). A new size is
    // announced before the frame that carries it.
    template <class Deliver>
    void ReadPictureSize(int codec, uint8_t* data, size_t size, AVCodecParserContext* parser,
                         AVCodecContext* parserCtx, unsigned* width, unsigned* height, rtspfeed::FrameTimes& times,
                         rtspfeed::ReorderWindow& order, Deliver& deliver) {
        const bool h264 = codec == Codecs::Video::H264;
        const uint8_t* sps = nullptr;
        size_t spsSize = 0;
        const bool found = rtspfeed::FindNal(
            data, size, [h264](uint8_t header) { return h264 ? (header & 0x1f) == 7 : ((header >> 1) & 0x3f) == 33; },
            &sps, &spsSize);
        if (found && spsSize == lastSps_.size() && std::equal(sps, sps + spsSize, lastSps_.begin())) return;
        unsigned w = 0, h = 0;
        bool known = false;
        if (found && h264) {
            // The set with a start code before it, as the frame carried it.
            STREAM_PARSE_INFO info{};
            known = ParseH264Frame(sps - 3, unsigned(spsSize + 3), &info) && info.width && info.height;
            w = info.width;
            h = info.height;
        } else if (found) {
            known = hevc::GetPictureSizeFromBitstream(data, unsigned(size), w, h) && w && h;
        }
        if (!known) {
            uint8_t* out = nullptr;
            int outSize = 0;
            av_parser_parse2(parser, parserCtx, &out, &outSize, data, int(size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            w = parser->width > 0 ? unsigned(parser->width) : 0;
            h = parser->height > 0 ? unsigned(parser->height) : 0;
        }
        if (found && known) lastSps_.assign(sps, sps + spsSize);
        if (w > 0 && h > 0 && (w != *width || h != *height)) {
            if (*width || *height)
                FEED_LOG(Info) << "Read: " << Logged() << ": picture size changed from " << *width << "x" << *height
                               << " to " << w << "x" << h;
            *width = w;
            *height = h;
            // Frames held until now are of the old size.
            FlushWaiting(order, times, deliver);
            times.Flush(utils::GetLocalTimeInMs(), deliver);
            params_.callback->RTSPOnVideoStreamType(codec, *width, *height);
        }
    }

    // A picture in decoding order, shown at `shown` (stream ms), with the
    // demuxer's decoding time `given` (kNoTime: none), goes to the frame
    // times through the reorder window. untimedLead: the stream's first
    // pictures may come without a decoding time (the demuxer's), and the
    // window then starts at the first that has one. `block`, when given,
    // holds data (the frame is handed on in it).
    template <class Deliver>
    void Place(uint8_t* data, size_t size, bool key, bool reference, int64_t shown, int64_t given, bool untimedLead,
               rtspfeed::FrameTimes& times, rtspfeed::ReorderWindow& order, Deliver& deliver,
               const utils::FrameBlock* block = nullptr) {
        const int64_t now = utils::GetLocalTimeInMs();
        Lend lend(this, block, data);
        // The first picture after a dropped key frame carries the word with
        // it, in decoding order, past the pictures still held before it.
        int flags = key ? 1 : 0;
        if (keyDropped_) {
            flags |= kAfterDroppedKey;
            droppedKeys_.push_back(keyDropped_);
            keyDropped_ = nullptr;
        }
        if (shown == rtspfeed::FrameTimes::kNoTime ||
            (untimedLead && !order.started() && given == rtspfeed::FrameTimes::kNoTime &&
             ++untimed_ <= rtspfeed::FrameTimes::kUntimedLead)) {
            // The demuxer's first decoding times are right, once it has seen
            // the reordering: the window starts at the first of them, and the
            // pictures before it are spaced back from it.
            if (shown != rtspfeed::FrameTimes::kNoTime) order.Early(shown);
            times.Frame(kVideo, data, size, flags, rtspfeed::FrameTimes::kNoTime, shown, now, deliver);
            return;
        }
        rtspfeed::ReorderWindow::Placed placed[2];
        const int n = order.Next(shown, now,
                                 key         ? rtspfeed::ReorderWindow::kKey
                                 : reference ? rtspfeed::ReorderWindow::kReference
                                             : rtspfeed::ReorderWindow::kLeaf,
                                 given == rtspfeed::FrameTimes::kNoTime ? rtspfeed::ReorderWindow::kNoTime : given,
                                 placed);
        if (n == 0) {
            // Out of line: it waits for the next picture to say why (in its
            // block, or a copy).
            waiting_.block = block ? *block : utils::FrameBlock();
            if (block) {
                waiting_.copy.clear();
                waiting_.data = data;
            } else {
                waiting_.copy.assign(data, data + size);
                waiting_.data = waiting_.copy.data();
            }
            waiting_.size = size;
            waiting_.flags = flags;
            waiting_.arrival = now;
            return;
        }
        if (n == 2) DeliverWaiting(placed[0], times, deliver);
        Corrected(placed[n - 1]);
        times.Frame(kVideo, data, size, flags, placed[n - 1].decoded, placed[n - 1].shown, now, deliver);
    }

    // The picture that waited for the next one, placed.
    template <class Deliver>
    void DeliverWaiting(const rtspfeed::ReorderWindow::Placed& placed, rtspfeed::FrameTimes& times,
                        Deliver& deliver) {
        Corrected(placed);
        Waiting w = std::move(waiting_);
        waiting_ = Waiting();
        Lend lend(this, w.block ? &w.block : nullptr, w.data);
        times.Frame(kVideo, w.data, w.size, w.flags, placed.decoded, placed.shown, w.arrival, deliver);
    }

    // Counts a picture the window did not place at its own time.
    void Corrected(const rtspfeed::ReorderWindow::Placed& placed) {
        if (placed.guessed) params_.callback->RTSPOnVideoFramesCorrected(1, "its RTP time lay far off its neighbours'");
        else if (placed.moved)
            params_.callback->RTSPOnVideoFramesCorrected(1, "the camera's clock moved, its pictures go on at their pace");
    }

    template <class Deliver>
    void FlushWaiting(rtspfeed::ReorderWindow& order, rtspfeed::FrameTimes& times, Deliver& deliver) {
        rtspfeed::ReorderWindow::Placed placed[1];
        if (order.Flush(placed)) DeliverWaiting(placed[0], times, deliver);
    }

    // A video frame larger than the buffer, whole in memory. Below the cap
    // the buffer grows and takes it, said once with the size the frame
    // needed; above it, it is dropped, said a line a minute with the
    // setting that makes room for it.
    bool Oversized(size_t size, bool key) override {
        const uint32_t was = limit_.Size();
        if (limit_.Grow(size)) {
            FEED_LOG(Info) << "Read: " << Logged() << ": video frame of " << size << " bytes exceeds the buffer of "
                           << was << "; the buffer grows to " << limit_.Size() << " bytes (at most " << limit_.Cap()
                           << "; the camera's \"videoMaxFrameSize\" sets a buffer that does not grow)";
            params_.callback->RTSPOnVideoBufferGrown(limit_.Size());
            return true;
        }
        uint64_t held = 0;
        if (oversized_.Allow(&held))
            FEED_LOG(Warning) << "Read: " << Logged() << ": video frame of " << size
                              << " bytes exceeds the buffer of " << limit_.Cap()
                              << ", the largest it takes; dropped (set the camera's \"videoMaxFrameSize\" to " << size
                              << " or more)" << utils::LogRepeats(held);
        Dropped(1, "larger than the video buffer");
        if (key) KeyDropped("larger than the video buffer");
        params_.callback->RTSPOnVideoFrameOverCap(size, limit_.Cap());
        return false;
    }

    // While a frame whose bytes lie in a block of their own goes through the
    // frame times, the delivery hands that block on with it.
    struct Lend {
        Lend(Session* s, const utils::FrameBlock* block, const uint8_t* data) : session(s), was(s->lent_) {
            s->lent_ = Lent{block, data};
        }
        ~Lend() { session->lent_ = was; }
        Session* session;
        struct Lent {
            const utils::FrameBlock* block;
            const uint8_t* data;
        } was;
    };

    // Hands a frame to the callback, a video frame in its block when it is
    // the one lent.
    void Deliver(int stream, const uint8_t* data, size_t size, int key, int64_t time, int32_t composition) {
        if (stream == kVideo && (key & kAfterDroppedKey)) {
            key &= ~kAfterDroppedKey;
            TellDroppedKey();
        }
        if (stream != kVideo)
            params_.callback->RTSPOnNewAudioFrame(const_cast<uint8_t*>(data), unsigned(size), time);
        else if (lent_.block && data == lent_.data)
            params_.callback->RTSPOnNewVideoBlock(*lent_.block, const_cast<uint8_t*>(data), unsigned(size), key, time,
                                                  composition);
        else
            params_.callback->RTSPOnNewVideoFrameWithComposition(const_cast<uint8_t*>(data), unsigned(size), key,
                                                                 time, composition);
    }

    // What a session's reading hands out while it waits for packets, for as
    // long as the reading runs.
    struct QuietWhile {
        QuietWhile(Session* s, std::function<void()> quiet) : session(s) { s->quiet_ = std::move(quiet); }
        ~QuietWhile() { session->quiet_ = nullptr; }
        Session* session;
    };

    // The frames held for a stream gone quiet (FrameTimes::Quiet).
    template <class Deliver>
    void QuietFrames(rtspfeed::FrameTimes& times, Deliver& deliver) {
        try {
            times.Quiet(utils::GetLocalTimeInMs(), deliver);
        } catch (const std::exception& e) {
            uint64_t held = 0;
            if (callbackFailures_.Allow(&held))
                FEED_LOG(Error) << "Read: " << Logged() << ": frame callback failed: " << e.what()
                                << "; the frames held with it are lost" << utils::LogRepeats(held);
        }
    }

    // A sound frame of the demuxer's to the frame times.
    template <class Deliver>
    void Audio(AVFormatContext* ic, const AVPacket& pkt, rtspfeed::FrameTimes& times, Deliver& deliver) {
        if (pkt.size > 0 && uint32_t(pkt.size) <= params_.audio_buffer_size)
            times.Frame(kAudio, pkt.data, size_t(pkt.size), 0,
                        StreamMs(ic, &pkt, pkt.pts != AV_NOPTS_VALUE ? pkt.pts : pkt.dts),
                        rtspfeed::FrameTimes::kNoTime, utils::GetLocalTimeInMs(), deliver);
    }

    // A packet's time `ts` in ms, FrameTimes::kNoTime when it has none.
    static int64_t StreamMs(AVFormatContext* ic, const AVPacket* pkt, int64_t ts) {
        if (ts == AV_NOPTS_VALUE) return rtspfeed::FrameTimes::kNoTime;
        return av_rescale_q(ts, ic->streams[pkt->stream_index]->time_base, AVRational{1, 1000});
    }

    // Packets the session passed over since the last call: told to the
    // callback by reason; a sender other than the camera is logged, a line
    // a minute at most, and so is each port the camera's media moved to (a
    // few lines a minute). Called within the demuxer's reads too: a callback
    // that throws is logged here.
    void Skipped(rtspfeed::InterleavedSession& session) {
        for (const std::string& move : session.TakeSourceMoves()) {
            uint64_t held = 0;
            if (sourceMoves_.Allow(&held))
                FEED_LOG(Info) << "Read: " << Logged() << ": the camera's " << move << ": followed"
                               << utils::LogRepeats(held);
        }
        std::string sender;
        const rtspfeed::InterleavedSession::Skipped s = session.TakeSkipped(&sender);
        if (!s.Any()) return;
        try {
            TellSkipped(s, sender);
        } catch (const std::exception& e) {
            uint64_t held = 0;
            if (callbackFailures_.Allow(&held))
                FEED_LOG(Error) << "Read: " << Logged() << ": counting skipped packets failed: " << e.what()
                                << utils::LogRepeats(held);
        }
    }
    void TellSkipped(const rtspfeed::InterleavedSession::Skipped& s, const std::string& sender) {
        auto tell = [this](uint64_t n, const char* why) {
            if (n) params_.callback->RTSPOnPacketsSkipped(unsigned(std::min<uint64_t>(n, UINT32_MAX)), why);
        };
        tell(s.unknownChannel, "it came on an interleaved channel the camera's SETUP did not name");
        tell(s.badRtp, "its RTP header does not parse");
        tell(s.badRtcp, "its RTCP does not parse");
        if (!s.otherSender) return;
        uint64_t held = 0;
        if (foreignSenders_.Allow(&held))
            FEED_LOG(Warning) << "Read: " << Logged() << ": " << s.otherSender
                              << (s.otherSender == 1 ? " datagram" : " datagrams") << " from " << sender
                              << ", not the camera's (another address, or a source that is not the camera's), dropped"
                              << utils::LogRepeats(held);
        params_.callback->RTSPOnForeignPackets(unsigned(std::min<uint64_t>(s.otherSender, UINT32_MAX)));
    }

    // Video frames that do not reach the callback as the camera sent them.
    void Dropped(uint64_t frames, const char* why) override {
        params_.callback->RTSPOnVideoFramesDropped(unsigned(std::min<uint64_t>(frames, UINT32_MAX)), why);
    }
    // The frame just told dropped was a key frame: the pictures after it
    // are built on it, which the next picture placed tells (a second one
    // before it says nothing more).
    void KeyDropped(const char* why) override {
        if (!keyDropped_) keyDropped_ = why;
    }
    // Tells the oldest key frame dropped whose word was due.
    void TellDroppedKey() {
        const char* why = droppedKeys_.empty() ? "" : droppedKeys_.front();
        if (!droppedKeys_.empty()) droppedKeys_.pop_front();
        params_.callback->RTSPOnVideoKeyFrameDropped(why);
    }
    // At the session's end: a key frame dropped after the last picture is
    // told all the same.
    void TellLastDroppedKey() {
        if (!keyDropped_) return;
        droppedKeys_.push_back(keyDropped_);
        keyDropped_ = nullptr;
        TellDroppedKey();
    }
    void SkippedUnits(uint64_t units, const char* why) override {
        params_.callback->RTSPOnPacketsSkipped(unsigned(std::min<uint64_t>(units, UINT32_MAX)), why);
    }

    static constexpr int kMaxRedirects = 4;
    static constexpr const char* kMissingPackets = "packets of the camera's video are missing";

    CRTSPParameters params_;
    rtspfeed::FrameLimit limit_;  // the reader's thread
    // The redirect check's state; the session's thread only.
    AVFormatContext* opening_ = nullptr;
    std::string credentialsOrigin_;  // empty: the URL carries no credentials
    std::string checkedUrl_;
    std::string redirect_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> lastActivity_{0};
    std::function<void()> quiet_;  // while a reading runs (QuietWhile); the session's thread
    rtspfeed::InterleavedSession* live_ = nullptr;  // our own client, while it plays
    size_t untimed_ = 0;         // video frames the demuxer gave no decoding time before the first it did
    // A video frame out of line, waiting for the next one (the reader's
    // thread): in its block, or a copy.
    struct Waiting {
        utils::FrameBlock block;
        std::vector<uint8_t> copy;
        const uint8_t* data = nullptr;
        size_t size = 0;
        int flags = 0;  // as Place hands it to the frame times
        int64_t arrival = 0;
    } waiting_;
    // A key frame dropped since the last picture placed (why), and those
    // whose word goes with a picture not yet handed on, oldest first.
    const char* keyDropped_ = nullptr;
    std::deque<const char*> droppedKeys_;
    Lend::Lent lent_{nullptr, nullptr};  // the frame whose block goes with it (the reader's thread)
    std::vector<uint8_t> lastSps_;       // the last sequence parameter set read for the picture size
    utils::LogLimit oversized_;  // frames the camera sends larger than the buffer
    utils::LogLimit callbackFailures_;
    utils::LogLimit foreignSenders_;  // datagrams from others than the camera
    utils::LogLimit sourceMoves_{60000, 12};  // the camera's ports that changed
    std::string stopCause_;  // what the last session's end says besides its result
    bool selfDelete_ = false;
    std::shared_ptr<rtspfeed::loops::Task> run_;
};

}  // namespace

CRtspFeedControlBase* RtspFeed_Open(const CRTSPParameters& params) {
    if (!params.callback || params.url.empty()) return nullptr;
    if (rtspfeed::IsPlayback(params)) return rtspfeed::OpenPlaybackSession(params);
    try {
        return new Session(params);
    } catch (const std::exception& e) {
        FEED_LOG(Error) << "Open: " << utils::PrepareUrlForLogging(params.url) << ": " << e.what();
        return nullptr;
    }
}
