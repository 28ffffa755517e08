#include "cc_archive/archive_monitoring.h"

#include <utils/int_to_string.h>

#include "cc_archive/archive_manager.h"

namespace cc_archive {
namespace {

const char* QualityName(StreamQuality q) {
    switch (static_cast<int>(q)) {
    case 1: return "high";
    case 2: return "medium";
    case 4: return "low";
    default: return "";
    }
}

const char* RecordTypeName(int state) {
    switch (state) {
    case 0: return "disabled";
    case 1: return "event";
    case 2: return "continuous";
    default: return "unknown";
    }
}

Json::Value ArchiveJson(const utils::EntityId& id, const ArchiveMonitoring::ArchiveInfo& info) {
    Json::Value v(Json::objectValue);
    v["id"] = static_cast<int>(id.AsInt());
    if (!info.name.empty()) v["name"] = info.name;
    v["path"] = info.path;
    v["status"] = info.status;
    if (!info.mode.empty()) v["mode"] = info.mode;
    if (!info.description.empty()) v["description"] = info.description;
    return v;
}

}  // namespace

ArchiveMonitoring::ArchiveMonitoring(const ArchiveManager& manager, RecordStateSource recordState)
    : manager_(manager), recordState_(std::move(recordState)) {}

namespace {

Json::Value StreamJson(const utils::StreamId& stream, const ArchiveMonitoring::QualityStatus& qualities,
                       const ArchiveMonitoring::RecordStateSource& recordState) {
    const char* recordType = RecordTypeName(recordState ? recordState(stream) : -1);
    Json::Value v(Json::objectValue);
    for (const auto& q : qualities) {
        Json::Value s(Json::objectValue);
        s["recording"] = q.second.recording;
        s["record_type"] = recordType;
        s["last_write_ts"] = static_cast<Json::Int64>(q.second.lastWriteTime);
        if (q.second.lastErrorTime > 0) s["last_error_ts"] = static_cast<Json::Int64>(q.second.lastErrorTime);
        if (!q.second.lastError.empty()) s["last_error_desc"] = q.second.lastError;
        v[QualityName(q.first)] = s;
    }
    return v;
}

std::string StreamKey(const utils::StreamId& stream) { return utils::IntToString(stream.AsInt()); }

}  // namespace

Json::Value ArchiveMonitoring::RecordStatus() const {
    Json::Value result;
    for (const auto& a : manager_.GetRecordsInfo()) {
        Json::Value v = ArchiveJson(a.first, a.second.first);
        if (!a.second.second.empty()) {
            Json::Value& streams = v["streams"] = Json::Value(Json::objectValue);
            for (const auto& s : a.second.second) streams[StreamKey(s.first)] = StreamJson(s.first, s.second, recordState_);
        }
        result.append(v);
    }
    return result;
}

Json::Value ArchiveMonitoring::RecordStatus(const utils::StreamId& stream) const {
    Json::Value result;
    for (const auto& a : manager_.GetRecordsInfo()) {
        auto s = a.second.second.find(stream);
        if (s == a.second.second.end()) continue;
        Json::Value v = ArchiveJson(a.first, a.second.first);
        v["streams"][StreamKey(stream)] = StreamJson(stream, s->second, recordState_);
        result.append(v);
    }
    return result;
}

}  // namespace cc_archive
