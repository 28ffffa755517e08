#include "device_db/webcam_grabber/v4l2_grabber.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/version_major.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <utils/file_ops.h>
#include <utils/time.h>

#include "device_db/logger.h"
#include "device_db/utils/access.h"
#include "utils/thread_join.h"

namespace webcam_grabber {
namespace v4l2 {

namespace {

std::once_flag deviceInit;
bool deviceReady = false;

#define KV_STR2(x) #x
#define KV_STR(x) KV_STR2(x)
// The capture devices of FFmpeg (video4linux2) live in libavdevice, which
// brings in some eighty libraries of its own (X11, SDL, JACK, PulseAudio,
// IEEE 1394 ...). It is loaded on the first capture rather than with every
// program that links the device library.
bool RegisterCaptureDevices() {
    const char* const name = "libavdevice.so." KV_STR(LIBAVDEVICE_VERSION_MAJOR);
    void* library = ::dlopen(name, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        const char* why = ::dlerror();
        DEVDB_LOG_ERROR("webcam_grabber") << "Capture: cannot load " << name << ": " << (why ? why : "unknown error");
        return false;
    }
    auto registerAll = reinterpret_cast<void (*)()>(::dlsym(library, "avdevice_register_all"));
    if (!registerAll) {
        DEVDB_LOG_ERROR("webcam_grabber") << "Capture: " << name << " has no avdevice_register_all";
        return false;
    }
    registerAll();  // the library stays loaded: the formats it registered point into it
    return true;
}
#undef KV_STR
#undef KV_STR2

// The card name of a video capture node; false for anything else.
bool QueryCapture(const std::string& node, std::string* card) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability cap{};
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!ok) return false;
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return false;
    *card = reinterpret_cast<const char*>(cap.card);
    return true;
}

std::string Resolve(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return {};
    std::string out(r);
    std::free(r);
    return out;
}

}  // namespace

bool WebcamGrabberFactory::EnumWebcams(std::vector<boost::shared_ptr<AbstractWebcamGrabber>>* grabbers) {
    std::vector<boost::shared_ptr<AbstractWebcamGrabber>> found;
    std::set<std::string> covered;
    // Stable ids first: the by-id links survive re-plugging and reboots.
    std::vector<std::string> names;
    const std::string byId = "/dev/v4l/by-id";
    if (utils::GetDirectoryContents(byId, &names)) {
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string node = Resolve(utils::JoinPath(byId, name));
            std::string card;
            if (node.empty() || covered.count(node) || !QueryCapture(node, &card)) continue;
            covered.insert(node);
            found.push_back(boost::shared_ptr<AbstractWebcamGrabber>(new WebcamGrabber(name, card, node)));
        }
    }
    names.clear();
    if (utils::GetDirectoryContents("/dev", &names)) {
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (name.compare(0, 5, "video") != 0) continue;
            const std::string node = "/dev/" + name;
            std::string card;
            if (covered.count(Resolve(node)) || !QueryCapture(node, &card)) continue;
            found.push_back(boost::shared_ptr<AbstractWebcamGrabber>(new WebcamGrabber(node, card, node)));
        }
    }
    DEVDB_LOG_DEBUG("webcam_grabber") << "EnumWebcams: " << found.size() << " video capture devices";
    grabbers->swap(found);
    return true;
}

struct WebcamGrabber::Private {
    std::string uniqueId, friendlyName, node;
    std::mutex lock;
    std::thread thread;
    bool started = false;
    std::atomic<bool> cancel{false};

    static int Interrupt(void* opaque) { return static_cast<Private*>(opaque)->cancel.load() ? 1 : 0; }

    void Capture(AbstractWebcamGrabberCallback* callback, Resolution size) {
        std::call_once(deviceInit, [] { deviceReady = RegisterCaptureDevices(); });
        if (!deviceReady) {
            callback->ReportError("Failed to load the capture device support (libavdevice)");
            return;
        }
        AVFormatContext* ic = avformat_alloc_context();
        ic->interrupt_callback.callback = &Private::Interrupt;
        ic->interrupt_callback.opaque = this;
        AVDictionary* opts = nullptr;
        const std::string wanted = std::to_string(size.first) + "x" + std::to_string(size.second);
        av_dict_set(&opts, "video_size", wanted.c_str(), 0);
        const int opened = avformat_open_input(&ic, node.c_str(), av_find_input_format("video4linux2"), &opts);
        av_dict_free(&opts);
        if (opened < 0) {
            callback->ReportError("Failed to open the capture device");
            return;
        }
        AVCodecContext* dec = nullptr;
        SwsContext* sws = nullptr;
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        std::vector<uint8_t> picture(size_t(size.first) * size.second * 3);
        const int index = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = index >= 0 ? avcodec_find_decoder(ic->streams[index]->codecpar->codec_id) : nullptr;
        if (codec && (dec = avcodec_alloc_context3(codec)) &&
            avcodec_parameters_to_context(dec, ic->streams[index]->codecpar) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0) {
            callback->ReportStart();
            while (!cancel) {
                const int err = av_read_frame(ic, pkt);
                if (err == AVERROR(EAGAIN)) continue;
                if (err < 0) {
                    if (!cancel) callback->ReportError("Failed to read from the capture device");
                    break;
                }
                const int64_t time = utils::GetLocalTimeInMs();
                if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) >= 0) {
                    while (avcodec_receive_frame(dec, frame) >= 0) {
                        // Scaled to the asked size, packed rows.
                        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                                   int(size.first), int(size.second), AV_PIX_FMT_RGB24, SWS_BILINEAR,
                                                   nullptr, nullptr, nullptr);
                        uint8_t* dst[4] = {picture.data(), nullptr, nullptr, nullptr};
                        int stride[4] = {int(size.first) * 3, 0, 0, 0};
                        if (sws && sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride) > 0)
                            callback->ProcessFrame(picture.data(), picture.size(), false, time);
                        av_frame_unref(frame);
                    }
                }
                av_packet_unref(pkt);
            }
            callback->ReportStop();
        } else {
            callback->ReportError("Failed to create the picture decoder");
        }
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&ic);
    }
};

WebcamGrabber::WebcamGrabber(const std::string& uniqueId, const std::string& friendlyName, const std::string& node)
    : d_(new Private) {
    d_->uniqueId = uniqueId;
    d_->friendlyName = friendlyName;
    d_->node = node;
}

WebcamGrabber::~WebcamGrabber() { Stop(); }

std::string WebcamGrabber::UniqueId() { return d_->uniqueId; }
std::string WebcamGrabber::FriendlyName() { return d_->friendlyName; }
std::string WebcamGrabber::GetDeviceNodePath() { return d_->node; }

void WebcamGrabber::EnumResolutions(std::vector<Resolution>* sizes) { *sizes = {{640, 480}}; }

bool WebcamGrabber::Start(AbstractWebcamGrabberCallback* callback, const Resolution& size) {
    std::lock_guard<std::mutex> l(d_->lock);
    if (d_->started) return true;
    const device_db::access::AccessStatus status = device_db::access::GetMediaAccessStatus("video");
    if (status != device_db::access::Allowed && status != device_db::access::NotSupported) {
        DEVDB_LOG_ERROR("webcam_grabber") << "Start: Camera access failed: " << device_db::access::AccessStatusToMsg(status);
        return false;
    }
    // The device node's own access right.
    if (::access(d_->node.c_str(), R_OK | W_OK) != 0) {
        DEVDB_LOG_ERROR("webcam_grabber") << "Start: Camera access failed: " << d_->node << ": " << std::strerror(errno);
        return false;
    }
    const Resolution wanted(size.first ? size.first : 640, size.second ? size.second : 480);
    d_->cancel = false;
    try {
        Private* p = d_.get();
        d_->thread = std::thread([p, callback, wanted] { p->Capture(callback, wanted); });
    } catch (const std::exception& e) {
        DEVDB_LOG_ERROR("webcam_grabber") << "Start: Failed to create thread: " << e.what();
        return false;
    }
    d_->started = true;
    return true;
}

void WebcamGrabber::Stop() {
    std::lock_guard<std::mutex> l(d_->lock);
    if (!d_->started) return;
    d_->cancel = true;
    utils::JoinThread(d_->thread);
    d_->started = false;
}

bool WebcamGrabber::IsStarted() {
    std::lock_guard<std::mutex> l(d_->lock);
    return d_->started;
}

}  // namespace v4l2
}  // namespace webcam_grabber
