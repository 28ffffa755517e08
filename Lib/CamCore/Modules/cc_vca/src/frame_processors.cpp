#include "cc_vca/frame_processors.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <json/writer.h>

#include <cc_streams/frame_buffer.h>
#include <cc_streams/viewport.h>

#include "vca_log.h"

namespace cc_vca {

std::string MakeSubDirPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

bool CheckIfDirExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirIfDoesNotExist(const std::string& path) {
    if (CheckIfDirExists(path)) return true;
    return ::mkdir(path.c_str(), 0770) == 0;
}

std::string CreateOutDirectory(const std::string& base, const std::string& processor, const utils::StreamId& stream) {
    const std::string first = MakeSubDirPath(base, processor);
    const std::string second = MakeSubDirPath(first, std::to_string(stream.AsInt()));
    if (!CreateDirIfDoesNotExist(first) || !CreateDirIfDoesNotExist(second)) return std::string();
    return second;
}

namespace {

std::string StreamText(const utils::StreamId& s) {
    std::ostringstream o;
    o << s;
    return o.str();
}

const char* PutResultName(int32_t r) {
    switch (r) {
        case OutFrameStream::Eos: return "EOS";
        case OutFrameStream::BadFrameType: return "Bad frame type";
        case OutFrameStream::BadCodec: return "Bad codec";
        case OutFrameStream::InternalError: return "Internal error";
        default: return "Unknown error";
    }
}

Json::Value CoreOf(const Json::Value& settings) {
    return settings.isObject() ? settings["core"] : Json::Value();
}

}  // namespace

namespace frame_fwd {

Processor::Processor(const utils::StreamId& stream, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                     const Json::Value& settings, const CoreAccess& core)
    : ProcessorImplBase(stream, bus, CoreOf(settings), core) {
    out_ = AcquireOutFrameStreamByName("fwd");
    if (!out_) throw std::runtime_error("Invalid out frame stream");
    Json::FastWriter writer;
    VCA_LOG_T(Info, LogTag()) << "Created: " << stream << "settings='" << writer.write(settings) << "'";
    EnableToRun(true);
}

Processor::~Processor() { Shutdown(); }

void Processor::OnNewFrame(void* picture, int64_t timeMs) {
    if (!out_) return;
    cc_stream::Frame frame;
    frame.data = static_cast<const uint8_t*>(picture);
    // The viewport checks a raw picture's length against its geometry.
    frame.size = RawFrameSize(uint32_t(Csp()), uint32_t(std::max(0, Width())), uint32_t(std::max(0, Height())));
    frame.time = timeMs;
    frame.flags = 0;
    cc_stream::VideoOutputConvertedParams p;
    p.codec = 32000;
    p.width = Width();
    p.height = Height();
    p.csp = uint32_t(Csp());
    frame.params = p;
    const int32_t r = out_->Put(frame);
    if (r != OutFrameStream::Ok) {
        VCA_LOG_T(Error, LogTag()) << "Put frame error: " << PutResultName(r);
        out_.reset();
    }
}

}  // namespace frame_fwd

namespace frame_saver {

Settings ReadSettings(const Json::Value& global, const Json::Value& stream, const utils::StreamId& camera,
                      bool checkFolder) {
    const std::string who = std::string("frame_saver: camera ") + StreamText(camera) + ": ";
    if (!global.isNull() && !global.isObject()) throw std::runtime_error(who + "the global settings must be an object");
    if (!stream.isNull() && !stream.isObject()) throw std::runtime_error(who + "the settings must be an object");
    Settings s;
    const Json::Value& dir = global["output_directory"];
    if (!dir.isNull() && !dir.isString()) throw std::runtime_error(who + "\"output_directory\" must be a text");
    s.outputDirectory = dir.isString() ? dir.asString() : std::string();
    if (s.outputDirectory.empty() || s.outputDirectory[0] != '/')
        throw std::runtime_error(who + "\"output_directory\" must be an absolute path, not '" + s.outputDirectory +
                                 "'");
    if (checkFolder && !CheckIfDirExists(s.outputDirectory))
        throw std::runtime_error(who + "\"output_directory\" '" + s.outputDirectory + "' is not an existing folder");
    const Json::Value& prefix = stream["file_prefix"];
    if (!prefix.isNull() && !prefix.isString()) throw std::runtime_error(who + "\"file_prefix\" must be a text");
    s.filePrefix = prefix.isString() ? prefix.asString() : std::string();
    for (char c : s.filePrefix) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok)
            throw std::runtime_error(who + "\"file_prefix\" may hold only letters, digits, '_' and '-'");
    }
    const Json::Value& quota = global["quota_bytes"];
    if (!quota.isNull()) {
        if (!quota.isIntegral() || !quota.isUInt64() || quota.asUInt64() == 0)
            throw std::runtime_error(who + "\"quota_bytes\" must be a positive integer");
        s.quotaBytes = quota.asUInt64();
    }
    return s;
}

boost::shared_ptr<ProcessorBase> Processor::New(const utils::StreamId& stream,
                                                const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                const ModuleSettings& settings, const std::string&,
                                                const CoreAccess& core) {
    return boost::shared_ptr<ProcessorBase>(
        new Processor(stream, bus, settings.global_config, settings.stream_config, core));
}

namespace {
// Without a positive frame rate limit the saver keeps one picture a second.
Json::Value SaverCore(const Json::Value& settings) {
    Json::Value core = CoreOf(settings);
    if (core.isNull()) core = Json::Value(Json::objectValue);
    if (core.isObject()) {
        const Json::Value& fps = core["fps_limit"];
        if (fps.isNull() || (fps.isIntegral() && fps.isInt() && fps.asInt() == 0)) core["fps_limit"] = 1;
    }
    return core;
}
}  // namespace

Processor::Processor(const utils::StreamId& stream, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                     const Json::Value& global, const Json::Value& settings, const CoreAccess& core)
    : ProcessorImplBase(stream, bus, SaverCore(settings), core) {
    const frame_saver::Settings s = ReadSettings(global, settings, stream);
    prefix_ = s.filePrefix;
    quota_ = s.quotaBytes;
    folder_ = CreateOutDirectory(s.outputDirectory, "frame_saver", stream);
    if (folder_.empty())
        throw std::runtime_error(std::string("frame_saver") + ": Failed to create output directory for camera: " +
                                 StreamText(stream));
    ScanFolder();
    EnableToRun(true);
}

Processor::~Processor() { Shutdown(); }

void Processor::ScanFolder() {
    DIR* d = ::opendir(folder_.c_str());
    if (!d) return;
    std::vector<std::tuple<int64_t, std::string, uint64_t>> found;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".jpg") != 0) continue;
        const std::string path = MakeSubDirPath(folder_, name);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        found.emplace_back(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, path, uint64_t(st.st_size));
    }
    ::closedir(d);
    std::sort(found.begin(), found.end());
    for (const auto& f : found) {
        files_.emplace_back(std::get<1>(f), std::get<2>(f));
        used_ += std::get<2>(f);
    }
}

void Processor::Account(const std::string& path, uint64_t size) {
    files_.emplace_back(path, size);
    used_ += size;
    while (used_ > quota_ && files_.size() > 1) {
        const auto& oldest = files_.front();
        if (::unlink(oldest.first.c_str()) != 0)
            VCA_LOG_T(Warning, LogTag()) << "cannot delete " << oldest.first << " to keep the folder's quota";
        used_ -= std::min(used_, oldest.second);
        files_.pop_front();
    }
}

bool Processor::OnReadyToStart() {
    saver_ = ImageSaver::Create(uint32_t(std::max(0, Width())), uint32_t(std::max(0, Height())),
                                uint32_t(std::max(0, Csp())));
    if (!saver_) {
        VCA_CCDLL_LOG(Error) << ClassName() << ": Failed to create image saver";
        return false;
    }
    return true;
}

void Processor::OnNewFrame(void* picture, int64_t timeMs) {
    if (!saver_) return;
    const std::string path = folder_ + "/" + prefix_ + "_id" + std::to_string(StreamIndex().AsInt()) + "_" +
                             std::to_string(counter_++) + "_" + std::to_string(timeMs) + ".jpg";
    if (!saver_->EncodeAndSaveImage(picture, path.c_str())) {
        VCA_CCDLL_LOG(Error) << ClassName() << ": OnNewFrame failed to save frame: " << path;
        return;
    }
    Account(path, saver_->LastSize());
}

}  // namespace frame_saver
}  // namespace cc_vca
