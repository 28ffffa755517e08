#include "cc_sniffer/sniffer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <json/json.h>

#include <pkst/packet.h>
#include <utils/file.h>
#include <utils/legacy/thread.h>
#include <utils/logging.h>
#include <utils/time.h>

namespace cc_sniffer {

namespace {

const char* const kTag = "PkstSniffer";
#define SNIFFER_LOG(severity, method) UTILS_LOG(severity, kTag) << method << ": "

const char* VideoCodecName(int codec) {
    switch (codec) {
    case 0: return "xvide";
    case 1: return "xvidf";
    case 2: return "thr";
    case 3: return "flv";
    case 4: return "mpeg4";
    case 5: return "h263";
    case 6: return "jpeg";
    case 7: return "mjpeg";
    case 8: return "h264";
    case 9: return "h265";
    case 32000: return "raw";
    default: return nullptr;
    }
}

const char* AudioCodecName(int codec) {
    switch (codec) {
    case 0: return "amrnb";
    case 1: return "amrwb";
    case 3: return "aac";
    case 4: return "mp3";
    case 5: return "g726_16";
    case 6: return "g726_24";
    case 7: return "g726_32";
    case 8: return "g726_40";
    case 20: return "opus";
    case 100: return "pcmu";
    case 101: return "pcma";
    case 102: return "pcmu16le";
    case 103: return "pcms16le";
    case 104: return "adpcm_ima_wav";
    case 500: return "pcm16";
    case 501: return "pcms16be";
    case 32000: return "raw";
    default: return nullptr;
    }
}

std::string CurrentDir() {
    char buffer[4096];
    if (!::getcwd(buffer, sizeof(buffer)))
        return ".";
    return buffer;
}

void EnsureFolder(const std::string& dir) {
    utils::Status status{};
    if (utils::GetStatus(dir, &status)) {
        if (status.type != utils::Status::kDirectory)
            throw std::runtime_error("PkstSniffer: dump folder is not a folder: " + dir);
        return;
    }
    if (!utils::MakeDirectory(dir) && errno != EEXIST)
        throw std::runtime_error("PkstSniffer: cannot create dump folder " + dir + ": " + std::strerror(errno));
}

}  // namespace

class PkstSniffer::Private {
public:
    Private(const std::string& name, const std::string& dumpDir) {
        std::string base = utils::Basename(name);
        if (base.empty() || base == "/" || base == "." || base == "..")
            throw std::runtime_error("empty filename");
        EnsureFolder(dumpDir);
        Open(dumpDir, base);
        SNIFFER_LOG(Debug, "Private") << "file: " << path;
        sampleFormats = {{1, "int8"}, {2, "int16"}, {8, "float"}, {256, "fltp"}};
    }
    explicit Private(const std::string& exact) {
        if (!file.Open(exact, utils::File::kCreate | utils::File::kWrite | utils::File::kTruncate))
            throw utils::OpenFileError(errno, exact);
        path = exact;
        SNIFFER_LOG(Debug, "Private") << "file: " << path;
        sampleFormats = {{1, "int8"}, {2, "int16"}, {8, "float"}, {256, "fltp"}};
    }

    // A new file: never an existing one, never through a link.
    void Open(const std::string& dir, const std::string& base) {
        const size_t dot = base.rfind('.');
        const std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
        const std::string ext = stem.size() == base.size() ? std::string() : base.substr(dot);
        for (int n = 0; n < 1000; ++n) {
            const std::string candidate =
                utils::JoinPath(dir, n == 0 ? base : stem + "-" + std::to_string(n) + ext);
            if (file.Open(candidate, utils::File::kCreate | utils::File::kWrite | utils::File::kExclusive |
                                         utils::File::kNoFollow)) {
                path = candidate;
                return;
            }
            if (errno != EEXIST)
                throw utils::OpenFileError(errno, candidate);
        }
        throw std::runtime_error("PkstSniffer: no free file name for " + base + " in " + dir);
    }

    void WriteToFile(const char* data, size_t size) {
        if (size == 0)
            return;
        const int written = file.WriteAll(data, static_cast<int>(size));
        if (written < 0 || static_cast<size_t>(written) != size)
            throw std::runtime_error("WriteToFile: writed " + std::to_string(written < 0 ? 0 : written) + " from " +
                                     std::to_string(size) + " bytes");
    }

    void WriteDescription(uint64_t t) {
        utils::pkst::StreamDesc desc;
        if (const char* v = VideoCodecName(videoCodec))
            desc.videoCodec = v;
        if (audio.codec != -1) {
            if (const char* a = AudioCodecName(audio.codec))
                desc.audioCodec = a;
            desc.sampleRate = audio.sampleRate;
            desc.channels = audio.channels;
            auto it = sampleFormats.find(audio.sampleFormat);
            if (it != sampleFormats.end())
                desc.sampleFormat = it->second;
        }
        const std::string json = utils::pkst::SerializeStreamDescription(desc, true);
        char header[utils::pkst::kHeaderSize];
        utils::pkst::PackHeader({utils::pkst::kStreamDescription, 0, static_cast<uint32_t>(json.size()), t}, header);
        WriteToFile(header, sizeof(header));
        WriteToFile(json.data(), json.size());
    }

    void WriteFrameWithHeader(uint16_t type, uint16_t flags, const uint8_t* data, int32_t size, uint64_t time) {
        CMutexLocker lock(&mutex);
        if (failed)
            return;
        if (size < 0 || (size > 0 && !data)) {
            SNIFFER_LOG(Error, "WriteFrameWithHeader") << "frame without data dropped (size " << size << ")";
            return;
        }
        const uint64_t now = static_cast<uint64_t>(utils::GetLocalTimeInMs());
        try {
            if (descriptionChanged) {
                WriteDescription(now);
                descriptionChanged = false;
            }
            char marker[utils::pkst::kHeaderSize];
            char header[utils::pkst::kHeaderSize];
            utils::pkst::PackHeader({utils::pkst::kPluginRequest, 0, 0, now}, marker);
            utils::pkst::PackHeader({type, flags, static_cast<uint32_t>(size), time}, header);
            // Both headers in one write call.
            char headers[2 * utils::pkst::kHeaderSize];
            std::memcpy(headers, marker, sizeof(marker));
            std::memcpy(headers + sizeof(marker), header, sizeof(header));
            WriteToFile(headers, sizeof(headers));
            WriteToFile(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        } catch (const std::exception& e) {
            SNIFFER_LOG(Error, "WriteFrameWithHeader") << "exception: " << e.what();
            failed = true;
            file.Close();
        }
    }

    std::string path;
    utils::ThreadMutex mutex;
    int32_t videoCodec = -1;
    AudioParams audio;
    bool descriptionChanged = false;
    std::map<int32_t, std::string> sampleFormats;
    utils::File file;
    bool failed = false;
};

std::shared_ptr<PkstSniffer> PkstSniffer::FromJson(const Json::Value& config, const std::string& dumpDir) {
    std::string name;
    if (config.isObject() && config.isMember("pkstFile"))
        name = utils::NormalizePath(config["pkstFile"].asString());
    if (name.empty())
        throw std::runtime_error("empty filename");
    return std::make_shared<PkstSniffer>(name, dumpDir);
}

PkstSniffer::PkstSniffer(const std::string& name, const std::string& dumpDir) : d_(new Private(name, dumpDir)) {}
PkstSniffer::PkstSniffer(const std::string& path) : d_(new Private(path)) {}
PkstSniffer::~PkstSniffer() = default;

const std::string& PkstSniffer::Path() const {
    return d_->path;
}

void PkstSniffer::SetVideoParams(int codec) {
    if (codec == -1)
        return;
    CMutexLocker lock(&d_->mutex);
    if (codec != d_->videoCodec) {
        d_->videoCodec = codec;
        d_->descriptionChanged = true;
    }
}

void PkstSniffer::SetVideoParams(unsigned, unsigned) {}

void PkstSniffer::SetAudioParams(const AudioParams& p) {
    if (p.codec == -1)
        return;
    CMutexLocker lock(&d_->mutex);
    AudioParams& a = d_->audio;
    if (p.codec != a.codec || p.sampleRate != a.sampleRate || p.channels != a.channels ||
        p.sampleFormat != a.sampleFormat) {
        a = p;
        d_->descriptionChanged = true;
    }
}

void PkstSniffer::WriteVideoFrame(const VideoFrame& f) {
    d_->WriteFrameWithHeader(utils::pkst::kVideoFrame, f.key ? utils::pkst::kKeyFrame : 0, f.data, f.size, f.time);
}

void PkstSniffer::WriteAudioFrame(const Frame& f) {
    d_->WriteFrameWithHeader(utils::pkst::kAudioFrame, 0, f.data, f.size, f.time);
}

// ---- manager

Manager::Manager() : Manager(utils::JoinPath(CurrentDir(), "dumps")) {}
Manager::Manager(const std::string& dumpDir) : dumpDir_(dumpDir) {}
Manager::~Manager() = default;

void Manager::Add(const utils::StreamId& stream, StreamQuality quality, const Json::Value& config) {
    Put(stream, quality, PkstSniffer::FromJson(config, DumpDir()));
}

void Manager::AddFile(const utils::StreamId& stream, StreamQuality quality, const std::string& path) {
    Put(stream, quality, std::make_shared<PkstSniffer>(path));
}

void Manager::Put(const utils::StreamId& stream, StreamQuality quality, const std::shared_ptr<SnifferBase>& sniffer) {
    CMutexLocker lock(&mutex_);
    sniffers_[cc_stream::StreamKey(stream, quality, false)] = sniffer;
}

void Manager::SetDumpDir(const std::string& dumpDir) {
    CMutexLocker lock(&mutex_);
    dumpDir_ = dumpDir;
}

std::string Manager::DumpDir() const {
    CMutexLocker lock(&mutex_);
    return dumpDir_;
}

std::shared_ptr<SnifferBase> Manager::GetSniffer(const utils::StreamId& stream, StreamQuality quality) const {
    CMutexLocker lock(&mutex_);
    auto it = sniffers_.find(cc_stream::StreamKey(stream, quality, false));
    return it == sniffers_.end() ? nullptr : it->second;
}

void Manager::RemoveAll() {
    std::map<cc_stream::StreamKey, std::shared_ptr<SnifferBase>> gone;
    CMutexLocker lock(&mutex_);
    gone.swap(sniffers_);
    lock.Unlock();
    // The files close here, outside the lock, when no stream holds them.
}

}  // namespace cc_sniffer
