#include "archive_recording/archive_record_writer.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <cc_jsoncmd/CcMessages.h>
#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_stream_manager.h>
#include <utils/log_limit.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/msgbus.h>
#include <utils/mutex.h>
#include <utils/time.h>

#include "archive_recording/archive_record_stream.h"
#include "archive_recording/record_messages.h"
#include "record_json.h"

namespace cc_archive {

namespace {

const char kTag[] = "writer";
const StreamQuality kQualities[] = {STREAM_QUALITY_HIGH, STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW};

// One record stream; it has a thread only while it has work.
struct ArchiveStreamData {
    ~ArchiveStreamData() {
        // Ends a back-off wait at once; the stream's destructor runs the stop.
        if (stream) stream->Stop(true);
        stream.reset();
    }
    boost::shared_ptr<ArchiveRecordStream> stream;
};

int BitCount(int32_t mask) {
    int n = 0;
    for (StreamQuality q : kQualities) n += (mask & q) ? 1 : 0;
    return n;
}

bool ReadMarker(const Json::Value& data) {
    const Json::Value& v = data.isObject() ? data["marker"] : Json::Value::nullSingleton();
    return v.isBool() && v.asBool();
}

// When the record ends, on the frames' clock (the local time the streams
// stamp them with); the marker names it on the monotonic clock. -1 when it
// names no time.
int64_t ReadEndTime(const Json::Value& data) {
    const Json::Value& v = data.isObject() ? data["end_time"] : Json::Value::nullSingleton();
    if (!v.isInt64() || v.asInt64() < 0) return -1;
    return v.asInt64() + (utils::GetLocalTimeInMs() - utils::GetMonotonicTimeInMs());
}

}  // namespace

#define WR_LOG(sev) REC_LOG(sev, kTag)

class ArchiveRecordWriter::Private {
public:
    using Streams = std::vector<std::shared_ptr<ArchiveStreamData>>;

    bool StartStream(const utils::StreamId& id, utils::BufferOffsetMs offset, int64_t from = -1,
                     bool continuous = false);
    void StopStream(const utils::StreamId& id);
    void SetFragmentEndMarker(const utils::StreamId& id, bool set, int64_t endTime);
    void StopAll();

    utils::mbus::HandlerResult ProcessStart(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        const Json::Value& data = msg->GetJsonData();
        StartStream(cc_msg::GetStreamMeta(msg).id, utils::BufferOffsetMs(detail::ReadUInt32(data, "prerecord_time")),
                    detail::ReadStartTime(data), detail::ReadContinuous(data));
        return utils::mbus::kKeepSubscription;
    }
    utils::mbus::HandlerResult ProcessStop(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        StopStream(cc_msg::GetStreamMeta(msg).id);
        return utils::mbus::kKeepSubscription;
    }
    utils::mbus::HandlerResult ProcessEndMarkers(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        const Json::Value& data = msg->GetJsonData();
        SetFragmentEndMarker(cc_msg::GetStreamMeta(msg).id, ReadMarker(data), ReadEndTime(data));
        return utils::mbus::kKeepSubscription;
    }

    // The record streams of one camera and a client of each of its recorded
    // live streams (so their sources stay started).
    void MakeCamera(const CamCore::ArchiveSettings::CameraSettings& camera);

    mutable utils::ThreadMutex lock;
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    boost::shared_ptr<video_arch2::AbstractRecStore> archive;
    cc_stream::MediaStreamManager* streamManager = nullptr;
    cc_stream::MediaReaderManager* readerManager = nullptr;
    CamCore::ArchiveSettings settings;
    CamCore::CommonArchiveSettings common;
    std::map<utils::StreamId, Streams> table;
    // The record streams of cameras that RemoveCamera takes out, while their
    // records close: they take no message, and are still listed as written.
    std::map<utils::StreamId, Streams> closing;
    // What the cameras RemoveCamera took out had written when their records
    // closed, by quality, until AddCamera brings them back.
    std::map<utils::StreamId, ArchiveMonitoring::QualityStatus> removed;
    std::map<utils::StreamId, std::vector<boost::shared_ptr<cc_stream::MediaStreamClient>>> clients;
    std::vector<utils::mbus::SbsId> subscriptions;
    // Cameras started and not stopped since.
    std::set<utils::StreamId> recording;
    // Messages for a camera this writer does not record come again and
    // again (an event recorder marks its fragments every few seconds): one
    // line a minute per message kind and camera. Under the lock.
    std::map<std::pair<std::string, utils::StreamId>, std::unique_ptr<utils::LogLimit>> missing;
    bool AllowMissing(const char* what, const utils::StreamId& id, uint64_t* held) {
        std::unique_ptr<utils::LogLimit>& limit = missing[std::make_pair(std::string(what), id)];
        if (!limit) limit.reset(new utils::LogLimit);
        return limit->Allow(held);
    }
};

void ArchiveRecordWriter::Private::MakeCamera(const CamCore::ArchiveSettings::CameraSettings& camera) {
    // The live side makes camera N's stream as stream N: the archive manager
    // files the camera under the same stream.
    const utils::StreamId id = utils::CameraStreamId(camera.id);
    const int count = BitCount(camera.recordQuality);
    Streams list;
    std::vector<boost::shared_ptr<cc_stream::MediaStreamClient>> held;
    for (StreamQuality q : kQualities) {
        if (!(camera.recordQuality & q)) continue;
        auto data = std::make_shared<ArchiveStreamData>();
        ArchiveRecordStream::Params p;
        p.stream = id;
        p.quality = q;
        p.quality_count = count;
        p.archive = archive;
        p.archive_settings = &settings;
        p.common_settings = &common;
        p.stream_manager = streamManager;
        p.reader_manager = readerManager;
        data->stream = boost::make_shared<ArchiveRecordStream>(p);
        list.push_back(data);
        if (cc_stream::MediaStream* live = streamManager->GetVideoStream(id, q))
            if (boost::shared_ptr<cc_stream::MediaStreamClient> client = live->AddClient()) held.push_back(client);
    }
    table[id] = std::move(list);
    clients[id] = std::move(held);
}

bool ArchiveRecordWriter::Private::StartStream(const utils::StreamId& id, utils::BufferOffsetMs offset,
                                              int64_t from, bool continuous) {
    utils::LockGuard<utils::ThreadMutex> l(lock);
    auto it = table.find(id);
    if (it == table.end()) {
        uint64_t held = 0;
        if (AllowMissing("Start", id, &held))
            WR_LOG(Debug) << "Start: " << id << " not found" << utils::LogRepeats(held);
        return false;
    }
    recording.insert(id);
    for (const auto& data : it->second) {
        data->stream->Start(offset, from, continuous);
        WR_LOG(Debug) << "Start: " << id << " " << "quality" << "=" << static_cast<int>(data->stream->GetQuality())
                      << ", " << "prerecord" << "=" << offset.value << ", " << "Ok";
    }
    return true;
}

void ArchiveRecordWriter::Private::StopStream(const utils::StreamId& id) {
    utils::LockGuard<utils::ThreadMutex> l(lock);
    auto it = table.find(id);
    if (it == table.end()) {
        uint64_t held = 0;
        if (AllowMissing("Stop", id, &held))
            WR_LOG(Debug) << "Stop: " << id << " not found" << utils::LogRepeats(held);
        return;
    }
    recording.erase(id);
    for (const auto& data : it->second) {
        data->stream->Stop();
        WR_LOG(Debug) << "Stop: " << id << " " << "quality" << "=" << static_cast<int>(data->stream->GetQuality())
                      << ", " << "Ok";
    }
}

void ArchiveRecordWriter::Private::SetFragmentEndMarker(const utils::StreamId& id, bool set, int64_t endTime) {
    utils::LockGuard<utils::ThreadMutex> l(lock);
    auto it = table.find(id);
    if (it == table.end()) {
        uint64_t held = 0;
        if (AllowMissing("RecordSetStopMarker", id, &held))
            WR_LOG(Warning) << "RecordSetStopMarker: " << id << " not found" << utils::LogRepeats(held);
        return;
    }
    for (const auto& data : it->second) data->stream->SetFragmentEndMarker(set, endTime);
}

void ArchiveRecordWriter::Private::StopAll() {
    utils::LockGuard<utils::ThreadMutex> l(lock);
    if (table.empty()) return;
    WR_LOG(Debug) << "Stop all begin";
    for (const auto& camera : table)
        for (const auto& data : camera.second) data->stream->Stop(true);
    WR_LOG(Debug) << "Stop all end";
}

ArchiveRecordWriter::ArchiveRecordWriter(const boost::shared_ptr<video_arch2::AbstractRecStore>& archive,
                                         const CamCore::ArchiveSettings& settings,
                                         const CamCore::CommonArchiveSettings& common,
                                         cc_stream::MediaStreamManager& streams, cc_stream::MediaReaderManager& readers,
                                         const boost::shared_ptr<utils::mbus::MsgBus>& bus)
    : d_(new Private) {
    assert(bus && "msgbus_");
    d_->bus = bus;
    d_->streamManager = &streams;
    d_->settings = settings;
    d_->common = common;
    d_->archive = archive;
    d_->readerManager = &readers;
    for (const CamCore::ArchiveSettings::CameraSettings& camera : settings.cameras) d_->MakeCamera(camera);
}

ArchiveRecordWriter::~ArchiveRecordWriter() {
    d_->subscriptions.clear();
    d_->clients.clear();
    d_->table.clear();
    d_->bus.reset();
}

bool ArchiveRecordWriter::Start() {
    if (CreateArchiveContext(d_->bus) == utils::mbus::kStopped) {
        WR_LOG(Error) << "MsgBus is stopped";
        return false;
    }
    d_->subscriptions.clear();
    const utils::StreamId any;
    std::vector<utils::mbus::SbsParams> list = {
        utils::mbus::SbsParams(MakeArchiveRecordStartSbs(any), kMsgBusArchiveContext,
                               boost::bind(&Private::ProcessStart, d_.get(), boost::placeholders::_1), 0),
        utils::mbus::SbsParams(MakeArchiveRecordStoptSbs(any), kMsgBusArchiveContext,
                               boost::bind(&Private::ProcessStop, d_.get(), boost::placeholders::_1), 0),
        utils::mbus::SbsParams(MakeArchiveRecordEndMarkerSbs(any), kMsgBusArchiveContext,
                               boost::bind(&Private::ProcessEndMarkers, d_.get(), boost::placeholders::_1), 0),
    };
    if (!d_->bus->Subscribe(list, &d_->subscriptions, true)) {
        WR_LOG(Error) << "Failed to subscribe";
        return false;
    }
    // A writer of an archive that opened after the cameras' recording began
    // gets their starts now (at the core's start nothing records yet).
    std::vector<utils::StreamId> cameras;
    {
        utils::LockGuard<utils::ThreadMutex> l(d_->lock);
        for (const auto& camera : d_->table) cameras.push_back(camera.first);
    }
    for (const utils::StreamId& id : cameras)
        if (!d_->bus->Post(MakeArchiveRecordCtlResumeMsg(id), utils::mbus::MsgParams()))
            WR_LOG(Warning) << "Start: cannot ask for the recording of " << id;
    return true;
}

void ArchiveRecordWriter::Stop() {
    d_->subscriptions.clear();
    d_->StopAll();
}

bool ArchiveRecordWriter::AddCamera(const CamCore::ArchiveSettings::CameraSettings& camera, bool recordNow) {
    utils::LockGuard<utils::ThreadMutex> l(d_->lock);
    if (d_->table.count(utils::CameraStreamId(camera.id))) return false;
    d_->removed.erase(utils::CameraStreamId(camera.id));
    d_->settings.cameras.push_back(camera);
    d_->MakeCamera(camera);
    if (recordNow) d_->StartStream(utils::CameraStreamId(camera.id), utils::BufferOffsetMs(0));
    WR_LOG(Debug) << "AddCamera: " << utils::CameraStreamId(camera.id) << ", quality mask " << camera.recordQuality;
    return true;
}

bool ArchiveRecordWriter::RemoveCamera(const utils::EntityId& camera, bool* wasRecording) {
    const utils::StreamId id = utils::CameraStreamId(camera);
    if (wasRecording) *wasRecording = false;
    Private::Streams streams;
    std::vector<boost::shared_ptr<cc_stream::MediaStreamClient>> held;
    {
        utils::LockGuard<utils::ThreadMutex> l(d_->lock);
        auto it = d_->table.find(id);
        if (it == d_->table.end()) return false;
        streams.swap(it->second);
        d_->table.erase(it);
        d_->closing[id] = streams;
        if (wasRecording) *wasRecording = d_->recording.count(id) != 0;
        d_->recording.erase(id);
        auto c = d_->clients.find(id);
        if (c != d_->clients.end()) {
            held.swap(c->second);
            d_->clients.erase(c);
        }
        auto& list = d_->settings.cameras;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const CamCore::ArchiveSettings::CameraSettings& s) { return s.id == camera; }),
                   list.end());
    }
    // Each record stream finishes its fragment, outside the lock; the camera
    // stays listed as written meanwhile. Then where its records end goes
    // where a playback that waits for them finds it (GetRemovedInfo): the
    // last record is committed only once its fragment is on disk, after this.
    ArchiveMonitoring::QualityStatus last;
    for (const auto& data : streams) {
        data->stream->Stop(true);
        data->stream->Close();
        ArchiveMonitoring::StreamInfo info = data->stream->GetRecordInfo();
        info.recording = false;
        last[data->stream->GetQuality()] = info;
    }
    {
        utils::LockGuard<utils::ThreadMutex> l(d_->lock);
        d_->closing.erase(id);
        // Unless the camera came back meanwhile.
        if (!d_->table.count(id)) d_->removed[id] = last;
    }
    // Then the live streams lose this writer as a client.
    streams.clear();
    held.clear();
    int64_t end = 0;
    for (const auto& q : last) end = std::max(end, q.second.lastRecordedFrame);
    WR_LOG(Info) << "RemoveCamera: " << id << ", its record is closed"
                 << (end > 0 ? ", its records end at frame time " + std::to_string(end) : std::string());
    return true;
}

bool ArchiveRecordWriter::GetRemovedInfo(const utils::StreamId& stream, StreamQuality quality,
                                         ArchiveMonitoring::StreamInfo* info) const {
    utils::LockGuard<utils::ThreadMutex> l(d_->lock);
    const auto it = d_->removed.find(stream);
    if (it == d_->removed.end()) return false;
    const auto q = it->second.find(quality);
    if (q == it->second.end()) return false;
    if (info) *info = q->second;
    return true;
}

ArchiveMonitoring::StreamStatus ArchiveRecordWriter::GetRecordsInfo() const {
    utils::LockGuard<utils::ThreadMutex> l(d_->lock);
    ArchiveMonitoring::StreamStatus out;
    for (const auto& camera : d_->table) {
        ArchiveMonitoring::QualityStatus& q = out[camera.first];
        for (const auto& data : camera.second) q[data->stream->GetQuality()] = data->stream->GetRecordInfo();
    }
    // A camera whose records are closing still writes them.
    for (const auto& camera : d_->closing) {
        if (out.count(camera.first)) continue;
        ArchiveMonitoring::QualityStatus& q = out[camera.first];
        for (const auto& data : camera.second) q[data->stream->GetQuality()] = data->stream->GetRecordInfo();
    }
    return out;
}

RecordWriterFactory MakeRecordWriterFactory(cc_stream::MediaStreamManager& streams,
                                            cc_stream::MediaReaderManager& readers) {
    cc_stream::MediaStreamManager* s = &streams;
    cc_stream::MediaReaderManager* r = &readers;
    return [s, r](const boost::shared_ptr<video_arch2::AbstractRecStore>& archive,
                  const CamCore::ArchiveSettings& settings, const CamCore::CommonArchiveSettings& common,
                  const boost::shared_ptr<utils::mbus::MsgBus>& bus) -> std::shared_ptr<ArchiveRecordWriterBase> {
        if (!archive || !bus) return nullptr;
        return std::make_shared<ArchiveRecordWriter>(archive, settings, common, *s, *r, bus);
    };
}

}  // namespace cc_archive
