// The recording bus messages: the event family ("orv.archive.record_event",
// requests to record a stream), the control family ("orv.archive.record_ctl",
// a stream's recording starts, stops, is checked or is resumed) and the write family
// ("orv.archive.write", the writer starts, stops or marks a stream), with the
// typed payload of the event family and the recording logger.
// Every maker is a pure function of its arguments: call it from any thread.
#pragma once

#include <cstdint>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <orvlog/logger.h>

#include "utils/entity_id.h"

namespace utils {
namespace mbus {
class Msg;
class MsgBus;
class Result;
}
}  // namespace utils

// The logger "ccdll.archive.recording"; every line starts with "<", the
// component tag and "> ".
ORV_LOG_DECLARE_LOGGER(archive_recording);

#define REC_LOG(sev, tag) ORV_LOG(archive_recording, ::orvlog::sev) << "<" << (tag) << "> "

namespace cc_archive {

// Payload of the event family. It travels only inside the process.
struct ArchiveRecordMeta {
    // Requester key: "manual#<user>", "event#<source>", "continuous#<id>", "detection#".
    std::string source;
    // How long the request holds by itself (ms); empty: until withdrawn.
    boost::optional<std::uint32_t> duration;
    // When the request lapses (monotonic ms); the record counter fills it.
    boost::optional<std::int64_t> expire_time;
    // When the requester asked (monotonic ms): a request starts or ends
    // then, not when the counter gets to it. Empty: when the counter does.
    boost::optional<std::int64_t> request_time;
    std::uint32_t prerecord_time = 0;
    std::uint32_t postrecord_time = 0;
    Json::Value data;
};

// The bus context on whose one thread the record counter, the record
// controller, the detection mode and every archive record writer handle
// their messages, so all recording decisions are serialised.
extern const char* const kMsgBusArchiveContext;  // "ArchiveCtx"

// Creates the context, or accepts the one another part of recording made
// first (the answer is then kAlreadyExists). A recording decision must never
// be lost to a full queue (a refused post would leave a camera recording or
// idle against what was asked), so the context queues without a count limit;
// requesters that may post in bursts (detectors) coalesce on their side.
utils::mbus::Result CreateArchiveContext(const boost::shared_ptr<utils::mbus::MsgBus>& bus);

// Write family. The stream forms always carry the number (s#-1 for the
// invalid id); the subscription forms put "*" there for the invalid id.
std::string MakeArchiveRecordBaseMsg();
std::string MakeArchiveRecordStartMsgType(const utils::StreamId& id);
std::string MakeArchiveRecordStartSbs(const utils::StreamId& id);
std::string MakeArchiveRecordStopMsgType(const utils::StreamId& id);
std::string MakeArchiveRecordStoptSbs(const utils::StreamId& id);
std::string MakeArchiveRecordEndMarkerMsgType(const utils::StreamId& id);
std::string MakeArchiveRecordEndMarkerSbs(const utils::StreamId& id);

// Control family. A type for the invalid id ends after the action and is not
// matched by the action's pattern ("<base>.<action>.*").
std::string MakeArchiveRecordCtlBaseMsg();
std::string MakeArchiveRecordCtlStartMsg();
std::string MakeArchiveRecordCtlStartMsg(const utils::StreamId& id);
std::string MakeArchiveRecordCtlStartSbs();
std::string MakeArchiveRecordCtlStopMsg();
std::string MakeArchiveRecordCtlStopMsg(const utils::StreamId& id);
std::string MakeArchiveRecordCtlStopSbs();
std::string MakeArchiveRecordCtlCheckMsg();
std::string MakeArchiveRecordCtlCheckMsg(const utils::StreamId& id);
std::string MakeArchiveRecordCtlCheckSbs();
// A writer that starts while the controller records the stream (an archive
// opened late) asks for the writer start again.
std::string MakeArchiveRecordCtlResumeMsg(const utils::StreamId& id);
std::string MakeArchiveRecordCtlResumeSbs();

// Event family.
std::string MakeArchiveRecordEventBaseMsg();
std::string MakeArchiveRecordEventStartMsg();
std::string MakeArchiveRecordEventStartMsg(const utils::StreamId& id);
std::string MakeArchiveRecordEventStartSbs();
std::string MakeArchiveRecordEventStopMsg();
std::string MakeArchiveRecordEventStopMsg(const utils::StreamId& id);
std::string MakeArchiveRecordEventStopSbs();

// An event-family message ("on" or "off" of the stream) holding a copy of
// meta; responseType empty means no reply is expected.
boost::shared_ptr<utils::mbus::Msg> MakeRecordMsg(const utils::StreamId& id, bool on,
                                                  const ArchiveRecordMeta& meta,
                                                  const std::string& responseType);

}  // namespace cc_archive
