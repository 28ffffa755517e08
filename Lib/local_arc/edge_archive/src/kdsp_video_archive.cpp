#include "edge_archive/kdsp_video_archive.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <kdsp/codecs.h>
#include <kdsp/endpoint.h>
#include <kdsp/request.h>
#include <kdsp/response.h>
#include <kdsp/service.h>
#include <kdsp/window.h>
#include <utils/async_task.h>
#include <utils/string_pair_list.h>
#include <utils/string_utils.h>
#include <utils/url.h>

#include "edge_archive/logging.h"
#include "edge_kind.h"

#define TASK_LOG(sev, tag) ORV_LOG(kdsp_arch, ::orvlog::sev) << "<" << (tag) << "> "

namespace kdsp_arch {

namespace wire {
namespace {

bool KeyIs(const msgpack::object& k, const char* key) {
    const size_t n = std::strlen(key);
    if (k.type == msgpack::type::STR) return k.via.str.size == n && std::memcmp(k.via.str.ptr, key, n) == 0;
    return false;
}

const msgpack::object* Find(const msgpack::object& map, const char* key) {
    for (uint32_t i = 0; i < map.via.map.size; ++i)
        if (KeyIs(map.via.map.ptr[i].key, key)) return &map.via.map.ptr[i].val;
    return nullptr;
}

const msgpack::object& Need(const msgpack::object& map, const char* key) {
    const msgpack::object* v = Find(map, key);
    if (!v) throw std::runtime_error(std::string("no '") + key + "'");
    return *v;
}

void ExpectMap(const msgpack::object& o, const char* what) {
    if (o.type != msgpack::type::MAP) throw std::runtime_error(std::string(what) + " is not a map");
}

int64_t Int(const msgpack::object& o, const char* key) {
    if (o.type == msgpack::type::POSITIVE_INTEGER) {
        if (o.via.u64 > uint64_t(std::numeric_limits<int64_t>::max()))
            throw std::runtime_error(std::string("'") + key + "' out of range");
        return static_cast<int64_t>(o.via.u64);
    }
    if (o.type == msgpack::type::NEGATIVE_INTEGER) return o.via.i64;
    throw std::runtime_error(std::string("'") + key + "' is not an integer");
}

int32_t Int32(const msgpack::object& o, const char* key) {
    const int64_t v = Int(o, key);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw std::runtime_error(std::string("'") + key + "' out of range");
    return static_cast<int32_t>(v);
}

std::string Text(const msgpack::object& o, const char* key) {
    if (o.type == msgpack::type::STR) return std::string(o.via.str.ptr, o.via.str.size);
    if (o.type == msgpack::type::BIN) return std::string(o.via.bin.ptr, o.via.bin.size);
    throw std::runtime_error(std::string("'") + key + "' is not a string");
}

// begin and begin + duration; a negative or overflowing duration is refused.
std::pair<int64_t, int64_t> Span(const msgpack::object& map) {
    const int64_t begin = Int(Need(map, "begin"), "begin");
    const int64_t duration = Int(Need(map, "duration"), "duration");
    if (duration < 0) throw std::runtime_error("negative duration");
    if (begin > std::numeric_limits<int64_t>::max() - duration) throw std::runtime_error("'duration' out of range");
    return std::make_pair(begin, begin + duration);
}

}  // namespace

bool ReadRecordsSlice(const msgpack::object& payload, bool single,
                      std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* records, bool* stopped) {
    *stopped = false;
    ExpectMap(payload, "the answer");
    const msgpack::object* list = Find(payload, "records");
    if (!list) return false;
    if (list->type != msgpack::type::ARRAY) throw std::runtime_error("'records' is not an array");
    for (uint32_t i = 0; i < list->via.array.size; ++i) {
        const msgpack::object& r = list->via.array.ptr[i];
        ExpectMap(r, "a record");
        const auto span = Span(r);
        records->push_back(boost::make_shared<video_arch2::ArchiveRecordInfo>(
            span.first, span.second, video_arch2::CodecInfo(640, 480, 25, 8, 3, 44100, 1, 1)));
        if (single) {
            *stopped = true;
            break;
        }
    }
    return true;
}

PlayMessage ReadPlayMessage(const msgpack::object& payload) {
    ExpectMap(payload, "the message");
    PlayMessage m;
    m.type = Text(Need(payload, "type"), "type");
    const msgpack::object& data = Need(payload, "data");
    ExpectMap(data, "'data'");
    m.data = &data;
    return m;
}

FrameFields ReadFrame(const msgpack::object& data, bool video) {
    FrameFields f;
    const msgpack::object& payload = Need(data, "payload");
    if (payload.type != msgpack::type::BIN) throw std::runtime_error("'payload' is not binary");
    f.payload = reinterpret_cast<const unsigned char*>(payload.via.bin.ptr);
    f.size = payload.via.bin.size;
    f.ts = Int(Need(data, "ts"), "ts");
    if (video) {
        const msgpack::object& key = Need(data, "key");
        if (key.type != msgpack::type::BOOLEAN) throw std::runtime_error("'key' is not a boolean");
        f.key = key.via.boolean;
    }
    return f;
}

void ReadInfo(const msgpack::object& data, video_arch2::ArchiveRecordInfo* info, std::vector<std::string>* notes) {
    const msgpack::object* v = Find(data, "v_info");
    if (!v) throw std::runtime_error("No 'v_info' provided");
    ExpectMap(*v, "'v_info'");
    video_arch2::CodecInfo codec = info->codec;
    codec.videoCodecType = kdsp::GetVideoCodecIdFromStr(Text(Need(*v, "codec"), "codec"));
    codec.width = Int32(Need(*v, "width"), "width");
    codec.height = Int32(Need(*v, "height"), "height");
    const msgpack::object* a = Find(data, "a_info");
    if (!a) {
        notes->push_back("No 'a_info' provided. Sound disabled");
    } else {
        ExpectMap(*a, "'a_info'");
        codec.audioCodecType = kdsp::GetAudioCodecIdFromStr(Text(Need(*a, "codec"), "codec"));
        codec.audioChannels = Int32(Need(*a, "channels"), "channels");
        codec.audioSampleRate = Int32(Need(*a, "sample_rate"), "sample_rate");
    }
    const msgpack::object* d = Find(data, "d_info");
    std::pair<int64_t, int64_t> span(info->beginTime, info->endTime);
    if (!d) {
        notes->push_back("No 'd_info' provided");
    } else {
        ExpectMap(*d, "'d_info'");
        span = Span(*d);
    }
    info->codec = codec;
    info->beginTime = span.first;
    info->endTime = span.second;
}

}  // namespace wire

namespace {

const std::unordered_map<float, std::string> kSpeedFactors = [] {
    std::unordered_map<float, std::string> m;
    for (int c = 1; c <= 64; c *= 2) {
        m[float(c)] = std::to_string(c);
        m[float(-c)] = std::to_string(-c);
    }
    return m;
}();

bool IsWholeDecimal(const std::string& s) {
    size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    return i < s.size() && s.find_first_not_of("0123456789", i) == std::string::npos;
}

class BaseFindAsyncTask : public CamCore::AbstractAsyncTask,
                          public boost::enable_shared_from_this<BaseFindAsyncTask> {
public:
    BaseFindAsyncTask(const std::string& opTag, bool single,
                      const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb)
        : single_(single), opTag_(opTag), callback_(cb) {}
    ~BaseFindAsyncTask() override { Cancel(); }

    void Cancel() override {
        if (request_) request_->Cancel();
    }
    int GetStopHint() const override { return 0; }
    void Stop() override { Cancel(); }

    bool Run(kdsp::Endpoint& endpoint, const char* method, const std::string& target, int64_t begin, int64_t end) {
        kdsp::Request::Data data(method, 3);
        auto& pk = data.GetPacker();
        pk.pack(std::string("target"));
        pk.pack(target);
        pk.pack(std::string("begin"));
        pk.pack(begin);
        pk.pack(std::string("end"));
        pk.pack(end);
        // The request ends (cancelled) before this task goes, so the callback
        // never outlives it.
        request_ = endpoint.CreateRequest(std::move(data), [this](kdsp::Request& r) { OnResponse(r); },
                                          kdsp::Normal, 0, kdsp::Window());
        if (!request_) {
            TASK_LOG(Error, opTag_) << "failed to create request: " << method;
            return false;
        }
        return true;
    }

private:
    void OnResponse(kdsp::Request& request) {
        if (callback_.expired()) return;
        kdsp::Response response;
        const int code = request.Recv(response, false, 0);
        if (code == kdsp::Closed) return PassResult(0);
        if (code == kdsp::NoData) return;
        if (code != 0) {
            TASK_LOG(Error, opTag_) << "response error: " << code;
            return PassResult(video_arch2::kFailed);
        }
        try {
            bool stopped = false;
            if (!wire::ReadRecordsSlice(response.AsObject(), single_, &records_, &stopped)) {
                if (!response.IsLast()) TASK_LOG(Error, opTag_) << "no 'records' section found";
                return PassResult(0);
            }
            if (stopped || response.IsLast()) PassResult(0);
        } catch (const std::exception& e) {
            TASK_LOG(Error, opTag_) << "failed to process response records: " << e.what();
            PassResult(video_arch2::kFailed);
        }
    }

    void PassResult(int code) {
        const auto cb = callback_.lock();
        if (!cb) return;
        try {
            if (code == 0) {
                const auto less = [](const boost::shared_ptr<video_arch2::ArchiveRecordInfo>& a,
                                     const boost::shared_ptr<video_arch2::ArchiveRecordInfo>& b) {
                    return a->beginTime < b->beginTime;
                };
                if (!std::is_sorted(records_.begin(), records_.end(), less))
                    std::stable_sort(records_.begin(), records_.end(), less);
                cb->OnResult(records_);
            }
            cb->OnStop(video_arch2::Error(code, std::string()));
        } catch (const std::exception& e) {
            TASK_LOG(Error, opTag_) << "failed to pass result: " << e.what();
        }
        callback_.reset();
    }

    boost::shared_ptr<kdsp::Request> request_;
    bool single_;
    std::string opTag_;
    boost::weak_ptr<video_arch2::AbstractRecordsFindCallback> callback_;
    std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records_;
};

class PlayAsyncTask : public video_arch2::AbstractPlayAsyncTask {
public:
    static const kdsp::Window kDefaultWindow;

    PlayAsyncTask(const std::string& opTag, video_arch2::AbstractArchivePlayCallback* cb, const kdsp::Window& window)
        : recordInfo_(0, 0, video_arch2::EmptyCodecInfo()), opTag_(opTag), callback_(cb), window_(window),
          ackThreshold_(static_cast<uint64_t>(double(window.Get()) * 0.4)) {}
    ~PlayAsyncTask() override { Stop(); }

    void Cancel() override {
        if (request_) request_->Cancel();
    }
    int GetStopHint() const override { return 0; }
    void Stop() override {
        Cancel();
        if (thread_) {
            thread_->Wait();
            thread_.reset();
        }
    }

    bool Start(kdsp::Endpoint& endpoint, kdsp::Request::Data&& data) {
        request_ = endpoint.CreateRequest(std::move(data), kdsp::Request::Callback(), kdsp::High, 0, window_);
        if (!request_) {
            TASK_LOG(Error, opTag_) << "failed to create request";
            return false;
        }
        try {
            thread_ = utils::InvokeAsyncTask([this] { ProcessingLoop(); });
        } catch (const std::exception&) {
            TASK_LOG(Error, opTag_) << "failed to invoke internal thread";
            request_->Cancel();
            return false;
        }
        return true;
    }

private:
    void ProcessingLoop() {
        int waitMs = -1;
        while (callback_) {
            kdsp::Response response;
            const int code = request_->Recv(response, false, waitMs);
            if (code == kdsp::NoData) {
                Ack();
                waitMs = -1;
                continue;
            }
            if (code == kdsp::Closed) return BreakLoop(video_arch2::kEndOfStream);
            if (code != 0) {
                if (code != kdsp::Cancelled) TASK_LOG(Error, opTag_) << "playback ended by the device: " << code;
                return BreakLoop(video_arch2::kFailed);
            }
            try {
                const wire::PlayMessage m = wire::ReadPlayMessage(response.AsObject());
                if (m.type == "video") {
                    if (recordInfo_.codec.IsVideoValid()) PassFrame(*m.data, video_arch2::kVideoFrameId);
                } else if (m.type == "audio") {
                    if (recordInfo_.codec.IsAudioValid()) PassFrame(*m.data, video_arch2::kAudioFrameId);
                } else if (m.type == "info") {
                    OnInfo(*m.data);
                } else {
                    TASK_LOG(Warning, opTag_) << "got unknown data type: " << m.type;
                }
            } catch (const std::exception& e) {
                TASK_LOG(Error, opTag_) << "malformed playback message: " << e.what();
                return BreakLoop(video_arch2::kFailed);
            }
            if (unackedBytes_ >= ackThreshold_) Ack();
            waitMs = 0;
        }
    }

    void Ack() {
        if (!unackedBytes_) return;
        request_->SendAck();
        unackedBytes_ = 0;
    }

    void OnInfo(const msgpack::object& data) {
        if (recordInfo_.codec.IsVideoValid() || infoSent_) {
            TASK_LOG(Error, opTag_) << "Got repeated 'info' package";
            return;
        }
        std::vector<std::string> notes;
        wire::ReadInfo(data, &recordInfo_, &notes);
        for (const std::string& n : notes) TASK_LOG(Warning, opTag_) << n;
    }

    void PassFrame(const msgpack::object& data, video_arch2::ArchiveFrameId id) {
        const wire::FrameFields f = wire::ReadFrame(data, id == video_arch2::kVideoFrameId);
        if (!infoSent_) {
            infoSent_ = true;
            if (!callback_->OnRecordInfo(recordInfo_)) {
                TASK_LOG(Error, opTag_) << "PassFrame: can't send record info";
                return BreakLoop(video_arch2::kRecordInfoFailed);
            }
        }
        const video_arch2::ArchiveFrame frame(f.payload, f.size, id, f.ts, f.key);
        if (callback_->OnFrame(frame)) {
            unackedBytes_ += f.size;
        } else {
            TASK_LOG(Error, opTag_) << "PassFrame: can't send frame";
            BreakLoop(video_arch2::kFrameFailed);
        }
    }

    void BreakLoop(int code) {
        if (!callback_) return;
        callback_->OnStop(video_arch2::Error(code, std::string()));
        callback_ = nullptr;
    }

    bool infoSent_ = false;
    uint64_t unackedBytes_ = 0;
    video_arch2::ArchiveRecordInfo recordInfo_;
    boost::shared_ptr<kdsp::Request> request_;
    std::string opTag_;
    video_arch2::AbstractArchivePlayCallback* callback_;
    boost::shared_ptr<utils::AsyncTaskResult> thread_;
    kdsp::Window window_;
    uint64_t ackThreshold_;
};

const kdsp::Window PlayAsyncTask::kDefaultWindow(1048576);

class KdspRecStoreReader : public video_arch2::AbstractRecStoreReader {
public:
    KdspRecStoreReader(const utils::Url& url, const boost::shared_ptr<kdsp::Endpoint>& endpoint,
                       const std::string& archiveId)
        : endpoint_(endpoint), playWindow_(PlayAsyncTask::kDefaultWindow), archiveId_(archiveId) {
        utils::StringPairList query;
        url.DissectQuery(&query);
        std::string map;
        if (query.Value("stream_map", &map)) {
            std::vector<std::string> items;
            utils::SplitString(map, ";", false, &items);
            for (const std::string& item : items) {
                const size_t eq = item.find('=');
                if (eq == std::string::npos) continue;
                const std::string key = item.substr(0, eq);
                int number = 0;
                if (!IsWholeDecimal(key) || !utils::StringToInt(key.data(), key.data() + key.size(), &number, true))
                    continue;
                streams_[number] = item.substr(eq + 1);
            }
        }
        if (streams_.empty()) throw std::runtime_error("bad or empty stream map provided");
        if (!endpoint_)
            throw std::runtime_error("endpoint not found for archive path: " +
                                     utils::PrepareUrlForLogging(url.ToString()));
        std::string window;
        unsigned long long size = 0;
        if (query.Value("playWindow", &window) && IsWholeDecimal(window) && window[0] != '-' &&
            utils::StringToInt(window.data(), window.data() + window.size(), &size, true) && size != 0)
            playWindow_ = kdsp::Window(size);
    }

    boost::shared_ptr<video_arch2::AbstractPlayAsyncTask> Play(int stream, int, int64_t timeMs, unsigned speed,
                                                               video_arch2::AbstractArchivePlayCallback* cb) override {
        const auto it = streams_.find(stream);
        if (it == streams_.end()) {
            TASK_LOG(Error, archiveId_) << "Play(): stream not found: " << stream;
            return boost::shared_ptr<video_arch2::AbstractPlayAsyncTask>();
        }
        const std::string tag = archiveId_ + ":play";
        kdsp::Request::Data data("archive.get", 4);
        auto& pk = data.GetPacker();
        pk.pack(std::string("target"));
        pk.pack(it->second);
        pk.pack(std::string("begin"));
        pk.pack(timeMs);
        const auto factor = kSpeedFactors.find(float(static_cast<int32_t>(speed)));
        if (factor == kSpeedFactors.end()) {
            TASK_LOG(Error, tag) << "bad speed factor: " << speed;
            return boost::shared_ptr<video_arch2::AbstractPlayAsyncTask>();
        }
        pk.pack(std::string("speed_factor"));
        pk.pack(factor->second);
        pk.pack(std::string("mode"));
        pk.pack(std::string("single"));
        auto task = boost::make_shared<PlayAsyncTask>(tag, cb, playWindow_);
        if (!task->Start(*endpoint_, std::move(data))) return boost::shared_ptr<video_arch2::AbstractPlayAsyncTask>();
        return task;
    }

    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsByTime(
        int stream, int, int64_t begin, int64_t end, unsigned,
        const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int) override {
        const bool single = end == -1;
        return Find("FindRecordsByTime", "recs", "archive.list", stream, begin, single ? begin + 1000 : end, single,
                    cb);
    }

    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsDays(
        int stream, int, int64_t begin, int64_t end, unsigned,
        const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int) override {
        return Find("FindRecordsDays", "days", "archive.days", stream, begin, end, false, cb);
    }

private:
    boost::shared_ptr<CamCore::AbstractAsyncTask> Find(const char* op, const char* name, const char* method,
                                                       int stream, int64_t begin, int64_t end, bool single,
                                                       const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb) {
        const auto it = streams_.find(stream);
        if (it == streams_.end()) {
            TASK_LOG(Error, archiveId_) << op << "(): stream not found: " << stream;
            return boost::shared_ptr<CamCore::AbstractAsyncTask>();
        }
        auto task = boost::make_shared<BaseFindAsyncTask>(archiveId_ + ":" + name, single, cb);
        if (!task->Run(*endpoint_, method, it->second, begin, end)) return boost::shared_ptr<CamCore::AbstractAsyncTask>();
        return task;
    }

    boost::shared_ptr<kdsp::Endpoint> endpoint_;
    kdsp::Window playWindow_;
    std::unordered_map<int, std::string> streams_;
    std::string archiveId_;
};

class KdspRecStore : public video_arch2::CachedRecStore {
public:
    KdspRecStore(const utils::Url& url, const RecStoreSettings& settings,
                 const boost::shared_ptr<kdsp::Endpoint>& endpoint)
        : CachedRecStore({1, 2, 4, 8, 16, 32}) {
        reader_ = boost::make_shared<KdspRecStoreReader>(url, endpoint, std::to_string(settings.archiveId.AsInt()));
    }
};

}  // namespace

namespace {

boost::shared_ptr<video_arch2::AbstractRecStore> Make(const RecStoreSettings& settings,
                                                      const boost::shared_ptr<kdsp::Endpoint>* given, int* err) {
    try {
        const std::string masked = utils::PrepareUrlForLogging(settings.pathToArchive);
        utils::Url url;
        if (!url.Parse(settings.pathToArchive, true)) throw std::runtime_error("bad archive path: " + masked);
        boost::shared_ptr<kdsp::Endpoint> endpoint;
        if (given) {
            endpoint = *given;
        } else if (const auto* service =
                       settings.properties.GetValue<boost::shared_ptr<kdsp::Service>>("kdspService")) {
            if (*service) endpoint = (*service)->GetEndpoint(url, 16384, boost::string_view());
        }
        if (!endpoint) throw std::runtime_error("failed to create endpoint for " + masked);
        if (err) *err = 0;
        return boost::make_shared<KdspRecStore>(url, settings, endpoint);
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(kdsp_arch) << "<" << settings.archiveId.AsInt() << "> Failed to create kdsp archive instance: "
                                 << e.what();
        if (err) *err = video_arch2::kFailed;
        return boost::shared_ptr<video_arch2::AbstractRecStore>();
    }
}

}  // namespace

boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings& settings, int* err) {
    return Make(settings, nullptr, err);
}

boost::shared_ptr<video_arch2::AbstractRecStore> MakeRecStore(const RecStoreSettings& settings,
                                                              const boost::shared_ptr<kdsp::Endpoint>& endpoint,
                                                              int* err) {
    return Make(settings, &endpoint, err);
}

}  // namespace kdsp_arch
